/*
 * Passes the operations on the game window to SDL. GameWindow_Attach names the one GlWindow they
 * act on, and Handle is the gate: it yields that window's SDL handle, or null, upon which a setter
 * does nothing and a getter gives its default. Style flags, caption and place are read from SDL at
 * each call instead of being kept here, so they cannot drift from the real window. The cursor
 * shape is the exception: it is remembered without a window too, and applied when one is attached.
 */
#include "platform/game_window.h"

#include "platform/gl_window.h"
#include "platform/sdl_library.h"

namespace {

// Borrowed, not owned: nothing here deletes the window, so whoever destroys it has to attach null
// first.
GlWindow* s_Window = nullptr;
WindowCursor s_Cursor = WindowCursor::Arrow;
// The SDL cursor made last by ApplyCursor, owned here and freed on replacement or when the window
// is detached.
SDL_Cursor* s_SdlCursor = nullptr;

// The SDL window and library when a window is attached, else null.
SDL_Window* Handle() { return s_Window != nullptr ? s_Window->Handle() : nullptr; }

// False without a window, which gives the style getters their answer for headless runs. The
// library pointer is used untested, relying on an SDL window existing only once SDL is loaded.
bool HasFlag(uint32_t flag) {
  SDL_Window* window = Handle();
  return window != nullptr && (Sdl_Library()->GetWindowFlags(window) & flag) != 0;
}

// The system cursor shown for each shape; SDL has no up arrow or help
// cursor, so those show the nearest it has.
SDL_SystemCursor SystemCursorFor(WindowCursor cursor) {
  switch (cursor) {
    case WindowCursor::Cross: return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case WindowCursor::IBeam: return SDL_SYSTEM_CURSOR_IBEAM;
    case WindowCursor::SizeNESW: return SDL_SYSTEM_CURSOR_SIZENESW;
    case WindowCursor::SizeNS: return SDL_SYSTEM_CURSOR_SIZENS;
    case WindowCursor::SizeNWSE: return SDL_SYSTEM_CURSOR_SIZENWSE;
    case WindowCursor::SizeWE: return SDL_SYSTEM_CURSOR_SIZEWE;
    case WindowCursor::UpArrow: return SDL_SYSTEM_CURSOR_ARROW;
    case WindowCursor::Wait: return SDL_SYSTEM_CURSOR_WAIT;
    case WindowCursor::Hand: return SDL_SYSTEM_CURSOR_HAND;
    case WindowCursor::No: return SDL_SYSTEM_CURSOR_NO;
    case WindowCursor::AppStarting: return SDL_SYSTEM_CURSOR_WAITARROW;
    case WindowCursor::Help: return SDL_SYSTEM_CURSOR_ARROW;
    case WindowCursor::SizeAll: return SDL_SYSTEM_CURSOR_SIZEALL;
    // ApplyCursor hides the pointer for None before it asks for a shape, so None is listed only to
    // complete the switch.
    case WindowCursor::None:
    case WindowCursor::Arrow: break;
  }
  return SDL_SYSTEM_CURSOR_ARROW;
}

// Shows s_Cursor on the attached window. The new cursor is set before the former one is freed, so
// the cursor in use is not pulled away. If SDL cannot make the shape, the former cursor stays and
// is still shown, which also ends an earlier None.
void ApplyCursor() {
  if (Handle() == nullptr) return;
  const SdlLibrary* sdl = Sdl_Library();
  if (s_Cursor == WindowCursor::None) {
    sdl->ShowCursor(SDL_DISABLE);
    return;
  }
  SDL_Cursor* made = sdl->CreateSystemCursor(SystemCursorFor(s_Cursor));
  if (made != nullptr) {
    sdl->SetCursor(made);
    if (s_SdlCursor != nullptr) sdl->FreeCursor(s_SdlCursor);
    s_SdlCursor = made;
  }
  sdl->ShowCursor(SDL_ENABLE);
}

}  // namespace

