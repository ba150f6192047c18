// A pyramid of 1,000 boxes on a static floor, stepped 600 times at 60 steps
// a second: through the runtime's physics world (templates bound to owners,
// the write-back and the contact recording and dispatch of every step)
// against the same scene written directly on the library. The ratio of the
// two is the world's overhead; bench/physics/pyramid.lua is the same scene
// for LÖVE's love.physics (bench/physics/run.sh times it).
#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <memory>
#include <vector>

#include "physics/physics_back_end.h"
#include "physics/physics_world.h"

namespace {

constexpr int kRows = 44;  // 44 rows hold 990 boxes; 10 more sit on the floor beside them
constexpr int kBoxes = 1000;
constexpr int kSteps = 600;

// Box centres in metres: a pyramid of rows, then the rest in a row on the floor.
std::vector<b2Vec2> Positions() {
  std::vector<b2Vec2> p;
  for (int row = 0; row < kRows && (int)p.size() < kBoxes; ++row)
    for (int i = 0; i < kRows - row && (int)p.size() < kBoxes; ++i)
      p.emplace_back(-kRows * 0.55f + row * 0.55f + i * 1.1f, -0.5f - row * 1.0f);
  for (int i = 0; (int)p.size() < kBoxes; ++i) p.emplace_back(40.0f + i * 1.1f, -0.5f);
  return p;
}

struct Owner {
  CPhysicsObject* body = nullptr;
};

void BM_RuntimeWorld(benchmark::State& state) {
  Physics_BackEnds().Choose(false);
  PhysicsInstanceHooks saved = Physics_InstanceHooks();
  PhysicsInstanceHooks hooks;
  hooks.moveInstance = [](void*, float, float, float) {};
  hooks.collide = [](void*, void*) {};
  hooks.forgetBody = [](void* o) { static_cast<Owner*>(o)->body = nullptr; };
  hooks.partners = [](int32_t, std::vector<int32_t>* out) { out->push_back(0); };
  hooks.parentOf = [](int32_t) { return -1; };
  hooks.objectName = [](int32_t) { return "box"; };
  Physics_SetInstanceHooks(hooks);
  const std::vector<b2Vec2> positions = Positions();
  for (auto _ : state) {
    state.PauseTiming();
    auto world = std::make_unique<CPhysicsWorld>(1.0f, 60);
    std::vector<Owner> owners(positions.size() + 1);
    CPhysicsFixture* floor = Fixture_Create();
    floor->SetBox(100.0f, 0.5f);
    world->BindFixture(floor, &owners.back(), 0, &owners.back().body, 0.0f, 0.5f, 0, 0, 0);
    CPhysicsFixture* box = Fixture_Create();
    box->SetBox(0.5f, 0.5f);
    box->def.density = 1.0f;
    box->def.friction = 0.6f;
    for (size_t i = 0; i < positions.size(); ++i)
      world->BindFixture(box, &owners[i], 0, &owners[i].body, positions[i].x, positions[i].y, 0, 0, 0);
    Fixture_Delete(floor->id);
    Fixture_Delete(box->id);
    state.ResumeTiming();
    for (int step = 0; step < kSteps; ++step) world->Update(60);
    state.PauseTiming();
    world.reset();
    state.ResumeTiming();
  }
  Physics_SetInstanceHooks(saved);
  Physics_BackEnds().Choose(true);
}
BENCHMARK(BM_RuntimeWorld)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LibraryDirect(benchmark::State& state) {
  const std::vector<b2Vec2> positions = Positions();
  for (auto _ : state) {
    state.PauseTiming();
    auto world = std::make_unique<b2World>(b2Vec2(0.0f, 10.0f));
    b2BodyDef fd;
    fd.position.Set(0.0f, 0.5f);
    b2PolygonShape floorShape;
    floorShape.SetAsBox(100.0f, 0.5f);
    world->CreateBody(&fd)->CreateFixture(&floorShape, 0.0f);
    b2PolygonShape boxShape;
    boxShape.SetAsBox(0.5f, 0.5f);
    b2FixtureDef def;
    def.shape = &boxShape;
    def.density = 1.0f;
    def.friction = 0.6f;
    for (const b2Vec2& p : positions) {
      b2BodyDef bd;
      bd.type = b2_dynamicBody;
      bd.position = p;
      world->CreateBody(&bd)->CreateFixture(&def);
    }
    state.ResumeTiming();
    for (int step = 0; step < kSteps; ++step) {
      world->Step(1.0f / 60.0f, 10, 10);
      world->ClearForces();
    }
    state.PauseTiming();
    world.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LibraryDirect)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
