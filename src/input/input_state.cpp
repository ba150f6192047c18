/*
 * Keeps two copies of the input: a message side that window events write as they arrive, and a
 * frame that the getters read. IO_Update clears the frame's one-step flags and fills the frame
 * from a playback record or from the message side; then the frame is offered to the recorder and
 * the gamepads are polled. Presses and releases gathered between steps are moved over and zeroed
 * behind, while held flags are copied and stay. A setter whose value must outlast the next step
 * writes both copies, since the take overwrites much of the frame. Device 0 is the mouse or the
 * first finger, and the later devices are further fingers.
 */
#include "input/input_state.h"

#include "input/gamepad.h"

#include <cstring>

#include "core/utf8.h"
#include "input/input_record.h"
#include "platform/display_list.h"

InputState g_InputState;
PointerBlocks g_PointerBlocks;

namespace {

InputFrame& Frame() { return g_InputState.frame; }
InputMessageSide& Pending() { return g_InputState.pending; }

bool KeyInRange(int32_t key) { return key >= 0 && key < IO_KEY_COUNT; }
bool ButtonInRange(int32_t button, int32_t device) {
  return button >= 1 && button <= IO_MOUSE_BUTTONS && device >= 0 && device < IO_MOUSE_DEVICES;
}
// Buttons count from 1 and the devices lie one after another: button 1 of device 0 is slot 0, and
// button 1 of device 1 is slot IO_MOUSE_BUTTONS.
int32_t ButtonSlot(int32_t button, int32_t device) { return device * IO_MOUSE_BUTTONS + button - 1; }

bool AnyButton(const uint8_t* flags, int32_t device) {
  for (int32_t b = 1; b <= IO_MOUSE_BUTTONS; ++b)
    if (flags[ButtonSlot(b, device)]) return true;
  return false;
}

// Code -1 asks whether any button of the device is set and 0 whether none is. The device is
// checked first, so an unknown device answers false even for code 0.
bool CheckButton(const uint8_t* flags, int32_t code, int32_t device) {
  if (device < 0 || device >= IO_MOUSE_DEVICES) return false;
  if (code == -1) return AnyButton(flags, device);
  if (code == 0) return !AnyButton(flags, device);
  return ButtonInRange(code, device) && flags[ButtonSlot(code, device)] != 0;
}

// The stored text ends at its NUL, or at the last unit when a file gave none.
int32_t TypedLength(const uint16_t* typed) {
  int32_t n = 0;
  while (n < IO_TYPED_UNITS - 1 && typed[n] != 0) ++n;
  return n;
}

void ClearKeyFlags(uint8_t* held, uint8_t* pressed, uint8_t* released) {
  std::memset(held, 0, IO_KEY_COUNT);
  std::memset(pressed, 0, IO_KEY_COUNT);
  std::memset(released, 0, IO_KEY_COUNT);
}

// The first IO_TakePendingInput of the process starts the message side from
// the frame, so state a script set before the first step survives it.
bool s_Seeding = true;

// Pointer record 0 of the live block as the mouse leaves it; its reserved
// third word is kept.
void WritePointerZero(uint32_t state, int32_t x, int32_t y) {
  g_TouchInput[0] = state;
  g_TouchInput[1] = static_cast<uint32_t>(x);
  g_TouchInput[2] = static_cast<uint32_t>(y);
  g_TouchInput[4] = 0;
}

void TakePendingInput() {
  InputFrame& f = Frame();
  InputMessageSide& m = Pending();
  if (s_Seeding) {
    std::memcpy(m.typed, f.typed, sizeof m.typed);
    m.typedLength = g_InputState.typedLength;
    m.lastChar = f.lastChar;
    m.lastKey = f.lastKey;
    m.currentKey = f.currentKey;
    std::memcpy(m.keyHeld, f.keyHeld, sizeof m.keyHeld);
    std::memcpy(m.keyPressed, f.keyPressed, sizeof m.keyPressed);
    std::memcpy(m.keyReleased, f.keyReleased, sizeof m.keyReleased);
    m.currentButton = f.currentButton[0];
    m.lastButton = f.lastButton[0];
    std::memcpy(m.buttonHeld, f.buttonHeld, sizeof m.buttonHeld);
    std::memcpy(m.buttonPressed, f.buttonPressed, sizeof m.buttonPressed);
    std::memcpy(m.buttonReleased, f.buttonReleased, sizeof m.buttonReleased);
    m.wheelUp = f.wheelUp[0];
    m.wheelDown = f.wheelDown[0];
    // The message side keeps a single held flag for each further finger, which is button 1 of that
    // device in the frame.
    for (int32_t d = 1; d < IO_MOUSE_DEVICES; ++d) m.fingerHeld[d] = f.buttonHeld[ButtonSlot(1, d)];
    s_Seeding = false;
  }
  // The cursor position is asked for at this moment, while the mouse position is the one the last
  // pointer event left.
  DisplayList_CursorPosition(&f.cursorX, &f.cursorY);
  f.mouseX = m.pointerX;
  f.mouseY = m.pointerY;
  g_InputState.pointerX[0] = m.pointerX;
  g_InputState.pointerY[0] = m.pointerY;
  // Only the position is refreshed; word 0 is left alone, because the down and up messages keep
  // the pressed state there.
  g_TouchInput[1] = static_cast<uint32_t>(m.pointerX);
  g_TouchInput[2] = static_cast<uint32_t>(m.pointerY);
  g_TouchInput[4] = 0;
  f.lastChar = m.lastChar;
  std::memcpy(f.typed, m.typed, sizeof f.typed);
  g_InputState.typedLength = m.typedLength;
  f.currentKey = m.currentKey;
  f.lastKey = m.lastKey;
  std::memcpy(f.keyHeld, m.keyHeld, sizeof f.keyHeld);
  // Edges are merged in rather than copied. A key that goes down and up again between two takes
  // arrives with its held flag 0 but pressed and released both 1, so a quick tap is not lost.
  for (int32_t k = 0; k < IO_KEY_COUNT; ++k) {
    if (m.keyPressed[k]) f.keyPressed[k] = 1;
    if (m.keyReleased[k]) f.keyReleased[k] = 1;
  }
  f.currentButton[0] = m.currentButton;
  f.lastButton[0] = m.lastButton;
  // The size is the message side's, whose button arrays stand for device 0; the further devices
  // get their held flags from the fingers below.
  std::memcpy(f.buttonHeld, m.buttonHeld, sizeof m.buttonHeld);
  f.wheelUp[0] = m.wheelUp;
  f.wheelDown[0] = m.wheelDown;
  for (int32_t b = 0; b < IO_MOUSE_BUTTONS; ++b) {
    if (m.buttonPressed[b]) f.buttonPressed[b] = 1;
    if (m.buttonReleased[b]) f.buttonReleased[b] = 1;
  }
  // Fingers past the first are button 1 of their devices.
  for (int32_t d = 1; d < IO_MOUSE_DEVICES; ++d) {
    const int32_t slot = ButtonSlot(1, d);
    f.buttonHeld[slot] = m.fingerHeld[d];
    if (m.fingerPressed[d]) f.buttonPressed[slot] = 1;
    if (m.fingerReleased[d]) f.buttonReleased[slot] = 1;
    g_InputState.pointerX[d] = m.fingerX[d];
    g_InputState.pointerY[d] = m.fingerY[d];
  }
  // Taken edges are forgotten here, or the next step would report them again. Held flags,
  // positions and the typed text stay, since they describe a state and not an event.
  std::memset(m.fingerPressed, 0, sizeof m.fingerPressed);
  std::memset(m.fingerReleased, 0, sizeof m.fingerReleased);
  std::memset(m.keyPressed, 0, sizeof m.keyPressed);
  std::memset(m.keyReleased, 0, sizeof m.keyReleased);
  std::memset(m.buttonPressed, 0, sizeof m.buttonPressed);
  std::memset(m.buttonReleased, 0, sizeof m.buttonReleased);
  // The wheel has no held state, so it is cleared like an edge; several notches between two takes
  // set the same flag and count as one.
  m.wheelUp = 0;
  m.wheelDown = 0;
}

}  // namespace

