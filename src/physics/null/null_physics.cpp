// The null physics form: no physics library, so a world makes no bodies
// (there are none to wake) and its step moves nothing.
#include "physics/physics_back_end.h"

const PhysicsBackEnd kNullPhysicsBackEnd = {
    [](CPhysicsWorld*, const PhysicsBodyDef&) -> CPhysicsObject* { return nullptr; },
    [](CPhysicsWorld*, int32_t, bool) {},
};
