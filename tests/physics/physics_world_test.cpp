// The physics world on its own: owners are the test's records, collision
// partners a small table of the test's. Expected motion comes from closed
// forms computed in numpy float32 (semi-implicit Euler as the sub-step rule
// gives it), from resting positions, and from restitution.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "physics/physics_world.h"
#include "physics_test_world.h"
#include "python_oracle.h"

namespace {

// ---- free fall and the sub-step rule ----

// One game step's sub-steps and the velocity and position they give, in
// float32 semi-implicit Euler: v += dt·g, then y += dt·v.
constexpr const char* kFreeFallModel = R"PY(
import sys, numpy as np
f = np.float32
for line in sys.stdin:
    update, steps, games = (int(w) for w in line.split())
    g = f(10)
    v = f(0); y = f(0)
    for _ in range(games):
        n = f(update) / f(steps)
        h = f(1) / f(update)
        while n > 0:
            dt = h if n > 1 else f(n * h)
            v = f(v + f(dt * g))
            y = f(y + f(dt * v))
            n = f(n - f(1))
    print("%.9g %.9g" % (v, y))
)PY";

TEST_F(PhysicsWorldTest, FreeFallFollowsTheSubStepRule) {
  struct Case {
    int32_t update, steps, games;
  };
  // 60 at 60: one sub-step of 1/60; 30 at 60: one of 1/60 (half of 1/30);
  // 90 at 60: 1/90 and 0.5/90; 120 at 60: two of 1/120.
  const std::vector<Case> cases = {{60, 60, 60}, {30, 60, 45}, {90, 60, 30}, {120, 60, 40}, {45, 30, 20}};
  std::vector<std::string> inputs;
  for (const Case& c : cases)
    inputs.push_back(std::to_string(c.update) + " " + std::to_string(c.steps) + " " + std::to_string(c.games));
  const std::vector<std::string> expected = oracle::Run(oracle::Python(), kFreeFallModel, inputs);
  ASSERT_EQ(expected.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    CPhysicsWorld world(0.1f, c.update);
    Owner* ball = Body(world, 0, 0.0f, 0.0f, 1.0f, Circle(0.5f));
    for (int32_t g = 0; g < c.games; ++g) world.Update(c.steps);
    double v, y;
    std::istringstream(expected[i]) >> v >> y;
    const b2Body* body = ball->body->body;
    EXPECT_NEAR(body->GetLinearVelocity().y, v, 1e-5 * v) << c.update << " at " << c.steps;
    EXPECT_NEAR(body->GetPosition().y, y, 1e-5 * y) << c.update << " at " << c.steps;
    // The closed form itself: v_n = n·h·g over the whole time.
    EXPECT_NEAR(v, 10.0 * c.games / c.steps, 1e-4);
    // Written back in pixels (metres ÷ 0.1).
    EXPECT_NEAR(ball->y, y / 0.1, 1e-4 * y / 0.1 + 1e-4);
    EXPECT_EQ(ball->x, 0.0f);
  }
}

TEST_F(PhysicsWorldTest, APausedWorldOrNoStepsMovesNothing) {
  CPhysicsWorld world(0.1f, 60);
  Owner* ball = Body(world, 0, 0.0f, 0.0f, 1.0f, Circle(0.5f));
  world.paused = 1;
  world.Update(60);
  EXPECT_EQ(ball->body->body->GetLinearVelocity().y, 0.0f);
  world.paused = 0;
  world.Update(0);
  world.SetUpdateSpeed(0);
  world.Update(60);
  EXPECT_EQ(ball->body->body->GetLinearVelocity().y, 0.0f);
}

// ---- contact: resting, bouncing, never passing through ----

TEST_F(PhysicsWorldTest, AStackOfBoxesComesToRestInPlace) {
  table_.pairs = {{0, 0}, {0, 1}};
  CPhysicsWorld world(1.0f, 60);
  Body(world, 1, 0.0f, 10.0f, 0.0f, Box(10.0f, 0.5f));  // top face at 9.5
  std::vector<Owner*> boxes;
  for (int i = 0; i < 5; ++i) boxes.push_back(Body(world, 0, 0.0f, 9.0f - (float)i, 1.0f, Box(0.5f, 0.5f)));
  for (int step = 0; step < 600; ++step) world.Update(60);
  for (int i = 0; i < 5; ++i) {
    const b2Body* b = boxes[(size_t)i]->body->body;
    // The rest position: stacked face to face; each contact below the box
    // may hold its faces apart by the library's polygon skin (two radii).
    EXPECT_NEAR(b->GetPosition().y, 9.0 - i, (i + 1) * 2 * b2_polygonRadius) << i;
    EXPECT_NEAR(b->GetPosition().x, 0.0, 0.03) << i;
    EXPECT_NEAR(b->GetAngle(), 0.0, 0.01) << i;
    EXPECT_LT(b->GetLinearVelocity().Length(), 0.01f) << i;
  }
}

