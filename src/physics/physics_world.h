// A room's physics world over the Box2D library: fixture templates that
// scripts build and bind, the bodies of instances, joints, the contacts of a
// step and the collision categories that decide which bodies meet.
//
// Units: room pixels × scale = metres; script angles are degrees, the
// library's radians; the room's y axis points down. The physics layer knows
// nothing of instances: a body's owner is an opaque pointer, and what needs
// the instance (its position written back, its collision events, its
// object's collision partners) goes through the hooks of
// Physics_SetInstanceHooks, which the game fills.
//
// Every call into the library is checked first: a value that would trip one
// of the library's internal assertions (a degenerate polygon, a negative
// density, limits in the wrong order, a call while the world steps) is
// refused with a run-time error, so the library never ends the game.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "physics/physics_particles.h"

class CPhysicsWorld;
class CPhysicsObject;
struct IBuffer;
struct TPageEntry;

// π as the single-precision value the unit conversions use.
constexpr double kPhysicsPi = (double)3.1415927f;

// What the physics layer asks of the instances that own bodies.
struct PhysicsInstanceHooks {
  // The pose of a body written back to its instance: room pixels, and the
  // image angle in degrees.
  void (*moveInstance)(void* owner, float x, float y, float imageAngle) = nullptr;
  // The collision events of a touching pair: b's object on a with b as
  // other, then a's object on b with a as other.
  void (*collide)(void* a, void* b) = nullptr;
  // The owner's physics object is going away with its world: forget it.
  void (*forgetBody)(void* owner) = nullptr;
  // The objects that have collision events with the object, in the order of
  // the game's pair table, repeats included.
  void (*partners)(int32_t object, std::vector<int32_t>* out) = nullptr;
  // The object's parent, or -1 when it has none or the parent does not exist.
  int32_t (*parentOf)(int32_t object) = nullptr;
  // The object's name for messages.
  const char* (*objectName)(int32_t object) = nullptr;
};
void Physics_SetInstanceHooks(const PhysicsInstanceHooks& hooks);
const PhysicsInstanceHooks& Physics_InstanceHooks();
bool Physics_InstanceHooksFilled();

// A refused library call or a failed check: a non-fatal run-time error.
void Physics_ReportFault(const char* text);
// Debug runs prefix every library fault with the context text.
void Physics_InstallAssertHandler();
void Physics_SetAssertContext(const char* text);

// Whether the chosen back end simulates (the null form makes no bodies).
bool Physics_Simulates();

// ---- fixture templates ----

enum PhysicsShapeKind : int32_t { kShapeNone = -1, kShapeCircle = 0, kShapeEdge = 1, kShapePolygon = 2, kShapeChain = 3 };

class CPhysicsFixture {
 public:
  explicit CPhysicsFixture(int32_t id);
  float linearDamping = 0.0f;
  float angularDamping = 0.0f;
  int32_t awake = 1;
  uint8_t kinematic = 0;
  uint8_t loop = 0;
  int32_t id;
  b2FixtureDef def;  // shape pointer set only while binding
  int32_t shape = kShapeNone;
  bool isBox = false;
  float radius = 0.0f;           // circle
  std::vector<b2Vec2> points;    // metres: polygon, chain, edge
  int32_t pointCapacity = 0;     // the storage the points were given

  void SetCircle(float radius);
  void SetBox(float halfWidth, float halfHeight);
  void SetEdge(float x1, float y1, float x2, float y2);
  void SetChain(bool loop);
  void SetPolygon();
  // Appends a point (metres); false when refused (see the definition).
  bool AddPoint(float x, float y);
  // The clockwise-on-screen convexity check over the points so far.
  bool CheckConvex();
};

CPhysicsFixture* Fixture_Create();
CPhysicsFixture* Fixture_Find(int32_t id);
bool Fixture_Delete(int32_t id);

// ---- contacts ----

struct PhysicsContact {
  int32_t manifoldCount = 0;
  b2Fixture* fixtureA = nullptr;
  b2Fixture* fixtureB = nullptr;
  b2Manifold manifolds[8];
  struct World {
    float normalX, normalY, x0, y0, x1, y1;
  } world[8];
};

struct PhysicsCategory {
  int32_t object = -1;  // the root object, -1 while free
  uint32_t categoryBits = 0;
  uint32_t maskBits = 0;
};

// ---- joints ----

// Joint kinds as scripts see them (the rope is our adapter over a distance
// joint with a maximum length).
enum PhysicsJointKind : int32_t {
  kJointRevolute = 1, kJointPrismatic = 2, kJointDistance = 3, kJointPulley = 4, kJointGear = 6,
  kJointWheel = 7, kJointWeld = 8, kJointFriction = 9, kJointRope = 10
};