// ---- message side ----

void IO_KeyDownMessage(int32_t key, bool repeat) {
  const int32_t k = IO_MapKey(key);
  // The check follows the mapping, because IO_SetKeyMap stores a value of any size and k indexes
  // the flag arrays.
  if (!KeyInRange(k)) return;
  InputMessageSide& m = Pending();
  if (m.currentKey != m.previousKey) m.previousKey = m.currentKey;
  m.lastKey = k;
  m.currentKey = k;
  // A press needs a key that was up and a message that is no repeat. When IO_ClearKey was called
  // for a key still down, its next repeat makes it held again without a second press.
  if (!m.keyHeld[k] && !repeat) m.keyPressed[k] = 1;
  m.keyHeld[k] = 1;
}

void IO_KeyUpMessage(int32_t key) {
  const int32_t k = IO_MapKey(key);
  if (!KeyInRange(k)) return;
  InputMessageSide& m = Pending();
  // Letting go of the current key goes back to the one before it if that is still held. Keys 65
  // down, 66 down, 66 up, with no repeat between, give 65 again; had 65 been let go first, the
  // result would be 0.
  if (k == m.currentKey) {
    const bool previousHeld = KeyInRange(m.previousKey) && m.keyHeld[m.previousKey];
    m.currentKey = previousHeld && m.previousKey != k ? m.previousKey : 0;
  }
  m.keyHeld[k] = 0;
  m.keyReleased[k] = 1;
}