TEST_F(PhysicsWorldTest, ABounceKeepsItsEnergyWithinTheRestitution) {
  table_.pairs = {{0, 1}};
  for (const float e : {0.0f, 0.5f, 0.8f}) {
    CPhysicsWorld world(1.0f, 240);
    world.SetGravity(0.0f, 10.0f);
    Body(world, 1, 0.0f, 10.0f, 0.0f, Box(10.0f, 0.5f));
    Owner* ball = Body(world, 0, 0.0f, 0.5f, 1.0f, Circle(0.5f), e);
    // It drops 8.5 m to the floor (its bottom from 1 to 9.5).
    const double drop = 8.5;
    const b2Body* b = ball->body->body;
    double highest = 1e9;  // smallest y after the first bounce
    bool bounced = false;
    float before = 0.0f;
    for (int step = 0; step < 240 * 4; ++step) {
      before = b->GetLinearVelocity().y;
      world.Update(240);
      if (!bounced && before > 0.0f && b->GetLinearVelocity().y <= 0.0f) bounced = true;
      if (bounced && b->GetLinearVelocity().y < 0.0f) highest = std::min(highest, (double)b->GetPosition().y);
      if (bounced && b->GetLinearVelocity().y > 0.0f && highest < 1e9) break;
      EXPECT_LE(b->GetPosition().y, 9.0f + 0.01f) << e;
    }
    ASSERT_TRUE(bounced) << e;
    // The rebound height is e² times the drop: the energy kept is e².
    const double rebound = e == 0.0f ? 0.0 : 9.0 - highest;
    EXPECT_NEAR(rebound, e * e * drop, 0.05 * drop + 0.02) << e;
  }
}

TEST_F(PhysicsWorldTest, FastBodiesNeverPassThroughAStaticFloor) {
  table_.pairs = {{0, 1}};
  for (const float speed : {10.0f, 40.0f, 80.0f, 115.0f}) {
    CPhysicsWorld world(1.0f, 60);
    world.SetGravity(0.0f, 0.0f);
    Body(world, 1, 0.0f, 20.0f, 0.0f, Box(10.0f, 0.05f));  // a thin floor, top at 19.95
    Owner* box = Body(world, 0, 0.0f, 0.0f, 1.0f, Box(0.25f, 0.25f));
    box->body->SetLinearVelocity(0.0f, speed);
    for (int step = 0; step < 120; ++step) {
      world.Update(60);
      ASSERT_LE(box->body->body->GetPosition().y, 19.95f - 0.25f + 0.02f) << speed << " at step " << step;
    }
  }
}

// ---- fixtures ----

TEST_F(PhysicsWorldTest, PolygonPointsAreCheckedAsTheyAreAdded) {
  CPhysicsFixture* f = Fixture_Create();
  f->SetPolygon();
  // Clockwise on the screen (y down): accepted, collinear points too.
  for (auto [x, y] : std::vector<std::pair<float, float>>{{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}})
    EXPECT_TRUE(f->AddPoint(x, y)) << x << "," << y;
  EXPECT_TRUE(errors_.Fatal().empty());
  f->SetPolygon();
  EXPECT_TRUE(f->AddPoint(0, 0));
  EXPECT_TRUE(f->AddPoint(0, 10));
  EXPECT_FALSE(f->AddPoint(10, 10));  // anticlockwise: refused at its third point
  ASSERT_EQ(errors_.Fatal().size(), 1u);
  EXPECT_NE(errors_.Fatal()[0].find("is concave or ordered anti-clockwise"), std::string::npos);
  // Eight points at most.
  f->SetPolygon();
  for (int i = 0; i < 8; ++i) {
    const double a = 2.0 * M_PI * i / 8.0;
    EXPECT_TRUE(f->AddPoint((float)std::cos(a), (float)std::sin(a))) << i;
  }
  EXPECT_FALSE(f->AddPoint(0.5f, 0.5f));
  // Circles, boxes and edges take no points; neither does a template without a shape.
  for (auto shape : std::vector<std::function<void()>>{[&] { f->SetCircle(1); }, [&] { f->SetBox(1, 1); },
                                                      [&] { f->SetEdge(0, 0, 1, 1); }}) {
    shape();
    EXPECT_FALSE(f->AddPoint(0, 0));
  }
  EXPECT_FALSE(Fixture_Create()->AddPoint(0, 0));
  // A chain takes any number; its storage grows by half: 8, 12, 18, 27.
  f->SetChain(false);
  std::vector<int32_t> capacities;
  for (int i = 0; i < 20; ++i) {
    EXPECT_TRUE(f->AddPoint((float)i, 0.0f));
    if (capacities.empty() || capacities.back() != f->pointCapacity) capacities.push_back(f->pointCapacity);
  }
  EXPECT_EQ(capacities, (std::vector<int32_t>{8, 12, 18, 27}));
}

