// The collision pass of the game step. Collision masks and the collision
// index are not built yet: the pass raises no event.
#pragma once

void Run_HandleCollisions();
