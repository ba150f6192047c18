// Joints between the bodies of two instances, their registry of ids and the
// numbered fields scripts read and write.
//
// The library differs from what scripts expect in three places, each bridged
// here: it has no rope joint (a distance joint with a maximum length and no
// minimum stands in), springs are stiffness and damping (scripts give a
// frequency and a damping ratio, converted with the bodies' masses whenever
// either changes), and a distance joint without a spring must have its
// minimum and maximum length pinned to its length to stay rigid.
#include <cfloat>
#include <cmath>

#include "physics/physics_world.h"

namespace {

// One table of records serves every world, so ids are unique across worlds. It is built on first
// use, which keeps it independent of the order in which globals are set up. The records are held
// by pointer, so the CPhysicsJoint* handed out by PhysicsJoint_Find stays valid while other joints
// are added or erased, and dies only with its own entry.
std::unordered_map<int32_t, std::unique_ptr<CPhysicsJoint>>& Registry() {
  static std::unordered_map<int32_t, std::unique_ptr<CPhysicsJoint>> registry;
  return registry;
}
// Counts up before each use, so the first id is 1 and a destroyed joint's id is not handed out
// again by the counter. The -1 that the create methods return on failure therefore never matches
// an entry.
int32_t s_lastId = 0;

// Checked on script numbers before they reach the library, where one NaN would spread through the
// solver to the bodies.
bool Finite(float v) { return std::isfinite(v); }

// An open upper length for a spring or a rope (metres), as the library's own.
constexpr float kHugeLength = 100000.0f;

// Holds the joint at its length when there is no spring and opens the range when there is one. A
// length of 3 without a spring ends with minimum and maximum both 3. With a spring the range runs
// from the library's smallest length to kHugeLength, so only the spring pulls it back to 3.
void PinDistance(b2DistanceJoint* j, float frequency) {
  // The library keeps minimum ≤ maximum by clamping: open the range first.
  const float length = j->GetLength();
  // Without this, going from length 5 to 3 would fail: the old minimum of 5 would hold the new
  // maximum at 5.
  j->SetMinLength(0.0f);
  j->SetMaxLength(frequency > 0.0f ? kHugeLength : length);
  if (frequency <= 0.0f) j->SetMinLength(length);
}

// The record's spring into the library joint.
void ApplySpring(CPhysicsJoint* record) {
  // The library joint is cast by the record's kind in the switch below, so kind must match the
  // type the joint was created with.
  b2Joint* j = record->joint;
  float stiffness = 0.0f, damping = 0.0f;
  // A negative frequency or damping ratio counts as 0. The record keeps the raw number, which is
  // what GetValue gives back.
  const float f = std::max(0.0f, record->frequency), r = std::max(0.0f, record->dampingRatio);
  switch (record->kind) {
    case kJointDistance: {
      // Uses the bodies' masses as they are at this call. Two bodies of 2 kg act as 1 kg against
      // each other, so 1 Hz gives a stiffness of (2π)² ≈ 39.5. With a frequency of 0 both
      // stiffness and damping stay 0, whatever the ratio.
      if (f > 0.0f) b2LinearStiffness(stiffness, damping, f, r, j->GetBodyA(), j->GetBodyB());
      auto* d = static_cast<b2DistanceJoint*>(j);
      d->SetStiffness(stiffness);
      d->SetDamping(damping);
      // Has to follow every change of frequency, because whether the length is pinned or free
      // depends on whether there is a spring.
      PinDistance(d, f);
      break;
    }
    case kJointWheel: {
      if (f > 0.0f) b2LinearStiffness(stiffness, damping, f, r, j->GetBodyA(), j->GetBodyB());
      auto* w = static_cast<b2WheelJoint*>(j);
      w->SetStiffness(stiffness);
      w->SetDamping(damping);
      break;
    }
    case kJointWeld: {
      // A weld's spring resists turning, so it is worked out from the bodies' rotational inertias
      // rather than their masses.
      if (f > 0.0f) b2AngularStiffness(stiffness, damping, f, r, j->GetBodyA(), j->GetBodyB());
      auto* w = static_cast<b2WeldJoint*>(j);
      w->SetStiffness(stiffness);
      w->SetDamping(damping);
      break;
    }
    default:
      break;
  }
}

// A sleeping body would not respond to a joint made on it until something else woke it. Both
// objects must still have a body.
void WakeBoth(CPhysicsObject* a, CPhysicsObject* b) {
  a->body->SetAwake(true);
  b->body->SetAwake(true);
}

}  // namespace

