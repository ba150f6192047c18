// The collision pass of the game step: collision events of overlapping
// instances whose objects have them, and the solid response. Tree mode
// searches the collision index around moved instances; pair mode tests the
// instances of every object pair against each other.
#pragma once

class CInstance;

void Run_HandleCollisions();
// One colliding pair: the precise test, the solid response and both events.
// markHit puts the hit on the moved list (tree mode).
void Collision_HandlePair(CInstance* searcher, CInstance* hit, bool markHit);
