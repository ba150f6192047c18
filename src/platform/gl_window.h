// The game window of a windowed run: an SDL window made for OpenGL, and the
// OpenGL 3.3 core context that draws into it. The window is made hidden; the
// first presented frame shows it.
#pragma once

#include <memory>
#include <string>

#include "platform/display_list.h"
#include "platform/gl_surface.h"

struct SDL_Window;

// How the window is framed: a popup without any frame, or a framed window
// the user may or may not resize.
struct GlWindowStyle {
  bool borderless = false;
  bool sizeable = false;
};

class GlWindow final : public GlSurface {
 public:
  // A hidden window with a client area of width x height. Null, with a
  // one-line reason in *error, when there is no display or SDL cannot make
  // an OpenGL window; *noDisplay (when given) tells the first case. Without
  // DISPLAY, WAYLAND_DISPLAY and SDL_VIDEODRIVER there is no display to try:
  // the window systems' libraries are not asked (they would complain on
  // standard error).
  static std::unique_ptr<GlWindow> Create(const char* caption, int width, int height, std::string* error,
                                          GlWindowStyle style = {}, bool* noDisplay = nullptr);
  ~GlWindow() override;
  GlWindow(const GlWindow&) = delete;
  GlWindow& operator=(const GlWindow&) = delete;

  // Makes the window's context (once; false, with the reason in *error, when
  // the machine offers no OpenGL 3.3 core context for it). The context is
  // current afterwards.
  bool CreateContext(std::string* error);
  void DeleteContext();

  const GlFunctions& Gl() const override { return *gl_; }
  bool MakeCurrent() override;
  unsigned int ScreenFramebuffer() const override { return 0; }
  // The drawable size in pixels (larger than the client size on a
  // high-density screen).
  void ScreenSize(int* width, int* height) const override;
  bool SetSwapInterval(int interval) override;
  void Swap() override;

  void Show();
  void ClientSize(int* width, int* height) const;
  // Sets the client size and, unless keepPosition, centres the window on its
  // screen.
  void SetClientSize(int width, int height, bool keepPosition);
  // Borderless full screen at the desktop's size, or back to a window.
  void SetFullscreen(bool fullscreen);
  // Full screen in the display mode of the window's screen closest to mode
  // (a refresh rate of 0 takes any); false when the screen has no such mode
  // or refuses it.
  bool SetDisplayMode(const DisplayModeInfo& mode);

  // The SDL window, for the window operations of the platform layer.
  SDL_Window* Handle() const { return window_; }
  // The OpenGL context (null before CreateContext), as the window's drawing
  // device handle.
  void* Context() const { return context_; }

 private:
  GlWindow() = default;

  SDL_Window* window_ = nullptr;
  void* context_ = nullptr;
  const GlFunctions* gl_ = nullptr;
};
