// Drawing in pixels on the off-screen device, and comparing what was drawn
// with the frame a model composed. PixelDrawingTest sets a camera whose
// units are the frame's pixels (y down, no texture filtering), clears the
// frame to opaque black, and frees the backgrounds and textures the test
// made. FrameDifferences reads a model's frame as rows of "RRGGBB" words.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/gl/graphics_device.h"
#include "graphics/graphics_vertices.h"
#include "graphics/texture_table.h"
#include "offscreen_gl.h"
#include "resources/background_table.h"

namespace testsupport {

class PixelDrawingTest : public OffscreenDeviceTest {
 protected:
  PixelDrawingTest(int width, int height) : OffscreenDeviceTest(width, height) {}

  void SetUp() override {
    OffscreenDeviceTest::SetUp();
    if (IsSkipped()) return;
    testgraphics::SetPixelDrawing(width_, height_);
    Graphics_Clear(0xFF000000u, 1.0f, 0, 1);
  }
  void TearDown() override {
    if (context_ != nullptr) {
      Background_Clear();
      GR_Texture_FreeAll();
    }
    OffscreenDeviceTest::TearDown();
  }
};

// The pixels of `got` (rows of `width`, from the top) whose red, green or
// blue differs from the model's word by more than `tolerance`; the first
// dozen are described in *report.
inline int FrameDifferences(const std::vector<Rgba>& got, int width, const std::vector<std::string>& want,
                            int tolerance, std::string* report) {
  int differences = 0;
  for (size_t y = 0; y < want.size(); y++) {
    std::istringstream row(want[y]);
    std::string word;
    for (int x = 0; x < width && row >> word; x++) {
      const uint32_t e = (uint32_t)std::stoul(word, nullptr, 16);
      const Rgba& p = got.at(y * (size_t)width + (size_t)x);
      if (std::abs(p.r - (int)(e >> 16)) <= tolerance && std::abs(p.g - (int)((e >> 8) & 255)) <= tolerance &&
          std::abs(p.b - (int)(e & 255)) <= tolerance)
        continue;
      if (++differences <= 12) {
        char have[8];
        std::snprintf(have, sizeof have, "%02X%02X%02X", p.r, p.g, p.b);
        *report += " (" + std::to_string(x) + "," + std::to_string(y) + ") " + have + " not " + word;
      }
    }
  }
  return differences;
}

}  // namespace testsupport
