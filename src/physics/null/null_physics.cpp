// The null physics form: a world keeps its settings, but binding makes no
// body and a step moves nothing.
#include "physics/physics_back_end.h"

const PhysicsBackEnd kNullPhysicsBackEnd = {false};
