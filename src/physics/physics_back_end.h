// The physics back end: what simulates a room's world, as a table of forms
// chosen at start-up (core/back_end_table.h). The library form simulates; the
// null form keeps a world's settings but makes no bodies, so nothing moves.
#pragma once

#include "core/back_end_table.h"

struct PhysicsBackEnd {
  // Whether bodies are made and stepped.
  bool simulates;
};

// The library form (physics/box2d/): always there, the library is linked or
// opened by the first call of one of its routines (box2d_library.h).
extern const PhysicsBackEnd kBox2DPhysicsBackEnd;
// The null form (physics/null/): no bodies.
extern const PhysicsBackEnd kNullPhysicsBackEnd;

// The forms in the order start-up tries them, and the one in use.
BackEndTable<PhysicsBackEnd>& Physics_BackEnds();
