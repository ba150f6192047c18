/*
 * Keeps what the game asks of its window in g_WindowState and g_DeviceSettings and passes on at
 * once whatever needs no device reset. Caption, size limits, position, mouse and cursor go
 * straight to the GameWindow_ calls. Size and full screen only record a request and set
 * displayChangeCountdown, which the frame tick runs down to the reset that applies them. Client
 * sizes are read back through g_WindowGeometry after a refresh, positions from the platform.
 */
#include "graphics/window_control.h"

#include <algorithm>

#include "graphics/device.h"
#include "graphics/display_modes.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/graphics_services.h"
#include "graphics/view_ports.h"
#include "platform/event_pump.h"
#include "platform/game_window.h"

WindowState g_WindowState;

namespace {

bool (*s_CursorShown)() = nullptr;

// A display change already due at the next frame stays due; one further off
// is not brought nearer than ten frames.
constexpr int32_t kResizeDelay = 10;

}  // namespace

void GR_Window_SetCursorShownQuery(bool (*shown)()) { s_CursorShown = shown; }
CursorShownQuery GR_Window_CursorShownQuery() { return s_CursorShown; }

// g_WindowCaption is a bare pointer into the stored string, and assigning the string may move its
// buffer. The pointer therefore has to be taken again after every assignment, before anything
// reads it.
void GR_Window_SetCaption(const char* text) {
  g_WindowState.caption = text != nullptr ? text : "";
  g_WindowState.hasCaption = true;
  // Message boxes and dialogs take their title from it.
  g_WindowCaption = g_WindowState.caption.c_str();
  GameWindow_SetCaption(g_WindowCaption);
}

void GR_Window_SetMessageCaption(const char* text) {
  // Static because g_WindowCaption keeps pointing at its characters after the return. Being
  // separate from g_WindowState.caption, it leaves GR_Window_GetCaption's answer unchanged.
  static std::string s_MessageCaption;
  s_MessageCaption = text != nullptr ? text : "";
  g_WindowCaption = s_MessageCaption.c_str();
}

// The pointer stays good only until the next GR_Window_SetCaption. An empty caption that was set
// gives "", not null.
const char* GR_Window_GetCaption() { return g_WindowState.hasCaption ? g_WindowState.caption.c_str() : nullptr; }

// 0x000000FF is kept as 0xFF0000FF and read back as 0x000000FF; whatever alpha the caller passes
// is lost.
void GR_Window_SetColour(uint32_t colour) { g_WindowState.colour = colour | 0xFF000000u; }
uint32_t GR_Window_GetColour() { return g_WindowState.colour & 0x00FFFFFFu; }

namespace {

// The window applies the limits when the player sizes it.
void ApplyLimits() {
  GameWindow_SetMinClientSize(g_WindowState.minWidth, g_WindowState.minHeight);
  GameWindow_SetMaxClientSize(g_WindowState.maxWidth, g_WindowState.maxHeight);
}

}  // namespace

void GR_Window_SetMinWidth(int32_t n) {
  g_WindowState.minWidth = n;
  ApplyLimits();
}

void GR_Window_SetMaxWidth(int32_t n) {
  g_WindowState.maxWidth = n;
  ApplyLimits();
}

void GR_Window_SetMinHeight(int32_t n) {
  g_WindowState.minHeight = n;
  ApplyLimits();
}

void GR_Window_SetMaxHeight(int32_t n) {
  g_WindowState.maxHeight = n;
  ApplyLimits();
}

void GR_Window_SetFullscreen(bool on) {
  // A repeated request must stop here: a second "on" would otherwise take the leaving branch and
  // replace the requested size with the windowed one.
  if (on == (g_DeviceSettings.isFullscreen != 0)) return;
  if (!g_DeviceSettings.isFullscreen) {
    // Taken before the switch, while the back buffer still has its windowed size. If the game
    // began in full screen, both stay at -1 and leaving it keeps the requested size as it is.
    g_WindowState.restoreWidth = g_GraphicsDevice.backBufferWidth;
    g_WindowState.restoreHeight = g_GraphicsDevice.backBufferHeight;
  } else if (g_WindowState.restoreWidth > 0 && g_WindowState.restoreHeight > 0) {
    // Leaving full screen: the reset gives the window its old size back.
    g_DeviceSettings.requestedWidth = g_WindowState.restoreWidth;
    g_DeviceSettings.requestedHeight = g_WindowState.restoreHeight;
  }
  // The flag changes now, the device at the next frame, so GR_Window_GetFullscreen already answers
  // the new mode in between. The 1 also replaces any longer wait left by a size change.
  g_DeviceSettings.isFullscreen = on ? 1 : 0;
  g_WindowState.displayChangeCountdown = 1;
}

bool GR_Window_GetFullscreen() { return g_DeviceSettings.isFullscreen != 0; }

// The platform places the client area itself: no frame arithmetic.
void GR_Window_SetPosition(int32_t x, int32_t y) { GameWindow_SetPosition(x, y); }

