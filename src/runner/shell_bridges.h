// Fillers of the hooks through which the input and window-shell subsystem
// reaches what lies above it: gamepads arriving and leaving become
// asynchronous system events, and the waits for a key or a button ask the
// main loop whether the game is to quit.
#pragma once

// Gamepad arrivals and removals reach the game as asynchronous system events.
void Runner_InstallGamepadEvents();
bool Runner_GamepadEventsFilled();
// keyboard_wait and mouse_wait end when the game is asked to quit (a quit
// request taken by the pump, or a stop signal).
void Runner_InstallWaitQuitQuery();
bool Runner_WaitQuitQueryFilled();
// The dialogs the platform layer draws use the desktop's sans-serif font.
void Runner_InstallDialogFont();
bool Runner_DialogFontFilled();
