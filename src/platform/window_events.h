// The game window's events as plain records for the input layer: keys as
// virtual key codes (Shift, Ctrl and Alt also with their left or right
// form), typed text as UTF-8, buttons, pointer, wheel, focus, size and the
// fingers of a touch screen.
#pragma once
#include <cstdint>

enum class WindowEventKind {
  KeyDown,
  KeyUp,
  Text,
  ButtonDown,
  ButtonUp,
  PointerMove,
  Wheel,
  FocusGained,
  FocusLost,
  Resized,
  // A finger on a touch screen: `finger` is its slot 0..9 (the first free
  // slot when it went down), x and y the place in window pixels.
  TouchDown,
  TouchUp,
  TouchMove,
};

struct WindowEvent {
  WindowEventKind kind = WindowEventKind::KeyDown;
  // Keys: the virtual key, and for Shift, Ctrl and Alt their left (160, 162,
  // 164) or right (161, 163, 165) form; 0 for the others.
  int32_t key = 0;
  int32_t sideKey = 0;
  bool repeat = false;  // the system's auto-repeat of a held key
  bool alt = false;     // an Alt key is held with the key
  // Buttons: 1 left, 2 right, 3 middle (others are not reported).
  int32_t button = 0;
  // Pointer events: the place in window pixels; Wheel: x, y steps (up
  // positive); Resized: the new client size.
  int32_t x = 0;
  int32_t y = 0;
  char text[32] = {};  // Text: NUL-terminated UTF-8
  int32_t finger = 0;  // Touch events: the finger's slot
};

using WindowEventSink = void (*)(const WindowEvent& event);

// The virtual key of an SDL scancode and key symbol (0 for keys without
// one); letters follow the symbol, so the keyboard layout counts.
int32_t WindowEvents_VirtualKey(int32_t scancode, int32_t symbol);
// A scancode that gives the virtual key; -1 when none does.
int32_t WindowEvents_ScancodeOf(int32_t virtualKey);
