// The physics built-ins: the room's world, fixture templates, the calling
// instance's body, joints and particles, registered in that order. Each
// finds the current room's world or the calling instance's body, converts
// room pixels and degrees to the library's metres and radians, and calls the
// physics layer. Errors are non-fatal run-time reports after which the
// built-in returns its default result.
#include "game/physics_builtins.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/buffer.h"
#include "data/ds_records.h"
#include "data/ds_tables.h"

#include "game/instance.h"
#include "game/instance_lists.h"
#include "game/object.h"
#include "game/physics_instances.h"
#include "graphics/texture_table.h"
#include "physics/physics_world.h"
#include "resources/sprite.h"
#include "resources/sprite_table.h"
#include "script/builtin_table.h"
#include "script/error_report.h"
#include "world/room_services.h"

namespace {

// Messages used from several places. kNoBindWorld serves both binding and removing fixtures, and
// kNoWorld is also the tail of the particle built-ins' messages.
constexpr const char* kNoWorld = "The current room does not have a physics world representation";
constexpr const char* kNoRoom = "No room is available to create a physics world for";
constexpr const char* kNoFixture = "The physics fixture does not exist";
constexpr const char* kNoBody = "The instance does not have an associated physics representation";
constexpr const char* kNoBindWorld = "Cannot bind a fixture if no physics world exists for the current room";
constexpr const char* kNoJoint = "A joint does not exist";

// The false argument makes the report non-fatal, so control comes back here. A caller must return
// by itself after reporting.
void Report(const char* text) { Error_ShowRuntime(text, false); }
void SetReal(RValue& result, double v) { result = RValue_MakeReal(v); }
// Script angles are in degrees and the physics layer takes radians: 180 gives pi, 90 gives about
// 1.5708.
double Radians(double degrees) { return degrees * kPhysicsPi / 180.0; }

// The silent look-up, for callers that word the missing world in their own way; going through
// WorldOrReport there would report twice.
CPhysicsWorld* World() { return Physics_CurrentWorld(); }
CPhysicsWorld* WorldOrReport() {
  CPhysicsWorld* world = World();
  if (world == nullptr) Report(kNoWorld);
  return world;
}

// ---- world ----

void F_PhysicsWorldCreate(RValue&, CInstance*, CInstance*, int, RValue* args) {
  CRoom* room = g_CurrentRoom;
  if (room == nullptr) {
    Report(kNoRoom);
    return;
  }
  const float scale = Arg_Float(args, 0);
  // isfinite turns away NaN and infinity, and infinity would pass a plain test for being above 0.
  // The second test refuses 0 and negative scales.
  if (!std::isfinite(scale) || !(scale > 0.0f)) {
    Report("physics_world_create: the scale must be a number above 0");
    return;
  }
  // Taken from the room before the branch, so a new world and an existing one both get the room's
  // present rate.
  const int32_t rate = Physics_StepsPerSecond(room);
  // A second call keeps the same world object and only changes its scale and speed. Bodies store a
  // pointer to their world, which JointBodies compares with the current one, so replacing the
  // object would cut them off from it.
  if (room->physicsWorld == nullptr) {
    room->physicsWorld = new CPhysicsWorld(scale, rate);
  } else {
    room->physicsWorld->SetScale(scale);
    room->physicsWorld->SetUpdateSpeed(rate);
  }
}

// Separates two failures that WorldOrReport alone would merge: no current room at all, and a room
// without a world. Only one of the two messages appears for a call.
CPhysicsWorld* RoomWorld() {
  if (g_CurrentRoom == nullptr) {
    Report(kNoRoom);
    return nullptr;
  }
  return WorldOrReport();
}

void F_PhysicsWorldGravity(RValue&, CInstance*, CInstance*, int, RValue* args) {
  // The two gravity components are handed over as given; no pixel scale is applied here.
  if (CPhysicsWorld* world = RoomWorld()) world->SetGravity(Arg_Float(args, 0), Arg_Float(args, 1));
}
void F_PhysicsWorldUpdateSpeed(RValue&, CInstance*, CInstance*, int, RValue* args) {
  if (CPhysicsWorld* world = RoomWorld()) world->SetUpdateSpeed(Arg_Int32(args, 0));
}
void F_PhysicsWorldUpdateIterations(RValue&, CInstance*, CInstance*, int, RValue* args) {
  if (CPhysicsWorld* world = RoomWorld()) world->SetIterations(Arg_Int32(args, 0));
}
void F_PhysicsWorldDrawDebug(RValue&, CInstance*, CInstance*, int, RValue* args) {
  if (CPhysicsWorld* world = WorldOrReport()) world->DrawDebug(Arg_UInt32(args, 0));
}
void F_PhysicsPauseEnable(RValue&, CInstance*, CInstance*, int, RValue* args) {
  // Uses the silent World() because this built-in's message carries its own name in front.
  CPhysicsWorld* world = World();
  if (world == nullptr) {
    Report("physics_pause_enable() The current room does not have a physics world representation");
    return;
  }
  world->paused = Arg_Bool(args, 0) ? 1 : 0;
}

// ---- fixture templates ----

CPhysicsFixture* Template(RValue* args) {
  // The first script argument is the fixture id for every setter that comes through here, so the
  // setters' own values start at argument 1.
  CPhysicsFixture* fixture = Fixture_Find(Arg_Int32(args, 0));
  if (fixture == nullptr) Report(kNoFixture);
  return fixture;
}
// The template and the world's scale, for the setters that convert pixels.
CPhysicsFixture* ScaledTemplate(RValue* args, float* scale) {
  // The template is checked before the world, so a call with neither gives one report. The scale
  // is written only on success, and a caller may read it only after a non-null return.
  CPhysicsFixture* fixture = Template(args);
  if (fixture == nullptr) return nullptr;
  CPhysicsWorld* world = WorldOrReport();
  if (world == nullptr) return nullptr;
  *scale = world->pixelToMetre;
  return fixture;
}

// The script gets the id, not the fixture itself; the setters, Bind and the delete built-in find
// the template again by it.
void F_FixtureCreate(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, Fixture_Create()->id); }
void F_FixtureSetKinematic(RValue&, CInstance*, CInstance*, int, RValue* args) {
  // Takes nothing but the id: the call switches the template to kinematic, and no built-in in the
  // table below switches it back.
  if (CPhysicsFixture* f = Template(args)) f->kinematic = 1;
}
void F_FixtureSetAwake(RValue&, CInstance*, CInstance*, int, RValue* args) {
  if (CPhysicsFixture* f = Template(args)) f->awake = Arg_Bool(args, 1) ? 1 : 0;
}
void F_FixtureSetDensity(RValue&, CInstance*, CInstance*, int, RValue* args) {
  // Density, restitution, friction, group and sensor go into def, the library's fixture
  // definition. Kinematic, awake and the two dampings are kept beside it, because in the library
  // they belong to a body rather than to a fixture.
  if (CPhysicsFixture* f = Template(args)) f->def.density = Arg_Float(args, 1);
}
void F_FixtureSetRestitution(RValue&, CInstance*, CInstance*, int, RValue* args) {
  if (CPhysicsFixture* f = Template(args)) f->def.restitution = Arg_Float(args, 1);
}
void F_FixtureSetFriction(RValue&, CInstance*, CInstance*, int, RValue* args) {
  if (CPhysicsFixture* f = Template(args)) f->def.friction = Arg_Float(args, 1);
}
void F_FixtureSetCollisionGroup(RValue&, CInstance*, CInstance*, int, RValue* args) {
  // The library keeps the group in 16 bits, where a shared positive group always collides, a
  // shared negative one never does, and 0 leaves it to the category masks. Values outside -32768
  // to 32767 wrap and may change sign: 40000 becomes -25536.
  if (CPhysicsFixture* f = Template(args)) f->def.filter.groupIndex = (int16_t)Arg_Int32(args, 1);
}
void F_FixtureSetSensor(RValue&, CInstance*, CInstance*, int, RValue* args) {
  if (CPhysicsFixture* f = Template(args)) f->def.isSensor = Arg_Bool(args, 1);
}
void F_FixtureSetLinearDamping(RValue&, CInstance*, CInstance*, int, RValue* args) {
  if (CPhysicsFixture* f = Template(args)) f->linearDamping = Arg_Float(args, 1);
}
void F_FixtureSetAngularDamping(RValue&, CInstance*, CInstance*, int, RValue* args) {
  if (CPhysicsFixture* f = Template(args)) f->angularDamping = Arg_Float(args, 1);
}
void F_FixtureSetCircleShape(RValue&, CInstance*, CInstance*, int, RValue* args) {
  // Left without a value on purpose of the contract above: ScaledTemplate fills it before the body
  // of the if can run. At 0.1 metres per pixel a radius of 16 becomes 1.6.
  float s;
  if (CPhysicsFixture* f = ScaledTemplate(args, &s)) f->SetCircle(Arg_Float(args, 1) * s);
}
void F_FixtureSetBoxShape(RValue&, CInstance*, CInstance*, int, RValue* args) {
  float s;
  // Both lengths are scaled; the fixture receives metres only.
  if (CPhysicsFixture* f = ScaledTemplate(args, &s)) f->SetBox(Arg_Float(args, 1) * s, Arg_Float(args, 2) * s);
}
void F_FixtureSetEdgeShape(RValue&, CInstance*, CInstance*, int, RValue* args) {
  float s;
  if (CPhysicsFixture* f = ScaledTemplate(args, &s))
    f->SetEdge(Arg_Float(args, 1) * s, Arg_Float(args, 2) * s, Arg_Float(args, 3) * s, Arg_Float(args, 4) * s);
}
void F_FixtureSetPolygonShape(RValue&, CInstance*, CInstance*, int, RValue* args) {
  // Only selects the shape, so no scale and no world are needed yet. The corners follow through
  // F_FixtureAddPoint, which needs both.
  if (CPhysicsFixture* f = Template(args)) f->SetPolygon();
}
void F_FixtureSetChainShape(RValue&, CInstance*, CInstance*, int, RValue* args) {
  if (CPhysicsFixture* f = Template(args)) f->SetChain(Arg_Bool(args, 1));
}
void F_FixtureAddPoint(RValue&, CInstance*, CInstance*, int, RValue* args) {
  float s;
  CPhysicsFixture* f = ScaledTemplate(args, &s);
  // The null test guards the scale as well as the pointer, since s has no value when
  // ScaledTemplate fails. That failure is already reported, so the message below is only for a
  // point the fixture refused.
  if (f != nullptr && !f->AddPoint(Arg_Float(args, 1) * s, Arg_Float(args, 2) * s))
    Report("The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points");
}