// Returns null for an unknown id, including -1, so the create methods can pass CreateJoint's
// result straight in and let a failure fall through.
CPhysicsJoint* PhysicsJoint_Find(int32_t id) {
  auto found = Registry().find(id);
  return found != Registry().end() ? found->second.get() : nullptr;
}

// A linear walk over the joints of all worlds, as the table is keyed by id and not by library
// joint. Null means that the library joint has no record.
CPhysicsJoint* PhysicsJoint_FindByLibraryJoint(const b2Joint* joint) {
  for (auto& [id, record] : Registry())
    if (record->joint == joint) return record.get();
  return nullptr;
}

// The shared last step of the create methods: makes the library joint, then files a record under a
// fresh id. The library refuses new joints while it is stepping, for example inside a contact
// callback, and the answer is then -1. Springs and gear links are filled into the record by the
// caller afterwards.
int32_t CPhysicsWorld::CreateJoint(const b2JointDef& def, int32_t kind) {
  if (world_->IsLocked()) return -1;
  b2Joint* joint = world_->CreateJoint(&def);
  if (joint == nullptr) return -1;
  const int32_t id = ++s_lastId;
  auto record = std::make_unique<CPhysicsJoint>();
  record->world = this;
  record->joint = joint;
  record->id = id;
  record->kind = kind;
  Registry()[id] = std::move(record);
  return id;
}

// Removes the record and the library joint together, taking any gear built on the joint with them.
// Returns false for an unknown id or while the library is stepping.
bool CPhysicsWorld::DestroyJoint(int32_t id) {
  CPhysicsJoint* record = PhysicsJoint_Find(id);
  if (record == nullptr || world_->IsLocked()) return false;
  // A gear holds pointers to its two joints: it goes first.
  std::vector<int32_t> gears;
  // The gears are gathered first and destroyed afterwards, because each DestroyJoint erases from
  // the very table being walked. The recursion goes one level deep, since CreateGearJoint accepts
  // only revolute and prismatic joints, so no gear rests on another gear.
  for (auto& [other, r] : Registry())
    if (r->kind == kJointGear && (r->gearOf[0] == id || r->gearOf[1] == id)) gears.push_back(other);
  for (int32_t gear : gears) DestroyJoint(gear);
  // Read before the erase, which frees the record that holds the pointer.
  b2Joint* joint = record->joint;
  Registry().erase(id);
  world_->DestroyJoint(joint);
  return true;
}

void CPhysicsWorld::DestroyAllJoints() {
  b2Joint* joint = world_->GetJointList();
  while (joint != nullptr) {
    if (CPhysicsJoint* record = PhysicsJoint_FindByLibraryJoint(joint))
      DestroyJoint(record->id);
    else
      world_->DestroyJoint(joint);
    // Starts again from the head instead of following a saved next pointer, because destroying one
    // joint can also take a gear that the saved pointer might name.
    joint = world_->GetJointList();
  }
}

int32_t CPhysicsWorld::CreateDistanceJoint(CPhysicsObject* a, CPhysicsObject* b, b2Vec2 anchorA, b2Vec2 anchorB,
                                           bool collide) {
  if (!anchorA.IsValid() || !anchorB.IsValid()) return -1;
  WakeBoth(a, b);
  b2DistanceJointDef def;
  def.Initialize(a->body, b->body, anchorA, anchorB);
  def.collideConnected = collide;
  // Equal minimum and maximum make the joint a rigid rod at the distance the anchors have now.
  def.minLength = def.maxLength = def.length;
  def.stiffness = def.damping = 0.0f;
  return CreateJoint(def, kJointDistance);
}

