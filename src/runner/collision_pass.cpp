/*
 * An empty collision pass: calling it changes no state.
 */
#include "runner/collision_pass.h"

void Run_HandleCollisions() {}