struct CPhysicsJoint {
  CPhysicsWorld* world;
  b2Joint* joint;
  int32_t id;
  int32_t kind;
  // The library takes a spring as stiffness and damping; scripts give it as
  // a frequency and a damping ratio, kept here and converted when set.
  float frequency = 0.0f;
  float dampingRatio = 0.0f;
  int32_t gearOf[2] = {0, 0};  // a gear's two joint ids

  bool EnableMotor(bool on);
  double GetValue(int32_t code) const;
  void SetValue(int32_t code, double value);
};
CPhysicsJoint* PhysicsJoint_Find(int32_t id);
CPhysicsJoint* PhysicsJoint_FindByLibraryJoint(const b2Joint* joint);

// ---- bodies ----

class CPhysicsObject {
 public:
  CPhysicsObject(CPhysicsWorld* world, b2Body* body, void* owner, int32_t objectIndex, int32_t slot, float offsetX,
                 float offsetY);
  // Destroys the body's joints and the body (with its world still there).
  ~CPhysicsObject();
  CPhysicsObject(const CPhysicsObject&) = delete;
  CPhysicsObject& operator=(const CPhysicsObject&) = delete;

  CPhysicsWorld* world;
  b2Body* body;
  void* owner;
  int32_t objectIndex;
  float offsetX, offsetY;  // pixels
  float previousX, previousY;  // metres
  int32_t slot;
  int32_t fixtureCounter = 0;
  std::unordered_map<int32_t, b2Fixture*> fixtures;

  int32_t AddFixture(b2Fixture* fixture);
  bool RemoveFixture(int32_t index);
  b2Fixture* FixtureAt(int32_t index) const;
  void SetPosition(float x, float y);
  void SetRotation(double degrees);
  void SetLinearVelocity(float vx, float vy);
  void SetAngularVelocity(double degreesPerSecond);
  void ApplyForce(float px, float py, float fx, float fy);
  void ApplyImpulse(float px, float py, float ix, float iy);
  void ApplyLocalForce(float px, float py, float fx, float fy);
  void ApplyLocalImpulse(float px, float py, float ix, float iy);
  void ApplyTorque(float torque);
  void ApplyAngularImpulse(float impulse);
  bool SetMassData(float mass, float centreX, float centreY, float inertia);
  float GetFriction(int32_t index) const;
  float GetDensity(int32_t index) const;
  float GetRestitution(int32_t index) const;
  void SetFriction(int32_t index, float value);
  void SetDensity(int32_t index, float value);
  void SetRestitution(int32_t index, float value);
  // Inertia about the body origin.
  float InertiaAboutOrigin() const;
  // Draws the body's fixtures and joints in the current colour (s: 1 ÷ scale).
  void DebugDraw(float s) const;
};

// ---- the world ----

class CPhysicsWorld {
 public:
  // scale: metres per pixel; rate: library sub-steps per second.
  CPhysicsWorld(float scale, int32_t rate);
  // A world of the same settings and gravity, without bodies (a copied room's).
  CPhysicsWorld(const CPhysicsWorld& other);
  CPhysicsWorld& operator=(const CPhysicsWorld&) = delete;
  ~CPhysicsWorld();

  float pixelToMetre;
  int32_t updateRate;
  // The gravity as last set (metres per second squared).
  float gravityX = 0.0f, gravityY = 10.0f;
  int32_t iterations = 10;
  uint8_t paused = 0;
  PhysicsContact* currentContact = nullptr;
  PhysicsCategory categories[32];

  b2World* Library() { return world_.get(); }
  b2Vec2 Gravity() const { return world_->GetGravity(); }
  void SetGravity(float x, float y);
  void SetScale(float scale);
  void SetUpdateSpeed(int32_t rate) { updateRate = rate; }
  void SetIterations(int32_t count);

  // One game step's physics at the steps per second: the library sub-steps,
  // the write-back of every body to its owner, then the collision events.
  void Update(int32_t stepsPerSecond);

  // Binds a template to an owner (offset in pixels); the new fixture's index
  // on the owner's body, or -1. *object is the owner's physics object, made
  // on its first binding. x, y: the owner's position; imageAngle in degrees.
  int32_t BindFixture(CPhysicsFixture* fixture, void* owner, int32_t objectIndex, CPhysicsObject** object, float x,
                      float y, float imageAngle, float offsetX, float offsetY);
  void DestroyBody(CPhysicsObject* object);
  // Bodies the world holds: objects register themselves.
  void Forget(CPhysicsObject* object) { objects_.erase(object); }
  size_t BodyCount() const { return objects_.size(); }

