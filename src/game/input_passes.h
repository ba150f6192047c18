// The input-event passes of the game step: keyboard, legacy joystick and
// mouse. They turn the frame's input state into keyboard, key-press,
// key-release and mouse events on the instances whose objects have them.
#pragma once
#include <cstdint>

// Keyboard event (5, key) for every key 8..255 held or pressed, key press (9)
// for the pressed and key release (10) for the released ones; then "any key"
// (number 1) or "no key" (0) of each kind.
void Run_KeyboardEvents();
// The legacy joysticks' events (mouse type): joystick 1 left 16, right 17,
// up 18, down 19, buttons 1..8 as 21..28; joystick 2 the same as 31..34 and
// 36..43. Whether to poll at all is decided once per process, at the first
// call: only when some object has one of these events. Nothing without
// plain joysticks (-nodirectinput).
void Joystick_Poll();
// Forgets the decision, so that the next poll decides again (tests).
void Joystick_ForgetPollDecision();
// The mouse pass, only while the game window is shown (or the run has no
// window): held, pressed and released buttons for the instances under the
// mouse and globally, "Mouse Enter" and "Mouse Leave", and the wheel.
void HandleMouse();

// The mouse of pointer device 0..10 in room coordinates, from its place in
// the window.
// Both coordinates from one conversion.
void Mouse_RoomPosition(int32_t device, double* x, double* y);
double Mouse_RoomX(int32_t device);
double Mouse_RoomY(int32_t device);

// The mouse in room coordinates as the last mouse pass saw it, and the step
// before.
struct MouseRoomState {
  double x = 0.0, y = 0.0;
  double previousX = 0.0, previousY = 0.0;
};
extern MouseRoomState g_MouseRoom;