int32_t Bind(CInstance* self, RValue* args, float ox, float oy) {
  CPhysicsFixture* f = Fixture_Find(Arg_Int32(args, 0));
  // An unknown fixture ends the call with -1 and no message, in contrast to the setters that go
  // through Template.
  if (f == nullptr) return -1;
  CPhysicsWorld* world = World();
  if (world == nullptr) {
    Report(kNoBindWorld);
    return -1;
  }
  // The target may be a special value, an instance or an object, so one call can bind the template
  // to several instances.
  int32_t target = Arg_Int32(args, 1);
  // Here -2 also means the calling instance.
  if (target == INSTANCE_TARGET_OTHER) target = INSTANCE_TARGET_SELF;
  // Holds the result of the latest BindFixture, so with several targets the script gets only the
  // last one; -1 remains when no instance was bound.
  int32_t last = -1;
  CInstanceIterator it;
  // The caller is passed as the other instance too, in line with -2 being read as the calling
  // instance above.
  it.Init(target, self, self, false);
  for (CInstance* p; (p = it.Current()) != nullptr; it.Next()) {
    // Instances marked or deactivated are passed over. The continue still runs it.Next() from the
    // loop header, so the walk goes on.
    if (p->i_marked || p->i_deactivated) continue;
    // The address of physicsObject is passed, not its value, so that BindFixture can fill it in
    // for an instance that has no body yet. Position and offsets go in without the pixel scale,
    // unlike the shape setters' lengths.
    last = world->BindFixture(f, p, p->i_objindex, &p->physicsObject, p->i_x, p->i_y, p->i_imageangle, ox, oy);
  }
  return last;
}
void F_FixtureBind(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
  // Zero offsets make this the plain form of physics_fixture_bind_ext, which reads them from
  // arguments 2 and 3.
  SetReal(result, Bind(self, args, 0.0f, 0.0f));
}
void F_FixtureBindExt(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
  SetReal(result, Bind(self, args, Arg_Float(args, 2), Arg_Float(args, 3)));
}
// Does not go through Template, so this function reports nothing itself for an unknown id.
void F_FixtureDelete(RValue&, CInstance*, CInstance*, int, RValue* args) { Fixture_Delete(Arg_Int32(args, 0)); }

// ---- the calling instance's body ----

CPhysicsObject* SelfBody(CInstance* self) {
  // Three cases end in the same message: no calling instance, an instance without a physics
  // object, and a physics object whose body is missing. After a non-null return the body may be
  // used directly.
  CPhysicsObject* o = self != nullptr ? self->physicsObject : nullptr;
  if (o == nullptr || o->body == nullptr) {
    Report(kNoBody);
    return nullptr;
  }
  return o;
}
// The body and the world's scale, for those marked "world".
CPhysicsObject* SelfBodyScaled(CInstance* self, float* scale) {
  // The body is looked for first, so an instance without one gets the body message even when the
  // room has no world either. As in ScaledTemplate, the scale is valid only after a non-null
  // return.
  CPhysicsObject* o = SelfBody(self);
  if (o == nullptr) return nullptr;
  CPhysicsWorld* world = WorldOrReport();
  if (world == nullptr) return nullptr;
  *scale = world->pixelToMetre;
  return o;
}

