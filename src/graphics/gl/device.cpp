// The drawing device over OpenGL 3.3 core. The back buffer is a frame buffer
// object (colour RGBA8, depth 24 with stencil 8, multisampled on request)
// that every frame draws into; presenting copies it onto the window and
// swaps. OpenGL loses no device, so a reset only rebuilds that frame buffer
// at the new size or sample count and applies the window settings.
#include "graphics/device.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>

#include "core/console.h"
#include "core/run_settings.h"
#include "core/show_message.h"
#include "graphics/device_ops.h"
#include "graphics/device_textures.h"
#include "graphics/display_modes.h"
#include "graphics/display_size.h"
#include "graphics/drawing_settings.h"
#include "graphics/frame_services.h"
#include "graphics/gl/graphics_device.h"
#include "platform/gl_context.h"
#include "platform/gl_window.h"

GraphicsDevice g_GraphicsDevice;
GraphicsOptions g_GraphicsOptions;
int32_t g_Viewport[4] = {0, 0, -1, -1};
DeviceSettings g_DeviceSettings;

namespace {

constexpr const char* kCreateFailure =
    "Failed to create the graphics device. Please check that your drivers are up-to-date. Alternatively try "
    "switching your computer to a lower resolution to reduce graphics memory requirements.";

struct DeviceRecord {
  GlWindow* window = nullptr;
  // Without a window: a context of its own whose frame buffer is never shown.
  std::unique_ptr<GlContext> offscreen;
  GlSurface* surface = nullptr;
  // The back buffer's colour (multisampled only) and depth storage, and with
  // multisampling the single-sampled copy that presenting and pixel reads use.
  unsigned int renderbuffers[2] = {};
  unsigned int resolveFramebuffer = 0;
  unsigned int resolveColour = 0;
  // Without multisampling the colour is a texture in the layout the
  // application surface has, so copying one over the other is a copy of rows.
  unsigned int colourTexture = 0;
  int32_t samples = 0;
  // Depth 16 without stencil: the fallback when D24S8 is refused.
  bool depth16 = false;
  // Waiting for its off-screen context (Graphics_DeferOffscreenContext).
  bool deferred = false;
};
DeviceRecord s_Device;
bool s_DeferWanted = false;
// The back buffer side every OpenGL 3.3 driver in use makes.
constexpr int32_t kSureBackBufferSide = 8192;

// ---- The table of a device that waits for its context ----
//
// Calls that only set state the back end sends again when it starts (render
// and sampler states, bindings of nothing yet made, the viewport) are dropped
// while the device waits, and so are deletions: every call that makes an
// object makes the context first, so while the device waits there is nothing
// to delete (a run that ends before drawing frees its textures without
// making the device). Any other call makes the context first and is then made
// on it. Once made, the table forwards every call.
const GlFunctions* RealGl() { return s_Device.surface != nullptr ? &s_Device.surface->Gl() : nullptr; }

#define RUNNER_GL_DROPPED(X)                                                                                  \
  X(ActiveTexture) X(BindFramebuffer) X(BindTexture) X(BlendFunc) X(ColorMask) X(DepthFunc) X(DepthMask)       \
  X(Disable) X(Enable) X(GetError) X(PolygonMode) X(SamplerParameteri) X(StencilFunc) X(StencilMask) X(StencilOp) \
  X(Viewport) X(DeleteBuffers) X(DeleteFramebuffers) X(DeleteProgram) X(DeleteRenderbuffers) X(DeleteSamplers)      \
  X(DeleteShader) X(DeleteTextures) X(DeleteVertexArrays)
#define RUNNER_GL_NAME_TEXT(name) #name,
constexpr const char* kDroppedWhileWaiting[] = {RUNNER_GL_DROPPED(RUNNER_GL_NAME_TEXT)};
#undef RUNNER_GL_NAME_TEXT

constexpr bool DroppedWhileWaiting(const char* name) {
  for (const char* dropped : kDroppedWhileWaiting) {
    const char* a = dropped;
    const char* b = name;
    while (*a != 0 && *a == *b) ++a, ++b;
    if (*a == 0 && *b == 0) return true;
  }
  return false;
}

template <typename R>
R NothingMade() {
  if constexpr (std::is_void_v<R>) {
    return;
  } else {
    return R{};
  }
}

#define RUNNER_GL_WAITING(ret, name, params, args)                                           \
  ret Waiting_##name params {                                                                \
    if (s_Device.deferred) {                                                                 \
      if constexpr (DroppedWhileWaiting(#name)) return NothingMade<ret>();                   \
      Graphics_RealiseDevice();                                                              \
    }                                                                                        \
    const GlFunctions* real = RealGl();                                                      \
    if (real == nullptr) return NothingMade<ret>();                                          \
    return real->name args;                                                                  \
  }
RUNNER_GL_FUNCTIONS(RUNNER_GL_WAITING)
#undef RUNNER_GL_WAITING

constexpr GlFunctions kWaitingGl = {
#define RUNNER_GL_WAITING_ENTRY(ret, name, params, args) Waiting_##name,
    RUNNER_GL_FUNCTIONS(RUNNER_GL_WAITING_ENTRY)
#undef RUNNER_GL_WAITING_ENTRY
};

// Wait for the vertical blank when synchronisation is wanted or the
// alternate mode paces frames; else present at once.
int SwapInterval() { return (g_GraphicsOptions.manualVSync || g_DeviceSettings.vsync) ? 1 : 0; }

// A frame buffer of the colour and (when not 0) depth storage; 0 when the
// driver finds it incomplete.
unsigned int MakeFramebuffer(const GlFunctions& gl, unsigned int colour, unsigned int colourTexture,
                             unsigned int depth, unsigned int depthAttachment) {
  unsigned int framebuffer = 0;
  gl.GenFramebuffers(1, &framebuffer);
  gl.BindFramebuffer(gl::kFramebuffer, framebuffer);
  if (colourTexture != 0) {
    gl.FramebufferTexture2D(gl::kFramebuffer, gl::kColorAttachment0, gl::kTexture2D, colourTexture, 0);
  } else {
    gl.FramebufferRenderbuffer(gl::kFramebuffer, gl::kColorAttachment0, gl::kRenderbuffer, colour);
  }
  if (depth != 0) gl.FramebufferRenderbuffer(gl::kFramebuffer, depthAttachment, gl::kRenderbuffer, depth);
  if (gl.CheckFramebufferStatus(gl::kFramebuffer) == gl::kFramebufferComplete) return framebuffer;
  gl.BindFramebuffer(gl::kFramebuffer, 0);
  gl.DeleteFramebuffers(1, &framebuffer);
  return 0;
}

void ReleaseBackBuffer() {
  const GlFunctions* gl = g_GraphicsDevice.gl;
  if (gl == nullptr) return;
  gl->BindFramebuffer(gl::kFramebuffer, s_Device.surface->ScreenFramebuffer());
  const unsigned int framebuffers[2] = {g_GraphicsDevice.backBufferFramebuffer, s_Device.resolveFramebuffer};
  const unsigned int renderbuffers[3] = {s_Device.renderbuffers[0], s_Device.renderbuffers[1], s_Device.resolveColour};
  gl->DeleteFramebuffers(2, framebuffers);
  gl->DeleteRenderbuffers(3, renderbuffers);
  if (s_Device.colourTexture != 0) gl->DeleteTextures(1, &s_Device.colourTexture);
  s_Device.colourTexture = 0;
  g_GraphicsDevice.backBufferFramebuffer = 0;
  g_GraphicsDevice.backBufferWidth = 0;
  g_GraphicsDevice.backBufferHeight = 0;
  s_Device.renderbuffers[0] = s_Device.renderbuffers[1] = 0;
  s_Device.resolveFramebuffer = s_Device.resolveColour = 0;
  s_Device.samples = 0;
}

// Replaces the back buffer by one of the size, sample count and depth format;
// false, with none left, when the driver refuses it.
bool BuildBackBuffer(int32_t width, int32_t height, int32_t samples, bool depth16) {
  ReleaseBackBuffer();
  if (width <= 0 || height <= 0) return false;
  const GlFunctions& gl = *g_GraphicsDevice.gl;
  if (samples == 0) {
    // Made while bound, then the texture the stage had is bound again: the
    // stage's kept name must still tell what GL draws with.
    int stageTexture = 0;
    gl.GetIntegerv(gl::kTextureBinding2D, &stageTexture);
    gl.GenTextures(1, &s_Device.colourTexture);
    gl.BindTexture(gl::kTexture2D, s_Device.colourTexture);
    gl.TexImage2D(gl::kTexture2D, 0, (int)gl::kRgba8, width, height, 0, gl::kBgra, gl::kUnsignedByte, nullptr);
    gl.BindTexture(gl::kTexture2D, (unsigned int)stageTexture);
  } else {
    gl.GenRenderbuffers(1, &s_Device.renderbuffers[0]);
    Graphics_RenderbufferStorage(s_Device.renderbuffers[0], samples, gl::kRgba8, width, height);
  }
  gl.GenRenderbuffers(1, &s_Device.renderbuffers[1]);
  Graphics_RenderbufferStorage(s_Device.renderbuffers[1], samples,
                               depth16 ? gl::kDepthComponent16 : gl::kDepth24Stencil8, width, height);
  g_GraphicsDevice.backBufferFramebuffer =
      MakeFramebuffer(gl, s_Device.renderbuffers[0], s_Device.colourTexture, s_Device.renderbuffers[1],
                      depth16 ? gl::kDepthAttachment : gl::kDepthStencilAttachment);
  bool complete = g_GraphicsDevice.backBufferFramebuffer != 0;
  if (complete && samples > 0) {
    gl.GenRenderbuffers(1, &s_Device.resolveColour);
    Graphics_RenderbufferStorage(s_Device.resolveColour, 0, gl::kRgba8, width, height);
    s_Device.resolveFramebuffer = MakeFramebuffer(gl, s_Device.resolveColour, 0, 0, 0);
    complete = s_Device.resolveFramebuffer != 0;
  }
  if (!complete) {
    ReleaseBackBuffer();
    return false;
  }
  g_GraphicsDevice.backBufferWidth = width;
  g_GraphicsDevice.backBufferHeight = height;
  s_Device.samples = samples;
  s_Device.depth16 = depth16;
  // New storage holds no defined pixels: start as a cleared back buffer.
  for (unsigned int framebuffer : {s_Device.resolveFramebuffer, g_GraphicsDevice.backBufferFramebuffer}) {
    if (framebuffer == 0) continue;
    gl.BindFramebuffer(gl::kFramebuffer, framebuffer);
    gl.ClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    gl.ClearDepth(1.0);
    gl.ClearStencil(0);
    gl.Clear(gl::kColorBufferBit | gl::kDepthBufferBit | gl::kStencilBufferBit);
  }
  return true;
}

// The engine's depth range is 0 to 1 (near to far); GL's clip space runs from
// -1 unless the context can be told otherwise.
void ChooseDepthRange() {
  g_GraphicsDevice.depthZeroToOne = GlFunctions_Version() >= 45 || GlFunctions_HasExtension("GL_ARB_clip_control");
  if (g_GraphicsDevice.depthZeroToOne) g_GraphicsDevice.gl->ClipControl(gl::kLowerLeft, gl::kZeroToOne);
}

void ReadCapabilities() {
  const GlFunctions& gl = *g_GraphicsDevice.gl;
  int maxSamples = 0;
  int maxDrawBuffers = 1;
  gl.GetIntegerv(gl::kMaxSamples, &maxSamples);
  gl.GetIntegerv(gl::kMaxDrawBuffers, &maxDrawBuffers);
  g_DeviceSettings.multiSampleSupport = 0;
  for (int samples : {2, 4, 8, 16}) {
    if (samples <= maxSamples) g_DeviceSettings.multiSampleSupport |= 1u << samples;
  }
  g_GraphicsDevice.maxRenderTargets = std::clamp(maxDrawBuffers, 1, 4);
}

// The context of a device without a window.
bool MakeOffscreenContext(std::string* why) {
  s_Device.offscreen = GlContext::CreateOffscreen(1, 1, why);
  if (s_Device.offscreen == nullptr) return false;
  s_Device.surface = s_Device.offscreen.get();
  return true;
}

// What a new context needs once its back buffer stands: the swap interval,
// the depth range, the capabilities and the back end (the shader, vertex
// buffers and state translation the drawing goes through).
bool StartContext(std::string* why) {
  s_Device.surface->SetSwapInterval(SwapInterval());
  ChooseDepthRange();
  ReadCapabilities();
  return Graphics_StartBackEnd(why);
}

// No OpenGL on this machine: the run goes on without drawing.
bool WithoutDevice(const std::string& why) {
  std::fprintf(stderr, "No graphics device (%s): nothing is drawn\n", why.c_str());
  Graphics_ReleaseDevice();
  return true;
}

}  // namespace

void Graphics_RenderbufferStorage(unsigned int renderbuffer, int32_t samples, unsigned int format, int32_t width,
                                  int32_t height) {
  const GlFunctions& gl = *g_GraphicsDevice.gl;
  gl.BindRenderbuffer(gl::kRenderbuffer, renderbuffer);
  if (samples > 0) {
    gl.RenderbufferStorageMultisample(gl::kRenderbuffer, samples, format, width, height);
  } else {
    gl.RenderbufferStorage(gl::kRenderbuffer, format, width, height);
  }
}

GlSurface* Graphics_Surface() {
  Graphics_RealiseDevice();
  return s_Device.surface;
}
GlWindow* Graphics_Window() { return s_Device.window; }

void Graphics_ShowFatalMessage(const char* text) {
  std::fprintf(stderr, "%s\n", text);
  if (!g_HeadlessNoDialogs) Common_ShowMessage(text);
}

bool Graphics_CreateDevice(void* window, int32_t width, int32_t height, uint32_t flags) {
  Graphics_ReleaseDevice();
  s_Device.window = static_cast<GlWindow*>(window);
  g_DeviceSettings.windowShown = 0;
  // The desktop's compositor is always there on Linux: the alternate
  // synchronisation mode is never refused for the want of one.
  g_DeviceSettings.vsync = (flags & kDeviceFlagVSync) != 0;
  // The filtering chosen here is sent when the drawing settings are applied.
  g_TextureInterpolation = (flags & kDeviceFlagInterpolate) != 0 ? 1 : 0;
  // Where vertices are processed is the GL driver's choice: the
  // software-vertex flag and -software change nothing.
  g_DeviceSettings.keepAspectRatio = (flags & kDeviceFlagKeepAspect) != 0;

  std::string why;
  // A back buffer larger than every driver makes is tried at once, so that
  // its refusal still ends the start-up.
  const bool waits = s_Device.window == nullptr && s_DeferWanted && width <= kSureBackBufferSide &&
                     height <= kSureBackBufferSide;
  if (s_Device.window != nullptr) {
    g_VerboseConsole->Output("Create OpenGL context for the window\n");
    if (!s_Device.window->CreateContext(&why)) return WithoutDevice(why);
    s_Device.surface = s_Device.window;
  } else {
    // The off-screen context only carries the device; its own frame buffer
    // is not drawn to.
    g_VerboseConsole->Output("Create off-screen OpenGL context\n");
    if (!waits && !MakeOffscreenContext(&why)) return WithoutDevice(why);
  }
  g_GraphicsDevice.gl = waits ? &kWaitingGl : &s_Device.surface->Gl();

  // The adapters are the ones GR_Device_Start listed for this window and size.
  if (!waits) Graphics_CheckIntelAdapter();
  const bool fullscreen = (flags & kDeviceFlagFullscreen) != 0;
  if (fullscreen && !g_Adapters.empty()) {
    width = g_Adapters[0].width;
    height = g_Adapters[0].height;
  }
  g_VerboseConsole->Output("Selected Resolution: %dx%d\n", width, height);
  g_VerboseConsole->Output("Prepare to create device\n");
  g_DeviceSettings.multiSampleType = 0;
  g_DeviceSettings.isFullscreen = fullscreen ? 1 : 0;
  if (s_Device.window != nullptr) s_Device.window->SetFullscreen(fullscreen);

  g_VerboseConsole->Output("Creating back buffer - RGBA8, D24S8\n");
  if (waits) {
    // The back buffer has its size now and its storage with the context.
    if (width <= 0 || height <= 0) {
      Graphics_ShowFatalMessage(kCreateFailure);
      Graphics_ReleaseDevice();
      return false;
    }
    s_Device.deferred = true;
    g_GraphicsDevice.backBufferWidth = width;
    g_GraphicsDevice.backBufferHeight = height;
    g_VerboseConsole->Output("Get Device Caps\n");
    g_DeviceSettings.requestedWidth = g_DeviceSettings.requestedHeight = -1;
    g_VerboseConsole->Output("Graphics initialisation end...\n");
    return true;
  }
  if (!BuildBackBuffer(width, height, 0, false)) {
    g_VerboseConsole->Output("Creating back buffer - RGBA8, D16\n");
    if (!BuildBackBuffer(width, height, 0, true)) {
      Graphics_ShowFatalMessage(kCreateFailure);
      Graphics_ReleaseDevice();
      return false;
    }
  }
  g_VerboseConsole->Output("Get Device Caps\n");
  if (!StartContext(&why)) return WithoutDevice(why);
  g_DeviceSettings.requestedWidth = g_DeviceSettings.requestedHeight = -1;
  g_DeviceSettings.wantedWidth = g_DeviceSettings.wantedHeight = -1;
  g_VerboseConsole->Output("Graphics initialisation end...\n");
  return true;
}

void Graphics_DeferOffscreenContext(bool on) { s_DeferWanted = on; }
bool Graphics_DeviceDeferred() { return s_Device.deferred; }

bool Graphics_RealiseDevice() {
  if (!s_Device.deferred) return Graphics_HasDevice();
  s_Device.deferred = false;
  // Until the context stands, the device's own calls must not come back here.
  g_GraphicsDevice.gl = nullptr;
  std::string why;
  if (!MakeOffscreenContext(&why)) {
    WithoutDevice(why);
    return false;
  }
  g_GraphicsDevice.gl = &s_Device.surface->Gl();
  Graphics_CheckIntelAdapter();
  const int32_t width = g_GraphicsDevice.backBufferWidth;
  const int32_t height = g_GraphicsDevice.backBufferHeight;
  if (!BuildBackBuffer(width, height, 0, false) && !BuildBackBuffer(width, height, 0, true)) {
    WithoutDevice("no back buffer of " + std::to_string(width) + "x" + std::to_string(height));
    return false;
  }
  if (!StartContext(&why)) {
    WithoutDevice(why);
    return false;
  }
  // What was set while the device waited: the target drawn to and the
  // viewport (the back end sent the render and sampler states).
  Graphics_BindCurrentTarget();
  if (g_Viewport[2] >= 0 && g_Viewport[3] >= 0) {
    Graphics_SetViewport(g_Viewport[0], g_Viewport[1], g_Viewport[2], g_Viewport[3]);
  }
  return true;
}

bool Graphics_ResetDevice() {
  if (!Graphics_RealiseDevice() || !s_Device.surface->MakeCurrent()) return false;
  // The back buffer is made again: drawing goes back to it. Textures and
  // render targets keep their GL objects (the context stays).
  Graphics_PopAllRenderTargets();
  int32_t samples = g_DeviceSettings.multiSampleType;
  if (samples != 0 && (g_DeviceSettings.multiSampleSupport & (1u << samples)) == 0) {
    samples = g_DeviceSettings.multiSampleType = 0;
  }
  s_Device.surface->SetSwapInterval(SwapInterval());

  const int32_t oldWidth = g_GraphicsDevice.backBufferWidth;
  const int32_t oldHeight = g_GraphicsDevice.backBufferHeight;
  const bool requested = g_DeviceSettings.requestedWidth > 0 && g_DeviceSettings.requestedHeight > 0;
  int32_t width = requested ? g_DeviceSettings.requestedWidth : oldWidth;
  int32_t height = requested ? g_DeviceSettings.requestedHeight : oldHeight;
  GlWindow* window = s_Device.window;
  if (window != nullptr) window->SetFullscreen(g_DeviceSettings.isFullscreen != 0);
  if (g_DeviceSettings.isFullscreen && !g_Adapters.empty()) {
    width = g_Adapters[0].width;
    height = g_Adapters[0].height;
  }

  if (!BuildBackBuffer(width, height, samples, s_Device.depth16)) {
    g_DebugConsole->Output("Reset() Failed: no back buffer of %dx%d with %d samples\n", width, height, samples);
    g_DeviceSettings.multiSampleType = 0;
    g_DebugConsole->Output("Change multisample type, try Reset() again\n");
    // Without multisampling, and at the old size when the new one is refused.
    if (!BuildBackBuffer(width, height, 0, s_Device.depth16) && !BuildBackBuffer(oldWidth, oldHeight, 0, s_Device.depth16)) {
      return false;
    }
  }
  GR_Display_SetSize(g_GraphicsDevice.backBufferWidth, g_GraphicsDevice.backBufferHeight);
  if (window != nullptr && !g_DeviceSettings.isFullscreen) {
    // The window's client area follows the back buffer; the window is
    // centred unless the player or a script placed it.
    window->SetClientSize(g_GraphicsDevice.backBufferWidth, g_GraphicsDevice.backBufferHeight,
                          g_DeviceSettings.windowResized != 0);
  }
  g_DeviceSettings.windowResized = 0;
  // A request, met or kept for leaving full screen, is what the game wants
  // from now on.
  if (requested) {
    g_DeviceSettings.wantedWidth = g_DeviceSettings.requestedWidth;
    g_DeviceSettings.wantedHeight = g_DeviceSettings.requestedHeight;
  }
  g_DeviceSettings.requestedWidth = g_DeviceSettings.requestedHeight = -1;
  return true;
}

void Graphics_ReleaseDevice() {
  if (s_Device.surface != nullptr && s_Device.surface->MakeCurrent()) {
    if (Graphics_HasDevice()) {
      Graphics_FreeVertexBuffers();
      Graphics_StopBackEnd();
    }
    ReleaseBackBuffer();
  }
  if (s_Device.window != nullptr) s_Device.window->DeleteContext();
  s_Device.offscreen.reset();
  s_Device = DeviceRecord{};
  g_GraphicsDevice = GraphicsDevice{};
}

void Graphics_ApplyWindowSize() {
  if (s_Device.window == nullptr || g_DeviceSettings.isFullscreen || g_DeviceSettings.requestedWidth <= 0 ||
      g_DeviceSettings.requestedHeight <= 0) {
    return;
  }
  s_Device.window->SetClientSize(g_DeviceSettings.requestedWidth, g_DeviceSettings.requestedHeight, true);
  GR_Display_SetSize(g_DeviceSettings.requestedWidth, g_DeviceSettings.requestedHeight);
}

void Graphics_SetAntialias(int32_t count) {
  const bool supported = count == 2 || count == 4 || count == 8 || count == 16;
  g_DeviceSettings.multiSampleType = supported ? count : 0;
}

void Graphics_SetVsync(bool on) { g_DeviceSettings.vsync = on ? 1 : 0; }

void Graphics_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!Graphics_HasDevice()) return;
  // Every frame buffer stores its rows from the top (graphics_device.h).
  // GL's depth range is 0 to 1 already.
  g_GraphicsDevice.gl->Viewport(x, y, width, height);
}

