// Keyboard and mouse state. Window events change a message-side copy at any
// time; once per step IO_Update moves it into the frame state that game code
// reads, so each press and release is seen for exactly one step whenever
// between two steps it happened. Keys are virtual key codes 0..255; mouse
// devices 0..9 (only device 0, the system mouse, is written); buttons 1
// (left), 2 (right) and 3 (middle). Flags are bytes holding 0 or 1.
#pragma once
#include <cstdint>
#include <string>

constexpr int32_t IO_KEY_COUNT = 256;
constexpr int32_t IO_MOUSE_DEVICES = 10;
constexpr int32_t IO_MOUSE_BUTTONS = 3;
// Units of the typed text: at most 1024 and a NUL after them.
constexpr int32_t IO_TYPED_UNITS = 1025;
// Pointer devices whose window position is kept (device 0 is the mouse).
constexpr int32_t IO_POINTER_DEVICES = 11;

// What game code reads during a step; recordings store it field by field in
// this order.
struct InputFrame {
  uint16_t lastChar = 0;
  uint16_t typed[IO_TYPED_UNITS] = {};
  int32_t lastKey = 0;
  int32_t currentKey = 0;
  uint8_t keyHeld[IO_KEY_COUNT] = {};
  uint8_t keyReleased[IO_KEY_COUNT] = {};
  uint8_t keyPressed[IO_KEY_COUNT] = {};
  int32_t lastButton[IO_MOUSE_DEVICES] = {};
  int32_t currentButton[IO_MOUSE_DEVICES] = {};
  // Indexed device * 3 + button - 1.
  uint8_t buttonHeld[IO_MOUSE_DEVICES * IO_MOUSE_BUTTONS] = {};
  uint8_t buttonReleased[IO_MOUSE_DEVICES * IO_MOUSE_BUTTONS] = {};
  uint8_t buttonPressed[IO_MOUSE_DEVICES * IO_MOUSE_BUTTONS] = {};
  uint8_t wheelUp[IO_MOUSE_DEVICES] = {};
  uint8_t wheelDown[IO_MOUSE_DEVICES] = {};
  // The cursor on the desktop (only recorded) and in the window's client
  // area, as of the last step.
  int32_t cursorX = 0;
  int32_t cursorY = 0;
  int32_t mouseX = 0;
  int32_t mouseY = 0;
};

// The copy the window events write between steps.
struct InputMessageSide {
  uint16_t lastChar = 0;
  uint16_t typed[IO_TYPED_UNITS] = {};
  int32_t typedLength = 0;  // the write position: units stored
  int32_t lastKey = 0;
  int32_t currentKey = 0;
  int32_t previousKey = 0;  // the key current before the last key went down
  uint8_t keyHeld[IO_KEY_COUNT] = {};
  uint8_t keyPressed[IO_KEY_COUNT] = {};
  uint8_t keyReleased[IO_KEY_COUNT] = {};
  int32_t currentButton = 0;
  int32_t lastButton = 0;
  uint8_t buttonHeld[IO_MOUSE_BUTTONS] = {};
  uint8_t buttonPressed[IO_MOUSE_BUTTONS] = {};
  uint8_t buttonReleased[IO_MOUSE_BUTTONS] = {};
  uint8_t wheelUp = 0;
  uint8_t wheelDown = 0;
  int32_t pointerX = 0;
  int32_t pointerY = 0;
  // Touch-screen fingers in slots 1..9 as button 1 of mouse devices 1..9
  // (the finger in slot 0 is the mouse's left button); index 0 unused.
  uint8_t fingerHeld[IO_MOUSE_DEVICES] = {};
  uint8_t fingerPressed[IO_MOUSE_DEVICES] = {};
  uint8_t fingerReleased[IO_MOUSE_DEVICES] = {};
  int32_t fingerX[IO_MOUSE_DEVICES] = {};
  int32_t fingerY[IO_MOUSE_DEVICES] = {};
};

// The pointer block: 128 records of five 32-bit words (state, x, y, a word
// never written, a word always written 0). State bit 31 means down. The mouse
// is pointer 0, the only record written here: a left press writes 0x80000003,
// a release 0, both with the window position. The window's events write the
// live block; the main loop copies it to the frame copy, which the step reads,
// before every frame tick.
constexpr int32_t IO_POINTER_RECORDS = 128;
constexpr int32_t IO_POINTER_RECORD_WORDS = 5;
constexpr int32_t TOUCH_INPUT_WORDS = IO_POINTER_RECORDS * IO_POINTER_RECORD_WORDS;
constexpr uint32_t IO_POINTER_PRESSED = 0x80000003u;
struct PointerBlocks {
  uint32_t live[TOUCH_INPUT_WORDS] = {};
  uint32_t frame[TOUCH_INPUT_WORDS] = {};
};
extern PointerBlocks g_PointerBlocks;
inline uint32_t (&g_TouchInput)[TOUCH_INPUT_WORDS] = g_PointerBlocks.live;
inline uint32_t (&g_TouchInputFrame)[TOUCH_INPUT_WORDS] = g_PointerBlocks.frame;