void F_ApplyForce(RValue&, CInstance* self, CInstance*, int, RValue* args) {
  float s;
  // Only the point of application is scaled; the force components in arguments 2 and 3 go in as
  // given. At 0.1 metres per pixel the point (100, 50) becomes (10, 5).
  if (CPhysicsObject* o = SelfBodyScaled(self, &s))
    o->ApplyForce(Arg_Float(args, 0) * s, Arg_Float(args, 1) * s, Arg_Float(args, 2), Arg_Float(args, 3));
}
void F_ApplyImpulse(RValue&, CInstance* self, CInstance*, int, RValue* args) {
  float s;
  // Same split as for a force: arguments 0 and 1 are a place and are scaled, arguments 2 and 3 are
  // the impulse and are not.
  if (CPhysicsObject* o = SelfBodyScaled(self, &s))
    o->ApplyImpulse(Arg_Float(args, 0) * s, Arg_Float(args, 1) * s, Arg_Float(args, 2), Arg_Float(args, 3));
}
void F_ApplyAngularImpulse(RValue&, CInstance* self, CInstance*, int, RValue* args) {
  float s;
  // The value has no length to convert, so the scale goes unused. Coming through SelfBodyScaled
  // does mean that a missing world is reported and stops the call, which F_ApplyTorque does not
  // check for.
  if (CPhysicsObject* o = SelfBodyScaled(self, &s)) o->ApplyAngularImpulse(Arg_Float(args, 0));
}
void F_ApplyLocalForce(RValue&, CInstance* self, CInstance*, int, RValue* args) {
  float s;
  // Scaled like the non-local forms. What differs is the operation called, which takes point and
  // vector relative to the body.
  if (CPhysicsObject* o = SelfBodyScaled(self, &s))
    o->ApplyLocalForce(Arg_Float(args, 0) * s, Arg_Float(args, 1) * s, Arg_Float(args, 2), Arg_Float(args, 3));
}
void F_ApplyLocalImpulse(RValue&, CInstance* self, CInstance*, int, RValue* args) {
  float s;
  if (CPhysicsObject* o = SelfBodyScaled(self, &s))
    o->ApplyLocalImpulse(Arg_Float(args, 0) * s, Arg_Float(args, 1) * s, Arg_Float(args, 2), Arg_Float(args, 3));
}
void F_ApplyTorque(RValue&, CInstance* self, CInstance*, int, RValue* args) {
  if (CPhysicsObject* o = SelfBody(self)) o->ApplyTorque(Arg_Float(args, 0));
}
void F_MassProperties(RValue&, CInstance* self, CInstance*, int, RValue* args) {
  float s;
  // The second and third arguments are the centre of mass and are lengths, so they are scaled. The
  // mass and the last argument are passed on unchanged.
  if (CPhysicsObject* o = SelfBodyScaled(self, &s))
    o->SetMassData(Arg_Float(args, 0), Arg_Float(args, 1) * s, Arg_Float(args, 2) * s, Arg_Float(args, 3));
}
void F_DrawDebug(RValue&, CInstance* self, CInstance*, int, RValue*) {
  CPhysicsWorld* world = WorldOrReport();
  // A missing world is reported, but an instance without a physics object just draws nothing.
  if (world == nullptr || self == nullptr || self->physicsObject == nullptr) return;
  // Drawing goes from metres back to pixels, so the inverse factor is passed: 0.1 metres per pixel
  // gives 10 pixels per metre.
  self->physicsObject->DebugDraw(1.0f / world->pixelToMetre);
}
void F_TestOverlap(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
  // Set before any check, so each early return and a search without a hit answer 0.
  SetReal(result, 0);
  CPhysicsWorld* world = WorldOrReport();
  if (world == nullptr || self == nullptr) return;
  // Position in arguments 0 and 1 is converted to metres and the angle to radians once, before the
  // loop, and then used for every target.
  const float s = world->pixelToMetre;
  const float x = Arg_Float(args, 0) * s, y = Arg_Float(args, 1) * s;
  const float angle = (float)Radians(Arg_Float(args, 2));
  const int32_t target = Arg_Int32(args, 3);
  CInstanceIterator it;
  // The calling instance as a target is turned into its own id before the iterator sees it; other
  // values are passed on unchanged.
  it.Init(target == INSTANCE_TARGET_SELF ? self->i_id : target, self, other, false);
  for (CInstance* p; (p = it.Current()) != nullptr; it.Next()) {
    if (p->i_marked || p->i_deactivated) continue;
    if (world->TestOverlap(self->physicsObject, p->physicsObject, x, y, angle)) {
      // One overlapping instance settles the answer, so the rest are not tested.
      SetReal(result, 1);
      return;
    }
  }
}
void F_RemoveFixture(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
  // Remains the answer when there is no world or when no target instance has a physics object.
  SetReal(result, -1);
  if (World() == nullptr) {
    Report(kNoBindWorld);
    return;
  }
  const int32_t index = Arg_Int32(args, 1);
  CInstanceIterator it;
  it.Init(Arg_Int32(args, 0), self, other, false);
  for (CInstance* p; (p = it.Current()) != nullptr; it.Next()) {
    // Besides marked and deactivated instances, those without a physics object are skipped; they
    // do not change the result.
    if (p->i_marked || p->i_deactivated || p->physicsObject == nullptr) continue;
    // Each instance overwrites the answer, so with several targets the script learns only whether
    // the last one had the fixture removed: 1 for yes, 0 for no.
    SetReal(result, p->physicsObject->RemoveFixture(index) ? 1 : 0);
  }
}
// The getter is a template argument, so one body serves friction, density and restitution, and
// each instantiation is an ordinary function the table can hold. Without a body the answer is -1.
template <float (CPhysicsObject::*Get)(int32_t) const>
void F_GetMaterial(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
  CPhysicsObject* o = SelfBody(self);
  SetReal(result, o != nullptr ? (o->*Get)(Arg_Int32(args, 0)) : -1.0);
}
// Counterpart of F_GetMaterial for the three setters. It answers 0 after setting; without a body
// it reports and leaves the result untouched.
template <void (CPhysicsObject::*Put)(int32_t, float)>
void F_SetMaterial(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
  CPhysicsObject* o = SelfBody(self);
  if (o == nullptr) return;
  (o->*Put)(Arg_Int32(args, 0), Arg_Float(args, 1));
  SetReal(result, 0);
}

