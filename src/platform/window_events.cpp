/*
 * Translates between SDL scancodes and the virtual key codes of the input layer, in both
 * directions. Letters, digits and function keys are computed from contiguous ranges, and the
 * remaining keys go through one table that both functions search from the top. The two directions
 * are not exact inverses: several scancodes share a key, and the forward lookup also considers the
 * key symbol, which the reverse lookup cannot know.
 */
#include "platform/window_events.h"

#include <SDL.h>

namespace {

// Row order matters to the reverse search: where two scancodes share a key, the upper row wins, so
// 13 gives Return rather than keypad Enter.
struct KeyPair {
  SDL_Scancode scancode;
  int32_t key;
};

// Keys whose virtual key does not follow from a letter or digit.
constexpr KeyPair kKeys[] = {
    {SDL_SCANCODE_BACKSPACE, 8},     {SDL_SCANCODE_TAB, 9},           {SDL_SCANCODE_RETURN, 13},
    {SDL_SCANCODE_KP_ENTER, 13},     {SDL_SCANCODE_LSHIFT, 16},       {SDL_SCANCODE_RSHIFT, 16},
    {SDL_SCANCODE_LCTRL, 17},        {SDL_SCANCODE_RCTRL, 17},        {SDL_SCANCODE_LALT, 18},
    {SDL_SCANCODE_RALT, 18},         {SDL_SCANCODE_PAUSE, 19},        {SDL_SCANCODE_CAPSLOCK, 20},
    {SDL_SCANCODE_ESCAPE, 27},       {SDL_SCANCODE_SPACE, 32},        {SDL_SCANCODE_PAGEUP, 33},
    {SDL_SCANCODE_PAGEDOWN, 34},     {SDL_SCANCODE_END, 35},          {SDL_SCANCODE_HOME, 36},
    {SDL_SCANCODE_LEFT, 37},         {SDL_SCANCODE_UP, 38},           {SDL_SCANCODE_RIGHT, 39},
    {SDL_SCANCODE_DOWN, 40},         {SDL_SCANCODE_PRINTSCREEN, 44},  {SDL_SCANCODE_INSERT, 45},
    {SDL_SCANCODE_DELETE, 46},       {SDL_SCANCODE_LGUI, 91},         {SDL_SCANCODE_RGUI, 92},
    {SDL_SCANCODE_APPLICATION, 93},  {SDL_SCANCODE_KP_0, 96},         {SDL_SCANCODE_KP_1, 97},
    {SDL_SCANCODE_KP_2, 98},         {SDL_SCANCODE_KP_3, 99},         {SDL_SCANCODE_KP_4, 100},
    {SDL_SCANCODE_KP_5, 101},        {SDL_SCANCODE_KP_6, 102},        {SDL_SCANCODE_KP_7, 103},
    {SDL_SCANCODE_KP_8, 104},        {SDL_SCANCODE_KP_9, 105},        {SDL_SCANCODE_KP_MULTIPLY, 106},
    {SDL_SCANCODE_KP_PLUS, 107},     {SDL_SCANCODE_KP_MINUS, 109},    {SDL_SCANCODE_KP_PERIOD, 110},
    {SDL_SCANCODE_KP_DIVIDE, 111},   {SDL_SCANCODE_NUMLOCKCLEAR, 144}, {SDL_SCANCODE_SCROLLLOCK, 145},
    {SDL_SCANCODE_SEMICOLON, 186},   {SDL_SCANCODE_EQUALS, 187},      {SDL_SCANCODE_COMMA, 188},
    {SDL_SCANCODE_MINUS, 189},       {SDL_SCANCODE_PERIOD, 190},      {SDL_SCANCODE_SLASH, 191},
    {SDL_SCANCODE_GRAVE, 192},       {SDL_SCANCODE_LEFTBRACKET, 219}, {SDL_SCANCODE_BACKSLASH, 220},
    {SDL_SCANCODE_RIGHTBRACKET, 221}, {SDL_SCANCODE_APOSTROPHE, 222}, {SDL_SCANCODE_NONUSBACKSLASH, 226},
};

}  // namespace

int32_t WindowEvents_VirtualKey(int32_t scancode, int32_t symbol) {
  // The symbol is tested before the position: on a French layout the key at SDL's Q position has
  // the symbol 'a' and yields 65, not 81.
  if (symbol >= 'a' && symbol <= 'z') return symbol - 'a' + 'A';
  if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return 'A' + (scancode - SDL_SCANCODE_A);
  // SDL orders the digit row 1 to 9 and then 0, so 0 cannot join this range.
  if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) return '1' + (scancode - SDL_SCANCODE_1);
  if (scancode == SDL_SCANCODE_0) return '0';
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) return 112 + (scancode - SDL_SCANCODE_F1);
  // SDL's F13 does not directly follow F12, although the virtual keys run on from 123 to 124,
  // hence two ranges.
  if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24) return 124 + (scancode - SDL_SCANCODE_F13);
  for (const KeyPair& pair : kKeys)
    if (pair.scancode == scancode) return pair.key;
  return 0;
}

int32_t WindowEvents_ScancodeOf(int32_t virtualKey) {
  if (virtualKey >= 'A' && virtualKey <= 'Z') return SDL_SCANCODE_A + (virtualKey - 'A');
  if (virtualKey >= '1' && virtualKey <= '9') return SDL_SCANCODE_1 + (virtualKey - '1');
  if (virtualKey == '0') return SDL_SCANCODE_0;
  if (virtualKey >= 112 && virtualKey <= 123) return SDL_SCANCODE_F1 + (virtualKey - 112);
  if (virtualKey >= 124 && virtualKey <= 135) return SDL_SCANCODE_F13 + (virtualKey - 124);
  // The side forms of Shift, Ctrl and Alt have a scancode of their own.
  switch (virtualKey) {
    // WindowEvents_VirtualKey does not return these codes; it gives 16, 17 or 18 for either side.
    case 160: return SDL_SCANCODE_LSHIFT;
    case 161: return SDL_SCANCODE_RSHIFT;
    case 162: return SDL_SCANCODE_LCTRL;
    case 163: return SDL_SCANCODE_RCTRL;
    case 164: return SDL_SCANCODE_LALT;
    case 165: return SDL_SCANCODE_RALT;
    default: break;
  }
  for (const KeyPair& pair : kKeys)
    if (pair.key == virtualKey) return pair.scancode;
  // 0 would not do here, as it is SDL_SCANCODE_UNKNOWN.
  return -1;
}
