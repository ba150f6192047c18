// The keyboard and mouse built-ins: key and button checks of the frame, the
// key map, clearing, and keys made by the game itself. Keys that a game
// presses, releases or toggles (Num Lock) act on this runtime's own input
// only, never on the system's keyboard.
#pragma once

void Input_RegisterKeyboardMouseFunctions();