TEST_F(PhysicsWorldTest, DegenerateShapesAreRefusedBeforeTheLibrarySeesThem) {
  CPhysicsWorld world(1.0f, 60);
  struct Case {
    const char* what;
    std::function<void(CPhysicsFixture*)> shape;
  };
  const std::vector<Case> cases = {
      {"collinear polygon", [](CPhysicsFixture* f) { f->SetPolygon(), f->AddPoint(0, 0), f->AddPoint(1, 0), f->AddPoint(2, 0); }},
      {"repeated point", [](CPhysicsFixture* f) { f->SetPolygon(), f->AddPoint(0, 0), f->AddPoint(0, 0), f->AddPoint(1, 1); }},
      {"flat box", [](CPhysicsFixture* f) { f->SetBox(1.0f, 0.0f); }},
      {"chain of one point", [](CPhysicsFixture* f) { f->SetChain(false), f->AddPoint(0, 0); }},
      {"loop of two points", [](CPhysicsFixture* f) { f->SetChain(true), f->AddPoint(0, 0), f->AddPoint(1, 0); }},
      {"chain with a repeated point", [](CPhysicsFixture* f) { f->SetChain(false), f->AddPoint(0, 0), f->AddPoint(0, 0), f->AddPoint(1, 0); }},
      {"no shape", [](CPhysicsFixture*) {}},
  };
  for (const Case& c : cases) {
    Owner owner;
    CPhysicsFixture* f = Fixture_Create();
    c.shape(f);
    f->def.density = 1.0f;
    EXPECT_EQ(world.BindFixture(f, &owner, 0, &owner.body, 0, 0, 0, 0, 0), -1) << c.what;
    EXPECT_EQ(owner.body, nullptr) << c.what;
    Fixture_Delete(f->id);
  }
  EXPECT_EQ(world.Library()->GetBodyCount(), 0);
  // A negative density or damping is refused too.
  harness::ErrorCapture fresh;
  Owner owner;
  CPhysicsFixture* f = Fixture_Create();
  f->SetBox(1, 1);
  f->def.density = -1.0f;
  EXPECT_EQ(world.BindFixture(f, &owner, 0, &owner.body, 0, 0, 0, 0, 0), -1);
  EXPECT_NE(fresh.Reports().find("must be finite and not negative"), std::string::npos);
}

TEST_F(PhysicsWorldTest, BindingPicksTheBodyTypeAndNumbersFixtures) {
  CPhysicsWorld world(0.5f, 60);
  struct Case {
    float density;
    bool kinematic;
    b2BodyType type;
  };
  for (const Case& c : std::vector<Case>{{0.0f, false, b2_staticBody}, {0.0f, true, b2_kinematicBody},
                                         {1.0f, true, b2_dynamicBody}, {2.0f, false, b2_dynamicBody}}) {
    Owner owner;
    CPhysicsFixture* f = Fixture_Create();
    f->SetCircle(1.0f);
    f->def.density = c.density;
    f->kinematic = c.kinematic;
    EXPECT_EQ(world.BindFixture(f, &owner, 0, &owner.body, 100, 100, 0, 16, 0), 0);
    EXPECT_EQ(owner.body->body->GetType(), c.type);
    // The offset (16, 0) puts the origin at (84, 100) pixels.
    EXPECT_FLOAT_EQ(owner.body->body->GetPosition().x, 84 * 0.5f);
    EXPECT_FLOAT_EQ(owner.body->body->GetPosition().y, 100 * 0.5f);
    // A second binding adds a fixture to the same body; removal never reuses an index.
    EXPECT_EQ(world.BindFixture(f, &owner, 0, &owner.body, 100, 100, 0, 16, 0), 1);
    EXPECT_TRUE(owner.body->RemoveFixture(0));
    EXPECT_FALSE(owner.body->RemoveFixture(0));
    EXPECT_EQ(owner.body->GetFriction(0), 0.0f);
    EXPECT_FLOAT_EQ(owner.body->GetFriction(1), 0.2f);
    EXPECT_EQ(world.BindFixture(f, &owner, 0, &owner.body, 100, 100, 0, 16, 0), 2);
    Fixture_Delete(f->id);
    delete owner.body;
  }
  // Fixture ids only count up.
  const int32_t a = Fixture_Create()->id;
  EXPECT_TRUE(Fixture_Delete(a));
  EXPECT_FALSE(Fixture_Delete(a));
  EXPECT_EQ(Fixture_Create()->id, a + 1);
}

