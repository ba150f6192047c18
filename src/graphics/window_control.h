// The game window as the graphics layer keeps it: caption, colour, cursor,
// size limits, the full-screen request and the size changes that the next
// device resets apply, and the window operations (position, size, centring,
// the mouse) that the display and window built-ins call.
//
// The window itself is the platform's (platform/game_window.h); without one
// (off-screen, -headless) the operations keep their state and change nothing
// else.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The cursors of the cursor table, in slot order.
enum WindowCursorSlot : int32_t {
  kCursorArrow = 0,
  kCursorNone,
  kCursorCross,
  kCursorBeam,
  kCursorSizeNESW,
  kCursorSizeNS,
  kCursorSizeNWSE,
  kCursorSizeWE,
  kCursorUpArrow,
  kCursorWait,
  kCursorHand,
  kCursorNo,
  kCursorAppStarting,
  kCursorHelp,
  kCursorSizeAll,
  kCursorSlotCount
};

struct WindowState {
  // The windowed size to go back to when full screen ends; -1 for none.
  int32_t restoreWidth = -1;
  int32_t restoreHeight = -1;
  // 1: reset the device at the next frame; above 1: frames left before it,
  // the frame tick applying pending window sizes on the way.
  int32_t displayChangeCountdown = 0;
  // Client-size limits for the player's sizing of the window; 0 or less: none.
  int32_t minWidth = -1, maxWidth = -1, minHeight = -1, maxHeight = -1;
  // The caption last set (UTF-8), and whether one was.
  std::string caption;
  bool hasCaption = false;
  // 0xAABBGGRR, alpha always 0xFF: the room drawing clears the window with it.
  uint32_t colour = 0xFF000000u;
  uint8_t visible = 1;
  // The last cursor value given (cr_ values, 0 to -22 choose a cursor).
  int32_t cursor = 0;
};
extern WindowState g_WindowState;

// The game's show-cursor option, asked before a cursor is applied (cursors
// are always applied while no query is installed).
void GR_Window_SetCursorShownQuery(bool (*shown)());
using CursorShownQuery = bool (*)();
CursorShownQuery GR_Window_CursorShownQuery();

void GR_Window_SetCaption(const char* text);
// Sets only the title of message boxes and dialogs (null: none), not the
// window's: the game's display name when the interaction built-ins are
// registered, until a caption is set.
void GR_Window_SetMessageCaption(const char* text);
// The caption last set; null before the first.
const char* GR_Window_GetCaption();
// Stores the colour with alpha 0xFF; the getter answers 0x00BBGGRR.
void GR_Window_SetColour(uint32_t colour);
uint32_t GR_Window_GetColour();
void GR_Window_SetMinWidth(int32_t n);
void GR_Window_SetMaxWidth(int32_t n);
void GR_Window_SetMinHeight(int32_t n);
void GR_Window_SetMaxHeight(int32_t n);

// Full screen on or off at the next frame's device reset; the windowed size
// is kept to come back to.
void GR_Window_SetFullscreen(bool on);
bool GR_Window_GetFullscreen();
// Puts the client area's top-left corner at (x, y) on the desktop.
void GR_Window_SetPosition(int32_t x, int32_t y);
// Asks for a client size (sizes of 0 or less are ignored): a new size is
// applied after ten frames, so that a burst of changes resets the device
// once; a reset due at the next frame stays due.
void GR_Window_SetSize(int32_t width, int32_t height);
// Position, then size; the next reset leaves the window where it is.
void GR_Window_SetRectangle(int32_t x, int32_t y, int32_t width, int32_t height);
// Centres the window on its screen.
void GR_Window_Centre();
int32_t GR_Window_GetX();
int32_t GR_Window_GetY();
int32_t GR_Window_GetWidth();
int32_t GR_Window_GetHeight();
// For each display: the part of the rectangle (x1, y1)-(x2, y2) on its work
// area (all 0 when it misses), then the work area (the display's rectangle
// on the desktop): 8 values per display.
std::vector<double> GR_Window_GetVisibleRects(double x1, double y1, double x2, double y2);
// Moves the system cursor to a client position, only while the game is the
// active application.
void GR_Window_SetMousePos(int32_t x, int32_t y);
// Keeps the value; 0 to -22 choose a cursor of the table, shown while the
// show-cursor option is on.
void GR_Window_SetCursor(int32_t value);
int32_t GR_Window_GetCursor();
// The slot of the cursor table a cursor value chooses; -1 for none.
int32_t GR_Window_CursorSlot(int32_t value);