// ---- joints ----

CInstance* JointInstance(CInstance* self, CInstance* other, int32_t value) {
  // Turns a script value into one instance for a joint. Unlike the iterator loops above, it never
  // yields more than one.
  if (value == INSTANCE_TARGET_SELF) return self;
  if (value == INSTANCE_TARGET_OTHER) return other;
  // Values from INSTANCE_ID_FIRST up are instance ids and go to the id map; smaller ones are
  // treated as object indices.
  if (value >= INSTANCE_ID_FIRST) return g_InstanceIdMap.Find(value);
  CObject* object = Object_Get(value);
  if (object == nullptr || object->instances.head == nullptr) return nullptr;
  // Takes the first instance in the object's own list, which is the one added earliest. Instances
  // of descendant objects are not in that list, so a parent object with no instances of its own
  // gives null.
  return object->instances.head->value;
}

// The two instances' bodies after the checks every creator makes; false
// after reporting.
bool JointBodies(const char* name, CInstance* self, CInstance* other, RValue* args, CPhysicsObject** a,
                 CPhysicsObject** b) {
  char buffer[256];
  // The first instance is resolved and reported before the second, so a call with two bad
  // arguments names the first one.
  CInstance* ia = JointInstance(self, other, Arg_Int32(args, 0));
  if (ia == nullptr) {
    std::snprintf(buffer, sizeof buffer, "Unable to find instance: %d", Arg_Int32(args, 0));
    Report(buffer);
    return false;
  }
  const int32_t second = Arg_Int32(args, 1);
  CInstance* ib = JointInstance(self, other, second);
  if (ib == nullptr) {
    std::snprintf(buffer, sizeof buffer, "Unable to find instance: %d", second);
    Report(buffer);
    return false;
  }
  // Both the physics object and its body are needed by the joint creators, so all four pointers
  // are tested before any of them is used.
  if (ia->physicsObject == nullptr || ib->physicsObject == nullptr || ia->physicsObject->body == nullptr ||
      ib->physicsObject->body == nullptr) {
    // Picks the more useful message: with a world the instance is to blame and the built-in's name
    // is added; without one no instance could have a usable body, so the missing world is
    // reported.
    if (World() != nullptr) {
      std::snprintf(buffer, sizeof buffer, "%s: An instance does not have an associated physics representation",
                    name);
      Report(buffer);
    } else {
      Report(kNoWorld);
    }
    return false;
  }
  // The library does not allow a joint from a body to itself. Two arguments can easily meet in one
  // instance, for example an instance id and the object index whose first instance it is.
  if (ia->physicsObject == ib->physicsObject) {
    std::snprintf(buffer, sizeof buffer, "%s: A joint needs two different bodies", name);
    Report(buffer);
    return false;
  }
  // Both bodies must belong to the current room's world, since the joint is created there. The
  // creators call World() again without a null check after this test.
  if (ia->physicsObject->world != World() || ib->physicsObject->world != World()) {
    Report(kNoWorld);
    return false;
  }
  *a = ia->physicsObject;
  *b = ib->physicsObject;
  // Reached only after both outputs are written; on false they keep no value and must not be read.
  return true;
}

// Reads two neighbouring arguments as x and y. With i = 2, arguments 200 and 100 and a factor of
// 0.1 it gives (20, 10). A factor of 1.0 leaves the pair unscaled, as a direction needs.
b2Vec2 Point(RValue* args, int i, float s) { return b2Vec2(Arg_Float(args, i) * s, Arg_Float(args, i + 1) * s); }