struct InputState {
  InputFrame frame;
  InputMessageSide pending;
  int32_t keyMap[IO_KEY_COUNT] = {};
  int32_t pointerX[IO_POINTER_DEVICES] = {};
  int32_t pointerY[IO_POINTER_DEVICES] = {};
  // The typed-text write position of the frame (the setter of the typed text
  // keeps it beside the text it sets).
  int32_t typedLength = 0;
};
extern InputState g_InputState;

// ---- the message side, written by the window's events ----

// A key went down (repeat: the key was already down and this is the
// system's auto-repeat).
void IO_KeyDownMessage(int32_t key, bool repeat);
void IO_KeyUpMessage(int32_t key);
// One UTF-16 unit of typed text (8 is backspace; other control characters
// are not stored).
void IO_CharMessage(uint16_t unit);
void IO_MouseDownMessage(int32_t button, int32_t x, int32_t y);
void IO_MouseUpMessage(int32_t button, int32_t x, int32_t y);
void IO_WheelUpMessage();
void IO_WheelDownMessage();
void IO_PointerMessage(int32_t x, int32_t y);
// A touch-screen finger in slot 0..9 went down, up or moved: slot 0 is the
// mouse's left button and the mouse's place, slot n button 1 and the place
// of mouse device n. Each writes its record of the pointer block.
void IO_TouchDownMessage(int32_t slot, int32_t x, int32_t y);
void IO_TouchUpMessage(int32_t slot, int32_t x, int32_t y);
void IO_TouchMoveMessage(int32_t slot, int32_t x, int32_t y);

// ---- the frame state, read and set by game code ----

uint16_t IO_GetKeyboardLastChar();
// Frame and message-side last character = the first character of the UTF-8
// text (0 for an empty text; a character beyond the 16-bit range is kept as
// the replacement character).
void IO_SetKeyboardLastChar(const char* text);
// The frame's typed text as UTF-8; a surrogate pair is one character.
std::string IO_GetKeyboardString();
// Null empties the text. Otherwise the text's first 1024 units (a character
// beyond the 16-bit range takes two, and is dropped whole when only one is
// left) become the frame text, and the message side takes a copy.
void IO_SetKeyboardString(const char* text);
int32_t IO_GetKeyboardLastKey();
void IO_SetKeyboardLastKey(int32_t key);
int32_t IO_GetKeyboardKey();
// Keys 0..255 only; lasts until the next step takes the message side.
void IO_SetKeyboardKey(int32_t key);
bool IO_KeyDown(int32_t key);
bool IO_KeyPressed(int32_t key);
bool IO_KeyReleased(int32_t key);
void IO_ClearKey(int32_t key);
void IO_ClearKeyboard();

int32_t IO_GetMouseLastButton(int32_t device);
int32_t IO_GetMouseButton(int32_t device);
// Buttons 1..3 of devices 0..9 only; anything else changes nothing.
void IO_SetMouseLastButton(int32_t button, int32_t device);
void IO_SetMouseButton(int32_t button, int32_t device);
bool IO_ButtonDown(int32_t button, int32_t device);
bool IO_ButtonPressed(int32_t button, int32_t device);
bool IO_ButtonReleased(int32_t button, int32_t device);
bool IO_WheelUp(int32_t device);
bool IO_WheelDown(int32_t device);
void IO_ClearMouseButton(int32_t button, int32_t device);
// Button codes: -1 any of the three buttons has the state, 0 none has it,
// 1..3 that button; other codes false.
bool IO_CheckMouseButton(int32_t code, int32_t device);
bool IO_CheckMouseButtonPressed(int32_t code, int32_t device);
bool IO_CheckMouseButtonReleased(int32_t code, int32_t device);

// Keys above 255 map to themselves; a key mapped above 255 is not seen by the
// message side.
int32_t IO_MapKey(int32_t key);
void IO_SetKeyMap(int32_t key, int32_t value);
void IO_ResetKeyMap();

// Window position of pointer device 0..10 as of the last step; 0 otherwise.
int32_t IO_DeviceMouseRawX(int32_t device);
int32_t IO_DeviceMouseRawY(int32_t device);

// Empties the typed text and clears the keyboard and device 0's buttons and
// wheel in the frame and the message side.
void IO_Clear();
// Start of a run: a clear state, the identity key map, and the recording or
// playback file opened.
void IO_Init();
// Once per step before the begin-step events: the frame's one-step flags
// are cleared, then the frame takes the message side (or the next recorded
// frame when playing back), and a recording appends the frame.
void IO_Update();
// End of a run: the recording or playback file is closed.
void IO_End();
