// The off-screen device of the graphics benchmarks: a context of the given
// size on Mesa's software rasteriser, installed as the graphics layer's
// device inside an open frame with its back end started and a room's 2-D
// camera set (positions are pixels, y down).
#pragma once
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "graphics/device_ops.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/vertex_batch.h"
#include "platform/gl_context.h"
// The 2-D camera and vertex layouts of the graphics tests.
#include "../../tests/graphics/graphics_vertices.h"

// Null, with the reason on standard error, when no context or back end can
// be had.
inline std::unique_ptr<GlContext> BenchDevice_Start(int width, int height) {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  std::string why;
  std::unique_ptr<GlContext> context = GlContext::CreateOffscreen(width, height, &why);
  if (context == nullptr) {
    std::fprintf(stderr, "no off-screen OpenGL: %s\n", why.c_str());
    return nullptr;
  }
  int framebuffer = 0;
  context->Gl().GetIntegerv(gl::kDrawFramebufferBinding, &framebuffer);
  g_GraphicsDevice.gl = &context->Gl();
  g_GraphicsDevice.backBufferFramebuffer = (unsigned int)framebuffer;
  g_GraphicsDevice.backBufferWidth = width;
  g_GraphicsDevice.backBufferHeight = height;
  g_GraphicsDevice.sceneDepth = 1;
  g_Viewport[2] = width;
  g_Viewport[3] = height;
  if (!Graphics_StartBackEnd(&why)) {
    std::fprintf(stderr, "the back end does not start: %s\n", why.c_str());
    g_GraphicsDevice = GraphicsDevice();
    return nullptr;
  }
  testgraphics::SetPixelCamera(width, height);
  return context;
}

// Draws what is pending, waits until the frame is drawn, and ends the
// frame's use of the vertex buffers.
inline void BenchDevice_FinishFrame() {
  GraphicsFlush();
  g_GraphicsDevice.gl->Finish();
  Graphics_EndFrameBuffers();
}

inline void BenchDevice_Stop() {
  Graphics_FreeVertexBuffers();
  Graphics_StopBackEnd();
  g_GraphicsDevice = GraphicsDevice();
}