void IO_CharMessage(uint16_t unit) {
  InputMessageSide& m = Pending();
  m.lastChar = unit;
  // A full text starts again from its last unit.
  if (m.typedLength >= IO_TYPED_UNITS - 2) {
    // Past this block typedLength is at most IO_TYPED_UNITS - 3, so one more unit and its NUL
    // still fit in the array.
    m.typed[0] = m.typed[m.typedLength - 1];
    m.typedLength = 1;
  }
  // Backspace (8) takes off one unit and leaves an empty text empty. Other codes below 32, such as
  // Enter (13), reach lastChar but not the text.
  if (unit == 8) {
    if (m.typedLength > 0) --m.typedLength;
    m.typed[m.typedLength] = 0;
  } else if (unit >= 32) {
    m.typed[m.typedLength++] = unit;
    m.typed[m.typedLength] = 0;
  } else {
    m.typed[m.typedLength] = 0;
  }
}

void IO_MouseDownMessage(int32_t button, int32_t x, int32_t y) {
  if (button < 1 || button > IO_MOUSE_BUTTONS) return;
  InputMessageSide& m = Pending();
  m.currentButton = button;
  m.lastButton = button;
  // A second down message without an up between them makes no second press.
  if (!m.buttonHeld[button - 1]) m.buttonPressed[button - 1] = 1;
  m.buttonHeld[button - 1] = 1;
  m.pointerX = x;
  m.pointerY = y;
  // Button 1 alone drives pointer record 0, which is written as the message arrives rather than at
  // the next take.
  if (button == 1) WritePointerZero(IO_POINTER_PRESSED, x, y);
}

void IO_MouseUpMessage(int32_t button, int32_t x, int32_t y) {
  if (button < 1 || button > IO_MOUSE_BUTTONS) return;
  InputMessageSide& m = Pending();
  m.currentButton = 0;
  m.buttonHeld[button - 1] = 0;
  // A release withdraws a press that was not yet taken, so a click that starts and ends between
  // two takes shows only as released. Keys differ: they keep both edges.
  m.buttonPressed[button - 1] = 0;
  m.buttonReleased[button - 1] = 1;
  m.pointerX = x;
  m.pointerY = y;
  if (button == 1) WritePointerZero(0, x, y);
}

namespace {
// Slot 0 is left out because the first finger goes through the mouse functions and so acts as
// button 1 of device 0.
bool FingerSlot(int32_t slot) { return slot >= 1 && slot < IO_MOUSE_DEVICES; }
// Needs a slot that FingerSlot accepted, as the index is not checked here. Word 3 of the record
// keeps its value.
void WritePointerRecord(int32_t slot, uint32_t state, int32_t x, int32_t y) {
  uint32_t* record = &g_TouchInput[slot * IO_POINTER_RECORD_WORDS];
  record[0] = state;
  record[1] = static_cast<uint32_t>(x);
  record[2] = static_cast<uint32_t>(y);
  record[4] = 0;
}
}  // namespace

void IO_TouchDownMessage(int32_t slot, int32_t x, int32_t y) {
  if (slot == 0) {
    IO_MouseDownMessage(1, x, y);
    return;
  }
  if (!FingerSlot(slot)) return;
  InputMessageSide& m = Pending();
  if (!m.fingerHeld[slot]) m.fingerPressed[slot] = 1;
  m.fingerHeld[slot] = 1;
  m.fingerX[slot] = x;
  m.fingerY[slot] = y;
  WritePointerRecord(slot, IO_POINTER_PRESSED, x, y);
}

