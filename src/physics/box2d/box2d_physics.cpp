// The library form: the physics library is linked into the program, so the
// form is always there.
#include "physics/physics_back_end.h"

const PhysicsBackEnd kBox2DPhysicsBackEnd = {true};
