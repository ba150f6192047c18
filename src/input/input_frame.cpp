#include "input/input_frame.h"

void IO_Update() {}
void IO_DrawVirtualKeys() {}
void Gamepad_PostConnected() {}
void VirtualKey_DeleteAll() {}
