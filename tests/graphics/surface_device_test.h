// The off-screen device of the surface tests: the viewport and a 2-D view in
// pixels over the back buffer, and at the end every texture and surface
// freed and the application surface put back as it was.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "graphics/display_size.h"
#include "graphics/graphics_vertices.h"
#include "graphics/surfaces.h"
#include "graphics/texture_table.h"
#include "offscreen_gl.h"
#include "run_settings_builder.h"

class SurfaceDeviceTest : public testsupport::OffscreenDeviceTest {
 protected:
  SurfaceDeviceTest(int width, int height) : OffscreenDeviceTest(width, height) {}

  void SetUp() override {
    settings_.KeepAppSurfaceState();
    OffscreenDeviceTest::SetUp();
    if (IsSkipped()) return;
    testgraphics::SetPixelCamera(width_, height_);
    GR_Device_SetViewport(0, 0, width_, height_);
    GR_View_Set(0, 0, (float)width_, (float)height_, 0);
  }

  void TearDown() override {
    if (context_ != nullptr) GR_Texture_FreeAll();
    OffscreenDeviceTest::TearDown();
  }

  // How often the part stands in the text (the reports of a test).
  static size_t CountOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
    return count;
  }

  // Run state that is not the device's own; it goes back after the device
  // is taken down.
  harness::RunSettings settings_;
};