// ---- collision categories ----

TEST_F(PhysicsWorldTest, ObjectsMeetOnlyTheirCollisionPartnersWhateverTheBindingOrder) {
  // Object 1 is a child of object 0; both have one partner, but not the same
  // one: 0 meets 2, 1 meets 3. Object 4 has no collision events.
  table_.pairs = {{0, 2}, {1, 3}};
  table_.parents = {{1, 0}};
  struct Case {
    int32_t mover, floor;
    bool lands;
  };
  const std::vector<Case> cases = {{0, 2, true}, {1, 3, true}, {1, 2, false}, {0, 3, false}, {4, 2, false}};
  for (const Case& c : cases) {
    for (const bool floorFirst : {true, false}) {
      CPhysicsWorld world(1.0f, 60);
      Owner* mover = nullptr;
      if (floorFirst) Body(world, c.floor, 0, 10, 0, Box(10, 0.5f));
      mover = Body(world, c.mover, 0, 8, 1, Box(0.5f, 0.5f));
      if (!floorFirst) Body(world, c.floor, 0, 10, 0, Box(10, 0.5f));
      for (int step = 0; step < 120; ++step) world.Update(60);
      const bool landed = mover->body->body->GetPosition().y < 9.0f;
      EXPECT_EQ(landed, c.lands) << c.mover << " onto " << c.floor << (floorFirst ? ", floor first" : ", floor last");
    }
  }
}

TEST_F(PhysicsWorldTest, AChildWithItsParentsPartnersSharesItsSlot) {
  table_.pairs = {{0, 2}, {1, 2}};
  table_.parents = {{1, 0}};
  CPhysicsWorld world(1.0f, 60);
  EXPECT_EQ(world.GetObjectCategory(1), world.GetObjectCategory(0));
  EXPECT_NE(world.GetObjectCategory(2), world.GetObjectCategory(0));
  EXPECT_EQ(world.GetObjectCategory(7), -1);  // no partners: no slot
  // 32 roots fill the slots; the next one is refused with the message.
  table_.pairs.clear();
  for (int32_t k = 100; k < 133; ++k) table_.pairs.emplace_back(k, k);
  CPhysicsWorld full(1.0f, 60);
  for (int32_t k = 100; k < 132; ++k) EXPECT_EQ(full.GetObjectCategory(k), k - 100);
  EXPECT_EQ(full.GetObjectCategory(132), -1);
  EXPECT_NE(errors_.Reports().find("Unable to assign a collision category for object obj_test"), std::string::npos);
}

TEST_F(PhysicsWorldTest, NewBodiesOfKnownCategoriesRefilterNothing) {
  table_.pairs = {{0, 1}};
  CPhysicsWorld world(1.0f, 60);
  Body(world, 0, 0, 0, 1, Box(0.5f, 0.5f));
  Body(world, 1, 0, 5, 0, Box(0.5f, 0.5f));
  // The masks grew once, when object 1 got its slot: its partner's bodies
  // (one) and its own were refiltered.
  EXPECT_EQ(world.lastRefilterCount, 2u);
  for (int i = 0; i < 200; ++i) {
    Body(world, i % 2, (float)(i * 2), 20, 1, Box(0.5f, 0.5f));
    ASSERT_EQ(world.lastRefilterCount, 0u) << i;
  }
}

// ---- contacts and collision events ----

