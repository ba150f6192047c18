#include "physics/physics_back_end.h"

namespace {

const BackEndRow<PhysicsBackEnd> kRows[] = {
    {"null", nullptr, &kNullPhysicsBackEnd},
};
BackEndTable<PhysicsBackEnd> s_table(kRows);

}  // namespace

BackEndTable<PhysicsBackEnd>& Physics_BackEnds() { return s_table; }
