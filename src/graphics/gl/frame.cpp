#include "graphics/frame.h"

#include "core/clock.h"
#include "graphics/debug_overlay.h"
#include "graphics/device.h"
#include "graphics/frame_pacing.h"
#include "graphics/frame_services.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/graphics_services.h"
#include "graphics/surfaces.h"
#include "graphics/view_ports.h"
#include "platform/gl_window.h"
#include "script/profiler.h"

int64_t g_FrameEndWaitTime = 0;
int64_t g_FrameEndPresentTime = 0;

void Graphics_StartFrame() {
  if (!Graphics_HasDevice() || g_GraphicsDevice.sceneDepth != 0) return;
  // OpenGL loses no device, so there is nothing to test or reset here.
  g_GraphicsDevice.gl->BindFramebuffer(gl::kFramebuffer, g_GraphicsDevice.backBufferFramebuffer);
  g_GraphicsDevice.sceneDepth = 1;
  TimingBar_StartFrame();
  // Mouse positions of this frame convert against the window's current size.
  GR_Window_UpdateClientSize();
}

void Graphics_EndFrame() {
  if (!Graphics_HasDevice() || g_GraphicsDevice.sceneDepth != 1) return;
  GraphicsFlush();
  g_GraphicsDevice.sceneDepth = 0;
  GraphicsFlush();
  // A frame leaves no surface target behind: the next one starts on the back
  // buffer, and the surface-target stack is emptied with the device's.
  GR_Surface_DropTargets();
  Graphics_EndFrameBuffers();
}

void Graphics_ShowWindowOnce() {
  if (g_DeviceSettings.windowShown || Graphics_Window() == nullptr) return;
  Graphics_Window()->Show();
  g_DeviceSettings.windowShown = 1;
}

bool Graphics_Present() {
  if (!Graphics_HasDevice()) return false;
  GlWindow* window = Graphics_Window();
  // Off-screen the finished frame stays in the back buffer.
  if (window == nullptr) return true;
  Graphics_ShowWindowOnce();
  const GlFunctions& gl = *g_GraphicsDevice.gl;
  const unsigned int frame = Graphics_ResolveBackBuffer();
  int width = 0;
  int height = 0;
  window->ScreenSize(&width, &height);
  const int32_t sourceWidth = g_GraphicsDevice.backBufferWidth;
  const int32_t sourceHeight = g_GraphicsDevice.backBufferHeight;
  gl.BindFramebuffer(gl::kReadFramebuffer, frame);
  gl.BindFramebuffer(gl::kDrawFramebuffer, window->ScreenFramebuffer());
  // Stretched over the whole window; smoothed only when the sizes differ.
  // The back buffer's rows run from the top, the window's from the bottom:
  // the destination rectangle runs downwards.
  const bool sameSize = width == sourceWidth && height == sourceHeight;
  gl.BlitFramebuffer(0, 0, sourceWidth, sourceHeight, 0, height, width, 0, gl::kColorBufferBit,
                     sameSize ? gl::kNearest : gl::kLinear);
  window->Swap();
  gl.BindFramebuffer(gl::kFramebuffer, g_GraphicsDevice.backBufferFramebuffer);
  return true;
}

bool Start_Frame() {
  if (!Graphics_HasDevice()) return false;
  ProfileSection section(kSection_Start_Frame);
  Graphics_StartFrame();
  return true;
}

bool End_Frame(bool present) {
  if (!Graphics_HasDevice()) return false;
  ProfileSection section(kSection_End_Frame);
  if (g_GraphicsDevice.sceneDepth == 1) DebugOverlay_Draw();
  Graphics_EndFrame();
  const int64_t start = Timing_Time();
  {
    // The wait for the device to finish the frame.
    ProfileSection roundTrip(kSection_RoundTrip);
    Graphics_WaitForFrame();
  }
  const int64_t waited = Timing_Time();
  if (present) Graphics_Present();
  g_FrameEndWaitTime = waited - start;
  g_FrameEndPresentTime = Timing_Time() - waited;
  return true;
}

void Graphics_ExitFullscreen() {
  Graphics_ShowWindowOnce();
  if (!g_DeviceSettings.isFullscreen) return;
  g_DeviceSettings.isFullscreen = 0;
  const bool frameOpen = g_GraphicsDevice.sceneDepth != 0;
  if (frameOpen) End_Frame(false);
  GR_Device_Reset();
  if (frameOpen) Start_Frame();
}
