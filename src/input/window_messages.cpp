/*
 * Routes the main window's events into the input state: one switch passes key, text, button,
 * pointer, wheel and touch events to the matching IO_ function. Key presses first go through the
 * window shortcuts, which may end the program or switch full screen before the key is forwarded. A
 * resize only raises a flag, which stays up until MainWindow_TakeResized collects it. Losing the
 * focus clears the input before the hook runs, so the hook already sees no held keys.
 */
#include "input/window_messages.h"

#include "core/run_settings.h"
#include "core/utf8.h"
#include "input/input_services.h"
#include "input/input_state.h"
#include "platform/game_window.h"
#include "platform/window_events.h"

namespace {

constexpr int32_t kKeyEnter = 13;
constexpr int32_t kKeyF4 = 115;

bool s_FullscreenKey = true;
bool s_Resized = false;

// Keys whose press also types a control character.
bool TypesControl(int32_t key) { return key == 8 || key == 9 || key == kKeyEnter || key == 27; }

void KeyDown(const WindowEvent& e) {
  if (e.alt && e.key == kKeyF4) {
    if (!g_LaunchedWithExit) {
      // The quit path returns at once, so this F4 is not recorded as input; the Game_End path goes
      // on and records it.
      MainWindow_PostQuit();
      return;
    }
    Game_End();
  }
  // Without the repeat test, holding the keys would flip the mode again and again.
  if (e.alt && e.key == kKeyEnter && s_FullscreenKey && !e.repeat)
    GameWindow_SetFullscreen(!GameWindow_GetFullscreen());
  IO_KeyDownMessage(e.key, e.repeat);
  if (e.sideKey != 0) IO_KeyDownMessage(e.sideKey, e.repeat);
  if (TypesControl(e.key)) IO_CharMessage((uint16_t)e.key);
}

void KeyUp(const WindowEvent& e) {
  IO_KeyUpMessage(e.key);
  if (e.sideKey != 0) IO_KeyUpMessage(e.sideKey);
}

// Typed text arrives as UTF-8 and is stored as UTF-16 units.
void Text(const char* text) {
  while (*text != 0) {
    // The decoder moves text forward itself, which is what ends the loop.
    const uint32_t c = UTF8_DecodeChar(&text);
    if (c <= 0xFFFF) {
      IO_CharMessage((uint16_t)c);
    } else {
      // Beyond 0xFFFF a character becomes a surrogate pair: 0x1F600 less 0x10000 is 0xF600, giving
      // 0xD83D and then 0xDE00.
      IO_CharMessage((uint16_t)(0xD800 + ((c - 0x10000) >> 10)));
      IO_CharMessage((uint16_t)(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
}

}  // namespace

namespace {
void (*s_FocusLostHook)() = nullptr;
}  // namespace

void MainWindow_SetFocusLostHook(void (*hook)()) { s_FocusLostHook = hook; }
void (*MainWindow_FocusLostHook())() { return s_FocusLostHook; }

void MainWindow_HandleEvent(const WindowEvent& e) {
  switch (e.kind) {
    case WindowEventKind::KeyDown: KeyDown(e); break;
    case WindowEventKind::KeyUp: KeyUp(e); break;
    case WindowEventKind::Text: Text(e.text); break;
    case WindowEventKind::ButtonDown: IO_MouseDownMessage(e.button, e.x, e.y); break;
    case WindowEventKind::ButtonUp: IO_MouseUpMessage(e.button, e.x, e.y); break;
    case WindowEventKind::PointerMove: IO_PointerMessage(e.x, e.y); break;
    case WindowEventKind::Wheel:
      if (e.y > 0) IO_WheelUpMessage();
      if (e.y < 0) IO_WheelDownMessage();
      break;
    case WindowEventKind::FocusGained: break;
    case WindowEventKind::FocusLost:
      IO_Clear();
      if (s_FocusLostHook) s_FocusLostHook();
      break;
    case WindowEventKind::Resized: s_Resized = true; break;
    case WindowEventKind::TouchDown: IO_TouchDownMessage(e.finger, e.x, e.y); break;
    case WindowEventKind::TouchUp: IO_TouchUpMessage(e.finger, e.x, e.y); break;
    case WindowEventKind::TouchMove: IO_TouchMoveMessage(e.finger, e.x, e.y); break;
  }
}

void MainWindow_SetFullscreenKey(bool enabled) { s_FullscreenKey = enabled; }

bool MainWindow_TakeResized() {
  const bool resized = s_Resized;
  s_Resized = false;
  return resized;
}
