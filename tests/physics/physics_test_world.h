// The physics tests' small world: owners are the test's records, collision
// partners and parents a table of the test's, and the physics layer's hooks
// point at them for the length of a test.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "physics/physics_world.h"
#include "physics_harness.h"
#include "run_harness.h"

namespace {

struct Owner {
  int32_t object = 0;
  float x = 0.0f, y = 0.0f, angle = 0.0f;
  CPhysicsObject* body = nullptr;
};

struct Table {
  std::vector<std::pair<int32_t, int32_t>> pairs;  // objects with collision events between them
  std::map<int32_t, int32_t> parents;
  std::vector<std::pair<Owner*, Owner*>> collisions;
  std::vector<int32_t> pointCounts;  // points seen by the first owner in each collision
  CPhysicsWorld* world = nullptr;
};
[[maybe_unused]] Table* s_table = nullptr;

[[maybe_unused]] PhysicsInstanceHooks TestHooks() {
  PhysicsInstanceHooks h;
  h.moveInstance = [](void* o, float x, float y, float a) {
    auto* owner = static_cast<Owner*>(o);
    owner->x = x, owner->y = y, owner->angle = a;
  };
  h.collide = [](void* a, void* b) {
    s_table->collisions.emplace_back(static_cast<Owner*>(a), static_cast<Owner*>(b));
    if (s_table->world != nullptr)
      s_table->pointCounts.push_back(s_table->world->GetCollisionPointCount(static_cast<Owner*>(a)->body));
  };
  h.forgetBody = [](void* o) { static_cast<Owner*>(o)->body = nullptr; };
  h.partners = [](int32_t object, std::vector<int32_t>* out) {
    for (auto [a, b] : s_table->pairs) {
      if (a == object)
        out->push_back(b);
      else if (b == object)
        out->push_back(a);
    }
  };
  h.parentOf = [](int32_t object) {
    auto found = s_table->parents.find(object);
    return found != s_table->parents.end() ? found->second : -1;
  };
  h.objectName = [](int32_t) { return "obj_test"; };
  return h;
}

class PhysicsWorldTest : public testing::Test {
 protected:
  harness::PhysicsLibrary library_;
  harness::PhysicsHooks hooks_{TestHooks()};
  harness::ErrorCapture errors_;
  Table table_;
  std::vector<std::unique_ptr<Owner>> owners_;

  void SetUp() override { s_table = &table_; }
  void TearDown() override { s_table = nullptr; }

  // A template of the shape and density, bound to a new owner at (x, y)
  // pixels; the owner keeps the body.
  Owner* Body(CPhysicsWorld& world, int32_t object, float x, float y, float density,
              const std::function<void(CPhysicsFixture*)>& shape, float restitution = 0.0f, bool sensor = false) {
    owners_.push_back(std::make_unique<Owner>());
    Owner* owner = owners_.back().get();
    owner->object = object;
    CPhysicsFixture* f = Fixture_Create();
    shape(f);
    f->def.density = density;
    f->def.restitution = restitution;
    f->def.isSensor = sensor;
    const int32_t index = world.BindFixture(f, owner, object, &owner->body, x, y, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(index, 0);
    Fixture_Delete(f->id);
    return owner;
  }
  static std::function<void(CPhysicsFixture*)> Box(float hw, float hh) {
    return [=](CPhysicsFixture* f) { f->SetBox(hw, hh); };
  }
  static std::function<void(CPhysicsFixture*)> Circle(float r) {
    return [=](CPhysicsFixture* f) { f->SetCircle(r); };
  }
};

}  // namespace