int32_t CPhysicsWorld::CreateRopeJoint(CPhysicsObject* a, CPhysicsObject* b, b2Vec2 anchorA, b2Vec2 anchorB,
                                       float maxLength, bool collide) {
  if (!anchorA.IsValid() || !anchorB.IsValid() || !Finite(maxLength)) return -1;
  WakeBoth(a, b);
  // A rope: no spring, no minimum, at most the maximum length.
  b2DistanceJointDef def;
  def.bodyA = a->body;
  def.bodyB = b->body;
  // The anchors arrive in world coordinates. They are converted by hand because Initialize would
  // also set the length from the anchors' present distance, which does not matter for a rope.
  def.localAnchorA = a->body->GetLocalPoint(anchorA);
  def.localAnchorB = b->body->GetLocalPoint(anchorB);
  // A zero or negative request becomes the library's smallest length, so -3 gives a rope of
  // b2_linearSlop.
  def.maxLength = std::max(maxLength, b2_linearSlop);
  def.minLength = 0.0f;
  def.length = def.maxLength;
  def.stiffness = def.damping = 0.0f;
  def.collideConnected = collide;
  return CreateJoint(def, kJointRope);
}

int32_t CPhysicsWorld::CreateRevoluteJoint(CPhysicsObject* a, CPhysicsObject* b, b2Vec2 anchor, float lower,
                                           float upper, bool limit, float maxTorque, float speed, bool motor,
                                           bool collide) {
  if (!anchor.IsValid() || !Finite(lower) || !Finite(upper) || !Finite(maxTorque) || !Finite(speed)) return -1;
  WakeBoth(a, b);
  b2RevoluteJointDef def;
  // The present pose of the two bodies becomes angle zero, so the limits, in radians, are measured
  // from how the bodies stand at creation.
  def.Initialize(a->body, b->body, anchor);
  // The library needs the lower limit first.
  def.lowerAngle = std::min(lower, upper);
  // Limits given the wrong way round are swapped, not refused: lower 1 and upper -1 become -1 to
  // 1.
  def.upperAngle = std::max(lower, upper);
  def.enableLimit = limit;
  def.maxMotorTorque = maxTorque;
  def.motorSpeed = speed;
  def.enableMotor = motor;
  def.collideConnected = collide;
  return CreateJoint(def, kJointRevolute);
}

int32_t CPhysicsWorld::CreatePrismaticJoint(CPhysicsObject* a, CPhysicsObject* b, b2Vec2 anchor, b2Vec2 axis,
                                            float lower, float upper, bool limit, float maxForce, float speed,
                                            bool motor, bool collide) {
  // The axis is turned into a unit vector by the library, so one of nearly zero length has no
  // usable direction and is refused.
  if (!anchor.IsValid() || !axis.IsValid() || axis.LengthSquared() <= b2_epsilon || !Finite(lower) ||
      !Finite(upper) || !Finite(maxForce) || !Finite(speed))
    return -1;
  WakeBoth(a, b);
  b2PrismaticJointDef def;
  def.Initialize(a->body, b->body, anchor, axis);
  def.lowerTranslation = std::min(lower, upper);
  def.upperTranslation = std::max(lower, upper);
  def.enableLimit = limit;
  def.maxMotorForce = maxForce;
  def.motorSpeed = speed;
  def.enableMotor = motor;
  def.collideConnected = collide;
  return CreateJoint(def, kJointPrismatic);
}

int32_t CPhysicsWorld::CreatePulleyJoint(CPhysicsObject* a, CPhysicsObject* b, b2Vec2 groundA, b2Vec2 groundB,
                                         b2Vec2 localA, b2Vec2 localB, float ratio, bool collide) {
  // The ratio divides in the pulley's equation and the library asserts on one near zero. Negative
  // ratios are refused by the same test.
  if (!groundA.IsValid() || !groundB.IsValid() || !localA.IsValid() || !localB.IsValid() || !Finite(ratio) ||
      !(ratio > b2_epsilon))
    return -1;
  WakeBoth(a, b);
  b2PulleyJointDef def;
  // Initialize expects world anchors, so the local ones are converted with the bodies' present
  // transforms. The two rope lengths are taken from those same positions.
  def.Initialize(a->body, b->body, groundA, groundB, a->body->GetWorldPoint(localA), b->body->GetWorldPoint(localB),
                 ratio);
  def.collideConnected = collide;
  return CreateJoint(def, kJointPulley);
}

