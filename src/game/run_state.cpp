/*
 * Defines the single run-state object that the header's reference names alias.
 */
#include "game/run_state.h"

RunState g_RunState;
