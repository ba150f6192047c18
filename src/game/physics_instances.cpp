/*
 * Joins instances to the room's physics world. A table of plain functions lets the physics layer
 * move instances, raise collision events and ask about objects while it holds each instance only
 * as a void pointer. CreatePhysicsBody turns an object's physics settings into a body by way of a
 * temporary fixture, and the GV_ and SV_ functions then read and write that body. The body works
 * in metres, seconds and radians and the scripts in pixels and degrees, so positions and
 * velocities are divided by pixelToMetre when read and multiplied by it when written. The shared
 * link is the instance's physicsObject pointer: its address goes to BindFixture, ForgetBody clears
 * it, and every variable tests it first.
 */
#include "game/physics_instances.h"

#include <cmath>
#include <cstdio>

#include "core/crt_compat.h"
#include "core/run_settings.h"
#include "game/builtin_var_rules.h"
#include "game/event.h"
#include "game/game_clock.h"
#include "game/instance.h"
#include "game/object.h"
#include "physics/physics_world.h"
#include "resources/sprite_table.h"
#include "script/error_report.h"
#include "world/room_services.h"

namespace {

// The cast holds only because CreatePhysicsBody hands over `this`, a CInstance*, as the owner.
CInstance* Owner(void* owner) { return static_cast<CInstance*>(owner); }

// Unlike the hooks below, this one needs a non-null owner.
void MoveInstance(void* owner, float x, float y, float imageAngle) {
  CInstance* instance = Owner(owner);
  instance->SetPosition(x, y);
  instance->SetImageAngle(imageAngle);
}

// Each side gets the event numbered by the other side's object. When an instance of object 3 meets
// one of object 7, the first performs collision event 7, then the second performs collision event
// 3.
void Collide(void* a, void* b) {
  CInstance* ia = Owner(a);
  CInstance* ib = Owner(b);
  // With one owner missing, neither side gets an event.
  if (ia == nullptr || ib == nullptr) return;
  PerformInstanceEvent(ia, ib, EV_COLLISION, ib->i_objindex);
  PerformInstanceEvent(ib, ia, EV_COLLISION, ia->i_objindex);
}

// Once the link is null, Body() fails, so the phy_* variables stop reaching for a body that is
// gone.
void ForgetBody(void* owner) {
  if (CInstance* instance = Owner(owner)) instance->physicsObject = nullptr;
}

// The pair table is searched from both sides, so the order within a pair does not matter. Results
// are appended to whatever `out` already holds, repeated pairs give repeated entries, and a pair
// of an object with itself yields that object once.
void Partners(int32_t object, std::vector<int32_t>* out) {
  for (int32_t i = 0; i < g_CollisionPairCount; ++i) {
    const CollisionPair& pair = g_CollisionPairs[i];
    if (pair.a == object)
      out->push_back(pair.b);
    else if (pair.b == object)
      out->push_back(pair.a);
  }
}

// A missing object, an object without a parent and a parent index that names no existing object
// all come back as -1, so a caller has one value to test.
int32_t ParentOf(int32_t object) {
  const CObject* o = Object_Get(object);
  if (o == nullptr || o->parentIndex < 0 || Object_Get(o->parentIndex) == nullptr) return -1;
  return o->parentIndex;
}

const char* ObjectName(int32_t object) {
  const char* name = Object_GetName(object);
  return name != nullptr ? name : "";
}

}  // namespace

void PhysicsInstances_InstallHooks() {
  PhysicsInstanceHooks hooks;
  hooks.moveInstance = MoveInstance;
  hooks.collide = Collide;
  hooks.forgetBody = ForgetBody;
  hooks.partners = Partners;
  hooks.parentOf = ParentOf;
  hooks.objectName = ObjectName;
  Physics_SetInstanceHooks(hooks);
}
bool PhysicsInstances_HooksFilled() { return Physics_InstanceHooksFilled(); }

// The 0 for a null room does not reach the phy_speed variables as a divisor, because Scaled() has
// already failed when there is no current room.
int32_t Physics_StepsPerSecond(const CRoom* room) {
  if (g_PackageV2) return Crt_DoubleToInt32(g_FrameTimer.GetFPS());
  return room != nullptr ? room->GetSpeed() : 0;
}

CPhysicsWorld* Physics_CurrentWorld() { return g_CurrentRoom != nullptr ? g_CurrentRoom->physicsWorld : nullptr; }

// ---- the body of an instance of a physics-enabled object ----

