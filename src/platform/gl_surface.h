// What the graphics device draws onto: a current OpenGL 3.3 core context and
// the frame buffer that shows its frames. A window's (platform/gl_window.h)
// is the window's own frame buffer, presented by a buffer swap; the
// off-screen context's (platform/gl_context.h) is a frame buffer object of a
// fixed size, and its swap does nothing.
#pragma once

#include "platform/gl_functions.h"

class GlSurface {
 public:
  virtual ~GlSurface() = default;
  // The GL functions; call them only while this surface's context is current.
  virtual const GlFunctions& Gl() const = 0;
  // Makes the context current on the calling thread; false when refused.
  virtual bool MakeCurrent() = 0;
  // The frame buffer that shows (0 for a window's own) and its size in pixels.
  virtual unsigned int ScreenFramebuffer() const = 0;
  virtual void ScreenSize(int* width, int* height) const = 0;
  // Frames between buffer swaps: 0 at once, 1 at the vertical blank; false
  // when the surface has no such choice.
  virtual bool SetSwapInterval(int interval) = 0;
  // Shows the finished frame.
  virtual void Swap() = 0;
};
