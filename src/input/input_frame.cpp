// Null input back end: no keyboard, mouse or gamepad is read yet, so the
// per-frame update reads nothing and no virtual keys are drawn.
#include "input/input_frame.h"

void Input_Update() {}
void Input_DrawVirtualKeys() {}
void Gamepad_PostConnected() {}
void VirtualKey_DeleteAll() {}