void IO_TouchUpMessage(int32_t slot, int32_t x, int32_t y) {
  if (slot == 0) {
    IO_MouseUpMessage(1, x, y);
    return;
  }
  if (!FingerSlot(slot)) return;
  InputMessageSide& m = Pending();
  m.fingerHeld[slot] = 0;
  m.fingerPressed[slot] = 0;
  m.fingerReleased[slot] = 1;
  m.fingerX[slot] = x;
  m.fingerY[slot] = y;
  WritePointerRecord(slot, 0, x, y);
}

void IO_TouchMoveMessage(int32_t slot, int32_t x, int32_t y) {
  if (slot == 0) {
    IO_PointerMessage(x, y);
    return;
  }
  if (!FingerSlot(slot)) return;
  Pending().fingerX[slot] = x;
  Pending().fingerY[slot] = y;
  // A move writes only the position words; the state in word 0 stays as the last down or up
  // message left it.
  g_TouchInput[slot * IO_POINTER_RECORD_WORDS + 1] = static_cast<uint32_t>(x);
  g_TouchInput[slot * IO_POINTER_RECORD_WORDS + 2] = static_cast<uint32_t>(y);
}

void IO_WheelUpMessage() { Pending().wheelUp = 1; }
void IO_WheelDownMessage() { Pending().wheelDown = 1; }

// Unlike a move of a further finger, this does not write the touch record; TakePendingInput copies
// the position there.
void IO_PointerMessage(int32_t x, int32_t y) {
  Pending().pointerX = x;
  Pending().pointerY = y;
}

// ---- frame state ----

uint16_t IO_GetKeyboardLastChar() { return Frame().lastChar; }

void IO_SetKeyboardLastChar(const char* text) {
  // Only the first character of the text counts, and a null or empty text stores 0. One 16-bit
  // unit cannot hold a character above U+FFFF, which becomes the replacement character.
  uint32_t c = 0;
  if (text != nullptr && *text != 0) c = UTF8_DecodeChar(&text);
  if (c > 0xFFFF) c = UTF8_REPLACEMENT_CHAR;
  Frame().lastChar = (uint16_t)c;
  Pending().lastChar = (uint16_t)c;
}

std::string IO_GetKeyboardString() {
  const uint16_t* typed = Frame().typed;
  const int32_t length = TypedLength(typed);
  std::string text;
  for (int32_t i = 0; i < length; ++i) {
    uint32_t c = typed[i];
    // A surrogate pair is one character above U+FFFF; a lone half stays the
    // replacement character rather than becoming bytes no decoder accepts.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && typed[i + 1] >= 0xDC00 && typed[i + 1] < 0xE000) {
      // The second half is consumed here by ++i. For D83D DE00 the halves give 0x3D and 0x200, and
      // 0x10000 + 0xF400 + 0x200 is U+1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (typed[++i] - 0xDC00u);
    } else if (c >= 0xD800 && c < 0xE000) {
      c = UTF8_REPLACEMENT_CHAR;
    }
    char bytes[UTF8_MAX_BYTES];
    char* cursor = bytes;
    UTF8_EncodeChar(&cursor, c);
    text.append(bytes, cursor);
  }
  return text;
}

void IO_SetKeyboardString(const char* text) {
  InputFrame& f = Frame();
  int32_t n = 0;
  if (text != nullptr) {
    while (*text != 0 && n < IO_TYPED_UNITS - 1) {
      const uint32_t c = UTF8_DecodeChar(&text);
      if (c <= 0xFFFF) {
        f.typed[n++] = (uint16_t)c;
      } else if (n + 2 <= IO_TYPED_UNITS - 1) {
        // Kept as its surrogate pair, whole or not at all.
        f.typed[n++] = (uint16_t)(0xD800 + ((c - 0x10000) >> 10));
        f.typed[n++] = (uint16_t)(0xDC00 + ((c - 0x10000) & 0x3FF));
      } else {
        // A pair does not fit in the one unit left, and the text ends here instead of going on
        // with later characters that would fit.
        break;
      }
    }
  }
  f.typed[n] = 0;
  g_InputState.typedLength = n;
  // The message side gets the same text, so that later typing appends to it and the next take does
  // not bring the old text back.
  std::memcpy(Pending().typed, f.typed, sizeof f.typed);
  Pending().typedLength = n;
}