TEST_F(PhysicsWorldTest, TouchingPairsGiveOneEventPerGameStepWhateverTheSubSteps) {
  table_.pairs = {{0, 1}};
  for (const int32_t update : {60, 120, 240}) {
    table_.collisions.clear();
    table_.pointCounts.clear();
    CPhysicsWorld world(1.0f, update);
    table_.world = &world;
    Owner* floor = Body(world, 1, 0, 10, 0, Box(10, 0.5f));
    Owner* box = Body(world, 0, 0, 9.0f, 1, Box(0.5f, 0.5f));  // resting on it
    world.Update(60);
    ASSERT_EQ(table_.collisions.size(), 1u) << update;
    // The fixture order of the library's contact decides which comes first.
    EXPECT_TRUE((table_.collisions[0] == std::make_pair(floor, box)) ||
                (table_.collisions[0] == std::make_pair(box, floor)));
    // A box flat on the floor touches at two points, in each sub-step's manifold.
    EXPECT_EQ(table_.pointCounts[0], 2 * update / 60) << update;
    world.Update(60);
    EXPECT_EQ(table_.collisions.size(), 2u) << update;
    EXPECT_EQ(world.PendingContacts(), 0u);
    // Outside an event nothing is current.
    EXPECT_EQ(world.GetCollisionPointCount(box->body), 0);
    float x, y;
    EXPECT_FALSE(world.GetCollisionPoint(box->body, 0, &x, &y));
    table_.world = nullptr;
  }
}

TEST_F(PhysicsWorldTest, ManyPairsAreEachRecordedOncePerGameStep) {
  // 300 boxes resting apart on one floor, three sub-steps a game step: 300
  // pairs, each recorded in every sub-step, each dispatched once.
  table_.pairs = {{0, 1}};
  CPhysicsWorld world(1.0f, 180);
  table_.world = &world;
  Body(world, 1, 0, 10, 0, Box(400, 0.5f));
  for (int i = 0; i < 300; ++i) Body(world, 0, -390.0f + 2.6f * (float)i, 9.0f, 1, Box(0.5f, 0.5f));
  for (int step = 1; step <= 3; ++step) {
    world.Update(60);
    ASSERT_EQ(table_.collisions.size(), 300u * (size_t)step);
    EXPECT_EQ(world.PendingContacts(), 0u);
  }
  // Every pair once per step, with a manifold from each of its three
  // sub-steps at least (the library may report a pair again in a sub-step's
  // time-of-impact pass).
  std::map<Owner*, int> perBox;
  for (auto [a, b] : table_.collisions) ++perBox[a->object == 0 ? a : b];
  EXPECT_EQ(perBox.size(), 300u);
  for (auto [box, count] : perBox) EXPECT_EQ(count, 3);
  for (int32_t points : table_.pointCounts) EXPECT_GE(points, 6);
  table_.world = nullptr;
}

TEST_F(PhysicsWorldTest, ASensorGivesItsEventWhenTheOverlapBegins) {
  table_.pairs = {{0, 1}};
  CPhysicsWorld world(1.0f, 60);
  table_.world = &world;
  world.SetGravity(0, 0);
  Body(world, 1, 0, 0, 0, Box(2, 2), 0.0f, true);
  Owner* box = Body(world, 0, 0, 0, 1, Box(0.5f, 0.5f));
  for (int step = 0; step < 5; ++step) world.Update(60);
  EXPECT_EQ(table_.collisions.size(), 1u);
  EXPECT_NE(box->body, nullptr);
  table_.world = nullptr;
}

TEST_F(PhysicsWorldTest, ARemovedFixtureLeavesTheWaitingRecords) {
  table_.pairs = {{0, 1}};
  CPhysicsWorld world(1.0f, 60);
  Owner* floor = Body(world, 1, 0, 10, 0, Box(10, 0.5f));
  Body(world, 0, -3, 9.0f, 1, Box(0.5f, 0.5f));
  Body(world, 0, 3, 9.0f, 1, Box(0.5f, 0.5f));
  // The first event removes the floor's fixture: the other pair's record is skipped.
  PhysicsInstanceHooks h = TestHooks();
  static Owner* s_floor;
  s_floor = floor;
  h.collide = [](void* a, void* b) {
    s_table->collisions.emplace_back(static_cast<Owner*>(a), static_cast<Owner*>(b));
    s_floor->body->RemoveFixture(0);
  };
  harness::PhysicsHooks removing(h);
  world.Update(60);
  EXPECT_EQ(table_.collisions.size(), 1u);
}

