// The physics back end: what simulates a room's world, as a table of forms
// chosen at start-up (core/back_end_table.h). A world (physics_world.h) keeps
// its settings itself and asks the form in use for bodies and steps.
#pragma once

#include <cstdint>

#include "core/back_end_table.h"

class CPhysicsObject;
class CPhysicsWorld;
struct PhysicsBodyDef;

struct PhysicsBackEnd {
  // A body in the world, or null when none is made.
  CPhysicsObject* (*createBody)(CPhysicsWorld* world, const PhysicsBodyDef& def);
  // One step of the world at the rate.
  void (*update)(CPhysicsWorld* world, int32_t rate, bool anyPath);
};

// The null form (physics/null/): no physics library.
extern const PhysicsBackEnd kNullPhysicsBackEnd;

// The forms in the order start-up tries them, and the one in use.
BackEndTable<PhysicsBackEnd>& Physics_BackEnds();
