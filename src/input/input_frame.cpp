// The per-step input update reads the keyboard, mouse and gamepads (IO_Update);
// virtual keys are not built yet, so nothing of theirs is read or drawn.
#include "input/input_frame.h"

#include "input/input_state.h"

void Input_Update() { IO_Update(); }
void Input_DrawVirtualKeys() {}
void VirtualKey_DeleteAll() {}
