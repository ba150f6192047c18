// The input-event passes of the game step: keyboard, legacy joystick and
// mouse. No input device is read yet: the passes raise no event.
#pragma once

void Run_KeyboardEvents();
void Joystick_Poll();
void HandleMouse();