void CInstance::CreatePhysicsBody(CRoom* room) {
  // Leaves physicsObject as it was when the room has no world or the object does not use physics.
  if (room == nullptr || room->physicsWorld == nullptr || object == nullptr || !object->usesPhysics) return;
  if (!Sprite_Exists(i_spriteindex)) return;
  CPhysicsWorld* world = room->physicsWorld;
  const char* name = object->name != nullptr ? object->name : "";
  char buffer[1024];
  // The fixture is a template for this one call: filled below, bound to the instance, then deleted
  // by its id at the end.
  CPhysicsFixture* fixture = Fixture_Create();
  // In pixels. Only the circle case changes it; polygon points are used relative to the instance
  // as they are.
  float offsetX = 0.0f, offsetY = 0.0f;
  const float scale = world->pixelToMetre;
  switch (object->physicsShape) {
    // Point 0 is the centre and the x of point 1 is the radius. With centre (16, 16), radius 16,
    // both image scales 2 and 0.1 metres per pixel, the offset is (-32, -32) pixels and the radius
    // 3.2 metres.
    case 0: {
      // A circle needs both points. This break leaves only the switch, so the fixture still
      // receives its settings and is bound, with no circle set.
      if (object->physicsPointCount < 2) {
        std::snprintf(buffer, sizeof buffer, "Corrupt shape data for %s\n", name);
        Error_Show(buffer, false);
        break;
      }
      float k = i_imagescalex;
      // Written as a negated "less than" so that a NaN scale, for which every comparison is false,
      // also lands here and is replaced by 1. The signs count too: scales of -1 and 1 differ by 2
      // and are reported.
      if (!(std::fabs(i_imagescalex - i_imagescaley) < 0.0001f)) {
        std::snprintf(buffer, sizeof buffer,
                      "Image scale for physics object using circle collision should not vary across axes: %s\n", name);
        Error_Show(buffer, false);
        k = 1.0f;
      }
      offsetX = -object->physicsPoints[0].x * k;
      offsetY = -object->physicsPoints[0].y * k;
      // Both scales may be equal and negative, which makes k negative; the absolute value keeps
      // the radius positive while the offset above still flips.
      fixture->SetCircle(std::fabs(object->physicsPoints[1].x * scale * k));
      break;
    }
    case 1:
    case 2: {
      fixture->SetPolygon();
      const int32_t n = object->physicsPointCount;
      // Mirroring along one axis reverses the winding of the points, so they are then read
      // backwards to restore it: four points go in as 3, 2, 1, 0. Two negative scales have a
      // positive product, amount to a half turn and keep the order.
      const bool mirrored = i_imagescalex * i_imagescaley < 0.0f;
      for (int32_t i = 0; i < n; ++i) {
        const PhysicsPoint& p = object->physicsPoints[mirrored ? n - 1 - i : i];
        // When a point is refused the rest are dropped, and the polygon keeps the points added so
        // far.
        if (!fixture->AddPoint(p.x * scale * i_imagescalex, p.y * scale * i_imagescaley)) break;
      }
      break;
    }
    default:
      break;
  }
  fixture->linearDamping = object->physicsLinearDamping;
  fixture->angularDamping = object->physicsAngularDamping;
  fixture->def.isSensor = object->physicsSensor != 0;
  // The library's group index is 16 bits wide, so only values from -32768 to 32767 arrive
  // unchanged.
  fixture->def.filter.groupIndex = (int16_t)object->physicsGroup;
  fixture->def.density = object->physicsDensity;
  fixture->def.restitution = object->physicsRestitution;
  fixture->def.friction = object->physicsFriction;
  fixture->awake = object->physicsAwake;
  // Only ever switched on here; otherwise the fixture keeps the value it was created with.
  if (object->physicsKinematic) fixture->kinematic = 1;
  world->BindFixture(fixture, this, i_objindex, &physicsObject, i_x, i_y, i_imageangle, offsetX, offsetY);
  Fixture_Delete(fixture->id);
}

// ---- the phy_* variables ----