void GR_Window_SetSize(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return;
  // Recorded before the tests below, so that a reset already pending uses the newest size. With a
  // 640x480 window, asking for 800x600 and then 640x480 again leaves 640x480 requested while the
  // count runs on.
  g_DeviceSettings.requestedWidth = width;
  g_DeviceSettings.requestedHeight = height;
  if (width == g_WindowGeometry.clientWidth && height == g_WindowGeometry.clientHeight) return;
  if (g_DeviceSettings.isFullscreen) return;
  int32_t& countdown = g_WindowState.displayChangeCountdown;
  // Counts of 0 and of 2 to 10 become 10, so every further size change restarts the wait; with 4
  // frames left it goes back to 10. A 1 is kept, as is a count above 10.
  if (countdown != 1 && countdown <= kResizeDelay) countdown = kResizeDelay;
}

void GR_Window_SetRectangle(int32_t x, int32_t y, int32_t width, int32_t height) {
  GR_Window_SetPosition(x, y);
  GR_Window_SetSize(width, height);
  g_DeviceSettings.windowResized = 1;
}

void GR_Window_Centre() { GameWindow_Centre(); }

int32_t GR_Window_GetX() {
  int x = 0, y = 0;
  GameWindow_GetPosition(&x, &y);
  return x;
}

int32_t GR_Window_GetY() {
  int x = 0, y = 0;
  GameWindow_GetPosition(&x, &y);
  return y;
}

int32_t GR_Window_GetWidth() {
  GR_Window_UpdateClientSize();
  return g_WindowGeometry.clientWidth;
}

int32_t GR_Window_GetHeight() {
  GR_Window_UpdateClientSize();
  return g_WindowGeometry.clientHeight;
}

std::vector<double> GR_Window_GetVisibleRects(double x1, double y1, double x2, double y2) {
  // Filled with zeros, so the first four values of a display that the rectangle misses need no
  // writing. Without displays the result is empty.
  std::vector<double> rects(g_Adapters.size() * 8, 0.0);
  for (size_t i = 0; i < g_Adapters.size(); i++) {
    const AdapterInfo& adapter = g_Adapters[i];
    // A display without a usable work area counts with its full rectangle.
    const bool hasWork = adapter.workWidth > 0 && adapter.workHeight > 0;
    const int32_t work[4] = {hasWork ? adapter.workX : adapter.x, hasWork ? adapter.workY : adapter.y,
                             hasWork ? adapter.workX + adapter.workWidth : adapter.x + adapter.width,
                             hasWork ? adapter.workY + adapter.workHeight : adapter.y + adapter.height};
    double* out = &rects[i * 8];
    for (int k = 0; k < 4; k++) out[4 + k] = work[k];
    // The comparisons are strict: a rectangle that only touches an edge misses. With a work area
    // of (0, 0)-(1920, 1040), the rectangle (1800, 100)-(2200, 500) gives 1800, 100, 1920, 500.
    if (x2 > work[0] && work[2] > x1 && y2 > work[1] && work[3] > y1) {
      out[0] = std::max(x1, (double)work[0]);
      out[1] = std::max(y1, (double)work[1]);
      out[2] = std::min(x2, (double)work[2]);
      out[3] = std::min(y2, (double)work[3]);
    }
  }
  return rects;
}

void GR_Window_SetMousePos(int32_t x, int32_t y) {
  if (EventPump_AppActive()) GameWindow_SetMousePosition(x, y);
}

namespace {

// The platform's cursors in the order of the cursor table's slots.
constexpr WindowCursor kSlotCursors[kCursorSlotCount] = {
    WindowCursor::Arrow,    WindowCursor::None,   WindowCursor::Cross, WindowCursor::IBeam,
    WindowCursor::SizeNESW, WindowCursor::SizeNS, WindowCursor::SizeNWSE, WindowCursor::SizeWE,
    WindowCursor::UpArrow,  WindowCursor::Wait,   WindowCursor::Hand,  WindowCursor::No,
    WindowCursor::AppStarting, WindowCursor::Help, WindowCursor::SizeAll};

}  // namespace

// Several values share a slot: 0 and -2 the arrow, -12 and -21 the hand, -13 to -18 the "no" sign.
int32_t GR_Window_CursorSlot(int32_t value) {
  switch (value) {
    case 0:
    case -2:
      return kCursorArrow;
    case -1:
    case -5:
      return kCursorNone;
    case -3:
      return kCursorCross;
    case -4:
      return kCursorBeam;
    case -6:
      return kCursorSizeNESW;
    case -7:
      return kCursorSizeNS;
    case -8:
      return kCursorSizeNWSE;
    case -9:
      return kCursorSizeWE;
    case -10:
      return kCursorUpArrow;
    case -11:
      return kCursorWait;
    case -12:
    case -21:
      return kCursorHand;
    case -13:
    case -14:
    case -15:
    case -16:
    case -17:
    case -18:
      return kCursorNo;
    case -19:
      return kCursorAppStarting;
    case -20:
      return kCursorHelp;
    case -22:
      return kCursorSizeAll;
    default:
      return -1;
  }
}

void GR_Window_SetCursor(int32_t value) {
  // Stored before any test, so the getter returns even a value that chooses no slot or comes while
  // cursors are hidden. -21 goes to slot 10 and shows the hand; 5 has no slot and leaves the shown
  // cursor alone.
  g_WindowState.cursor = value;
  const int32_t slot = GR_Window_CursorSlot(value);
  if (slot < 0 || (s_CursorShown != nullptr && !s_CursorShown())) return;
  GameWindow_SetCursor(kSlotCursors[slot]);
}

int32_t GR_Window_GetCursor() { return g_WindowState.cursor; }
