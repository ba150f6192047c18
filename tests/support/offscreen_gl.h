// Gives a test an off-screen OpenGL context and reads its pixels back. On a
// machine that cannot make one the test is skipped with the reason, not
// failed. Mesa's software rasteriser is asked for, so the pixels do not
// depend on the graphics card.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/gl_context.h"

namespace testsupport {

struct Rgba {
  uint8_t r, g, b, a;
  bool operator==(const Rgba&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rgba& p) {
  return out << "(" << int(p.r) << ", " << int(p.g) << ", " << int(p.b) << ", " << int(p.a) << ")";
}

class OffscreenGlTest : public ::testing::Test {
 protected:
  OffscreenGlTest(int width = 16, int height = 8) : width_(width), height_(height) {}

  void SetUp() override {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    std::string why;
    context_ = GlContext::CreateOffscreen(width_, height_, &why);
    if (context_ == nullptr) GTEST_SKIP() << "no off-screen OpenGL on this machine: " << why;
  }

  const GlFunctions& Gl() const { return context_->Gl(); }

  // The frame buffer read back, one colour per pixel, rows from the top.
  std::vector<Rgba> ReadBack() {
    const std::vector<uint8_t> bytes = context_->ReadPixels();
    EXPECT_EQ(bytes.size(), (size_t)width_ * height_ * 4);
    std::vector<Rgba> pixels(bytes.size() / 4);
    for (size_t i = 0; i < pixels.size(); i++) {
      pixels[i] = {bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2], bytes[4 * i + 3]};
    }
    return pixels;
  }

  int width_;
  int height_;
  std::unique_ptr<GlContext> context_;
};

}  // namespace testsupport
