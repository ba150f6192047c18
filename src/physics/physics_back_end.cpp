/*
 * Builds the one table of physics forms, box2d ahead of null, and hands every caller the same
 * instance.
 */
#include "physics/physics_back_end.h"

namespace {

bool LibraryLinked() { return true; }

const BackEndRow<PhysicsBackEnd> kRows[] = {
    {"box2d", LibraryLinked, &kBox2DPhysicsBackEnd},
    {"null", nullptr, &kNullPhysicsBackEnd},
};
BackEndTable<PhysicsBackEnd> s_table(kRows);

}  // namespace

BackEndTable<PhysicsBackEnd>& Physics_BackEnds() { return s_table; }
