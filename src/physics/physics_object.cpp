// An instance's body: forces, impulses, velocities, mass and materials.
#include <cmath>

#include "physics/physics_world.h"

// The body keeps a pointer back to this object, so the object must stay at one address for as long
// as the body lives. The body is read here for the starting position and must not be null.
CPhysicsObject::CPhysicsObject(CPhysicsWorld* w, b2Body* b, void* o, int32_t objectIdx, int32_t s, float ox, float oy)
    : world(w), body(b), owner(o), objectIndex(objectIdx), offsetX(ox), offsetY(oy),
      previousX(b->GetPosition().x), previousY(b->GetPosition().y), slot(s) {
  body->GetUserData().pointer = reinterpret_cast<uintptr_t>(this);
}

// Takes the body's joints, then the body, then the world's own note of the object. The library
// would delete attached joints along with the body, but their records would stay in the registry
// with dangling pointers, so the joints go first through DestroyJoint.
CPhysicsObject::~CPhysicsObject() {
  if (world != nullptr && body != nullptr) {
    // The joints first, each with its record (the next taken before each).
    b2JointEdge* edge = body->GetJointList();
    while (edge != nullptr) {
      b2JointEdge* next = edge->next;
      if (CPhysicsJoint* record = PhysicsJoint_FindByLibraryJoint(edge->joint)) {
        world->DestroyJoint(record->id);
        // The edge saved above may belong to a gear that was just destroyed, so the list is read
        // afresh.
        next = body->GetJointList();  // a gear may have gone with it
      } else {
        world->Library()->DestroyJoint(edge->joint);
        next = body->GetJointList();
      }
      edge = next;
    }
    world->DestroyBody(this);
  }
  // Stands outside the block above so that it also runs for an object without a body.
  if (world != nullptr) world->Forget(this);
  fixtures.clear();
}

// Indices come from a counter and are not reused after RemoveFixture, so an old index finds
// nothing and cannot reach a newer fixture.
int32_t CPhysicsObject::AddFixture(b2Fixture* fixture) {
  const int32_t index = fixtureCounter++;
  fixtures[index] = fixture;
  return index;
}

b2Fixture* CPhysicsObject::FixtureAt(int32_t index) const {
  auto found = fixtures.find(index);
  return found != fixtures.end() ? found->second : nullptr;
}

// The world drops its references while the fixture still exists, then the library frees it, then
// the index goes. Returns false for an unknown index or during a step, when the library allows no
// removal.
bool CPhysicsObject::RemoveFixture(int32_t index) {
  b2Fixture* fixture = FixtureAt(index);
  if (fixture == nullptr || body == nullptr || world->Library()->IsLocked()) return false;
  world->ForgetFixture(fixture);
  body->DestroyFixture(fixture);
  fixtures.erase(index);
  return true;
}

// Moves the body at once and keeps its angle. Non-finite numbers, and calls during a step, are
// ignored.
void CPhysicsObject::SetPosition(float x, float y) {
  if (body == nullptr || !std::isfinite(x) || !std::isfinite(y) || world->Library()->IsLocked()) return;
  body->SetTransform(b2Vec2(x, y), body->GetAngle());
  body->SetAwake(true);
}

void CPhysicsObject::SetRotation(double degrees) {
  const float angle = (float)(degrees * kPhysicsPi / 180.0);
  if (body == nullptr || !std::isfinite(angle) || world->Library()->IsLocked()) return;
  // Turns about the body's origin, which stays in place, and not about the centre of mass.
  body->SetTransform(body->GetPosition(), angle);
  body->SetAwake(true);
}

void CPhysicsObject::SetLinearVelocity(float vx, float vy) {
  if (body == nullptr || !std::isfinite(vx) || !std::isfinite(vy) || world->Library()->IsLocked()) return;
  // A static body cannot move, so a non-zero velocity makes it kinematic, and the type may change
  // only outside a step. A zero velocity leaves it static.
  if (vx * vx + vy * vy > 0.0f && body->GetType() == b2_staticBody) body->SetType(b2_kinematicBody);
  if (body->GetType() != b2_staticBody) body->SetLinearVelocity(b2Vec2(vx, vy));
  body->SetAwake(true);
}

void CPhysicsObject::SetAngularVelocity(double degreesPerSecond) {
  const float w = (float)(degreesPerSecond * kPhysicsPi / 180.0);
  if (body == nullptr || !std::isfinite(w)) return;
  // A static body stays static here, unlike in SetLinearVelocity, and its angular velocity is not
  // set.
  if (body->GetType() != b2_staticBody) body->SetAngularVelocity(w);
  body->SetAwake(true);
}

