// The per-step input update reads the keyboard, mouse and gamepads
// (IO_Update), then tests the virtual keys against the pointer records.
#include "input/input_frame.h"

#include "input/input_state.h"
#include "input/virtual_keys.h"

void Input_Update() {
  IO_Update();
  VirtualKey_Test();
}