namespace {

// Gives the physics object only when the instance, its link and the library body are all present,
// so callers can use o->body without another test.
CPhysicsObject* Body(CInstance* self) {
  return self != nullptr && self->physicsObject != nullptr && self->physicsObject->body != nullptr
             ? self->physicsObject
             : nullptr;
}
// The body and the current world's scale, for the variables that use it.
CPhysicsObject* Scaled(CInstance* self, float* scale) {
  // The scale is written only on success. Callers leave theirs uninitialised and must test the
  // returned pointer before reading it.
  CPhysicsObject* object = Body(self);
  CPhysicsWorld* world = Physics_CurrentWorld();
  if (object == nullptr || world == nullptr) return nullptr;
  *scale = world->pixelToMetre;
  return object;
}
// Returning true lets a getter chain its null test and its store with &&; when the test fails, the
// result is left untouched.
bool Set(RValue* result, double v) {
  BuiltinVar_SetNumber(result, v);
  return true;
}
float Steps() { return (float)Physics_StepsPerSecond(g_CurrentRoom); }

}  // namespace

bool GV_PhyRotation(CInstance* self, int32_t, RValue* result) {
  CPhysicsObject* o = Body(self);
  // The library keeps radians: a quarter turn, about 1.5708, reads as 90.
  return o != nullptr && Set(result, o->body->GetAngle() * 180.0 / kPhysicsPi);
}
bool SV_PhyRotation(CInstance* self, int32_t, RValue* value) {
  CPhysicsObject* o = Body(self);
  if (o == nullptr) return false;
  // The script's number is passed on as it stands, with no conversion to radians at this point.
  o->SetRotation(BuiltinVar_Real(value));
  return true;
}
bool GV_PhyPositionX(CInstance* self, int32_t, RValue* result) {
  float s;
  CPhysicsObject* o = Scaled(self, &s);
  // Metres to pixels: at 0.1 metres per pixel, a body at 3.2 reads as 32.
  return o != nullptr && Set(result, o->body->GetPosition().x / s);
}
bool SV_PhyPositionX(CInstance* self, int32_t, RValue* value) {
  float s;
  CPhysicsObject* o = Scaled(self, &s);
  if (o == nullptr) return false;
  // Position is set as a pair, so the other axis is read back from the body, already in metres,
  // and must not be scaled again.
  o->SetPosition((float)BuiltinVar_Real(value) * s, o->body->GetPosition().y);
  return true;
}
bool GV_PhyPositionY(CInstance* self, int32_t, RValue* result) {
  float s;
  CPhysicsObject* o = Scaled(self, &s);
  return o != nullptr && Set(result, o->body->GetPosition().y / s);
}
bool SV_PhyPositionY(CInstance* self, int32_t, RValue* value) {
  float s;
  CPhysicsObject* o = Scaled(self, &s);
  if (o == nullptr) return false;
  o->SetPosition(o->body->GetPosition().x, (float)BuiltinVar_Real(value) * s);
  return true;
}
bool GV_PhyAngularVelocity(CInstance* self, int32_t, RValue* result) {
  CPhysicsObject* o = Body(self);
  return o != nullptr && Set(result, o->body->GetAngularVelocity() * 180.0 / kPhysicsPi);
}
bool SV_PhyAngularVelocity(CInstance* self, int32_t, RValue* value) {
  CPhysicsObject* o = Body(self);
  if (o == nullptr) return false;
  // As with the rotation, the number is passed on without conversion here.
  o->SetAngularVelocity(BuiltinVar_Real(value));
  return true;
}
bool GV_PhyLinearVelocityX(CInstance* self, int32_t, RValue* result) {
  float s;
  CPhysicsObject* o = Scaled(self, &s);
  return o != nullptr && Set(result, o->body->GetLinearVelocity().x / s);
}
bool SV_PhyLinearVelocityX(CInstance* self, int32_t, RValue* value) {
  float s;
  CPhysicsObject* o = Scaled(self, &s);
  if (o == nullptr) return false;
  // Pixels per second become metres per second, and the y component goes back in unchanged.
  o->SetLinearVelocity((float)BuiltinVar_Real(value) * s, o->body->GetLinearVelocity().y);
  return true;
}
bool GV_PhyLinearVelocityY(CInstance* self, int32_t, RValue* result) {
  float s;
  CPhysicsObject* o = Scaled(self, &s);
  return o != nullptr && Set(result, o->body->GetLinearVelocity().y / s);
}
bool SV_PhyLinearVelocityY(CInstance* self, int32_t, RValue* value) {
  float s;
  CPhysicsObject* o = Scaled(self, &s);
  if (o == nullptr) return false;
  o->SetLinearVelocity(o->body->GetLinearVelocity().x, (float)BuiltinVar_Real(value) * s);
  return true;
}
bool GV_PhySpeedX(CInstance* self, int32_t, RValue* result) {
  float s;
  CPhysicsObject* o = Scaled(self, &s);
  // Metres per second become pixels per game step. At 0.1 metres per pixel and 60 steps per
  // second, 6 m/s is 60 pixels per second and reads as 1.
  return o != nullptr && Set(result, o->body->GetLinearVelocity().x / s / Steps());
}
bool SV_PhySpeedX(CInstance* self, int32_t, RValue* value) {
  float s;
  CPhysicsObject* o = Scaled(self, &s);
  if (o == nullptr) return false;
  // The reverse of the getter: 1 pixel per step times 0.1 times 60 gives 6 m/s.
  o->SetLinearVelocity((float)BuiltinVar_Real(value) * s * Steps(), o->body->GetLinearVelocity().y);
  return true;
}
bool GV_PhySpeedY(CInstance* self, int32_t, RValue* result) {
  float s;
  CPhysicsObject* o = Scaled(self, &s);
  return o != nullptr && Set(result, o->body->GetLinearVelocity().y / s / Steps());
}
bool SV_PhySpeedY(CInstance* self, int32_t, RValue* value) {
  float s;
  CPhysicsObject* o = Scaled(self, &s);
  if (o == nullptr) return false;
  o->SetLinearVelocity(o->body->GetLinearVelocity().x, (float)BuiltinVar_Real(value) * s * Steps());
  return true;
}
bool GV_PhyAngularDamping(CInstance* self, int32_t, RValue* result) {
  CPhysicsObject* o = Body(self);
  return o != nullptr && Set(result, o->body->GetAngularDamping());
}
bool SV_PhyAngularDamping(CInstance* self, int32_t, RValue* value) {
  CPhysicsObject* o = Body(self);
  if (o == nullptr) return false;
  const float v = (float)BuiltinVar_Real(value);
  // An infinite or NaN damping is dropped, yet the write still reports success, so the script sees
  // no failure and the old damping stays.
  if (std::isfinite(v)) o->body->SetAngularDamping(v);
  return true;
}
bool GV_PhyLinearDamping(CInstance* self, int32_t, RValue* result) {
  CPhysicsObject* o = Body(self);
  return o != nullptr && Set(result, o->body->GetLinearDamping());
}
bool SV_PhyLinearDamping(CInstance* self, int32_t, RValue* value) {
  CPhysicsObject* o = Body(self);
  if (o == nullptr) return false;
  const float v = (float)BuiltinVar_Real(value);
  // Non-finite values are ignored in the same way as for the angular damping.
  if (std::isfinite(v)) o->body->SetLinearDamping(v);
  return true;
}
bool GV_PhyBullet(CInstance* self, int32_t, RValue* result) {
  CPhysicsObject* o = Body(self);
  return o != nullptr && Set(result, o->body->IsBullet() ? 1 : 0);
}
bool SV_PhyBullet(CInstance* self, int32_t, RValue* value) {
  CPhysicsObject* o = Body(self);
  if (o == nullptr) return false;
  // Script numbers count as true only above 0.5, so 0.5 itself and negative numbers switch it off.
  o->body->SetBullet(BuiltinVar_Real(value) > 0.5);
  return true;
}
bool GV_PhyFixedRotation(CInstance* self, int32_t, RValue* result) {
  CPhysicsObject* o = Body(self);
  return o != nullptr && Set(result, o->body->IsFixedRotation() ? 1 : 0);
}
bool SV_PhyFixedRotation(CInstance* self, int32_t, RValue* value) {
  CPhysicsObject* o = Body(self);
  // The library does not allow this change while the world is locked inside a step, because it
  // recomputes the body's mass data. The write then fails and nothing changes.
  if (o == nullptr || o->world->Library()->IsLocked()) return false;
  o->body->SetFixedRotation(BuiltinVar_Real(value) > 0.5);
  return true;
}
bool GV_PhyActive(CInstance* self, int32_t, RValue* result) {
  CPhysicsObject* o = Body(self);
  return o != nullptr && Set(result, o->body->IsEnabled() ? 1 : 0);
}
bool SV_PhyActive(CInstance* self, int32_t, RValue* value) {
  CPhysicsObject* o = Body(self);
  // Switching a body on or off alters its contacts, which the library forbids in the middle of a
  // step.
  if (o == nullptr || o->world->Library()->IsLocked()) return false;
  // The library's switch for a body taking part in the world.
  o->body->SetEnabled(BuiltinVar_Real(value) > 0.5);
  return true;
}
bool GV_PhyMass(CInstance* self, int32_t, RValue* result) {
  CPhysicsObject* o = Body(self);
  return o != nullptr && Set(result, o->body->GetMass());
}
bool GV_PhyInertia(CInstance* self, int32_t, RValue* result) {
  CPhysicsObject* o = Body(self);
  return o != nullptr && Set(result, o->InertiaAboutOrigin());
}
bool GV_PhyComX(CInstance* self, int32_t, RValue* result) {
  float s;
  CPhysicsObject* o = Scaled(self, &s);
  // This is the centre of mass, which can lie away from the body's origin that phy_position_x
  // reports.
  return o != nullptr && Set(result, o->body->GetWorldCenter().x / s);
}
bool GV_PhyComY(CInstance* self, int32_t, RValue* result) {
  float s;
  CPhysicsObject* o = Scaled(self, &s);
  return o != nullptr && Set(result, o->body->GetWorldCenter().y / s);
}
bool GV_PhySpeed(CInstance* self, int32_t, RValue* result) {
  float s;
  CPhysicsObject* o = Scaled(self, &s);
  if (o == nullptr) return false;
  // The length of the vector that the two per-step speed variables report: components 3 and 4 give
  // 5. There is no setter, as a length alone has no direction.
  const float x = o->body->GetLinearVelocity().x / s / Steps();
  const float y = o->body->GetLinearVelocity().y / s / Steps();
  return Set(result, std::sqrt(x * x + y * y));
}
bool GV_PhyDynamic(CInstance* self, int32_t, RValue* result) {
  CPhysicsObject* o = Body(self);
  // A static body reads 0 here and 0 as kinematic too.
  return o != nullptr && Set(result, o->body->GetType() == b2_dynamicBody ? 1 : 0);
}
bool GV_PhyKinematic(CInstance* self, int32_t, RValue* result) {
  CPhysicsObject* o = Body(self);
  return o != nullptr && Set(result, o->body->GetType() == b2_kinematicBody ? 1 : 0);
}
bool GV_PhySleeping(CInstance* self, int32_t, RValue* result) {
  CPhysicsObject* o = Body(self);
  // The library reports being awake, so the answer is turned round.
  return o != nullptr && Set(result, o->body->IsAwake() ? 0 : 1);
}
bool GV_PhyPositionXPrevious(CInstance* self, int32_t, RValue* result) {
  float s;
  CPhysicsObject* o = Scaled(self, &s);
  // Kept in metres like the live position, hence the same division by the scale.
  return o != nullptr && Set(result, o->previousX / s);
}
bool GV_PhyPositionYPrevious(CInstance* self, int32_t, RValue* result) {
  float s;
  CPhysicsObject* o = Scaled(self, &s);
  return o != nullptr && Set(result, o->previousY / s);
}
bool GV_PhyCollisionPoints(CInstance* self, int32_t, RValue* result) {
  CPhysicsObject* o = Body(self);
  CPhysicsWorld* world = Physics_CurrentWorld();
  return o != nullptr && world != nullptr && Set(result, world->GetCollisionPointCount(o));
}
namespace {
// One body for four variables: Normal picks the contact normal or the contact point, and Axis
// picks x (0) or y. A negative index means the first contact.
template <bool Normal, int Axis>
bool CollisionValue(CInstance* self, int32_t index, RValue* result) {
  CPhysicsObject* o = Body(self);
  CPhysicsWorld* world = Physics_CurrentWorld();
  if (o == nullptr || world == nullptr) return false;
  float x, y;
  const int32_t n = index < 0 ? 0 : index;
  // x and y hold values only when the lookup succeeds. An index it refuses makes the variable fail
  // through the && below, before either is read.
  const bool found = Normal ? world->GetCollisionNormal(o, n, &x, &y) : world->GetCollisionPoint(o, n, &x, &y);
  return found && Set(result, Axis == 0 ? x : y);
}
}  // namespace
bool GV_PhyCollisionX(CInstance* self, int32_t index, RValue* result) {
  return CollisionValue<false, 0>(self, index, result);
}
bool GV_PhyCollisionY(CInstance* self, int32_t index, RValue* result) {
  return CollisionValue<false, 1>(self, index, result);
}
bool GV_PhyColNormalX(CInstance* self, int32_t index, RValue* result) {
  return CollisionValue<true, 0>(self, index, result);
}
bool GV_PhyColNormalY(CInstance* self, int32_t index, RValue* result) {
  return CollisionValue<true, 1>(self, index, result);
}
