// Physics in tests: the library form of the physics back end for the length
// of a test (the tests otherwise run on the null form, which makes no
// bodies), and the physics layer's instance hooks replaced by a test's own
// and put back after it.
//
//   harness::PhysicsLibrary library;            // bodies are made and stepped
//   harness::PhysicsHooks hooks(myHooks);       // owners are the test's own
#pragma once

#include "physics/physics_back_end.h"
#include "physics/physics_world.h"

namespace harness {

class PhysicsLibrary {
 public:
  PhysicsLibrary() { Physics_BackEnds().Choose(false); }
  ~PhysicsLibrary() { Physics_BackEnds().Choose(true); }
  PhysicsLibrary(const PhysicsLibrary&) = delete;
  PhysicsLibrary& operator=(const PhysicsLibrary&) = delete;
};

class PhysicsHooks {
 public:
  explicit PhysicsHooks(const PhysicsInstanceHooks& hooks) : saved_(Physics_InstanceHooks()) {
    Physics_SetInstanceHooks(hooks);
  }
  ~PhysicsHooks() { Physics_SetInstanceHooks(saved_); }
  PhysicsHooks(const PhysicsHooks&) = delete;
  PhysicsHooks& operator=(const PhysicsHooks&) = delete;

 private:
  PhysicsInstanceHooks saved_;
};

}  // namespace harness
