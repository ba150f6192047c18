// Start and end of the input and window-shell subsystem for one run.
#pragma once
#include <cstdint>

// Clears every input state and the touch records' readers for a new run.
void Input_Init();
// Releases the gamepads, the input recording or playback file and the
// virtual keys of the run.
void Input_End();
// Creates the game window, hidden until its first frame, with the caption and
// client size the package asks for: g_hWnd is then the platform's GlWindow,
// which the graphics device draws into. Without a display (or under
// -headless) no window is made and g_hWnd stays null.
void MainWindow_Create(const char* caption, int32_t width, int32_t height);
// Destroys the game window.
void MainWindow_Destroy(void* window);
// Frees every entry of the dialog-query table.
void InputQuery_FreeTable();
