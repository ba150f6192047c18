/*
 * Defines the shared game clock; a reset assigns a freshly default-constructed state.
 */
#include "game/game_clock.h"

GameClockState g_GameClock;

void GameClock_Reset() { g_GameClock = GameClockState{}; }