  // Contacts.
  void RecordContact(b2Contact* contact);
  void DispatchContacts();
  void ForgetFixture(const b2Fixture* fixture);
  size_t PendingContacts() const { return contacts_.size(); }
  int32_t GetCollisionPointCount(const CPhysicsObject* object) const;
  bool GetCollisionPoint(const CPhysicsObject* object, int32_t n, float* x, float* y) const;
  bool GetCollisionNormal(const CPhysicsObject* object, int32_t n, float* x, float* y) const;
  int32_t GetObjectCategory(int32_t objectIndex);
  void RefreshFilters();
  bool TestOverlap(const CPhysicsObject* a, const CPhysicsObject* b, float x, float y, float angle) const;
  // Whether two fixtures may meet by their categories and group.
  bool ShouldCollide(b2Fixture* a, b2Fixture* b) const;

  // Joints: each creator answers the new joint id or -1.
  int32_t CreateJoint(const b2JointDef& def, int32_t kind);
  bool DestroyJoint(int32_t id);
  void DestroyAllJoints();
  int32_t CreateDistanceJoint(CPhysicsObject* a, CPhysicsObject* b, b2Vec2 anchorA, b2Vec2 anchorB, bool collide);
  int32_t CreateRopeJoint(CPhysicsObject* a, CPhysicsObject* b, b2Vec2 anchorA, b2Vec2 anchorB, float maxLength,
                          bool collide);
  int32_t CreateRevoluteJoint(CPhysicsObject* a, CPhysicsObject* b, b2Vec2 anchor, float lower, float upper,
                              bool limit, float maxTorque, float speed, bool motor, bool collide);
  int32_t CreatePrismaticJoint(CPhysicsObject* a, CPhysicsObject* b, b2Vec2 anchor, b2Vec2 axis, float lower,
                               float upper, bool limit, float maxForce, float speed, bool motor, bool collide);
  int32_t CreatePulleyJoint(CPhysicsObject* a, CPhysicsObject* b, b2Vec2 groundA, b2Vec2 groundB, b2Vec2 localA,
                            b2Vec2 localB, float ratio, bool collide);
  int32_t CreateWheelJoint(CPhysicsObject* a, CPhysicsObject* b, b2Vec2 anchor, b2Vec2 axis, bool motor,
                           float maxTorque, float speed, float frequency, float dampingRatio, bool collide);
  int32_t CreateGearJoint(CPhysicsObject* a, CPhysicsObject* b, CPhysicsJoint* j1, CPhysicsJoint* j2, float ratio);
  int32_t CreateWeldJoint(CPhysicsObject* a, CPhysicsObject* b, b2Vec2 anchor, float referenceAngle,
                          float frequency, float dampingRatio, bool collide);
  int32_t CreateFrictionJoint(CPhysicsObject* a, CPhysicsObject* b, b2Vec2 anchor, float maxForce, float maxTorque,
                              bool collide);

  // Debug drawing of the whole world by the library (flags as scripts give them).
  void DrawDebug(uint32_t flags);

  // How many bodies each filter refresh re-filtered (the last one).
  size_t lastRefilterCount = 0;

