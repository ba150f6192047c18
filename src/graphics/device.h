// The drawing device over OpenGL 3.3 core: its creation on the game window
// (or, without one, on an off-screen context), the frame buffer objects that
// play the back buffer, their rebuilding on a reset, and the settings that
// take effect at the next reset. A machine without OpenGL gets no device:
// the graphics layer then draws nothing and says so once.
#pragma once
#include <cstdint>

// The game's information flags that the device reads.
constexpr uint32_t kDeviceFlagFullscreen = 1u << 0;
constexpr uint32_t kDeviceFlagVSync = 1u << 1;
constexpr uint32_t kDeviceFlagSoftwareVertices = 1u << 2;
constexpr uint32_t kDeviceFlagInterpolate = 1u << 3;
constexpr uint32_t kDeviceFlagKeepAspect = 1u << 4;

struct DeviceSettings {
  // Vertical synchronisation wanted; the swap interval follows it (and the
  // alternate synchronisation mode) at creation and every reset.
  uint8_t vsync = 0;
  // Samples of the back buffer for the next reset: 0, 2, 4, 8 or 16.
  int32_t multiSampleType = 0;
  // Bit n set when n samples (2, 4, 8, 16) can be had.
  uint32_t multiSampleSupport = 0;
  uint8_t isFullscreen = 0;
  uint8_t keepAspectRatio = 0;
  // The size the next reset gives the back buffer (-1: keep the current one):
  // what a script or the player asked the window to become.
  int32_t requestedWidth = -1;
  int32_t requestedHeight = -1;
  // The back-buffer size the game wants, with no request pending (-1: none
  // yet): the application surface's size when the room drawing makes it,
  // then the size each reset gave a request.
  int32_t wantedWidth = -1;
  int32_t wantedHeight = -1;
  // The window was resized by the player or a script: a reset leaves its
  // position alone.
  uint8_t windowResized = 0;
  // The window was shown by its first presentation.
  uint8_t windowShown = 0;
};
extern DeviceSettings g_DeviceSettings;

// The back-buffer size the game asks for: the requested one, else the wanted
// one, else the current one, else 640 x 480 before there is a back buffer.
// The room sizing and the debug overlay read it.
int32_t GR_Window_GetBaseWidth();
int32_t GR_Window_GetBaseHeight();

// Makes the device on the window (a GlWindow of the platform layer, or null
// for none) with a back buffer of width x height, or the first screen's size
// in full screen. Without a window it draws into an off-screen context.
// True with a device, and true without one when the machine has no OpenGL
// (one line says so; nothing is drawn). False after the message box when
// the context exists but refuses every back buffer tried: start-up ends.
bool Graphics_CreateDevice(void* window, int32_t width, int32_t height, uint32_t flags);
// With this on, a device made without a window waits for its context: the
// device is there (it says so as a made one does, with the same lines and
// back buffer size), textures keep their pixels, and the context, back buffer
// and back end are made when something first needs the GL (a draw, a clear,
// a render target, a screen read). A run that never draws makes none.
void Graphics_DeferOffscreenContext(bool on);
// Whether the device still waits for its context.
bool Graphics_DeviceDeferred();
// Makes a waiting device's context now; true when there is a device with a
// context afterwards. A machine without GL then says so and goes on without
// a device.
bool Graphics_RealiseDevice();
// Rebuilds the back buffer at the requested size (else the current one) with
// the current multisampling, and applies the swap interval and the window
// size. False without a device or when no back buffer can be made.
bool Graphics_ResetDevice();
// Releases the back buffer and the context.
void Graphics_ReleaseDevice();
// A requested size applied to the window (windowed only), without a reset.
void Graphics_ApplyWindowSize();
// 2, 4, 8 or 16 samples, anything else none; both take effect at the next
// reset.
void Graphics_SetAntialias(int32_t count);
void Graphics_SetVsync(bool on);
// The device viewport in the engine's coordinates (y down from the top of the
// back buffer), depth 0 to 1.
void Graphics_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
// The frame buffer that holds the finished frame without multisampling:
// the back buffer itself, or its resolved copy (made now).
unsigned int Graphics_ResolveBackBuffer();
// True when the back buffer is multisampled.
bool Graphics_BackBufferMultisampled();
// Gives the render buffer storage of the format and size, multisampled when
// `samples` is above 0 (the back buffer's and the render targets').
void Graphics_RenderbufferStorage(unsigned int renderbuffer, int32_t samples, unsigned int format, int32_t width,
                                  int32_t height);
// The fatal message of the device: standard error and, with dialogs, the
// message box.
void Graphics_ShowFatalMessage(const char* text);

// The window the device presents to (a GlWindow), null without one; frame.cpp
// swaps and shows it.
class GlSurface;
GlSurface* Graphics_Surface();
class GlWindow;
GlWindow* Graphics_Window();
