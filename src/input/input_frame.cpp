// The per-step input update reads the keyboard and mouse, then tests the
// virtual keys against the pointer records; gamepads are not built yet, so
// nothing of theirs is read.
#include "input/input_frame.h"

#include "input/input_state.h"
#include "input/virtual_keys.h"

void Input_Update() {
  IO_Update();
  VirtualKey_Test();
}
void Gamepad_PostConnected() {}