// On detaching, the SDL cursor is freed but s_Cursor keeps the shape for the next window. Arrow
// needs no call on attaching, as it is what SDL shows by default.
void GameWindow_Attach(GlWindow* window) {
  if (window == nullptr && s_SdlCursor != nullptr) {
    Sdl_Library()->FreeCursor(s_SdlCursor);
    s_SdlCursor = nullptr;
  }
  s_Window = window;
  if (window != nullptr && s_Cursor != WindowCursor::Arrow) ApplyCursor();
}

GlWindow* GameWindow_Get() { return s_Window; }

std::string GameWindow_GetCaption() {
  SDL_Window* window = Handle();
  if (window == nullptr) return std::string();
  const char* title = Sdl_Library()->GetWindowTitle(window);
  return title != nullptr ? title : "";
}

// A null caption clears the title.
void GameWindow_SetCaption(const char* caption) {
  if (SDL_Window* window = Handle()) Sdl_Library()->SetWindowTitle(window, caption != nullptr ? caption : "");
}

// Both outputs are zeroed first, so they are set even without a window. The event pump relies on
// this: a size of 0 makes it map fingers onto the touch area instead.
void GameWindow_GetClientSize(int* width, int* height) {
  *width = 0;
  *height = 0;
  if (SDL_Window* window = Handle()) Sdl_Library()->GetWindowSize(window, width, height);
}

// A size with either side 0 or less is ignored as a whole.
void GameWindow_SetClientSize(int width, int height) {
  if (s_Window != nullptr && width > 0 && height > 0) s_Window->SetClientSize(width, height, true);
}

void GameWindow_GetPosition(int* x, int* y) {
  *x = 0;
  *y = 0;
  if (SDL_Window* window = Handle()) Sdl_Library()->GetWindowPosition(window, x, y);
}

void GameWindow_SetPosition(int x, int y) {
  if (SDL_Window* window = Handle()) Sdl_Library()->SetWindowPosition(window, x, y);
}