// ---- bodies ----

TEST_F(PhysicsWorldTest, ForcesAndVelocitiesActOnDynamicBodiesOnly) {
  CPhysicsWorld world(1.0f, 60);
  world.SetGravity(0, 0);
  Owner* still = Body(world, 0, 0, 0, 0, Box(1, 1));
  still->body->ApplyForce(0, 0, 10, 0);
  still->body->ApplyImpulse(0, 0, 10, 0);
  EXPECT_EQ(still->body->body->GetLinearVelocity().x, 0.0f);
  // A velocity written to a static body makes it kinematic; (0, 0) keeps it static.
  still->body->SetLinearVelocity(0, 0);
  EXPECT_EQ(still->body->body->GetType(), b2_staticBody);
  still->body->SetAngularVelocity(90);
  EXPECT_EQ(still->body->body->GetAngularVelocity(), 0.0f);
  still->body->SetLinearVelocity(3, 0);
  EXPECT_EQ(still->body->body->GetType(), b2_kinematicBody);
  EXPECT_EQ(still->body->body->GetLinearVelocity().x, 3.0f);
  // An impulse j on a body of mass m: Δv = j ÷ m (a 2 × 2 box of density 1 weighs 4).
  Owner* box = Body(world, 0, 10, 0, 1, Box(1, 1));
  box->body->ApplyImpulse(10, 0, 8, 0);
  EXPECT_FLOAT_EQ(box->body->body->GetLinearVelocity().x, 2.0f);
  // A force f over one step of h: Δv = f·h ÷ m, then cleared.
  box->body->ApplyForce(10, 0, 0, 24);
  world.Update(60);
  EXPECT_NEAR(box->body->body->GetLinearVelocity().y, 24.0 / 60.0 / 4.0, 1e-6);
  world.Update(60);
  EXPECT_NEAR(box->body->body->GetLinearVelocity().y, 24.0 / 60.0 / 4.0, 1e-6);
  // Rotation: degrees in, the body angle in radians; the image angle is its negation.
  box->body->SetRotation(90);
  world.Update(60);
  EXPECT_NEAR(box->body->body->GetAngle(), M_PI / 2, 1e-6);
  EXPECT_NEAR(box->angle, -90.0, 1e-4);
  // Mass data that would trip the library are refused.
  EXPECT_FALSE(box->body->SetMassData(2, 1, 0, 1));  // inertia below m·|c|²
  EXPECT_TRUE(box->body->SetMassData(2, 0, 0, 3));
  EXPECT_FLOAT_EQ(box->body->body->GetMass(), 2.0f);
  EXPECT_FLOAT_EQ(box->body->InertiaAboutOrigin(), 3.0f);
}

TEST_F(PhysicsWorldTest, GravityWakesSleepingBodiesUnlessItIsZero) {
  CPhysicsWorld world(1.0f, 60);
  Owner* box = Body(world, 0, 0, 0, 1, Box(1, 1));
  box->body->body->SetAwake(false);
  world.SetGravity(0, 0);
  EXPECT_FALSE(box->body->body->IsAwake());
  world.SetGravity(0, 5);
  EXPECT_TRUE(box->body->body->IsAwake());
  // A copied world keeps gravity and settings but no bodies.
  world.SetIterations(4);
  CPhysicsWorld copy(world);
  EXPECT_EQ(copy.Gravity(), b2Vec2(0, 5));
  EXPECT_EQ(copy.iterations, 4);
  EXPECT_EQ(copy.Library()->GetBodyCount(), 0);
}

TEST_F(PhysicsWorldTest, TheWorldsEndForgetsItsBodies) {
  auto* world = new CPhysicsWorld(1.0f, 60);
  Owner* a = Body(*world, 0, 0, 0, 1, Box(1, 1));
  Owner* b = Body(*world, 0, 5, 0, 1, Box(1, 1));
  const int32_t joint = world->CreateDistanceJoint(a->body, b->body, b2Vec2(0, 0), b2Vec2(5, 0), false);
  ASSERT_GT(joint, 0);
  delete world;
  EXPECT_EQ(a->body, nullptr);
  EXPECT_EQ(b->body, nullptr);
  EXPECT_EQ(PhysicsJoint_Find(joint), nullptr);
}

}  // namespace
