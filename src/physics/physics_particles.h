// The particles of a physics world: fluid-like points that move in the same
// sub-steps as the bodies and meet the world's fixtures. Box2D has no
// particles of its own, so this is a solver over its queries: a sorted grid
// finds the neighbours of every particle, and the forces between neighbours
// (pressure, damping, viscosity, powder, surface tension, springs, elastic
// triangles, the push between solid groups) change the velocities before the
// positions move. Fixtures are found with the world's AABB query; a particle
// near one is pushed off it by pressure and a particle about to cross its
// surface is stopped in front of it (ray casts), the reaction going to the
// fixture's body.
//
// Everything here is in metres, seconds and radians. Particles sit in
// parallel arrays indexed 0 .. Count() - 1; the particles of a group are one
// run of indexes. A deletion marks a particle and it leaves the arrays at the
// start of the next step, so the indexes of the others stay until then.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <memory>
#include <vector>

// Particle flags as scripts pass them (unsigned 32-bit bit sets).
enum : uint32_t {
  kParticleWater = 0,
  kParticleZombie = 1u << 1,   // leaves at the next step
  kParticleWall = 1u << 2,     // never moves
  kParticleSpring = 1u << 3,   // held to its neighbours at their first distance
  kParticleElastic = 1u << 4,  // keeps the shape of its triangles
  kParticleViscous = 1u << 5,  // takes on its neighbours' velocity
  kParticlePowder = 1u << 6,   // pushes apart without pressure
  kParticleTensile = 1u << 7,  // surface tension
  kParticleColourMixing = 1u << 8,
  kParticleBarrier = 1u << 10,  // its links stop other particles passing
};
// Group flags.
enum : uint32_t {
  kGroupSolid = 1u << 0,        // pushes particles of other groups out
  kGroupRigid = 1u << 1,        // moves as one rigid body
  kGroupCanBeEmpty = 1u << 2,   // stays when its last particle goes
};

struct ParticleColour {
  uint8_t r = 0, g = 0, b = 0, a = 0;
};

// The most particles a system holds whatever its maximum count says, and
// the most groups: counts from scripts are held to these before anything is
// allocated.
constexpr int32_t kParticleHardLimit = 1 << 20;
constexpr int32_t kParticleGroupLimit = 1 << 16;

struct ParticleGroupDef {
  uint32_t flags = 0;
  uint32_t groupFlags = 0;
  b2Vec2 position{0.0f, 0.0f};
  float angle = 0.0f;
  b2Vec2 linearVelocity{0.0f, 0.0f};
  float angularVelocity = 0.0f;
  ParticleColour colour;
  float strength = 1.0f;
  int32_t userData = 0;
};

struct ParticleGroup {
  int32_t first = 0;  // the run of indexes first .. first + count - 1
  int32_t count = 0;
  uint32_t groupFlags = 0;
  float strength = 1.0f;
  int32_t userData = 0;
  b2Transform transform;  // where it was made, moved with it while rigid
  bool hadParticles = false;
  // A rigid group's motion within a sub-step, as its particles' forces and
  // its contacts with bodies left it.
  b2Vec2 stepCentre{0.0f, 0.0f};
  b2Vec2 stepVelocity{0.0f, 0.0f};
  float stepAngular = 0.0f;
  float stepInvInertia = -1.0f;  // -1: not worked out yet this sub-step
};

// Mass figures of a group, worked out from its particles when asked.
struct ParticleGroupStats {
  float mass = 0.0f;
  float inertia = 0.0f;  // about the centre of mass
  b2Vec2 centre{0.0f, 0.0f};
  b2Vec2 linearVelocity{0.0f, 0.0f};
  float angularVelocity = 0.0f;
};

class PhysicsParticleSystem {
 public:
  explicit PhysicsParticleSystem(b2World* world);
  PhysicsParticleSystem(const PhysicsParticleSystem&) = delete;
  PhysicsParticleSystem& operator=(const PhysicsParticleSystem&) = delete;

  // ---- settings ----
  // 0: no maximum but the hard limit. Negative values are refused (false);
  // values above the hard limit are held to it. A maximum below the count
  // keeps the particles there and refuses new ones until fewer remain.
  bool SetMaxCount(int32_t count);
  int32_t MaxCount() const { return maxCount_; }
  // Refused (false) unless finite and above 0.
  bool SetRadius(float radius);
  float Radius() const { return radius_; }
  bool SetDensity(float density);
  float Density() const { return density_; }
  void SetDamping(float damping) { damping_ = damping; }
  float Damping() const { return damping_; }
  void SetGravityScale(float scale) { gravityScale_ = scale; }
  float GravityScale() const { return gravityScale_; }
  // Copies the settings (not the particles) of another system.
  void CopySettings(const PhysicsParticleSystem& other);

  float ParticleMass() const;

