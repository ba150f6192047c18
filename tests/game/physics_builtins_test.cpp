// The physics built-ins and the phy_* instance variables on instances of a
// room with a world: binding, collision events with their contact points,
// the unit conversions, the joint built-ins and their messages, and the
// particle built-ins that answer without a world.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/buffer.h"
#include "data/ds_builtins.h"

#include "game/event_passes.h"
#include "game/physics_builtins.h"
#include "game/physics_instances.h"
#include "game_builtin_call.h"
#include "object_world.h"
#include "physics_harness.h"
#include "resources/sprite_table.h"
#include "sprite_fixture.h"

namespace {

using objtest::World;

class PhysicsBuiltinsTest : public World {
 protected:
  harness::PhysicsLibrary library_;

  void SetUp() override {
    World::SetUp();
    int32_t id;
    if (!Function_Find("physics_world_create", &id)) Physics_RegisterFunctions();
    room.speed = 30;
  }
  void TearDown() override {
    room.Clear();
    Sprite_Reset();
    World::TearDown();
  }
  static double Call(const char* name, CInstance* self, std::initializer_list<double> args,
                     CInstance* other = nullptr) {
    return gamecall::Number(name, self, args, other);
  }
  // A box template of half extents (pixels) and density, bound to the instance.
  int32_t BindBox(CInstance* p, float hw, float hh, float density) {
    const double f = Call("physics_fixture_create", p, {});
    Call("physics_fixture_set_box_shape", p, {f, hw, hh});
    Call("physics_fixture_set_density", p, {f, density});
    const double index = Call("physics_fixture_bind", p, {f, -1});
    Call("physics_fixture_delete", p, {f});
    return (int32_t)index;
  }
  CInstance* At(int32_t object, float x, float y) {
    CInstance* p = Create(object);
    p->SetPosition(x, y);
    return p;
  }
  static double Var(bool (*get)(CInstance*, int32_t, RValue*), CInstance* p, int32_t index = 0) {
    RValue v = RValue_MakeReal(-12345);
    EXPECT_TRUE(get(p, index, &v));
    return v.val;
  }
  static void SetVar(bool (*set)(CInstance*, int32_t, RValue*), CInstance* p, double value) {
    RValue v = RValue_MakeReal(value);
    EXPECT_TRUE(set(p, 0, &v));
  }
  void Step(int n = 1) {
    for (int i = 0; i < n; ++i) HandleInstanceMovement(false);
  }
};

TEST_F(PhysicsBuiltinsTest, AWorldIsMadeOncePerRoom) {
  AddObject(0);
  CInstance* p = Create(0);
  Call("physics_world_create", p, {0.1});
  CPhysicsWorld* world = room.physicsWorld;
  ASSERT_NE(world, nullptr);
  EXPECT_FLOAT_EQ(world->pixelToMetre, 0.1f);
  EXPECT_EQ(world->updateRate, 30);  // the room speed in older packages
  Call("physics_world_create", p, {0.5});
  EXPECT_EQ(room.physicsWorld, world);
  EXPECT_FLOAT_EQ(world->pixelToMetre, 0.5f);
  Call("physics_world_gravity", p, {0, 5});
  EXPECT_EQ(world->Gravity(), b2Vec2(0, 5));
  Call("physics_world_update_iterations", p, {4});
  EXPECT_EQ(world->iterations, 4);
  Call("physics_pause_enable", p, {1});
  EXPECT_EQ(world->paused, 1);
}

TEST_F(PhysicsBuiltinsTest, BodiesFallAndCollisionEventsReachBothInstances) {
  AddObject(0, -1, "obj_ball");
  AddObject(1, -1, "obj_floor");
  AddEvent(0, EV_COLLISION, 1, 10);
  Object_BuildCollisionPairs();
  std::vector<double> points;
  actions[10] = [&](CInstance* self, CInstance*) { points.push_back(Var(GV_PhyCollisionPoints, self)); };
  CInstance* floor = At(1, 0, 200);
  CInstance* ball = At(0, 0, 100);
  Call("physics_world_create", ball, {0.1});
  EXPECT_EQ(BindBox(floor, 100, 5, 0), 0);
  EXPECT_EQ(BindBox(ball, 5, 5, 1), 0);
  // Free fall at 30 steps a second: y = y0 + g·Σ(k·h²) in metres, ÷ 0.1.
  Step(10);
  const double h = 1.0 / 30.0;
  EXPECT_NEAR(ball->i_y, 100 + 10.0 * h * h * (10 * 11 / 2) / 0.1, 1e-3);
  EXPECT_NEAR(Var(GV_PhyLinearVelocityY, ball), 10.0 * 10 * h / 0.1, 1e-3);
  EXPECT_NEAR(Var(GV_PhySpeedY, ball), 10.0 * 10 * h / 0.1 / 30.0, 1e-4);
  EXPECT_NEAR(Var(GV_PhyPositionYPrevious, ball), 100 + 10.0 * h * h * (9 * 10 / 2) / 0.1, 1e-3);
  EXPECT_TRUE(points.empty());
  // It lands on the floor (top at 195): the event runs on the ball with the
  // floor as other, then on the floor (no event there), with the contact's
  // points readable inside it.
  Step(60);
  ASSERT_FALSE(ran.empty());
  EXPECT_EQ(ran[0].self, ball->i_id);
  EXPECT_EQ(ran[0].other, floor->i_id);
  EXPECT_EQ(ran[0].type, EV_COLLISION);
  EXPECT_GE(points[0], 1.0);
  EXPECT_NEAR(ball->i_y, 190, 0.5);
  // Outside the event there is no contact to read.
  EXPECT_EQ(Var(GV_PhyCollisionPoints, ball), 0.0);
  RValue v;
  EXPECT_FALSE(GV_PhyCollisionX(ball, 0, &v));
}

TEST_F(PhysicsBuiltinsTest, VariablesConvertUnitsAndSwitchTheBody) {
  AddObject(0);
  CInstance* p = At(0, 50, 50);
  Call("physics_world_create", p, {0.1});
  Call("physics_world_gravity", p, {0, 0});
  BindBox(p, 5, 5, 1);
  // phy_speed_x 2 at room speed 30, scale 0.1: 60 pixels a second, 6 metres.
  SetVar(SV_PhySpeedX, p, 2);
  EXPECT_NEAR(Var(GV_PhyLinearVelocityX, p), 60.0, 1e-4);
  EXPECT_NEAR(p->physicsObject->body->GetLinearVelocity().x, 6.0, 1e-5);
  Step(30);
  EXPECT_NEAR(p->i_x, 110.0, 1e-3);
  // phy_rotation 90 turns the body clockwise on the screen: the image angle reads −90.
  SetVar(SV_PhyRotation, p, 90);
  Step();
  EXPECT_NEAR(p->i_imageangle, -90.0, 1e-3);
  EXPECT_NEAR(Var(GV_PhyRotation, p), 90.0, 1e-3);
  // Switching the body off (the library's enabled flag) stops it.
  SetVar(SV_PhyActive, p, 0);
  EXPECT_EQ(Var(GV_PhyActive, p), 0.0);
  const float x = p->i_x;
  Step(10);
  EXPECT_EQ(p->i_x, x);
  SetVar(SV_PhyActive, p, 1);
  Step(10);
  EXPECT_GT(p->i_x, x);
  // Mass and inertia of a 1 × 1 metre box of density 1.
  EXPECT_NEAR(Var(GV_PhyMass, p), 1.0, 1e-6);
  EXPECT_NEAR(Var(GV_PhyInertia, p), 1.0 / 6.0, 1e-6);
  EXPECT_EQ(Var(GV_PhyDynamic, p), 1.0);
  EXPECT_EQ(Var(GV_PhyKinematic, p), 0.0);
  // An instance without a body fails every variable.
  CInstance* plain = Create(0);
  RValue v;
  EXPECT_FALSE(GV_PhyMass(plain, 0, &v));
  EXPECT_FALSE(SV_PhyRotation(plain, 0, &v));
}

TEST_F(PhysicsBuiltinsTest, BindingAndBodyBuiltinsReportWhatIsMissing) {
  AddObject(0);
  CInstance* a = Create(0);
  CInstance* b = Create(0);
  const double f = Call("physics_fixture_create", a, {});
  Call("physics_fixture_set_circle_shape", a, {f, 4});
  EXPECT_NE(capture_.Reports().find("The current room does not have a physics world representation"), std::string::npos);
  Call("physics_world_create", a, {0.1});
  Call("physics_fixture_set_circle_shape", a, {f, 4});
  // Every active instance gets a fixture; the last index comes back.
  EXPECT_EQ(Call("physics_fixture_bind", a, {f, -3}), 0.0);
  EXPECT_NE(a->physicsObject, nullptr);
  EXPECT_NE(b->physicsObject, nullptr);
  EXPECT_EQ(Call("physics_fixture_bind", a, {f + 1000, -3}), -1.0);
  EXPECT_EQ(Call("physics_get_friction", a, {7}), 0.0);  // an index the body never had
  CInstance* plain = Create(0);
  ResetErrors();
  EXPECT_EQ(Call("physics_get_friction", plain, {0}), -1.0);
  EXPECT_NE(capture_.Reports().find("The instance does not have an associated physics representation"), std::string::npos);
  // Removing a fixture: instances without bodies are skipped.
  EXPECT_EQ(Call("physics_remove_fixture", a, {(double)plain->i_id, 0}), -1.0);
  EXPECT_EQ(Call("physics_remove_fixture", a, {(double)a->i_id, 0}), 1.0);
  EXPECT_EQ(Call("physics_remove_fixture", a, {(double)a->i_id, 0}), 0.0);
  // A concave point is refused with the message.
  ResetErrors();
  Call("physics_fixture_set_polygon_shape", a, {f});
  Call("physics_fixture_add_point", a, {f, 0, 0});
  Call("physics_fixture_add_point", a, {f, 0, 10});
  Call("physics_fixture_add_point", a, {f, 10, 10});
  EXPECT_NE(capture_.Reports().find("The fixture must be a polygon shape, convex, ordered clockwise"), std::string::npos);
}

TEST_F(PhysicsBuiltinsTest, JointsEndWithTheirInstances) {
  AddObject(0);
  CInstance* a = At(0, 0, 0);
  CInstance* b = At(0, 100, 0);
  CInstance* c = At(0, 200, 0);
  Call("physics_world_create", a, {0.1});
  EXPECT_EQ(Call("physics_joint_distance_create", a, {(double)a->i_id, (double)b->i_id, 0, 0, 100, 0, 0}), -1.0);
  EXPECT_NE(capture_.Reports().find("physics_joint_distance_create: An instance does not have an associated physics "
                           "representation"),
            std::string::npos);
  for (CInstance* p : {a, b, c}) BindBox(p, 5, 5, 1);
  const double j1 = Call("physics_joint_distance_create", a, {(double)a->i_id, (double)b->i_id, 0, 0, 100, 0, 0});
  const double j2 = Call("physics_joint_revolute_create", a,
                         {(double)b->i_id, (double)c->i_id, 150, 0, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_GT(j1, 0);
  ASSERT_GT(j2, j1);
  EXPECT_NEAR(Call("physics_joint_get_value", a, {j1, 15}), 100.0, 1e-3);
  ResetErrors();
  EXPECT_EQ(Call("physics_joint_gear_create", a, {(double)a->i_id, (double)b->i_id, j1, j2, 1}), -1.0);
  // Releasing b's body (as its instance's end does) removes both records.
  delete b->physicsObject;
  b->physicsObject = nullptr;
  ResetErrors();
  Call("physics_joint_get_value", a, {j1, 15});
  EXPECT_NE(capture_.Reports().find("A joint does not exist"), std::string::npos);
  ResetErrors();
  Call("physics_joint_enable_motor", a, {j2, 1});
  EXPECT_NE(capture_.Reports().find("A joint does not exist"), std::string::npos);
}

TEST_F(PhysicsBuiltinsTest, ParticleBuiltinsNeedAWorld) {
  AddObject(0);
  CInstance* p = Create(0);
  EXPECT_EQ(Call("physics_particle_count", p, {}), -1.0);
  EXPECT_NE(capture_.Reports().find("physics_particle_count() The current room does not have a physics world representation"),
            std::string::npos);
  Call("physics_world_create", p, {0.1});
  EXPECT_EQ(Call("physics_particle_count", p, {}), 0.0);
  EXPECT_EQ(Call("physics_particle_get_data", p, {0, 0}), -1.0);
}

TEST_F(PhysicsBuiltinsTest, ParticleBuiltinsReachTheWorldsParticles) {
  AddObject(0);
  CInstance* p = Create(0);
  Call("physics_world_create", p, {0.1});
  CPhysicsWorld* world = room.physicsWorld;
  ASSERT_NE(world, nullptr);
  // Every message names its built-in; without a world each answers -1.
  room.physicsWorld = nullptr;
  EXPECT_EQ(Call("physics_particle_group_end", p, {}), -1.0);
  EXPECT_EQ(Call("physics_particle_get_radius", p, {}), -1.0);
  EXPECT_NE(capture_.Reports().find("physics_particle_radius() The current room"), std::string::npos);
  room.physicsWorld = world;
  ResetErrors();

  Call("physics_particle_set_radius", p, {4});
  EXPECT_FLOAT_EQ((float)Call("physics_particle_get_radius", p, {}), 4.0f);
  EXPECT_FLOAT_EQ(world->Particles().Radius(), 0.4f);
  Call("physics_particle_set_density", p, {2.5});
  Call("physics_particle_set_damping", p, {0.75});
  Call("physics_particle_set_gravity_scale", p, {-1});
  Call("physics_particle_set_max_count", p, {100});
  EXPECT_EQ(Call("physics_particle_get_density", p, {}), 2.5);
  EXPECT_EQ(Call("physics_particle_get_damping", p, {}), 0.75);
  EXPECT_EQ(Call("physics_particle_get_gravity_scale", p, {}), -1.0);
  EXPECT_EQ(Call("physics_particle_get_max_count", p, {}), 100.0);

  EXPECT_EQ(Call("physics_particle_create", p, {0, 10, 20, 0, 0, 0xFF, 1, 0}), 0.0);
  EXPECT_EQ(Call("physics_particle_create", p, {0, 50, 20, 0, 0, 0xFF, 1, 0}), 1.0);
  // A group begun at 30 degrees reads back -30; its position in pixels.
  Call("physics_particle_group_begin", p, {0, 2, 200, 100, 30, 0, 0, 0, 0xFFFFFF, 1, 1, 4});
  Call("physics_particle_group_box", p, {10, 10, 0});
  EXPECT_EQ(Call("physics_particle_group_end", p, {}), 0.0);
  EXPECT_NEAR(Call("physics_particle_group_get_angle", p, {0}), -30.0, 1e-4);
  EXPECT_NEAR(Call("physics_particle_group_get_x", p, {0}), 200.0, 1e-3);
  EXPECT_NEAR(Call("physics_particle_group_get_y", p, {0}), 100.0, 1e-3);
  EXPECT_EQ(Call("physics_particle_get_group_flags", p, {0}), 2.0);
  const double inGroup = Call("physics_particle_group_count", p, {0});
  EXPECT_GT(inGroup, 0.0);
  EXPECT_EQ(Call("physics_particle_count", p, {}), 2.0 + inGroup);
  EXPECT_NEAR(Call("physics_particle_group_get_centre_x", p, {0}), 200.0, 4.0);
  // Its mass: the particles' count × density × (0.75 × the diameter)².
  EXPECT_NEAR(Call("physics_particle_group_get_mass", p, {0}), inGroup * 2.5 * 0.6 * 0.6, 1e-4);
  EXPECT_EQ(Call("physics_particle_group_get_mass", p, {5}), 0.0);
  EXPECT_EQ(Call("physics_particle_get_group_flags", p, {5}), 0.0);

  // The read-outs answer -1 and leave the buffer where it stood.
  size_t reported = capture_.Reports().size();
  const int32_t buffer = Buffer_Create(64, BUFFER_GROW, 1);
  EXPECT_EQ(Call("physics_particle_get_data", p, {(double)buffer, 16}), -1.0);
  EXPECT_EQ(Buffer_Get(buffer)->position, 0);
  EXPECT_GE(Buffer_Get(buffer)->usedSize, (int32_t)(4 * (2 + inGroup)));
  EXPECT_EQ(Call("physics_particle_get_data_particle", p, {1, (double)buffer, 2}), -1.0);
  float x = 0.0f;
  std::memcpy(&x, Buffer_Get(buffer)->data, 4);
  EXPECT_NEAR(x, 50.0f, 1e-3f);
  EXPECT_EQ(Call("physics_particle_group_get_data", p, {0, (double)buffer, 16}), -1.0);
  int32_t category = 0;
  std::memcpy(&category, Buffer_Get(buffer)->data, 4);
  EXPECT_EQ(category, 4);
  EXPECT_EQ(capture_.Reports().size(), reported);
  EXPECT_EQ(Call("physics_particle_get_data", p, {(double)buffer + 1, 16}), -1.0);
  EXPECT_NE(capture_.Reports().find("Illegal Buffer Index"), std::string::npos);
  Buffer_Free(buffer);

  // A polygon from a list of alternating x and y; a missing list is reported.
  ResetErrors();
  int32_t known;
  if (!Function_Find("ds_list_create", &known)) DS_RegisterFunctions();
  const double list = Call("ds_list_create", p, {});
  for (double v : {0.0, 0.0, 30.0, 0.0, 30.0, 40.0, 0.0, 40.0}) Call("ds_list_add", p, {list, v});
  Call("physics_particle_delete_region_poly", p, {list});
  Call("physics_particle_delete_region_poly", p, {list + 1});
  EXPECT_NE(capture_.Reports().find("Data structure with index does not exist."), std::string::npos);
  Call("ds_list_destroy", p, {list});
  Call("physics_particle_delete_region_circle", p, {50, 20, 1});
  Call("physics_world_update_speed", p, {30});
  Step();
  EXPECT_EQ(Call("physics_particle_count", p, {}), inGroup);
  Call("physics_particle_group_delete", p, {0});
  Step();
  EXPECT_EQ(Call("physics_particle_count", p, {}), 0.0);
  // Drawing with a sprite that does not exist draws nothing and says nothing.
  reported = capture_.Reports().size();
  Call("physics_particle_draw", p, {1, 0, 9999, 0});
  Call("physics_particle_draw_ext", p, {1, 0, -1, 0, 1, 1, 0, 0xFFFFFF, 1});
  EXPECT_EQ(capture_.Reports().size(), reported);
}

// An instance that changes object gives up the body its old object made:
// into an object that uses physics it gets that object's body, into one that
// does not it has none, and the world keeps no body of it behind.
TEST_F(PhysicsBuiltinsTest, ChangingObjectReplacesTheBodyWithTheNewObjectsOwn) {
  testsprite::Shape shape;
  shape.frames = 1;
  shape.width = shape.height = 16;
  testsprite::Make(0, shape);
  // Object 0: a box; object 1: no physics; object 2: a circle of radius 8.
  const PhysicsPoint box[] = {{-8, -8}, {8, -8}, {8, 8}, {-8, 8}};
  const PhysicsPoint circle[] = {{0, 0}, {8, 0}};
  struct Def {
    const PhysicsPoint* points;
    int32_t count;
    int32_t shape;
  } defs[] = {{box, 4, 1}, {nullptr, 0, 0}, {circle, 2, 0}};
  for (int32_t i = 0; i < 3; ++i) {
    CObject* o = AddObject(i);
    o->spriteIndex = 0;
    if (defs[i].points == nullptr) continue;
    o->usesPhysics = 1;
    o->physicsShape = defs[i].shape;
    o->physicsDensity = 1.0f;
    o->physicsPointCount = defs[i].count;
    o->physicsPoints = (PhysicsPoint*)MM_Alloc(sizeof(PhysicsPoint) * (size_t)defs[i].count);
    std::memcpy(o->physicsPoints, defs[i].points, sizeof(PhysicsPoint) * (size_t)defs[i].count);
  }
  CInstance* anchor = Create(1);
  Call("physics_world_create", anchor, {0.1});
  b2World* library = room.physicsWorld->Library();
  CInstance* p = Create(0);
  CInstance* other = Create(0);
  ASSERT_NE(p->physicsObject, nullptr);
  ASSERT_EQ(library->GetBodyCount(), 2);
  EXPECT_EQ(p->physicsObject->body->GetFixtureList()->GetType(), b2Shape::e_polygon);
  const double joint =
      Call("physics_joint_distance_create", p, {(double)p->i_id, (double)other->i_id, 0, 0, 0, 0, 0});
  ASSERT_GT(joint, 0);

  p->ChangeObject(2);
  ASSERT_NE(p->physicsObject, nullptr);
  EXPECT_EQ(library->GetBodyCount(), 2);
  EXPECT_EQ(library->GetJointCount(), 0);  // the joint went with the old body
  const b2Fixture* fixture = p->physicsObject->body->GetFixtureList();
  ASSERT_NE(fixture, nullptr);
  EXPECT_EQ(fixture->GetType(), b2Shape::e_circle);
  EXPECT_NEAR(fixture->GetShape()->m_radius, 0.8f, 1e-6);

  p->ChangeObject(1);
  EXPECT_EQ(p->physicsObject, nullptr);
  EXPECT_EQ(library->GetBodyCount(), 1);
  EXPECT_EQ(other->physicsObject->body, library->GetBodyList());
  p->ApplyObjectChange();
}

}  // namespace
