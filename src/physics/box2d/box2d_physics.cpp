// The library form: always there; on x86-64 Linux the physics library is
// opened by the first call of one of its routines (box2d_library.h),
// elsewhere it is linked into the program.
#include "physics/physics_back_end.h"

const PhysicsBackEnd kBox2DPhysicsBackEnd = {true};
