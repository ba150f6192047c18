// The keyboard and mouse built-ins: key and button checks of the frame, the
// key map, clearing, and keys made by the game itself. Keys that a game
// presses, releases or toggles (Num Lock) act on this runtime's own input
// only, never on the system's keyboard.
#pragma once

void Input_RegisterKeyboardMouseFunctions();

// The double-click setting of device_mouse_dbclick_enable (not used here).
extern bool g_MouseDoubleClickEnabled;

// The interaction rows that do nothing on this platform (browser input
// capture and the GPIO pins).
void Input_RegisterInertFunctions();
