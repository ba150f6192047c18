/*
 * Runs the life of one SDL window and its OpenGL context, reaching SDL through the table from
 * Sdl_Library(). Create starts SDL's video subsystem and makes the hidden window without a
 * context; CreateContext then adds the context and loads the GL functions, which Gl(), MakeCurrent
 * and the buffer swap depend on. The destructor undoes these steps in reverse, so each window
 * accounts for one start of the video subsystem.
 */
#include "platform/gl_window.h"

#include <cstdlib>

#include "platform/dialogs.h"
#include "platform/sdl_library.h"

std::unique_ptr<GlWindow> GlWindow::Create(const char* caption, int width, int height, std::string* error,
                                           GlWindowStyle style, bool* noDisplay) {
  // Cleared first, so that a failure to open SDL or to make the window leaves it false; only the
  // two display failures set it.
  if (noDisplay != nullptr) *noDisplay = false;
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  // A driver named in SDL_VIDEODRIVER may need no display server, so SDL itself then decides; an
  // empty value counts as unset.
  if (!Platform_HasDisplay() && (driver == nullptr || *driver == 0)) {
    *error = "no display: DISPLAY and WAYLAND_DISPLAY are not set";
    if (noDisplay != nullptr) *noDisplay = true;
    return nullptr;
  }
  const SdlLibrary* sdl = Sdl_Library();
  if (sdl == nullptr) {
    *error = "SDL cannot be opened";
    return nullptr;
  }
  if (sdl->InitSubSystem(SDL_INIT_VIDEO) != 0) {
    *error = std::string("no display: ") + sdl->GetError();
    if (noDisplay != nullptr) *noDisplay = true;
    return nullptr;
  }
  // The context asked for when it is made: 3.3 core, RGBA8 without a depth
  // buffer (drawing goes to the device's frame buffer objects), double
  // buffered.
  sdl->GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  sdl->GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  sdl->GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  sdl->GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  sdl->GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  sdl->GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  sdl->GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  sdl->GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  sdl->GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  uint32_t flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
  if (style.borderless) flags |= SDL_WINDOW_BORDERLESS;
  if (style.sizeable && !style.borderless) flags |= SDL_WINDOW_RESIZABLE;
  // SDL chooses the window's pixel format from the attributes, so they have to be set before this
  // call.
  SDL_Window* window = sdl->CreateWindow(caption != nullptr ? caption : "", SDL_WINDOWPOS_CENTERED,
                                         SDL_WINDOWPOS_CENTERED, width, height, flags);
  if (window == nullptr) {
    *error = std::string("no OpenGL window: ") + sdl->GetError();
    // SDL counts the starts of a subsystem; this gives back the one above, as no GlWindow exists
    // yet whose destructor would.
    sdl->QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  std::unique_ptr<GlWindow> made(new GlWindow());
  made->window_ = window;
  return made;
}

GlWindow::~GlWindow() {
  const SdlLibrary* sdl = Sdl_Library();
  DeleteContext();
  sdl->DestroyWindow(window_);
  sdl->QuitSubSystem(SDL_INIT_VIDEO);
}

bool GlWindow::CreateContext(std::string* error) {
  if (context_ != nullptr) return MakeCurrent();
  const SdlLibrary* sdl = Sdl_Library();
  // SDL also makes the new context current, which leaves it ready for loading the GL functions.
  context_ = sdl->GL_CreateContext(window_);
  if (context_ == nullptr) {
    *error = std::string("no OpenGL 3.3 core context for the window: ") + sdl->GetError();
    return false;
  }
  gl_ = GlFunctions_Load(error);
  if (gl_ == nullptr) {
    // Without its functions the context is dropped, so that a later call starts afresh instead of
    // taking the early return.
    DeleteContext();
    return false;
  }
  return true;
}

void GlWindow::DeleteContext() {
  if (context_ == nullptr) return;
  const SdlLibrary* sdl = Sdl_Library();
  sdl->GL_MakeCurrent(window_, nullptr);
  sdl->GL_DeleteContext(context_);
  context_ = nullptr;
}

bool GlWindow::MakeCurrent() {
  return context_ != nullptr && Sdl_Library()->GL_MakeCurrent(window_, context_) == 0;
}

void GlWindow::ScreenSize(int* width, int* height) const { Sdl_Library()->GL_GetDrawableSize(window_, width, height); }

bool GlWindow::SetSwapInterval(int interval) { return Sdl_Library()->GL_SetSwapInterval(interval) == 0; }

void GlWindow::Swap() { Sdl_Library()->GL_SwapWindow(window_); }

void GlWindow::Show() { Sdl_Library()->ShowWindow(window_); }

void GlWindow::ClientSize(int* width, int* height) const { Sdl_Library()->GetWindowSize(window_, width, height); }

void GlWindow::SetClientSize(int width, int height, bool keepPosition) {
  const SdlLibrary* sdl = Sdl_Library();
  sdl->SetWindowSize(window_, width, height);
  if (!keepPosition) sdl->SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

void GlWindow::SetFullscreen(bool fullscreen) {
  Sdl_Library()->SetWindowFullscreen(window_, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

bool GlWindow::SetDisplayMode(const DisplayModeInfo& mode) {
  const SdlLibrary* sdl = Sdl_Library();
  const int display = sdl->GetWindowDisplayIndex(window_);
  if (display < 0) return false;
  // The pixel format is left to the server: the closest mode of the size and
  // rate, whose depth the caller has already checked against the list.
  SDL_DisplayMode wanted{};
  wanted.w = mode.width;
  wanted.h = mode.height;
  wanted.refresh_rate = mode.refreshRate;
  SDL_DisplayMode closest{};
  // SDL looks for a mode at least as large as the one asked for and gives null when the screen's
  // modes are all smaller.
  if (sdl->GetClosestDisplayMode(display, &wanted, &closest) == nullptr) return false;
  // This only stores the mode for exclusive full screen; the next call enters that state. In the
  // other order the window would first go full screen in whatever mode was stored before.
  if (sdl->SetWindowDisplayMode(window_, &closest) != 0) return false;
  return sdl->SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN) == 0;
}
