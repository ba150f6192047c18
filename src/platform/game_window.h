// Operations on the one game window of a run, for the window and display
// built-ins and the view code: caption, client size and place, full screen,
// visibility, style flags, cursor, size limits and the pointer. The window is
// the GlWindow that GameWindow_Attach names; while none is attached (headless
// runs, no display) the setters do nothing and the getters answer with the
// values stated, so callers need no window test of their own.
#pragma once
#include <cstdint>

#include <string>

class GlWindow;

// Makes window the game window (null forgets it). Called when the window is
// made and before it is destroyed.
void GameWindow_Attach(GlWindow* window);
// The attached window, or null.
GlWindow* GameWindow_Get();

// The caption; empty without a window.
std::string GameWindow_GetCaption();
void GameWindow_SetCaption(const char* caption);

// The client area's size in window pixels; 0 x 0 without a window.
void GameWindow_GetClientSize(int* width, int* height);
// Sets the client size, keeping the window's top-left corner.
void GameWindow_SetClientSize(int width, int height);
// The top-left corner of the client area on the desktop; 0, 0 without a
// window.
void GameWindow_GetPosition(int* x, int* y);
void GameWindow_SetPosition(int x, int y);
// Centres the window on the screen it is on.
void GameWindow_Centre();

// Borderless full screen at the desktop's size, or back to the window.
bool GameWindow_GetFullscreen();
void GameWindow_SetFullscreen(bool fullscreen);

// Whether the window is shown (false without a window).
bool GameWindow_GetVisible();
void GameWindow_SetVisible(bool visible);

// Style flags: no border and caption, a frame the user may drag to resize,
// and kept above other windows.
bool GameWindow_GetBorderless();
void GameWindow_SetBorderless(bool borderless);
bool GameWindow_GetSizeable();
void GameWindow_SetSizeable(bool sizeable);
bool GameWindow_GetStayOnTop();
void GameWindow_SetStayOnTop(bool stayOnTop);

// The cursor shown over the client area. Shapes the system has no cursor
// for show the nearest one it has.
enum class WindowCursor {
  None,
  Arrow,
  Cross,
  IBeam,
  SizeNESW,
  SizeNS,
  SizeNWSE,
  SizeWE,
  UpArrow,
  Wait,
  Hand,
  No,
  AppStarting,
  Help,
  SizeAll,
};
WindowCursor GameWindow_GetCursor();
void GameWindow_SetCursor(WindowCursor cursor);

// Limits of the client size when the user resizes the window; 0 or less is
// no limit.
void GameWindow_SetMinClientSize(int width, int height);
void GameWindow_SetMaxClientSize(int width, int height);

// The pointer in window pixels relative to the client area, as of the last
// pointer motion the window saw; 0, 0 without a window.
// The size of the screen the window is on (the first screen before there is
// a window); false, leaving *width and *height alone, without a display.
bool GameWindow_ScreenSize(int* width, int* height);
// The height the window manager adds around the client area (title bar and
// the top and bottom frame); 0 when it adds none or does not say.
int GameWindow_FrameHeight();
// Gives the window an icon from rows of 8-bit red, green, blue, alpha pixels;
// false when there is no window or SDL refuses the image.
bool GameWindow_SetIcon(const uint8_t* rgba, int width, int height);
// Shows the window, raises it above the others and asks for the focus.
void GameWindow_BringToFront();

void GameWindow_GetMousePosition(int* x, int* y);
// Moves the pointer to a place in the client area.
void GameWindow_SetMousePosition(int x, int y);