void F_JointDistance(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
  // The joint creators begin with -1 as the answer, so any failed check can simply return. A
  // script can test for it before using the result as a joint id.
  SetReal(result, -1);
  CPhysicsObject *a, *b;
  if (!JointBodies("physics_joint_distance_create", self, other, args, &a, &b)) return;
  const float s = World()->pixelToMetre;
  // Arguments 2 to 5 are the two anchor points in pixels, scaled to metres. Argument 6 is the
  // switch handed on last, as in the other creators that take one.
  SetReal(result, World()->CreateDistanceJoint(a, b, Point(args, 2, s), Point(args, 4, s), Arg_Bool(args, 6)));
}
void F_JointRope(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
  SetReal(result, -1);
  CPhysicsObject *a, *b;
  if (!JointBodies("physics_joint_rope_create", self, other, args, &a, &b)) return;
  const float s = World()->pixelToMetre;
  // Argument 6 is the rope's greatest length, a distance, so it is scaled like the anchors.
  SetReal(result, World()->CreateRopeJoint(a, b, Point(args, 2, s), Point(args, 4, s), Arg_Float(args, 6) * s,
                                           Arg_Bool(args, 7)));
}
void F_JointRevolute(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
  SetReal(result, -1);
  CPhysicsObject *a, *b;
  if (!JointBodies("physics_joint_revolute_create", self, other, args, &a, &b)) return;
  const float s = World()->pixelToMetre;
  // Arguments 4 and 5 are the angle limits in degrees and become radians. The motor values in 7
  // and 8 are passed unscaled.
  SetReal(result, World()->CreateRevoluteJoint(a, b, Point(args, 2, s), (float)Radians(Arg_Float(args, 4)),
                                               (float)Radians(Arg_Float(args, 5)), Arg_Bool(args, 6),
                                               Arg_Float(args, 7), Arg_Float(args, 8), Arg_Bool(args, 9),
                                               Arg_Bool(args, 10)));
}
void F_JointPrismatic(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
  SetReal(result, -1);
  CPhysicsObject *a, *b;
  if (!JointBodies("physics_joint_prismatic_create", self, other, args, &a, &b)) return;
  const float s = World()->pixelToMetre;
  // The pair at 4 and 5 is the axis, a direction, so it is read with factor 1.0. The limits at 6
  // and 7 are distances along that axis and are scaled.
  SetReal(result, World()->CreatePrismaticJoint(a, b, Point(args, 2, s), Point(args, 4, 1.0f),
                                                Arg_Float(args, 6) * s, Arg_Float(args, 7) * s, Arg_Bool(args, 8),
                                                Arg_Float(args, 9), Arg_Float(args, 10), Arg_Bool(args, 11),
                                                Arg_Bool(args, 12)));
}
void F_JointPulley(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
  SetReal(result, -1);
  CPhysicsObject *a, *b;
  if (!JointBodies("physics_joint_pulley_create", self, other, args, &a, &b)) return;
  const float s = World()->pixelToMetre;
  // Two kinds of pairs: those at arguments 2 and 4 are scaled, those at 6 and 8 are handed over as
  // given, and so is the ratio at 10.
  SetReal(result, World()->CreatePulleyJoint(a, b, Point(args, 2, s), Point(args, 4, s), Point(args, 6, 1.0f),
                                             Point(args, 8, 1.0f), Arg_Float(args, 10), Arg_Bool(args, 11)));
}
void F_JointWheel(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
  SetReal(result, -1);
  CPhysicsObject *a, *b;
  if (!JointBodies("physics_joint_wheel_create", self, other, args, &a, &b)) return;
  const float s = World()->pixelToMetre;
  // As for the prismatic joint, the anchor is scaled and the axis is not. The motor and spring
  // values in 7 to 10 go in as the script gave them.
  SetReal(result, World()->CreateWheelJoint(a, b, Point(args, 2, s), Point(args, 4, 1.0f), Arg_Bool(args, 6),
                                            Arg_Float(args, 7), Arg_Float(args, 8), Arg_Float(args, 9),
                                            Arg_Float(args, 10), Arg_Bool(args, 11)));
}
void F_JointGear(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
  SetReal(result, -1);
  CPhysicsObject *a, *b;
  if (!JointBodies("physics_joint_gear_create", self, other, args, &a, &b)) return;
  // A gear couples two existing joints, so arguments 2 and 3 are joint ids rather than
  // coordinates, and no scale is needed.
  CPhysicsJoint* j1 = PhysicsJoint_Find(Arg_Int32(args, 2));
  CPhysicsJoint* j2 = PhysicsJoint_Find(Arg_Int32(args, 3));
  // One missing joint is enough to refuse the gear; the -1 set at the start is then the answer.
  if (j1 == nullptr || j2 == nullptr) {
    Report(kNoJoint);
    return;
  }
  SetReal(result, World()->CreateGearJoint(a, b, j1, j2, Arg_Float(args, 4)));
}
void F_JointWeld(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
  SetReal(result, -1);
  CPhysicsObject *a, *b;
  if (!JointBodies("physics_joint_weld_create", self, other, args, &a, &b)) return;
  const float s = World()->pixelToMetre;
  // The angle is converted and its sign turned: 90 degrees goes in as about -1.5708. The revolute
  // joint's limits above keep their sign.
  SetReal(result, World()->CreateWeldJoint(a, b, Point(args, 2, s), (float)-Radians(Arg_Float(args, 4)),
                                           Arg_Float(args, 5), Arg_Float(args, 6), Arg_Bool(args, 7)));
}
void F_JointFriction(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
  SetReal(result, -1);
  CPhysicsObject *a, *b;
  if (!JointBodies("physics_joint_friction_create", self, other, args, &a, &b)) return;
  const float s = World()->pixelToMetre;
  // Only the anchor is scaled; the force and torque limits in arguments 4 and 5 are passed
  // unchanged.
  SetReal(result, World()->CreateFrictionJoint(a, b, Point(args, 2, s), Arg_Float(args, 4), Arg_Float(args, 5),
                                               Arg_Bool(args, 6)));
}
// Shared by the calls that work on an existing joint, whose id is their first argument. Joints are
// found by id alone, so no current world is needed.
CPhysicsJoint* JointOrReport(RValue* args) {
  CPhysicsJoint* joint = PhysicsJoint_Find(Arg_Int32(args, 0));
  if (joint == nullptr) Report(kNoJoint);
  return joint;
}
void F_JointEnableMotor(RValue&, CInstance*, CInstance*, int, RValue* args) {
  if (CPhysicsJoint* j = JointOrReport(args)) j->EnableMotor(Arg_Bool(args, 1));
}
void F_JointGetValue(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  // For an unknown joint the error is reported and the result is left as the caller set it, not
  // changed to -1.
  if (CPhysicsJoint* j = JointOrReport(args)) SetReal(result, j->GetValue(Arg_Int32(args, 1)));
}
void F_JointSetValue(RValue&, CInstance*, CInstance*, int, RValue* args) {
  // The value is read as a double with Arg_Real, not as a float, so SetValue gets the script's
  // full precision.
  if (CPhysicsJoint* j = JointOrReport(args)) j->SetValue(Arg_Int32(args, 1), Arg_Real(args, 2));
}
void F_JointDelete(RValue&, CInstance*, CInstance*, int, RValue* args) {
  CPhysicsWorld* world = WorldOrReport();
  if (world == nullptr) return;
  CPhysicsJoint* j = PhysicsJoint_Find(Arg_Int32(args, 0));
  // An unknown id is ignored without a report. The world comparison is needed because joints are
  // found across worlds, while DestroyJoint is asked of the current one, which must own the joint.
  if (j != nullptr && j->world == world) world->DestroyJoint(j->id);
}

// ---- particles ----
// Without a world each reports the missing world under its message name and
// answers -1 where it has a result.

CPhysicsWorld* ParticleWorld(const char* name, RValue& result, bool hasResult) {
  // Gets the world silently so that the message can begin with the built-in's name, for example
  // "physics_particle_count() The current room does not have a physics world representation".
  CPhysicsWorld* world = World();
  if (world == nullptr) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%s() %s", name, kNoWorld);
    Report(buffer);
    // Built-ins without a result leave it untouched. Those with one answer -1, and the macro below
    // returns right after the null world.
    if (hasResult) SetReal(result, -1);
  }
  return world;
}

// A built-in body with the world `w` in hand; R: whether it has a result.
#define PARTICLE_FN(fn, name, R, ...)                                            \
  void fn(RValue& result, CInstance*, CInstance*, int, RValue* args) {           \
    CPhysicsWorld* w = ParticleWorld(name, result, R);                           \
    if (w == nullptr) return;                                                    \
    (void)args;                                                                  \
    __VA_ARGS__                                                                  \
  }

// The bodies are written as the macro's variadic part because braces do not protect commas from
// the preprocessor: a call with several arguments would otherwise be split. A return inside a body
// leaves the whole built-in. Positions and speeds are passed without the pixel scale here.
PARTICLE_FN(F_PCreate, "physics_particle_create", true, {
  SetReal(result, w->CreateParticle(Arg_UInt32(args, 0), Arg_Float(args, 1), Arg_Float(args, 2), Arg_Float(args, 3),
                                    Arg_Float(args, 4), Arg_UInt32(args, 5), Arg_Float(args, 6),
                                    Arg_Int32(args, 7)));
})
PARTICLE_FN(F_PDelete, "physics_particle_delete", false, { w->DeleteParticle(Arg_Int32(args, 0)); })
PARTICLE_FN(F_PDelCircle, "physics_particle_delete_region_circle", false,
            { w->DeleteParticlesInCircle(Arg_Float(args, 0), Arg_Float(args, 1), Arg_Float(args, 2)); })