int32_t IO_GetKeyboardLastKey() { return Frame().lastKey; }

void IO_SetKeyboardLastKey(int32_t key) {
  Frame().lastKey = key;
  Pending().lastKey = key;
  // With the pending current key at 0, the frame's current key also becomes 0 at the next take,
  // unless a key message comes first.
  Pending().currentKey = 0;
}

int32_t IO_GetKeyboardKey() { return Frame().currentKey; }

void IO_SetKeyboardKey(int32_t key) {
  // Changes the frame alone, so the next take puts the message side's current key back.
  if (KeyInRange(key)) Frame().currentKey = key;
}

bool IO_KeyDown(int32_t key) { return KeyInRange(key) && Frame().keyHeld[key] != 0; }
bool IO_KeyPressed(int32_t key) { return KeyInRange(key) && Frame().keyPressed[key] != 0; }
bool IO_KeyReleased(int32_t key) { return KeyInRange(key) && Frame().keyReleased[key] != 0; }

void IO_ClearKey(int32_t key) {
  if (!KeyInRange(key)) return;
  InputFrame& f = Frame();
  InputMessageSide& m = Pending();
  f.keyHeld[key] = f.keyPressed[key] = f.keyReleased[key] = 0;
  // If the message side kept its flags, the next take would make the key held again.
  m.keyHeld[key] = m.keyPressed[key] = m.keyReleased[key] = 0;
}

// Leaves the typed text alone; IO_Clear empties that itself.
void IO_ClearKeyboard() {
  InputFrame& f = Frame();
  InputMessageSide& m = Pending();
  f.lastKey = f.currentKey = 0;
  f.lastChar = 0;
  m.lastKey = m.currentKey = 0;
  m.lastChar = 0;
  ClearKeyFlags(f.keyHeld, f.keyPressed, f.keyReleased);
  ClearKeyFlags(m.keyHeld, m.keyPressed, m.keyReleased);
}

int32_t IO_GetMouseLastButton(int32_t device) {
  return device >= 0 && device < IO_MOUSE_DEVICES ? Frame().lastButton[device] : 0;
}
int32_t IO_GetMouseButton(int32_t device) {
  return device >= 0 && device < IO_MOUSE_DEVICES ? Frame().currentButton[device] : 0;
}
// This setter and the next refuse 0, as buttons start at 1. They write the frame alone, so for
// device 0 the next take replaces the value.
void IO_SetMouseLastButton(int32_t button, int32_t device) {
  if (ButtonInRange(button, device)) Frame().lastButton[device] = button;
}
void IO_SetMouseButton(int32_t button, int32_t device) {
  if (ButtonInRange(button, device)) Frame().currentButton[device] = button;
}

bool IO_ButtonDown(int32_t button, int32_t device) {
  return ButtonInRange(button, device) && Frame().buttonHeld[ButtonSlot(button, device)] != 0;
}
bool IO_ButtonPressed(int32_t button, int32_t device) {
  return ButtonInRange(button, device) && Frame().buttonPressed[ButtonSlot(button, device)] != 0;
}
bool IO_ButtonReleased(int32_t button, int32_t device) {
  return ButtonInRange(button, device) && Frame().buttonReleased[ButtonSlot(button, device)] != 0;
}
bool IO_WheelUp(int32_t device) { return device >= 0 && device < IO_MOUSE_DEVICES && Frame().wheelUp[device] != 0; }
bool IO_WheelDown(int32_t device) {
  return device >= 0 && device < IO_MOUSE_DEVICES && Frame().wheelDown[device] != 0;
}

void IO_ClearMouseButton(int32_t button, int32_t device) {
  if (!ButtonInRange(button, device)) return;
  InputFrame& f = Frame();
  const int32_t slot = ButtonSlot(button, device);
  f.buttonHeld[slot] = f.buttonPressed[slot] = f.buttonReleased[slot] = 0;
  // The message side's button arrays belong to device 0, so for a further device only the frame's
  // flags are cleared.
  if (device != 0) return;
  InputMessageSide& m = Pending();
  m.buttonHeld[button - 1] = m.buttonPressed[button - 1] = m.buttonReleased[button - 1] = 0;
}