void GameWindow_Centre() {
  if (SDL_Window* window = Handle())
    Sdl_Library()->SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

// SDL's desktop full-screen flag contains the bit of the plain one, so this test is true for both
// kinds.
bool GameWindow_GetFullscreen() { return HasFlag(SDL_WINDOW_FULLSCREEN); }

void GameWindow_SetFullscreen(bool fullscreen) {
  if (s_Window != nullptr) s_Window->SetFullscreen(fullscreen);
}

bool GameWindow_GetVisible() { return HasFlag(SDL_WINDOW_SHOWN); }

void GameWindow_SetVisible(bool visible) {
  SDL_Window* window = Handle();
  if (window == nullptr) return;
  if (visible) {
    Sdl_Library()->ShowWindow(window);
  } else {
    Sdl_Library()->HideWindow(window);
  }
}

bool GameWindow_GetBorderless() { return HasFlag(SDL_WINDOW_BORDERLESS); }

// SDL's switch means the opposite, whether there is a border, hence the swapped values.
void GameWindow_SetBorderless(bool borderless) {
  if (SDL_Window* window = Handle()) Sdl_Library()->SetWindowBordered(window, borderless ? SDL_FALSE : SDL_TRUE);
}

bool GameWindow_GetSizeable() { return HasFlag(SDL_WINDOW_RESIZABLE); }

void GameWindow_SetSizeable(bool sizeable) {
  if (SDL_Window* window = Handle()) Sdl_Library()->SetWindowResizable(window, sizeable ? SDL_TRUE : SDL_FALSE);
}

bool GameWindow_GetStayOnTop() { return HasFlag(SDL_WINDOW_ALWAYS_ON_TOP); }

void GameWindow_SetStayOnTop(bool stayOnTop) {
  if (SDL_Window* window = Handle()) Sdl_Library()->SetWindowAlwaysOnTop(window, stayOnTop ? SDL_TRUE : SDL_FALSE);
}

WindowCursor GameWindow_GetCursor() { return s_Cursor; }

// Setting the shape already chosen returns early, so calling this every frame does not make a new
// system cursor each time.
void GameWindow_SetCursor(WindowCursor cursor) {
  if (cursor == s_Cursor) return;
  s_Cursor = cursor;
  ApplyCursor();
}

void GameWindow_SetMinClientSize(int width, int height) {
  // A side without a limit becomes 1, the smallest size there is: 0 x 200 is passed as 1 x 200 and
  // limits only the height.
  if (SDL_Window* window = Handle())
    Sdl_Library()->SetWindowMinimumSize(window, width > 0 ? width : 1, height > 0 ? height : 1);
}

void GameWindow_SetMaxClientSize(int width, int height) {
  // SDL takes 0 as "no limit" only for both sides at once; a side without a
  // limit gets the largest size SDL accepts.
  constexpr int kNoLimit = 16384;
  // For example, 800 x 0 becomes 800 x 16384, which limits only the width.
  if (SDL_Window* window = Handle())
    Sdl_Library()->SetWindowMaximumSize(window, width > 0 ? width : kNoLimit, height > 0 ? height : kNoLimit);
}

void GameWindow_GetMousePosition(int* x, int* y) {
  *x = 0;
  *y = 0;
  if (Handle() != nullptr) Sdl_Library()->GetMouseState(x, y);
}

void GameWindow_SetMousePosition(int x, int y) {
  if (SDL_Window* window = Handle()) Sdl_Library()->WarpMouseInWindow(window, x, y);
}

// Answers from the desktop mode of the window's screen. A display index SDL cannot tell (negative)
// falls back to the first screen. The outputs are written only after every check has passed.
bool GameWindow_ScreenSize(int* width, int* height) {
  const SdlLibrary* sdl = Sdl_Library();
  if (sdl == nullptr || sdl->WasInit(SDL_INIT_VIDEO) == 0) return false;
  SDL_Window* window = Handle();
  int display = window != nullptr ? sdl->GetWindowDisplayIndex(window) : 0;
  if (display < 0) display = 0;
  SDL_DisplayMode mode;
  if (sdl->GetDesktopDisplayMode(display, &mode) != 0 || mode.w <= 0 || mode.h <= 0) return false;
  *width = mode.w;
  *height = mode.h;
  return true;
}

// With a top border of 30 and a bottom one of 4 the answer is 34; the side borders do not count.
int GameWindow_FrameHeight() {
  SDL_Window* window = Handle();
  if (window == nullptr) return 0;
  int top = 0, left = 0, bottom = 0, right = 0;
  if (Sdl_Library()->GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) return 0;
  return top > 0 || bottom > 0 ? top + bottom : 0;
}

// The pixels are tightly packed, so a row is width * 4 bytes, 128 for an icon 32 wide. The surface
// borrows rgba: freeing it leaves the caller's pixels alone, and they need to last only until the
// return.
bool GameWindow_SetIcon(const uint8_t* rgba, int width, int height) {
  SDL_Window* window = Handle();
  if (window == nullptr || rgba == nullptr || width <= 0 || height <= 0) return false;
  const SdlLibrary* sdl = Sdl_Library();
  // SDL only reads the pixels while it copies them into the window's icon.
  SDL_Surface* surface = sdl->CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(rgba), width, height, 32,
                                                             width * 4, SDL_PIXELFORMAT_RGBA32);
  if (surface == nullptr) return false;
  sdl->SetWindowIcon(window, surface);
  sdl->FreeSurface(surface);
  return true;
}

void GameWindow_BringToFront() {
  SDL_Window* window = Handle();
  if (window == nullptr) return;
  const SdlLibrary* sdl = Sdl_Library();
  sdl->ShowWindow(window);
  sdl->RaiseWindow(window);
  // Passing through "always on top" lifts the window above one that holds
  // the focus; it ends not on top.
  sdl->SetWindowAlwaysOnTop(window, SDL_FALSE);
  // Switching the flag off beforehand makes this a real change even for a window that was already
  // on top.
  sdl->SetWindowAlwaysOnTop(window, SDL_TRUE);
  sdl->SetWindowAlwaysOnTop(window, SDL_FALSE);
}
