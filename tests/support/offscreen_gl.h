// Gives a test an off-screen OpenGL context and reads its pixels back. On a
// machine that cannot make one the test is skipped with the reason, not
// failed. Mesa's software rasteriser is asked for, so the pixels do not
// depend on the graphics card. OffscreenDeviceTest also installs the context
// as the graphics layer's device, inside a frame, with its back end started.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "graphics/device_ops.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/gpu_state.h"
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

class OffscreenDeviceTest : public OffscreenGlTest {
 protected:
  OffscreenDeviceTest(int width = 16, int height = 8) : OffscreenGlTest(width, height) {}

  void SetUp() override {
    OffscreenGlTest::SetUp();
    if (IsSkipped()) return;
    Install(&Gl());
  }

  void TearDown() override {
    if (context_ == nullptr) return;
    Graphics_FreeVertexBuffers();
    Graphics_StopBackEnd();
    g_GraphicsDevice = GraphicsDevice();
    g_RenderStates.Reset();
  }

  // The device's back buffer read back, rows from the top: the device
  // stores its rows from the top, so the context's own reading (which turns
  // GL's bottom-up rows over) is turned back.
  std::vector<Rgba> ReadBack() {
    std::vector<Rgba> pixels = OffscreenGlTest::ReadBack();
    for (int y = 0; y < height_ / 2; y++) {
      std::swap_ranges(pixels.begin() + (ptrdiff_t)y * width_, pixels.begin() + (ptrdiff_t)(y + 1) * width_,
                       pixels.begin() + (ptrdiff_t)(height_ - 1 - y) * width_);
    }
    return pixels;
  }

  // The frame buffer drawing goes to now.
  unsigned int DrawFramebuffer() const {
    int framebuffer = 0;
    Gl().GetIntegerv(gl::kDrawFramebufferBinding, &framebuffer);
    return (unsigned int)framebuffer;
  }

  // Makes `gl` (the context's table, or a wrapper of it) the device's
  // functions, with the context's frame buffer as the back buffer, the
  // viewport over all of it and a frame open; every state is sent afresh.
  void Install(const GlFunctions* gl) {
    // Vertex buffers an earlier test filled without a device have no device
    // objects: the device starts without any, as after a release.
    Graphics_FreeVertexBuffers();
    int framebuffer = 0;
    Gl().GetIntegerv(gl::kDrawFramebufferBinding, &framebuffer);
    g_GraphicsDevice.gl = gl;
    g_GraphicsDevice.backBufferFramebuffer = (unsigned int)framebuffer;
    g_GraphicsDevice.backBufferWidth = width_;
    g_GraphicsDevice.backBufferHeight = height_;
    g_GraphicsDevice.sceneDepth = 1;
    g_Viewport[0] = g_Viewport[1] = 0;
    g_Viewport[2] = width_;
    g_Viewport[3] = height_;
    g_RenderStates.Reset();
    std::string why;
    ASSERT_TRUE(Graphics_StartBackEnd(&why)) << why;
  }
};

}  // namespace testsupport
