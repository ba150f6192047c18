// The drag-and-drop actions: built-ins named action_* that the compiled
// action lists of objects and timelines call on the calling instance. They
// read their arguments, apply the action's relative flag (argument_relative:
// positions become offsets from the instance, speeds, alarms and the like
// are added to the current value) and call the commands, moves and setters
// the script built-ins use. Question actions answer 1 or 0; the compiled
// list tests that and applies its own "not".
#pragma once
#include <cstdint>

// The "Action" group: the movement, object, sprite, sound, room and timing
// actions, then the question, control, drawing, particle and other actions,
// then the score, lives, health and high-score actions. Registration also
// forgets the action particle system and its slots.
void Action_RegisterFunctions();

// The action particle system (-1 none) and its 16 type and 16 emitter slots
// (-1 empty), for the tests.
int32_t Action_ParticleSystem();
int32_t Action_ParticleTypeSlot(int32_t slot);
int32_t Action_ParticleEmitterSlot(int32_t slot);
void Action_ResetParticles();

// The score, lives and health setters of the actions: lives or health that
// fall from above 0 to 0 or below raise the no-more-lives / no-more-health
// event (other events 6 and 9) on every instance.
void Action_SetLives(int32_t lives);
void Action_SetHealth(double health);

// The work of show_video behind action_show_video: the splash flags, the
// platform's video hook, the report of a file it could not show and the input
// forgotten. Those live above the game, so the start-up wiring fills it; left
// empty, the action reports the file as not found.
using ActionVideoShow = void (*)(const char* file, bool fullScreen, bool loop);
void Action_SetVideoShow(ActionVideoShow show);
ActionVideoShow Action_VideoShow();

// The per-family tables, registered by Action_RegisterFunctions in this order.
void Action_RegisterMoveFunctions();
void Action_RegisterControlFunctions();
void Action_RegisterScoreFunctions();