  // ---- particles (physics_particles_world.cpp) ----
  // Positions, lengths and velocities in room pixels, angles in degrees,
  // colours as script colours with an alpha of 0..1, categories the
  // particles' user data.
  PhysicsParticleSystem& Particles() { return *particles_; }
  const PhysicsParticleSystem& Particles() const { return *particles_; }
  int32_t CreateParticle(uint32_t flags, float x, float y, float vx, float vy, uint32_t colour, float alpha,
                         int32_t category);
  void DeleteParticle(int32_t index);
  void DeleteParticlesInCircle(float x, float y, float radius);
  void DeleteParticlesInBox(float x, float y, float halfWidth, float halfHeight);
  // Up to the first 8 of the points (x, y pairs); fewer than 3 usable ones
  // delete nothing.
  void DeleteParticlesInPolygon(const std::vector<b2Vec2>& points);
  void SetParticleFlags(int32_t index, uint32_t flags);
  // Category 0 is every particle.
  void SetParticleCategoryFlags(int32_t category, uint32_t flags);
  void BeginParticleGroup(uint32_t flags, uint32_t groupFlags, float x, float y, float angle, float vx, float vy,
                          float angularVelocity, uint32_t colour, float alpha, float strength, int32_t category);
  void SetParticleGroupCircle(float radius);
  void SetParticleGroupBox(float halfWidth, float halfHeight);
  void SetParticleGroupPolygon();
  void AddParticleGroupPoint(float x, float y);
  // The new group's id, or -1 (reported) when no group could be made.
  int32_t EndParticleGroup();
  void JoinParticleGroups(int32_t a, int32_t b);
  void DeleteParticleGroup(int32_t id);
  enum ParticleGroupValue : int32_t {
    kGroupCount, kGroupMass, kGroupInertia, kGroupCentreX, kGroupCentreY, kGroupVelX, kGroupVelY,
    kGroupAngularVelocity, kGroupX, kGroupY, kGroupAngle, kGroupFlags
  };
  // 0 for a slot without a group.
  double ParticleGroupValue(int32_t id, int32_t what) const;
  void SetParticleGroupFlags(int32_t id, uint32_t flags);
  // The group's run of particle indexes; false for a slot without a group.
  bool ParticleGroupRange(int32_t id, int32_t* first, int32_t* end) const;
  // Particle settings: the radius in pixels, the rest as they are. A refused
  // value is reported and changes nothing.
  void SetParticleMaxCount(int32_t count);
  void SetParticleRadius(float radius);
  void SetParticleDensity(float density);
  float ParticleRadius() const { return particles_->Radius() / pixelToMetre; }
  // Writes particles first .. end - 1 at the buffer's position, only the
  // parts the flags choose, and puts the position back. Nothing for a range
  // outside 0 .. count; the writing stops at the first value the buffer
  // refuses (a full fixed buffer), so nothing lands past its end.
  void WriteParticleData(IBuffer* buffer, uint32_t flags, int32_t first, int32_t end) const;
  // One quad of the frame per particle whose flags are 0 or meet the type
  // mask and whose category matches (category 0: any), in the particle's
  // colour; the extended form scales, turns (radians) and colours them.
  void DrawParticles(uint32_t typeMask, int32_t category, TPageEntry* frame, int32_t xOrigin, int32_t yOrigin) const;
  void DrawParticlesExt(uint32_t typeMask, int32_t category, TPageEntry* frame, int32_t xOrigin, int32_t yOrigin,
                        float xScale, float yScale, float angle, uint32_t colour, float alpha) const;

 private:
  class Listener;
  class Filter;
  void Init(float scale, int32_t rate, b2Vec2 gravity);
  void InitDrawer();
  std::unique_ptr<b2World> world_;
  std::unique_ptr<Listener> listener_;
  std::unique_ptr<Filter> filter_;
  std::unique_ptr<b2Draw> drawer_;
  std::unique_ptr<PhysicsParticleSystem> particles_;
  // The group definition under construction and its shape, kept from one
  // group to the next.
  enum GroupShape : int32_t { kGroupShapeNone, kGroupShapeCircle, kGroupShapeBox, kGroupShapePolygon };
  ParticleGroupDef groupDef_;
  int32_t groupShape_ = kGroupShapeNone;
  float groupRadius_ = 0.0f;
  b2Vec2 groupHalf_{0.0f, 0.0f};
  std::vector<b2Vec2> groupPoints_;
  void DrawParticleQuads(uint32_t typeMask, int32_t category, TPageEntry* frame, int32_t xOrigin, int32_t yOrigin,
                         bool ext, float xScale, float yScale, float angle, uint32_t colour, float alpha) const;
  std::vector<PhysicsContact> contacts_;
  // Where on the stack each fixture pair of this step is (the pair's key).
  // Where on the stack each fixture pair of this step is: an open-addressed
  // table keyed by the pair (lower pointer first), emptied at dispatch, so
  // recording a contact costs one probe instead of a walk of the stack.
  struct PairSlot {
    const void* a = nullptr;
    const void* b = nullptr;
    int32_t index = -1;
  };
  std::vector<PairSlot> pairTable_;
  std::vector<uint32_t> pairUsed_;  // the table slots in use, to empty them
  int32_t* FindPair(const void* a, const void* b, bool add);
  std::unordered_set<CPhysicsObject*> objects_;
  // The slot each object was given (its root's).
  std::unordered_map<int32_t, int32_t> objectSlot_;
  uint32_t changedSlots_ = 0;  // slots whose mask grew since the last refresh
};

// A polygon the library can take: 3 to 8 finite points, none closer than the
// library's weld distance, convex, clockwise on screen, with an area.
bool Physics_PolygonUsable(const b2Vec2* points, int32_t count, std::string* why);