PARTICLE_FN(F_PDelBox, "physics_particle_delete_region_box", false, {
  w->DeleteParticlesInBox(Arg_Float(args, 0), Arg_Float(args, 1), Arg_Float(args, 2), Arg_Float(args, 3));
})
PARTICLE_FN(F_PDelPoly, "physics_particle_delete_region_poly", false, {
  CDS_List* list = g_DsLists.Get(Arg_Int32(args, 0));
  if (list == nullptr) {
    // No particle is deleted in this case. A list that exists is read as x, y pairs: 20 values
    // would make 10 points and are cut to 8, 5 values make 2 points with the last value left over,
    // and fewer than 2 values end the call.
    Report("Data structure with index does not exist.");
    return;
  }
  // At most 8 points are used: only their values are read.
  const int32_t points = std::min(list->Size() / 2, 8);
  if (points <= 0) return;
  std::vector<b2Vec2> xy;
  for (int32_t i = 0; i < points; ++i)
    xy.emplace_back(KvGF(list->GetItem(2 * i), 0), KvGF(list->GetItem(2 * i + 1), 0));
  w->DeleteParticlesInPolygon(xy);
})
PARTICLE_FN(F_PSetFlags, "physics_particle_set_flags", false,
            { w->SetParticleFlags(Arg_Int32(args, 0), Arg_UInt32(args, 1)); })
PARTICLE_FN(F_PSetCatFlags, "physics_particle_set_category_flags", false,
            { w->SetParticleCategoryFlags(Arg_Int32(args, 0), Arg_UInt32(args, 1)); })

// The frame a sprite's sub-image names, with the sprite's origin; null for a
// sprite that does not exist or has no frames.
TPageEntry* ParticleFrame(int32_t spriteIndex, int32_t subImage, int32_t* xOrigin, int32_t* yOrigin) {
  // The origins are written only once the sprite is known to have frames, so the callers start
  // them at 0 and use them only after a non-null frame.
  if (!Sprite_Exists(spriteIndex)) return nullptr;
  CSprite* sprite = Sprite_Get(spriteIndex);
  // Refusing a count of 0 matters for the last line, which hands the count to Sprite_WrapFrame as
  // the range for the sub-image.
  if (sprite == nullptr || sprite->frameCount <= 0) return nullptr;
  *xOrigin = sprite->xOrigin;
  *yOrigin = sprite->yOrigin;
  return sprite->FrameItem(Sprite_WrapFrame(subImage, sprite->frameCount));
}
// Both draw built-ins skip drawing without a report when the sprite gives no frame. The extended
// one adds two scale factors, an angle turned from degrees to radians, a colour and an alpha
// value.
PARTICLE_FN(F_PDraw, "physics_particles_draw", false, {
  int32_t xo = 0, yo = 0;
  if (TPageEntry* frame = ParticleFrame(Arg_Int32(args, 2), Arg_Int32(args, 3), &xo, &yo))
    w->DrawParticles(Arg_UInt32(args, 0), Arg_Int32(args, 1), frame, xo, yo);
})
PARTICLE_FN(F_PDrawExt, "physics_particle_draw_ext", false, {
  int32_t xo = 0, yo = 0;
  if (TPageEntry* frame = ParticleFrame(Arg_Int32(args, 2), Arg_Int32(args, 3), &xo, &yo))
    w->DrawParticlesExt(Arg_UInt32(args, 0), Arg_Int32(args, 1), frame, xo, yo, Arg_Float(args, 4),
                        Arg_Float(args, 5), (float)Radians(Arg_Float(args, 6)), Arg_UInt32(args, 7),
                        Arg_Float(args, 8));
})
PARTICLE_FN(F_PCount, "physics_particle_count", true, { SetReal(result, w->Particles().Count()); })

IBuffer* ParticleBuffer(RValue* args, int i) {
  // Argument i names the buffer, since its position differs: first when all particles are written,
  // second for one particle or a group. Callers skip the write on null.
  IBuffer* buffer = Buffer_Get(Arg_Int32(args, i));
  if (buffer == nullptr) Report("Illegal Buffer Index");
  return buffer;
}
// The data built-ins write a range given by its first index and the one after its last: all
// particles are 0 to Count(), particle 4 is 4 to 5. INT32_MAX is refused because index + 1 would
// overflow. Their answer is -1 even after a successful write.
PARTICLE_FN(F_PData, "physics_particle_data", true, {
  SetReal(result, -1);
  if (IBuffer* buffer = ParticleBuffer(args, 0))
    w->WriteParticleData(buffer, Arg_UInt32(args, 1), 0, w->Particles().Count());
})
PARTICLE_FN(F_PDataParticle, "physics_particle_get_data_particle", true, {
  SetReal(result, -1);
  const int32_t index = Arg_Int32(args, 0);
  if (IBuffer* buffer = ParticleBuffer(args, 1))
    if (index >= 0 && index < INT32_MAX) w->WriteParticleData(buffer, Arg_UInt32(args, 2), index, index + 1);
})
PARTICLE_FN(F_PGBegin, "physics_particle_group_begin", false, {
  w->BeginParticleGroup(Arg_UInt32(args, 0), Arg_UInt32(args, 1), Arg_Float(args, 2), Arg_Float(args, 3),
                        Arg_Float(args, 4), Arg_Float(args, 5), Arg_Float(args, 6), Arg_Float(args, 7),
                        Arg_UInt32(args, 8), Arg_Float(args, 9), Arg_Float(args, 10), Arg_Int32(args, 11));
})
PARTICLE_FN(F_PGCircle, "physics_particle_group_circle", false, { w->SetParticleGroupCircle(Arg_Float(args, 0)); })
PARTICLE_FN(F_PGBox, "physics_particle_group_box", false,
            { w->SetParticleGroupBox(Arg_Float(args, 0), Arg_Float(args, 1)); })
PARTICLE_FN(F_PGPolygon, "physics_particle_group_polygon", false, { w->SetParticleGroupPolygon(); })
PARTICLE_FN(F_PGAddPoint, "physics_particle_group_add_point", false,
            { w->AddParticleGroupPoint(Arg_Float(args, 0), Arg_Float(args, 1)); })
PARTICLE_FN(F_PGEnd, "physics_particle_group_end", true, { SetReal(result, w->EndParticleGroup()); })
PARTICLE_FN(F_PGJoin, "physics_particle_group_join", false,
            { w->JoinParticleGroups(Arg_Int32(args, 0), Arg_Int32(args, 1)); })
PARTICLE_FN(F_PGDelete, "physics_particle_group_delete", false, { w->DeleteParticleGroup(Arg_Int32(args, 0)); })
PARTICLE_FN(F_PGData, "physics_particle_group_get_data", true, {
  SetReal(result, -1);
  int32_t first = 0, end = 0;
  if (IBuffer* buffer = ParticleBuffer(args, 1))
    if (w->ParticleGroupRange(Arg_Int32(args, 0), &first, &end))
      w->WriteParticleData(buffer, Arg_UInt32(args, 2), first, end);
})