int32_t CPhysicsWorld::CreateWheelJoint(CPhysicsObject* a, CPhysicsObject* b, b2Vec2 anchor, b2Vec2 axis, bool motor,
                                        float maxTorque, float speed, float frequency, float dampingRatio,
                                        bool collide) {
  if (!anchor.IsValid() || !axis.IsValid() || axis.LengthSquared() <= b2_epsilon || !Finite(maxTorque) ||
      !Finite(speed) || !Finite(frequency) || !Finite(dampingRatio))
    return -1;
  WakeBoth(a, b);
  b2WheelJointDef def;
  def.Initialize(a->body, b->body, anchor, axis);
  def.enableMotor = motor;
  def.maxMotorTorque = maxTorque;
  def.motorSpeed = speed;
  def.collideConnected = collide;
  const int32_t id = CreateJoint(def, kJointWheel);
  // The spring can be applied only once the joint exists, as ApplySpring works on the record and
  // reads the bodies through the joint. If creation failed the id is -1, no record is found and -1
  // is returned.
  if (CPhysicsJoint* record = PhysicsJoint_Find(id)) {
    record->frequency = frequency;
    record->dampingRatio = dampingRatio;
    ApplySpring(record);
  }
  return id;
}

int32_t CPhysicsWorld::CreateGearJoint(CPhysicsObject* a, CPhysicsObject* b, CPhysicsJoint* j1, CPhysicsJoint* j2,
                                       float ratio) {
  auto gearable = [](const CPhysicsJoint* j) { return j->kind == kJointRevolute || j->kind == kJointPrismatic; };
  // Both joints must belong to this world, since the gear keeps pointers to them and is solved
  // together with them.
  if (!gearable(j1) || !gearable(j2) || !Finite(ratio) || j1->world != this || j2->world != this) return -1;
  WakeBoth(a, b);
  b2GearJointDef def;
  def.bodyA = a->body;
  def.bodyB = b->body;
  def.joint1 = j1->joint;
  def.joint2 = j2->joint;
  def.ratio = ratio;
  def.collideConnected = false;
  const int32_t id = CreateJoint(def, kJointGear);
  if (CPhysicsJoint* record = PhysicsJoint_Find(id)) {
    // These ids are how DestroyJoint finds the gear when either of its joints is removed.
    record->gearOf[0] = j1->id;
    record->gearOf[1] = j2->id;
  }
  return id;
}

int32_t CPhysicsWorld::CreateWeldJoint(CPhysicsObject* a, CPhysicsObject* b, b2Vec2 anchor, float referenceAngle,
                                       float frequency, float dampingRatio, bool collide) {
  if (!anchor.IsValid() || !Finite(referenceAngle) || !Finite(frequency) || !Finite(dampingRatio)) return -1;
  WakeBoth(a, b);
  b2WeldJointDef def;
  def.Initialize(a->body, b->body, anchor);
  // Has to come after Initialize, which stores the bodies' present angle difference in the same
  // field.
  def.referenceAngle = referenceAngle;
  def.collideConnected = collide;
  const int32_t id = CreateJoint(def, kJointWeld);
  if (CPhysicsJoint* record = PhysicsJoint_Find(id)) {
    record->frequency = frequency;
    record->dampingRatio = dampingRatio;
    ApplySpring(record);
  }
  return id;
}

int32_t CPhysicsWorld::CreateFrictionJoint(CPhysicsObject* a, CPhysicsObject* b, b2Vec2 anchor, float maxForce,
                                           float maxTorque, bool collide) {
  if (!anchor.IsValid() || !Finite(maxForce) || !Finite(maxTorque)) return -1;
  WakeBoth(a, b);
  b2FrictionJointDef def;
  def.Initialize(a->body, b->body, anchor);
  // The library asserts on negative limits, so they count as 0, which means no friction.
  def.maxForce = std::max(0.0f, maxForce);
  def.maxTorque = std::max(0.0f, maxTorque);
  def.collideConnected = collide;
  return CreateJoint(def, kJointFriction);
}

