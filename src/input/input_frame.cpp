// The per-step input update reads the keyboard and mouse; gamepads and
// virtual keys are not built yet, so nothing of theirs is read or drawn.
#include "input/input_frame.h"

#include "input/input_state.h"

void Input_Update() { IO_Update(); }
void Input_DrawVirtualKeys() {}
void Gamepad_PostConnected() {}
void VirtualKey_DeleteAll() {}