// The group queries: one value of the group named by the first argument.
template <const char* const* Name, int32_t What>
void F_PGValue(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  // The name arrives as a pointer to a constant because a string literal cannot be a template
  // argument, while the address of a namespace-scope constant can. That is why the kPG names are
  // defined below as variables.
  CPhysicsWorld* w = ParticleWorld(*Name, result, true);
  // What selects the quantity at compile time, so each table row that uses this template gets its
  // own function with the same body.
  if (w != nullptr) SetReal(result, w->ParticleGroupValue(Arg_Int32(args, 0), What));
}
// Among the settings that follow, maximum count, radius and density are changed through the world
// itself, while damping and gravity scale are set directly on its particle system.
PARTICLE_FN(F_PSetGroupFlags, "physics_particle_set_group_flags", false,
            { w->SetParticleGroupFlags(Arg_Int32(args, 0), Arg_UInt32(args, 1)); })

PARTICLE_FN(F_PMaxCount, "physics_particle_max_count", true, { SetReal(result, w->Particles().MaxCount()); })
PARTICLE_FN(F_PRadius, "physics_particle_radius", true, { SetReal(result, w->ParticleRadius()); })
PARTICLE_FN(F_PDensity, "physics_particle_density", true, { SetReal(result, w->Particles().Density()); })
PARTICLE_FN(F_PDamping, "physics_particle_damping", true, { SetReal(result, w->Particles().Damping()); })
PARTICLE_FN(F_PGravityScale, "physics_particle_gravity_scale", true,
            { SetReal(result, w->Particles().GravityScale()); })
PARTICLE_FN(F_PSetMaxCount, "physics_particle_set_max_count", false, { w->SetParticleMaxCount(Arg_Int32(args, 0)); })
PARTICLE_FN(F_PSetRadius, "physics_particle_set_radius", false, { w->SetParticleRadius(Arg_Float(args, 0)); })
PARTICLE_FN(F_PSetDensity, "physics_particle_set_density", false, { w->SetParticleDensity(Arg_Float(args, 0)); })
PARTICLE_FN(F_PSetDamping, "physics_particle_set_damping", false,
            { w->Particles().SetDamping(Arg_Float(args, 0)); })
PARTICLE_FN(F_PSetGravityScale, "physics_particle_set_gravity_scale", false,
            { w->Particles().SetGravityScale(Arg_Float(args, 0)); })
#undef PARTICLE_FN

#define PARTICLE(var, text) constexpr const char* var = text;
PARTICLE(kPGCount, "physics_particle_group_count")
PARTICLE(kPGMass, "physics_particle_group_get_mass")
PARTICLE(kPGInertia, "physics_particle_group_get_inertia")
PARTICLE(kPGCentreX, "physics_particle_group_get_centre_x")
PARTICLE(kPGCentreY, "physics_particle_group_get_centre_y")
PARTICLE(kPGVelX, "physics_particle_group_get_vel_x")
PARTICLE(kPGVelY, "physics_particle_group_get_vel_y")
PARTICLE(kPGAngVel, "physics_particle_group_get_ang_vel")
PARTICLE(kPGX, "physics_particle_group_get_x")
PARTICLE(kPGY, "physics_particle_group_get_y")
PARTICLE(kPGAngle, "physics_particle_group_get_angle")
PARTICLE(kPGetGroupFlags, "physics_particle_get_group_flags")
#undef PARTICLE
using W = CPhysicsWorld;

// Short forms for the flag column of the table below, which has a value in every row.
constexpr uint8_t F1 = BUILTIN_FLAG_1;
constexpr uint8_t F0 = BUILTIN_FLAG_NONE;

