// The plain message box with which the runtime reports fatal problems and the
// message built-ins show their texts.
#pragma once
#include <cstdint>

// What Common_ShowMessage answers.
constexpr int32_t MESSAGE_RESULT_NOT_SHOWN = 0;
constexpr int32_t MESSAGE_RESULT_OK = 1;

// Leaves exclusive full screen, then shows the UTF-8 text in a topmost box
// without owner window, titled with the window caption, with one OK button;
// returns when the player closes it. MESSAGE_RESULT_NOT_SHOWN when there is no
// display to show it on.
int32_t Common_ShowMessage(const char* text);

// What the box needs of the game window, filled by the graphics layer at
// start-up (Graphics_InstallWindowHooks): leave
// full screen, and the window caption (null: none). Until it is filled there
// is no window: nothing to leave and no caption.
struct MessageWindowHooks {
  void (*exitFullscreen)();
  const char* (*caption)();
};
void ShowMessage_SetWindowHooks(const MessageWindowHooks& hooks);
const MessageWindowHooks& ShowMessage_WindowHooks();