bool IO_CheckMouseButton(int32_t code, int32_t device) { return CheckButton(Frame().buttonHeld, code, device); }
bool IO_CheckMouseButtonPressed(int32_t code, int32_t device) {
  return CheckButton(Frame().buttonPressed, code, device);
}
bool IO_CheckMouseButtonReleased(int32_t code, int32_t device) {
  return CheckButton(Frame().buttonReleased, code, device);
}

// The map is applied once: with 65 set to 66 and 66 set to 67, key 65 gives 66. A key out of range
// comes back unchanged, which leaves the range check to the caller.
int32_t IO_MapKey(int32_t key) { return KeyInRange(key) ? g_InputState.keyMap[key] : key; }

void IO_SetKeyMap(int32_t key, int32_t value) {
  if (KeyInRange(key)) g_InputState.keyMap[key] = value;
}

void IO_ResetKeyMap() {
  for (int32_t k = 0; k < IO_KEY_COUNT; ++k) g_InputState.keyMap[k] = k;
}

int32_t IO_DeviceMouseRawX(int32_t device) {
  return device >= 0 && device < IO_POINTER_DEVICES ? g_InputState.pointerX[device] : 0;
}
int32_t IO_DeviceMouseRawY(int32_t device) {
  return device >= 0 && device < IO_POINTER_DEVICES ? g_InputState.pointerY[device] : 0;
}

void IO_Clear() {
  InputFrame& f = Frame();
  InputMessageSide& m = Pending();
  f.typed[0] = 0;
  m.typed[0] = 0;
  g_InputState.typedLength = 0;
  m.typedLength = 0;
  IO_ClearKeyboard();
  // Buttons and wheel are cleared for device 0 only; the further devices keep their flags, and
  // pointer positions are not touched.
  f.currentButton[0] = f.lastButton[0] = 0;
  f.wheelUp[0] = f.wheelDown[0] = 0;
  for (int32_t b = 1; b <= IO_MOUSE_BUTTONS; ++b) {
    const int32_t slot = ButtonSlot(b, 0);
    f.buttonHeld[slot] = f.buttonPressed[slot] = f.buttonReleased[slot] = 0;
  }
  // Both copies have to be emptied, or the next take would bring the old buttons and wheel back.
  m.currentButton = m.lastButton = 0;
  m.wheelUp = m.wheelDown = 0;
  std::memset(m.buttonHeld, 0, sizeof m.buttonHeld);
  std::memset(m.buttonPressed, 0, sizeof m.buttonPressed);
  std::memset(m.buttonReleased, 0, sizeof m.buttonReleased);
}

void IO_Init() {
  std::memset(g_TouchInputFrame, 0, sizeof g_TouchInputFrame);
  IO_Clear();
  IO_ResetKeyMap();
  InputRecord_Open();
}

void IO_Update() {
  InputFrame& f = Frame();
  // These flags last one step. They are cleared before the source is chosen, because the take only
  // adds edges, and because a playback with no record left keeps the old frame: keys held then
  // stay held, but no press is repeated.
  std::memset(f.keyPressed, 0, sizeof f.keyPressed);
  std::memset(f.keyReleased, 0, sizeof f.keyReleased);
  std::memset(f.wheelUp, 0, sizeof f.wheelUp);
  std::memset(f.wheelDown, 0, sizeof f.wheelDown);
  std::memset(f.buttonPressed, 0, sizeof f.buttonPressed);
  std::memset(f.buttonReleased, 0, sizeof f.buttonReleased);
  if (InputRecord_PlaybackOn()) {
    // The recorded window position moves the mouse too, so that a game
    // reading the mouse in the room plays back as it was recorded.
    if (InputRecord_ReadFrame(&f)) {
      // A record carries no length for the text, so it is worked out again from the NUL.
      g_InputState.typedLength = TypedLength(f.typed);
      g_InputState.pointerX[0] = f.mouseX;
      g_InputState.pointerY[0] = f.mouseY;
    }
  } else {
    // Only live input takes this path, so during playback window events gather on the message side
    // without reaching the frame.
    TakePendingInput();
  }
  InputRecord_WriteFrame(f);
  // The gamepads are polled during playback too, as a record holds no gamepad fields.
  Gamepad_Poll();
}

void IO_End() {
  InputRecord_Close();
  Gamepad_Shutdown();
}