bool Graphics_BackBufferMultisampled() { return s_Device.samples != 0; }

unsigned int Graphics_ResolveBackBuffer() {
  if (!Graphics_HasDevice()) return 0;
  if (s_Device.samples == 0) return g_GraphicsDevice.backBufferFramebuffer;
  const GlFunctions& gl = *g_GraphicsDevice.gl;
  const int32_t width = g_GraphicsDevice.backBufferWidth;
  const int32_t height = g_GraphicsDevice.backBufferHeight;
  gl.BindFramebuffer(gl::kReadFramebuffer, g_GraphicsDevice.backBufferFramebuffer);
  gl.BindFramebuffer(gl::kDrawFramebuffer, s_Device.resolveFramebuffer);
  gl.BlitFramebuffer(0, 0, width, height, 0, 0, width, height, gl::kColorBufferBit, gl::kNearest);
  gl.BindFramebuffer(gl::kFramebuffer, g_GraphicsDevice.backBufferFramebuffer);
  return s_Device.resolveFramebuffer;
}

int32_t GR_Window_GetBaseWidth() {
  if (g_DeviceSettings.requestedWidth > 0) return g_DeviceSettings.requestedWidth;
  if (g_DeviceSettings.wantedWidth > 0) return g_DeviceSettings.wantedWidth;
  return g_GraphicsDevice.backBufferWidth > 0 ? g_GraphicsDevice.backBufferWidth : 640;
}

int32_t GR_Window_GetBaseHeight() {
  if (g_DeviceSettings.requestedHeight > 0) return g_DeviceSettings.requestedHeight;
  if (g_DeviceSettings.wantedHeight > 0) return g_DeviceSettings.wantedHeight;
  return g_GraphicsDevice.backBufferHeight > 0 ? g_GraphicsDevice.backBufferHeight : 480;
}