  // ---- particles ----
  int32_t Count() const { return (int32_t)flags_.size(); }
  // The new particle's index, or -1 when the system is full.
  int32_t CreateParticle(uint32_t flags, b2Vec2 position, b2Vec2 velocity, ParticleColour colour, int32_t userData);
  // Marks the particle; it leaves at the next step. Out-of-range indexes do nothing.
  void DestroyParticle(int32_t index);
  // Marks every particle the shape (placed by xf) holds; returns how many.
  int32_t DestroyInShape(const b2Shape& shape, const b2Transform& xf);
  const std::vector<uint32_t>& Flags() const { return flags_; }
  std::vector<uint32_t>& Flags() { return flags_; }
  const std::vector<b2Vec2>& Positions() const { return positions_; }
  const std::vector<b2Vec2>& Velocities() const { return velocities_; }
  std::vector<b2Vec2>& Velocities() { return velocities_; }
  const std::vector<ParticleColour>& Colours() const { return colours_; }
  const std::vector<int32_t>& UserData() const { return userData_; }
  // The group slot of each particle, -1 for a particle of no group.
  const std::vector<int32_t>& GroupOf() const { return groupOf_; }

  // ---- groups (ids are slots of the group table, the lowest free taken) ----
  // Fills the shape, placed at the definition's position and angle, with
  // particles on a grid of the particle spacing. -1 when the table is full
  // or the shape would need more grid points than the hard limit; a shape
  // that holds no grid point makes an empty group.
  int32_t CreateGroup(const ParticleGroupDef& def, const b2Shape& shape);
  ParticleGroup* Group(int32_t id);
  const ParticleGroup* Group(int32_t id) const;
  // Moves group b's particles into group a (linking them where they touch);
  // b's slot is freed. False when either slot is empty or they are the same.
  bool JoinGroups(int32_t a, int32_t b);
  // Marks every particle of the group and frees its slot.
  bool DestroyGroup(int32_t id);
  ParticleGroupStats GroupStats(int32_t id) const;
  int32_t GroupSlotCount() const { return (int32_t)groups_.size(); }

  // One sub-step of dt seconds under the gravity (metres per second squared).
  void Step(float dt, b2Vec2 gravity);

  // Links the solver keeps (for the tests).
  size_t PairCount() const { return pairs_.size(); }
  size_t TriadCount() const { return triads_.size(); }

 private:
  struct Contact {
    int32_t a, b;
    float weight;
    b2Vec2 normal;  // from a to b
  };
  struct BodyContact {
    int32_t index;
    b2Fixture* fixture;
    int32_t child;
    float distance;  // from the particle's centre to the surface, negative inside
    b2Vec2 normal;   // from the surface to the particle
    float weight;
    float mass;
  };
  struct Pair {
    int32_t a, b;
    float strength, distance;
  };
  struct Triad {
    int32_t a, b, c;
    float strength;
    b2Vec2 pa, pb, pc;  // rest positions about their middle
  };
  struct Proxy {
    uint64_t key;
    int32_t index;
    bool operator<(const Proxy& o) const { return key < o.key; }
  };

  void Append(uint32_t flags, b2Vec2 position, b2Vec2 velocity, ParticleColour colour, int32_t userData,
              int32_t group);
  int32_t FreeParticleRoom() const;
  // Removes the marked particles, keeping the order of the rest, and fixes
  // up groups, links and indexes.
  void RemoveZombies();
  // Applies an old-to-new index map (-1: gone) to the arrays' dependants.
  void Remap(const std::vector<int32_t>& map);
  // Reorders the particle arrays by a permutation (newIndex = map[old]).
  void Permute(const std::vector<int32_t>& map);
  // Links (pairs and triads) among first .. end - 1; with split >= 0 only
  // those that join a particle below split with one at or above it.
  void MakeLinks(int32_t first, int32_t end, int32_t split);

  uint64_t CellKey(b2Vec2 p) const;
  void SortProxies();
  // Calls f(index) for each particle whose cell lies in the box.
  template <typename F>
  void ForEachInBox(const b2AABB& box, F f) const;
  void FindContacts();
  void FindBodyContacts(float dt);
  void ComputeWeights();
  void SolveSubStep(float dt, b2Vec2 gravity);
  void SolveViscous();
  void SolvePowder(float dt);
  void SolveTensile(float dt);
  void SolveSolid(float dt);
  void SolveColourMixing();
  void SolvePressure(float dt);
  void SolveDamping(float dt);
  void SolveElastic(float dt);
  void SolveSpring(float dt);
  void LimitVelocity(float dt);
  void SolveBarrier(float dt);
  void SolveCollision(float dt);
  void SolveRigidDamping(float dt);
  void SolveRigid(float dt);
  bool InRigidGroup(int32_t index) const;
  void SolveWall();
  void ApplyToBody(b2Fixture* fixture, b2Vec2 impulse, b2Vec2 point);

  b2World* world_;
  int32_t maxCount_ = 0;
  float radius_ = 1.0f;
  float density_ = 1.0f;
  float damping_ = 1.0f;
  float gravityScale_ = 1.0f;

  std::vector<uint32_t> flags_;
  std::vector<b2Vec2> positions_;
  std::vector<b2Vec2> velocities_;
  std::vector<ParticleColour> colours_;
  std::vector<int32_t> userData_;
  std::vector<int32_t> groupOf_;
  std::vector<std::unique_ptr<ParticleGroup>> groups_;
  std::vector<Pair> pairs_;
  std::vector<Triad> triads_;
  bool zombies_ = false;

  // Per-step scratch.
  std::vector<Proxy> proxies_;
  std::vector<Contact> contacts_;
  std::vector<BodyContact> bodyContacts_;
  std::vector<float> weights_;
  std::vector<float> accumulation_;
  std::vector<b2Vec2> accumulation2_;
  b2AABB bounds_;
};
