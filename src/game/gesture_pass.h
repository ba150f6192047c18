// The gesture pass of the game step: the recognisers of input/touch_gestures.h
// advance, and the gesture events they queued go to the instances under the
// gesture (event type 13) and, as global events (13, number + 64), to every
// instance whose object has them, with the event's data map in `event_data`.
// Only newer packages have gesture events.
#pragma once
#include <cstdint>

// The gesture event's map is shown as `event_data` (g_EventDataMap, kept
// with the animation events' map in resources/skeleton_sprite.h).

// Once per step from the mouse pass.
void Gesture_Process();
// Fills the recognisers' hooks: view ports, room and GUI coordinates, the
// instances under a point by precise collision (a row of the wiring table).
void Gesture_InstallHooks();
bool Gesture_HooksInstalled();
