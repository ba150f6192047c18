// Per-frame input work that the frame tick, the game step and the game
// lifecycle call.
#pragma once

// Takes the new keyboard, mouse and gamepad state for this step.
void Input_Update();
// Draws the on-screen virtual keys.
void Input_DrawVirtualKeys();
// Posts the gamepad-connected asynchronous events again (after a restart):
// Gamepad_PostConnected of input/gamepad.h.
// Releases every virtual key.
void VirtualKey_DeleteAll();