// Switches the motor on a revolute, prismatic or wheel joint, waking both bodies so that a resting
// pair starts to move. Returns false for kinds without a motor, which are left alone.
bool CPhysicsJoint::EnableMotor(bool on) {
  b2Body* a = joint->GetBodyA();
  b2Body* b = joint->GetBodyB();
  switch (kind) {
    case kJointRevolute:
      a->SetAwake(true), b->SetAwake(true);
      static_cast<b2RevoluteJoint*>(joint)->EnableMotor(on);
      return true;
    case kJointPrismatic:
      a->SetAwake(true), b->SetAwake(true);
      static_cast<b2PrismaticJoint*>(joint)->EnableMotor(on);
      return true;
    case kJointWheel:
      a->SetAwake(true), b->SetAwake(true);
      static_cast<b2WheelJoint*>(joint)->EnableMotor(on);
      return true;
    default:
      return false;
  }
}

// Reads one numbered field. Positions and lengths are divided by the world's scale, from metres to
// pixels: at 0.1 metres a pixel, 3 m reads as 30. A code that does not suit the joint's kind, or
// is unknown, reads 0.
double CPhysicsJoint::GetValue(int32_t code) const {
  const float scale = world->pixelToMetre;
  // With an update rate of 0 the factor is 0, so the forces and torques of codes 4, 5, 6, 9 and 13
  // read 0 and nothing is divided by zero.
  const float inverseStep = world->updateRate != 0 ? 1.0f / (float)world->updateRate : 0.0f;
  // At most one of these pointers is set, so the cases below can test a pointer in place of the
  // kind.
  auto* revolute = kind == kJointRevolute ? static_cast<b2RevoluteJoint*>(joint) : nullptr;
  auto* prismatic = kind == kJointPrismatic ? static_cast<b2PrismaticJoint*>(joint) : nullptr;
  auto* wheel = kind == kJointWheel ? static_cast<b2WheelJoint*>(joint) : nullptr;
  // A rope is a distance joint to the library, so both kinds share this pointer. Codes 15 and 22
  // test the kind again to tell them apart.
  auto* distance = kind == kJointDistance || kind == kJointRope ? static_cast<b2DistanceJoint*>(joint) : nullptr;
  auto* pulley = kind == kJointPulley ? static_cast<b2PulleyJoint*>(joint) : nullptr;
  auto* weld = kind == kJointWeld ? static_cast<b2WeldJoint*>(joint) : nullptr;
  auto* friction = kind == kJointFriction ? static_cast<b2FrictionJoint*>(joint) : nullptr;
  switch (code) {
    case 0: return joint->GetAnchorA().x / scale;
    case 1: return joint->GetAnchorA().y / scale;
    case 2: return joint->GetAnchorB().x / scale;
    case 3: return joint->GetAnchorB().y / scale;
    case 4: return joint->GetReactionForce(inverseStep).x;
    case 5: return joint->GetReactionForce(inverseStep).y;
    case 6: return joint->GetReactionTorque(inverseStep);
    case 7:
      if (revolute) return revolute->GetMotorSpeed();
      if (prismatic) return prismatic->GetMotorSpeed();
      if (wheel) return wheel->GetMotorSpeed();
      return 0;
    case 8:
      // In radians, while the limits of codes 19 and 20 are in degrees.
      if (revolute) return revolute->GetJointAngle();
      if (weld) return weld->GetReferenceAngle();
      return 0;
    case 9:
      if (revolute) return revolute->GetMotorTorque(inverseStep);
      if (wheel) return wheel->GetMotorTorque(inverseStep);
      return 0;
    case 10:
      if (revolute) return revolute->GetMaxMotorTorque();
      if (wheel) return wheel->GetMaxMotorTorque();
      return 0;
    case 11:
      if (prismatic) return prismatic->GetJointTranslation() / scale;
      if (wheel) return wheel->GetJointTranslation() / scale;
      return 0;
    case 12:
      if (prismatic) return prismatic->GetJointSpeed();
      if (wheel) return wheel->GetJointLinearSpeed();
      return 0;
    case 13: return prismatic ? prismatic->GetMotorForce(inverseStep) : 0;
    case 14: return prismatic ? prismatic->GetMaxMotorForce() : 0;
    case 15:
      if (kind == kJointDistance) return distance->GetLength() / scale;
      if (pulley) return pulley->GetCurrentLengthA() / scale;
      return 0;
    case 16: return pulley ? pulley->GetCurrentLengthB() / scale : 0;
    // Damping ratio and frequency come from the record, as the library joint holds only the
    // stiffness and damping worked out from them.
    case 17: return kind == kJointDistance || wheel || weld ? dampingRatio : 0;
    case 18: return kind == kJointDistance || wheel || weld ? frequency : 0;
    case 19: return revolute ? revolute->GetLowerLimit() * 180.0 / kPhysicsPi : 0;
    case 20: return revolute ? revolute->GetUpperLimit() * 180.0 / kPhysicsPi : 0;
    case 21: return revolute ? (revolute->IsLimitEnabled() ? 1 : 0) : 0;
    case 22: return kind == kJointRope ? distance->GetMaxLength() / scale : 0;
    case 23: return friction ? friction->GetMaxTorque() : 0;
    case 24: return friction ? friction->GetMaxForce() : 0;
    default: return 0;
  }
}