namespace {
// Forces affect only dynamic bodies. Callers with fewer than four numbers fill up with zeros.
bool Usable(b2Body* body, float a, float b, float c, float d) {
  return body != nullptr && body->GetType() == b2_dynamicBody && std::isfinite(a) && std::isfinite(b) &&
         std::isfinite(c) && std::isfinite(d);
}
}  // namespace

// World point and world force. Off the centre of mass it also turns the body.
void CPhysicsObject::ApplyForce(float px, float py, float fx, float fy) {
  if (Usable(body, px, py, fx, fy)) body->ApplyForce(b2Vec2(fx, fy), b2Vec2(px, py), true);
}
void CPhysicsObject::ApplyImpulse(float px, float py, float ix, float iy) {
  if (Usable(body, px, py, ix, iy)) body->ApplyLinearImpulse(b2Vec2(ix, iy), b2Vec2(px, py), true);
}
// The force is only rotated into the world, while the point is rotated and moved. For a body at
// (10, 0) turned by 90 degrees, force (1, 0) becomes (0, 1) and point (1, 0) becomes (10, 1).
void CPhysicsObject::ApplyLocalForce(float px, float py, float fx, float fy) {
  if (Usable(body, px, py, fx, fy))
    body->ApplyForce(body->GetWorldVector(b2Vec2(fx, fy)), body->GetWorldPoint(b2Vec2(px, py)), true);
}
void CPhysicsObject::ApplyLocalImpulse(float px, float py, float ix, float iy) {
  if (Usable(body, px, py, ix, iy))
    body->ApplyLinearImpulse(body->GetWorldVector(b2Vec2(ix, iy)), body->GetWorldPoint(b2Vec2(px, py)), true);
}
void CPhysicsObject::ApplyTorque(float torque) {
  if (Usable(body, torque, 0, 0, 0)) body->ApplyTorque(torque, true);
}
void CPhysicsObject::ApplyAngularImpulse(float impulse) {
  if (Usable(body, impulse, 0, 0, 0)) body->ApplyAngularImpulse(impulse, true);
}

bool CPhysicsObject::SetMassData(float mass, float cx, float cy, float inertia) {
  if (body == nullptr || world->Library()->IsLocked()) return false;
  // The library asserts on an inertia about the centre of mass that is not
  // positive; such mass data are refused here instead.
  if (!std::isfinite(mass) || !std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(inertia) || mass < 0.0f) {
    Physics_ReportFault("physics_mass_properties: the mass data must be finite and the mass not negative");
    return false;
  }
  // The inertia is given about the body's origin, and the parallel axis rule moves it to the
  // centre of mass. Mass 2 with its centre at (3, 0) takes off 18, so an inertia of 18 is refused
  // and 20 leaves 2.
  const float aboutCentre = inertia - mass * (cx * cx + cy * cy);
  if (inertia > 0.0f && !body->IsFixedRotation() && !(aboutCentre > 0.0f)) {
    Physics_ReportFault("physics_mass_properties: the inertia must exceed mass times the centre's squared distance");
    return false;
  }
  b2MassData data;
  data.mass = mass;
  data.center.Set(cx, cy);
  data.I = inertia;
  body->SetMassData(&data);
  return true;
}

float CPhysicsObject::GetFriction(int32_t index) const {
  b2Fixture* f = FixtureAt(index);
  return f != nullptr ? f->GetFriction() : 0.0f;
}
float CPhysicsObject::GetDensity(int32_t index) const {
  b2Fixture* f = FixtureAt(index);
  return f != nullptr ? f->GetDensity() : 0.0f;
}
float CPhysicsObject::GetRestitution(int32_t index) const {
  b2Fixture* f = FixtureAt(index);
  return f != nullptr ? f->GetRestitution() : 0.0f;
}
// Contacts that already exist keep the friction mixed when they began.
void CPhysicsObject::SetFriction(int32_t index, float value) {
  if (b2Fixture* f = FixtureAt(index); f != nullptr && std::isfinite(value)) f->SetFriction(value);
}
void CPhysicsObject::SetDensity(int32_t index, float value) {
  b2Fixture* f = FixtureAt(index);
  if (f == nullptr) return;
  if (!std::isfinite(value) || value < 0.0f) {
    Physics_ReportFault("physics_set_density: the density must be finite and not negative");
    return;
  }
  if (world->Library()->IsLocked()) return;
  f->SetDensity(value);
  // A new density reaches the body's mass only through this call, which also replaces any values
  // given to SetMassData.
  body->ResetMassData();
}
void CPhysicsObject::SetRestitution(int32_t index, float value) {
  if (b2Fixture* f = FixtureAt(index); f != nullptr && std::isfinite(value)) f->SetRestitution(value);
}

float CPhysicsObject::InertiaAboutOrigin() const {
  if (body == nullptr) return 0.0f;
  // The library answers the inertia about the body origin already.
  return body->GetInertia();
}
