// The event passes of the game step that do not come from input: begin-step,
// step and end-step events, alarms, timelines, motion, and the events about
// leaving the room.
#pragma once
#include <cstdint>

// Step event kinds (the event numbers of the step events).
enum : int32_t {
  STEP_NORMAL = 0,
  STEP_BEGIN = 1,
  STEP_END = 2,
};

// Performs step event (3, kind) on every instance whose object has it.
void HandleStep(int32_t kind);
// Counts down the twelve alarms and performs the alarms that reach 0.
void HandleAlarm();
// Runs the moments that each running timeline passes this step, then
// advances and, when looping, wraps the position.
void Run_HandleTimelines();
// Steps the room's physics world when it has one (true), else moves every
// instance by its speed (false).
bool HandleInstanceMovement(bool anyPath);
// "Outside Room" and "Intersect Boundary"; with views on, "Outside View n"
// and "Boundary View n" for each visible view.
void HandleOther();
