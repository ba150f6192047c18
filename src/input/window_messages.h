// The game window's events turned into the message-side input state, and the
// window keys: Alt+F4 closes the window (or, in a run started with an exit
// game, ends the game and reaches it as F4), Alt+Enter switches full screen
// when the package allows it. Leaving the application forgets all input.
#pragma once

struct WindowEvent;

void MainWindow_HandleEvent(const WindowEvent& event);
// Whether Alt+Enter switches full screen (the package's option; on by
// default).
void MainWindow_SetFullscreenKey(bool enabled);
// Whether the user resized the window since the last call; taking it clears
// it.
bool MainWindow_TakeResized();
// Called when the application loses the focus to another program's window
// (the services' pause event).
void MainWindow_SetFocusLostHook(void (*hook)());
void (*MainWindow_FocusLostHook())();
