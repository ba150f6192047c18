// The display and window built-ins: the screen's size and mode, the display
// setters (each followed by a device reset), the window's caption, colour,
// cursor, size, place and full-screen state, the mouse through the window
// and its views, the draw-event switch and the vector-sprite smoothing.
// Several members are kept for old games and do nothing on this platform.
#pragma once
#include <cstdint>

// The switches the family keeps. The draw event switch is part of the game
// in play (saved with it, put back with a run's state).
struct DisplaySwitches {
  // When 0 the game step skips its draw pass.
  uint8_t drawEventEnabled = 1;
  // The smoothing of vector sprites: on or off, and its level 0 to 1.
  uint8_t swfAntialias = 0;
  float swfAntialiasLevel = 1.0f;
};
extern DisplaySwitches g_DisplaySwitches;

// The 63 display and window names, in their registration order.
void Display_RegisterFunctions();
// The 3 vector-sprite smoothing names.
void Display_RegisterSwfFunctions();
