/*
 * Makes an OpenGL 3.3 core context that needs no window, using EGL loaded at run time.
 * CreateOffscreen goes from display to configuration to context, makes it current and then builds
 * a frame buffer object to draw into; a failing step gives null and a message. ReadPixels fetches
 * the picture from that frame buffer. All contexts share one set of library pointers, opened at
 * first use and kept for the process, which the destructor still needs.
 */
#include "platform/gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "platform/loaded_library.h"

namespace {

// The one list of required EGL functions. It is expanded twice, into the pointer fields of
// EglLibrary and into their lookups in LoadEgl, so the two cannot differ. Adding a name makes
// loading fail where the library lacks it.
#define RUNNER_EGL_FUNCTIONS(X) \
  X(GetProcAddress)             \
  X(GetError)                   \
  X(QueryString)                \
  X(GetDisplay)                 \
  X(Initialize)                 \
  X(BindAPI)                    \
  X(ChooseConfig)               \
  X(CreateContext)              \
  X(DestroyContext)             \
  X(CreatePbufferSurface)       \
  X(DestroySurface)             \
  X(MakeCurrent)

struct EglLibrary {
// decltype takes only the type from the header's declaration, so the program does not have to link
// against libEGL.
#define RUNNER_EGL_POINTER(name) decltype(&egl##name) name;
  RUNNER_EGL_FUNCTIONS(RUNNER_EGL_POINTER)
#undef RUNNER_EGL_POINTER
  PFNEGLGETPLATFORMDISPLAYEXTPROC GetPlatformDisplayEXT;
};

// Filled by LoadEgl and possibly only in part when that fails, so it is reached through the
// pointer LoadEgl returns.
EglLibrary s_Egl;

// Null with the reason in *error when the library or a listed function is missing.
// GetPlatformDisplayEXT is an extension, so it is asked of EGL itself and may stay null;
// CreateOffscreen tests it before use. The handle is not closed here, as the pointers lead into
// the library.
const EglLibrary* LoadEgl(std::string* error) {
  void* handle = LoadedLibrary_TryOpen("libEGL.so.1", error);
  if (handle == nullptr) return nullptr;
#define RUNNER_EGL_BIND(name)                                                          \
  s_Egl.name = reinterpret_cast<decltype(s_Egl.name)>(dlsym(handle, "egl" #name));     \
  if (s_Egl.name == nullptr) {                                                         \
    *error = "libEGL.so.1 has no egl" #name;                                           \
    return nullptr;                                                                    \
  }
  RUNNER_EGL_FUNCTIONS(RUNNER_EGL_BIND)
#undef RUNNER_EGL_BIND
  s_Egl.GetPlatformDisplayEXT =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(s_Egl.GetProcAddress("eglGetPlatformDisplayEXT"));
  return &s_Egl;
}

// Both libraries are opened once for the process; a failure is kept and
// given to every later caller.
struct Libraries {
  const EglLibrary* egl = nullptr;
  // Loaded only after egl succeeded, so a non-null gl means egl is there too; CreateOffscreen
  // tests gl alone.
  const GlFunctions* gl = nullptr;
  std::string error;
};

const Libraries& OpenLibraries() {
  // A local static is initialised once, even when several threads arrive together.
  static const Libraries libraries = [] {
    Libraries found;
    found.egl = LoadEgl(&found.error);
    if (found.egl != nullptr) found.gl = GlFunctions_Load(&found.error);
    return found;
  }();
  return libraries;
}

// Finds name as a whole word in a space-separated list; a plain substring search would take
// EGL_KHR_image for present when only EGL_KHR_image_base is. A null list, as EGL returns for a
// failed query, holds nothing.
bool HasExtension(const char* list, const char* name) {
  if (list == nullptr) return false;
  const size_t length = std::strlen(name);
  for (const char* at = std::strstr(list, name); at != nullptr; at = std::strstr(at + length, name)) {
    if ((at == list || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0')) return true;
  }
  return false;
}

// Must come right after the failing call, because another EGL call would replace the error code
// that GetError reports.
std::string EglFailure(const EglLibrary& egl, const char* what) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%04X", (unsigned)egl.GetError());
  return std::string(what) + " (EGL error " + code + ")";
}

}  // namespace

// On success the new context is current on the calling thread, with its frame buffer bound. error
// may be null.
std::unique_ptr<GlContext> GlContext::CreateOffscreen(int width, int height, std::string* error) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  if (width <= 0 || height <= 0) {
    *error = "OpenGL: a frame buffer needs a positive size";
    return nullptr;
  }
  const Libraries& libraries = OpenLibraries();
  if (libraries.gl == nullptr) {
    *error = "OpenGL unavailable: " + libraries.error;
    return nullptr;
  }
  const EglLibrary& egl = *libraries.egl;

  // Without a window: the surfaceless platform where the client offers it,
  // else the default display with a pbuffer.
  EGLDisplay display = EGL_NO_DISPLAY;
  // Asking without a display gives the client's own extensions, or null from a client that does
  // not support the question.
  const char* clientExtensions = egl.QueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (egl.GetPlatformDisplayEXT != nullptr && HasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
    display = egl.GetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  }
  if (display == EGL_NO_DISPLAY) display = egl.GetDisplay(EGL_DEFAULT_DISPLAY);
  EGLint major = 0, minor = 0;
  if (display == EGL_NO_DISPLAY || !egl.Initialize(display, &major, &minor)) {
    *error = "OpenGL unavailable: " + EglFailure(egl, "no EGL display");
    return nullptr;
  }
  // EGL starts out with OpenGL ES as the current API, so without this the context would not be
  // desktop OpenGL.
  if (!egl.BindAPI(EGL_OPENGL_API)) {
    *error = "OpenGL unavailable: " + EglFailure(egl, "EGL offers no desktop OpenGL");
    return nullptr;
  }
  // Where a context can be current without a surface, the configuration need not support any;
  // otherwise it must allow the pbuffer made below.
  const bool surfaceless = HasExtension(egl.QueryString(display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context");
  const EGLint configAttributes[] = {EGL_SURFACE_TYPE, surfaceless ? 0 : EGL_PBUFFER_BIT,
                                     EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                     EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                     EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configs = 0;
  // The call can succeed and still match nothing, so the count is tested as well.
  if (!egl.ChooseConfig(display, configAttributes, &config, 1, &configs) || configs < 1) {
    *error = "OpenGL unavailable: " + EglFailure(egl, "no RGBA8 OpenGL configuration");
    return nullptr;
  }
  const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                      EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                      EGL_NONE};
  EGLContext context = egl.CreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
  if (context == EGL_NO_CONTEXT) {
    *error = "OpenGL unavailable: " + EglFailure(egl, "no OpenGL 3.3 core context");
    return nullptr;
  }
  // From here on an early return runs the destructor, which releases what was made so far. It
  // needs the display and context, so these are stored before anything else can fail.
  std::unique_ptr<GlContext> made(new GlContext());
  made->gl_ = libraries.gl;
  made->display_ = display;
  made->context_ = context;
  made->width_ = width;
  made->height_ = height;
  if (!surfaceless) {
    // One pixel is enough: the surface only lets the context become current, while drawing goes to
    // the frame buffer object.
    const EGLint pbufferAttributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    made->surface_ = egl.CreatePbufferSurface(display, config, pbufferAttributes);
    if (made->surface_ == EGL_NO_SURFACE) {
      *error = "OpenGL unavailable: " + EglFailure(egl, "no pbuffer surface");
      return nullptr;
    }
  }
  if (!made->MakeCurrent()) {
    *error = "OpenGL unavailable: " + EglFailure(egl, "cannot make the context current");
    return nullptr;
  }

  // The frame buffer the engine draws into; a window, when there is one,
  // gets its pixels copied from it.
  const GlFunctions& gl = *made->gl_;
  // The first renderbuffer holds colour, the second depth and stencil together.
  gl.GenRenderbuffers(2, made->renderbuffers_);
  gl.BindRenderbuffer(GL_RENDERBUFFER, made->renderbuffers_[0]);
  gl.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  gl.BindRenderbuffer(GL_RENDERBUFFER, made->renderbuffers_[1]);
  gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
  gl.GenFramebuffers(1, &made->framebuffer_);
  gl.BindFramebuffer(GL_FRAMEBUFFER, made->framebuffer_);
  gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, made->renderbuffers_[0]);
  gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, made->renderbuffers_[1]);
  // A size beyond the driver's limit shows up here: the storage call then allocates nothing and
  // the attachment is incomplete.
  const unsigned int status = gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%04X", status);
    *error = std::string("OpenGL unavailable: the frame buffer of ") + std::to_string(width) + "x" +
             std::to_string(height) + " is incomplete (status " + code + ")";
    return nullptr;
  }
  // The viewport starts at the size of the surface first made current, here one pixel or none, so
  // it has to be set to the frame buffer's size.
  gl.Viewport(0, 0, width, height);
  return made;
}

GlContext::~GlContext() {
  const EglLibrary& egl = *OpenLibraries().egl;
  // GL names belong to a context, so this one must be current for the deletes to hit its own
  // objects. framebuffer_ is still 0 when creation failed before the frame buffer was made.
  if (framebuffer_ != 0 && MakeCurrent()) {
    gl_->DeleteFramebuffers(1, &framebuffer_);
    gl_->DeleteRenderbuffers(2, renderbuffers_);
  }
  // EGL puts off destroying a context or surface that is current, so it is released first.
  // Afterwards this thread has no current context, even if another one was current before. The
  // display stays initialised, since EGL hands the same one to other contexts.
  egl.MakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (surface_ != nullptr) egl.DestroySurface(display_, surface_);
  if (context_ != nullptr) egl.DestroyContext(display_, context_);
}

// Acts on the calling thread only. The one surface, or none, serves for both drawing and reading.
bool GlContext::MakeCurrent() {
  EGLSurface surface = surface_ != nullptr ? surface_ : EGL_NO_SURFACE;
  return OpenLibraries().egl->MakeCurrent(display_, surface, surface, context_) == EGL_TRUE;
}

// Returns tightly packed RGBA rows, top row first. The context must already be current, as this
// does not make it so; the read binding and pack alignment stay changed afterwards.
std::vector<uint8_t> GlContext::ReadPixels() {
  const size_t row = (size_t)width_ * 4;
  std::vector<uint8_t> bottomUp(row * (size_t)height_);
  gl_->BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
  // Rows must follow each other without padding to fit the buffer: under an alignment of 8, a row
  // of 3 pixels would take 16 bytes instead of 12.
  gl_->PixelStorei(GL_PACK_ALIGNMENT, 1);
  gl_->ReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
  // GL counts rows from the bottom.
  std::vector<uint8_t> topDown(bottomUp.size());
  // With a height of 3, rows 0, 1 and 2 come from rows 2, 1 and 0.
  for (int y = 0; y < height_; y++) {
    std::memcpy(&topDown[(size_t)y * row], &bottomUp[(size_t)(height_ - 1 - y) * row], row);
  }
  return topDown;
}
