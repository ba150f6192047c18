// Water particles in a static box, stepped 600 times at 60 steps a second
// through the particle solver, for 1,000, 10,000 and 40,000 particles: the
// time a step takes should grow no faster than n log n. Beside them, the
// library's own pyramid of 1,000 boxes over the same 600 steps, to set the
// 1,000-particle step against a body step of the same size.
//
// The counter "ms_per_step" is the figure to compare; "growth" is the time
// per step divided by n log2 n, relative to the 1,000-particle run (a
// figure that stays near 1 or falls means n log n or better).
#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "physics/physics_particles.h"

namespace {

constexpr int kSteps = 600;
constexpr float kDt = 1.0f / 60.0f;
constexpr float kRadius = 0.05f;

// A static box open inside from (0, -h) to (w, 0) (y down, gravity +10).
void Container(b2World* world, float w, float h) {
  b2BodyDef def;
  b2Body* body = world->CreateBody(&def);
  b2PolygonShape shape;
  shape.SetAsBox(w * 0.5f + 1.0f, 0.5f, b2Vec2(w * 0.5f, 0.5f), 0.0f);  // floor
  body->CreateFixture(&shape, 0.0f);
  shape.SetAsBox(0.5f, h * 0.5f + 1.0f, b2Vec2(-0.5f, -h * 0.5f), 0.0f);  // left
  body->CreateFixture(&shape, 0.0f);
  shape.SetAsBox(0.5f, h * 0.5f + 1.0f, b2Vec2(w + 0.5f, -h * 0.5f), 0.0f);  // right
  body->CreateFixture(&shape, 0.0f);
  shape.SetAsBox(w * 0.5f + 1.0f, 0.5f, b2Vec2(w * 0.5f, -h - 0.5f), 0.0f);  // lid
  body->CreateFixture(&shape, 0.0f);
}

double s_perStep1000 = 0.0;

void BM_WaterInABox(benchmark::State& state) {
  const int n = (int)state.range(0);
  const float stride = 0.75f * 2.0f * kRadius;
  // A square block of water in the left half of a box twice its size.
  const float side = std::sqrt((float)n) * stride;
  double seconds = 0.0;
  int made = 0;
  for (auto _ : state) {
    state.PauseTiming();
    b2World world(b2Vec2(0.0f, 10.0f));
    Container(&world, 2.0f * side, 2.0f * side);
    PhysicsParticleSystem particles(&world);
    particles.SetRadius(kRadius);
    b2PolygonShape block;
    block.SetAsBox(side * 0.5f, side * 0.5f);
    ParticleGroupDef def;
    def.position.Set(side * 0.5f + stride, -side * 0.5f - stride);
    particles.CreateGroup(def, block);
    made = particles.Count();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    for (int step = 0; step < kSteps; ++step) {
      world.Step(kDt, 10, 10);
      particles.Step(kDt, world.GetGravity());
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double perStep = seconds / (double)state.iterations() / kSteps * 1000.0;
  state.counters["particles"] = made;
  state.counters["ms_per_step"] = perStep;
  if (n == 1000) s_perStep1000 = perStep;
  if (s_perStep1000 > 0.0)
    state.counters["growth"] = (perStep / (made * std::log2((double)made))) / (s_perStep1000 / (1000.0 * std::log2(1000.0)));
}
BENCHMARK(BM_WaterInABox)->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BodyPyramid(benchmark::State& state) {
  constexpr int kRows = 44;
  double seconds = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    b2World world(b2Vec2(0.0f, 10.0f));
    b2BodyDef fd;
    fd.position.Set(0.0f, 0.5f);
    b2PolygonShape floorShape;
    floorShape.SetAsBox(100.0f, 0.5f);
    world.CreateBody(&fd)->CreateFixture(&floorShape, 0.0f);
    b2PolygonShape boxShape;
    boxShape.SetAsBox(0.5f, 0.5f);
    b2FixtureDef def;
    def.shape = &boxShape;
    def.density = 1.0f;
    def.friction = 0.6f;
    int count = 0;
    for (int row = 0; row < kRows; ++row) {
      for (int i = 0; i < kRows - row && count < 1000; ++i, ++count) {
        b2BodyDef bd;
        bd.type = b2_dynamicBody;
        bd.position.Set(-kRows * 0.55f + row * 0.55f + i * 1.1f, -0.5f - row * 1.0f);
        world.CreateBody(&bd)->CreateFixture(&def);
      }
    }
    for (int i = 0; count < 1000; ++i, ++count) {
      b2BodyDef bd;
      bd.type = b2_dynamicBody;
      bd.position.Set(40.0f + i * 1.1f, -0.5f);
      world.CreateBody(&bd)->CreateFixture(&def);
    }
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    for (int step = 0; step < kSteps; ++step) world.Step(kDt, 10, 10);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["ms_per_step"] = seconds / (double)state.iterations() / kSteps * 1000.0;
}
BENCHMARK(BM_BodyPyramid)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
