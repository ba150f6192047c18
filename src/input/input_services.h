// Input and window-shell services that the core runtime and the script engine
// use: the game window handle, clearing the input state after an error report,
// bringing the window to the front, and the pending mouse buttons that the
// paused instance picking reads.
#pragma once
#include <cstdint>

// The game window, as an opaque handle of the platform layer; null while no
// window exists.
extern void* g_hWnd;

// Mouse buttons tracked from window messages: left, right, middle and the two
// side buttons.
constexpr int32_t INPUT_MOUSE_BUTTON_COUNT = 5;

// The input gathered from window messages during a run, as a run starts
// with it.
struct InputRunState {
  // Pending button states (index 0 is the left button) with the pending
  // mouse position in window coordinates.
  uint8_t pendingMouseButtons[INPUT_MOUSE_BUTTON_COUNT] = {};
  int32_t pendingMouseX = 0;
  int32_t pendingMouseY = 0;
  // A quit message posted to the game window and not yet taken.
  bool quitPosted = false;
};
extern InputRunState g_InputRunState;

inline uint8_t (&g_PendingMouseButtons)[INPUT_MOUSE_BUTTON_COUNT] = g_InputRunState.pendingMouseButtons;
inline int32_t& g_PendingMouseX = g_InputRunState.pendingMouseX;
inline int32_t& g_PendingMouseY = g_InputRunState.pendingMouseY;

// Puts the gathered input and the quit message back as a fresh run has them
// (the runner's reset between passes).
void Input_ResetRunState();

// Empties the keyboard string and every key, mouse-button and wheel state.
void Input_Clear();

// An error report forgets the input gathered so far (Input_Clear); a fatal
// one closes the main window (MainWindow_PostQuit).
void Input_InstallErrorReportHooks();

// Shows the game window and brings it to the front; nothing while there is no
// window.
void MainWindow_BringToFront();

// Posts a quit message to the game window: the next pumping of the window
// messages sees it and ends the main loop.
void MainWindow_PostQuit();
// Whether a quit message was posted and not yet taken; taking it clears it.
bool MainWindow_TakeQuit();

// Whether the game has been asked to quit; the waits for a key or a button
// (keyboard_wait, mouse_wait) end then. Filled by the runner.
using InputQuitQuery = bool (*)();
void Input_SetQuitQuery(InputQuitQuery query);
InputQuitQuery Input_QuitQuery();
