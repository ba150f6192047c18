#include "game/input_passes.h"

void Run_KeyboardEvents() {}
void Joystick_Poll() {}
void HandleMouse() {}
