#include "physics/physics_back_end.h"

namespace {

const BackEndRow<PhysicsBackEnd> kRows[] = {
    {"null", nullptr, &kNullPhysicsBackEnd},
};
BackEndTable<PhysicsBackEnd> s_table(kRows);

}  // namespace

std::span<const BackEndRow<PhysicsBackEnd>> Physics_BackEnds() { return s_table.Rows(); }
const char* Physics_ChooseBackEnd(bool nullOnly) { return s_table.Choose(nullOnly); }
const PhysicsBackEnd& Physics_BackEnd() { return s_table.Chosen(); }
