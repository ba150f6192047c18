// One step of the game: every event pass of a frame in a fixed order, each
// followed by UpdateActiveLists, stopping as soon as a pass leaves a
// room-change request.
#pragma once
#include <cstdint>

#include "game/game_clock.h"

class CInstance;

extern uint8_t g_PingDone;      // the usage ping was started in this process

// Runs one game step.
void Run_GameStep();
// Applies the activation, object and depth changes the last pass queued.
void UpdateActiveLists();
// Advances one instance's image index; "Animation End" when it wraps.
void Run_AdvanceImage(CInstance* instance);