// Columns are script name, function, least and greatest argument count, and flag. The functions
// read args by position, so the counts must cover the highest index used. In the template rows the
// message constant and the quantity must be chosen together, since nothing ties them to the script
// name.
const BuiltinDef kPhysicsFunctions[] = {
    // world
    {"physics_world_create", F_PhysicsWorldCreate, 1, 1, F1},
    {"physics_world_gravity", F_PhysicsWorldGravity, 2, 2, F1},
    {"physics_world_update_speed", F_PhysicsWorldUpdateSpeed, 1, 1, F1},
    {"physics_world_update_iterations", F_PhysicsWorldUpdateIterations, 1, 1, F1},
    {"physics_world_draw_debug", F_PhysicsWorldDrawDebug, 1, 1, F1},
    {"physics_pause_enable", F_PhysicsPauseEnable, 1, 1, F1},
    // fixture templates
    {"physics_fixture_create", F_FixtureCreate, 0, 0, F1},
    {"physics_fixture_set_kinematic", F_FixtureSetKinematic, 1, 1, F1},
    {"physics_fixture_set_awake", F_FixtureSetAwake, 2, 2, F1},
    {"physics_fixture_set_density", F_FixtureSetDensity, 2, 2, F1},
    {"physics_fixture_set_restitution", F_FixtureSetRestitution, 2, 2, F1},
    {"physics_fixture_set_friction", F_FixtureSetFriction, 2, 2, F1},
    {"physics_fixture_set_collision_group", F_FixtureSetCollisionGroup, 2, 2, F1},
    {"physics_fixture_set_sensor", F_FixtureSetSensor, 2, 2, F1},
    {"physics_fixture_set_linear_damping", F_FixtureSetLinearDamping, 2, 2, F1},
    {"physics_fixture_set_angular_damping", F_FixtureSetAngularDamping, 2, 2, F1},
    {"physics_fixture_set_circle_shape", F_FixtureSetCircleShape, 2, 2, F1},
    {"physics_fixture_set_box_shape", F_FixtureSetBoxShape, 3, 3, F1},
    {"physics_fixture_set_edge_shape", F_FixtureSetEdgeShape, 5, 5, F1},
    {"physics_fixture_set_polygon_shape", F_FixtureSetPolygonShape, 1, 1, F1},
    {"physics_fixture_set_chain_shape", F_FixtureSetChainShape, 2, 2, F1},
    {"physics_fixture_add_point", F_FixtureAddPoint, 3, 3, F1},
    {"physics_fixture_bind", F_FixtureBind, 2, 2, F1},
    {"physics_fixture_bind_ext", F_FixtureBindExt, 4, 4, F1},
    {"physics_fixture_delete", F_FixtureDelete, 1, 1, F1},
    // the calling instance's body
    {"physics_apply_force", F_ApplyForce, 4, 4, F1},
    {"physics_apply_impulse", F_ApplyImpulse, 4, 4, F1},
    {"physics_apply_angular_impulse", F_ApplyAngularImpulse, 1, 1, F1},
    {"physics_apply_local_force", F_ApplyLocalForce, 4, 4, F1},
    {"physics_apply_local_impulse", F_ApplyLocalImpulse, 4, 4, F1},
    {"physics_apply_torque", F_ApplyTorque, 1, 1, F1},
    {"physics_mass_properties", F_MassProperties, 4, 4, F1},
    {"physics_draw_debug", F_DrawDebug, 0, 0, F1},
    {"physics_test_overlap", F_TestOverlap, 4, 4, F1},
    {"physics_remove_fixture", F_RemoveFixture, 2, 2, F1},
    {"physics_get_friction", F_GetMaterial<&CPhysicsObject::GetFriction>, 1, 1, F1},
    {"physics_get_density", F_GetMaterial<&CPhysicsObject::GetDensity>, 1, 1, F1},
    {"physics_get_restitution", F_GetMaterial<&CPhysicsObject::GetRestitution>, 1, 1, F1},
    {"physics_set_friction", F_SetMaterial<&CPhysicsObject::SetFriction>, 2, 2, F1},
    {"physics_set_density", F_SetMaterial<&CPhysicsObject::SetDensity>, 2, 2, F1},
    {"physics_set_restitution", F_SetMaterial<&CPhysicsObject::SetRestitution>, 2, 2, F1},
    // joints
    {"physics_joint_distance_create", F_JointDistance, 7, 7, F1},
    {"physics_joint_rope_create", F_JointRope, 8, 8, F1},
    {"physics_joint_revolute_create", F_JointRevolute, 11, 11, F1},
    {"physics_joint_prismatic_create", F_JointPrismatic, 13, 13, F1},
    {"physics_joint_pulley_create", F_JointPulley, 12, 12, F1},
    {"physics_joint_wheel_create", F_JointWheel, 12, 12, F1},
    {"physics_joint_gear_create", F_JointGear, 5, 5, F1},
    {"physics_joint_weld_create", F_JointWeld, 8, 8, F1},
    {"physics_joint_friction_create", F_JointFriction, 7, 7, F0},
    {"physics_joint_enable_motor", F_JointEnableMotor, 2, 2, F1},
    {"physics_joint_get_value", F_JointGetValue, 2, 2, F1},
    {"physics_joint_set_value", F_JointSetValue, 3, 3, F1},
    {"physics_joint_delete", F_JointDelete, 1, 1, F1},
    // particles
    {"physics_particle_create", F_PCreate, 8, 8, F1},
    {"physics_particle_delete", F_PDelete, 1, 1, F1},
    {"physics_particle_delete_region_circle", F_PDelCircle, 3, 3, F0},
    {"physics_particle_delete_region_box", F_PDelBox, 4, 4, F0},
    {"physics_particle_delete_region_poly", F_PDelPoly, 1, 1, F0},
    {"physics_particle_set_flags", F_PSetFlags, 2, 2, F0},
    {"physics_particle_set_category_flags", F_PSetCatFlags, 2, 2, F0},
    {"physics_particle_draw", F_PDraw, 4, 4, F1},
    {"physics_particle_draw_ext", F_PDrawExt, 9, 9, F1},
    {"physics_particle_count", F_PCount, 0, 0, F1},
    {"physics_particle_get_data", F_PData, 2, 2, F1},
    {"physics_particle_get_data_particle", F_PDataParticle, 3, 3, F1},
    {"physics_particle_group_begin", F_PGBegin, 12, 12, F1},
    {"physics_particle_group_circle", F_PGCircle, 2, 2, F1},
    {"physics_particle_group_box", F_PGBox, 3, 3, F1},
    {"physics_particle_group_polygon", F_PGPolygon, 1, 1, F1},
    {"physics_particle_group_add_point", F_PGAddPoint, 3, 3, F1},
    {"physics_particle_group_end", F_PGEnd, 0, 0, F1},
    {"physics_particle_group_join", F_PGJoin, 2, 2, F1},
    {"physics_particle_group_delete", F_PGDelete, 1, 1, F1},
    {"physics_particle_group_count", F_PGValue<&kPGCount, W::kGroupCount>, 1, 1, F1},
    {"physics_particle_group_get_data", F_PGData, 3, 3, F1},
    {"physics_particle_group_get_mass", F_PGValue<&kPGMass, W::kGroupMass>, 1, 1, F0},
    {"physics_particle_group_get_inertia", F_PGValue<&kPGInertia, W::kGroupInertia>, 1, 1, F0},
    {"physics_particle_group_get_centre_x", F_PGValue<&kPGCentreX, W::kGroupCentreX>, 1, 1, F0},
    {"physics_particle_group_get_centre_y", F_PGValue<&kPGCentreY, W::kGroupCentreY>, 1, 1, F0},
    {"physics_particle_group_get_vel_x", F_PGValue<&kPGVelX, W::kGroupVelX>, 1, 1, F0},
    {"physics_particle_group_get_vel_y", F_PGValue<&kPGVelY, W::kGroupVelY>, 1, 1, F0},
    {"physics_particle_group_get_ang_vel", F_PGValue<&kPGAngVel, W::kGroupAngularVelocity>, 1, 1, F0},
    {"physics_particle_group_get_x", F_PGValue<&kPGX, W::kGroupX>, 1, 1, F0},
    {"physics_particle_group_get_y", F_PGValue<&kPGY, W::kGroupY>, 1, 1, F0},
    {"physics_particle_group_get_angle", F_PGValue<&kPGAngle, W::kGroupAngle>, 1, 1, F0},
    {"physics_particle_set_group_flags", F_PSetGroupFlags, 2, 2, F0},
    {"physics_particle_get_group_flags", F_PGValue<&kPGetGroupFlags, W::kGroupFlags>, 1, 1, F0},
    {"physics_particle_get_max_count", F_PMaxCount, 0, 0, F0},
    {"physics_particle_get_radius", F_PRadius, 0, 0, F0},
    {"physics_particle_get_density", F_PDensity, 0, 0, F0},
    {"physics_particle_get_damping", F_PDamping, 0, 0, F0},
    {"physics_particle_get_gravity_scale", F_PGravityScale, 0, 0, F0},
    {"physics_particle_set_max_count", F_PSetMaxCount, 1, 1, F0},
    {"physics_particle_set_radius", F_PSetRadius, 1, 1, F0},
    {"physics_particle_set_density", F_PSetDensity, 1, 1, F0},
    {"physics_particle_set_damping", F_PSetDamping, 1, 1, F0},
    {"physics_particle_set_gravity_scale", F_PSetGravityScale, 1, 1, F0},
};
// Breaks the build when a row is added or dropped without changing the count, which guards the
// fixed set of names.
static_assert(sizeof kPhysicsFunctions / sizeof kPhysicsFunctions[0] == 98);

}  // namespace

// Registers the whole table in its written order with one call; no package format is distinguished
// here.
void Physics_RegisterFunctions() { Builtins_Register(kPhysicsFunctions); }