// Writes one numbered field. Codes that can only be read, unknown codes and codes that do not suit
// the kind are ignored without a report.
void CPhysicsJoint::SetValue(int32_t code, double value) {
  const float v = (float)value;
  // Tested after narrowing, so a double too large for a float, such as 1e300, is dropped as well
  // as NaN and infinity.
  if (!std::isfinite(v)) return;
  auto* revolute = kind == kJointRevolute ? static_cast<b2RevoluteJoint*>(joint) : nullptr;
  auto* prismatic = kind == kJointPrismatic ? static_cast<b2PrismaticJoint*>(joint) : nullptr;
  auto* wheel = kind == kJointWheel ? static_cast<b2WheelJoint*>(joint) : nullptr;
  auto* friction = kind == kJointFriction ? static_cast<b2FrictionJoint*>(joint) : nullptr;
  switch (code) {
    case 7:
      if (revolute || prismatic || wheel) {
        joint->GetBodyA()->SetAwake(true);
        joint->GetBodyB()->SetAwake(true);
      }
      if (revolute) revolute->SetMotorSpeed(v);
      if (prismatic) prismatic->SetMotorSpeed(v);
      if (wheel) wheel->SetMotorSpeed(v);
      break;
    case 10:
      if (revolute) revolute->SetMaxMotorTorque(v);
      if (wheel) wheel->SetMaxMotorTorque(v);
      break;
    case 14:
      if (prismatic) prismatic->SetMaxMotorForce(v);
      break;
    case 15:
      if (kind == kJointDistance) {
        auto* d = static_cast<b2DistanceJoint*>(joint);
        // The range is opened before the length changes and closed around the new length by
        // PinDistance, so the old pinned length cannot hold back the new one.
        d->SetMaxLength(kHugeLength);
        d->SetMinLength(0.0f);
        d->SetLength(v);
        PinDistance(d, frequency);
      }
      break;
    case 17:
      if (kind == kJointDistance || wheel || kind == kJointWeld) {
        // Stored first, because ApplySpring works out stiffness and damping together from the
        // record's two numbers.
        dampingRatio = v;
        ApplySpring(this);
      }
      break;
    case 18:
      if (kind == kJointDistance || wheel || kind == kJointWeld) {
        frequency = v;
        ApplySpring(this);
      }
      break;
    case 19:
    case 20:
      if (revolute) {
        // Scripts give degrees and the library takes radians: 180 becomes π.
        const float r = (float)(value * kPhysicsPi / 180.0);
        float lower = code == 19 ? r : revolute->GetLowerLimit();
        float upper = code == 20 ? r : revolute->GetUpperLimit();
        // The library needs lower ≤ upper: the other limit follows.
        if (lower > upper) (code == 19 ? upper : lower) = r;
        // With limits of 0 and 45 degrees, setting the lower one to 90 moves the upper one along,
        // and both end at 90.
        revolute->SetLimits(lower, upper);
      }
      break;
    case 21:
      if (revolute) revolute->EnableLimit(value > 0.5);
      break;
    case 22:
      if (kind == kJointRope) {
        auto* d = static_cast<b2DistanceJoint*>(joint);
        d->SetMaxLength(v);
        // The maximum is read back because the library may have raised it: a request of -1 ends at
        // the joint's minimum length.
        d->SetLength(d->GetMaxLength());
      }
      break;
    case 23:
      if (friction) friction->SetMaxTorque(std::max(0.0f, v));
      break;
    case 24:
      if (friction) friction->SetMaxForce(std::max(0.0f, v));
      break;
    default:
      break;
  }
}
