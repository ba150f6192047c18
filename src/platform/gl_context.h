// An off-screen OpenGL 3.3 core context that draws into a frame buffer of a
// given size: made through EGL without a window (the surfaceless platform
// where the driver offers it, else a small pbuffer), for -headless runs and
// the tests. The GL and EGL libraries are opened when the first context is
// made, so a run that never asks for one does not load them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gl_functions.h"
#include "platform/gl_surface.h"

class GlContext final : public GlSurface {
 public:
  // A current context with a complete frame buffer of width x height (colour
  // RGBA8, depth 24 and stencil 8) bound and the viewport covering it. Null,
  // with a one-line reason in *error, when the machine offers no such
  // context; nothing is printed, the caller says it and goes on without GL.
  static std::unique_ptr<GlContext> CreateOffscreen(int width, int height, std::string* error);
  ~GlContext() override;
  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;

  // Makes this context current on the calling thread; false when EGL refuses.
  bool MakeCurrent() override;
  int Width() const { return width_; }
  int Height() const { return height_; }
  // The frame buffer's pixels as RGBA bytes, rows from the top down.
  std::vector<uint8_t> ReadPixels();
  // The GL functions; call them only while this context is current.
  const GlFunctions& Gl() const override { return *gl_; }

  // As a surface: its frame buffer shows; there is nothing to swap.
  unsigned int ScreenFramebuffer() const override { return framebuffer_; }
  void ScreenSize(int* width, int* height) const override {
    *width = width_;
    *height = height_;
  }
  bool SetSwapInterval(int) override { return false; }
  void Swap() override {}

 private:
  struct Egl;
  GlContext() = default;

  const GlFunctions* gl_ = nullptr;
  void* display_ = nullptr;
  void* context_ = nullptr;
  void* surface_ = nullptr;  // null with a surfaceless context
  unsigned int framebuffer_ = 0;
  unsigned int renderbuffers_[2] = {};
  int width_ = 0;
  int height_ = 0;
};
