// A test on an off-screen device whose GL functions go through the counting
// wrapper, with a room's 2-D camera set and every state sent.
#pragma once

#include "counting_gl.h"
#include "graphics/graphics_vertices.h"
#include "graphics/vertex_batch.h"
#include "offscreen_gl.h"

namespace testgraphics {

class CountingDeviceTest : public testsupport::OffscreenDeviceTest {
 protected:
  CountingDeviceTest(int width = 16, int height = 8) : OffscreenDeviceTest(width, height) {}

  void SetUp() override {
    OffscreenGlTest::SetUp();
    if (IsSkipped()) return;
    counting_ = testsupport::CountingGl(Gl());
    Install(&counting_);
    SetPixelCamera(width_, height_);
    GraphicsFlush();
    testsupport::GlCalls().draws.clear();
    testsupport::GlCalls().calls.clear();
  }

  GlFunctions counting_{};
};

}  // namespace testgraphics
