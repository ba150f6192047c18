// The particle solver: neighbour search, the forces between particles and
// with fixtures, groups and their links. See physics_particles.h.
#include "physics/physics_particles.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Strengths of the forces (per sub-step, scaled by the critical velocity or
// pressure where noted).
constexpr float kPressureStrength = 0.05f;
// At 0.05 per unit of weight above kMinWeight, this cap is reached at a weight of 6.
constexpr float kMaxPressure = 0.25f;  // × the critical pressure
constexpr float kMinWeight = 1.0f;
constexpr float kViscousStrength = 0.25f;
constexpr float kPowderStrength = 0.5f;
constexpr float kSurfacePressureStrength = 0.2f;
constexpr float kSurfaceNormalStrength = 0.2f;
// Limits only the push in SolveTensile, not the pull.
constexpr float kMaxForce = 0.5f;  // × the critical velocity
constexpr float kEjectionStrength = 0.5f;
constexpr float kElasticStrength = 0.25f;
constexpr float kSpringStrength = 0.25f;
// Half the difference moves across, so one contact brings both colours to their mean.
constexpr int32_t kColourMixing = 128;  // of 256
// Spacing of the particles a shape is filled with, × the diameter.
constexpr float kStride = 0.75f;
// Bounds the cost of one Step. Past it the sub-steps grow longer instead of more numerous.
constexpr int32_t kMaxIterations = 8;

// Shifts signed cell numbers to unsigned ones in the same order: columns -1 and 0 become
// 0x7FFFFFFF and 0x80000000, still neighbours when sorted.
constexpr int64_t kCellBias = int64_t(1) << 31;
// Well inside the range of int32_t, so the cast is defined and a neighbour's cell, one up or down,
// cannot overflow.
constexpr float kCellLimit = 1.0e9f;

float Cross(b2Vec2 a, b2Vec2 b) { return a.x * b.y - a.y * b.x; }

// The grid cell of a coordinate. Rounds down, so -0.5 falls in cell -1 and not in cell 0 together
// with 0.5.
int32_t CellOf(float v, float inverse) {
  float c = std::floor(v * inverse);
  if (!(c == c)) return 0;  // NaN
  c = std::clamp(c, -kCellLimit, kCellLimit);
  return (int32_t)c;
}
// The row fills the high half and the column the low half. Sorted keys therefore run row by row,
// and neighbouring columns of one row form one unbroken run, which the searches below rely on.
uint64_t Key(int32_t ix, int32_t iy) {
  return ((uint64_t)(iy + kCellBias) << 32) | (uint64_t)(uint32_t)(ix + kCellBias);
}
// The cell of a key, undoing the bias in 64 bits.
int32_t CellX(uint64_t key) { return (int32_t)((int64_t)(key & 0xFFFFFFFFu) - kCellBias); }
int32_t CellY(uint64_t key) { return (int32_t)((int64_t)(key >> 32) - kCellBias); }

// Distance from p to the segment a..b and the closest point on it.
float SegmentDistance(b2Vec2 p, b2Vec2 a, b2Vec2 b, b2Vec2* closest) {
  const b2Vec2 e = b - a;
  const float ee = b2Dot(e, e);
  // A segment of no length has no direction, so its first end counts as the closest point.
  float t = ee > 0.0f ? b2Dot(p - a, e) / ee : 0.0f;
  t = std::clamp(t, 0.0f, 1.0f);
  *closest = a + t * e;
  return (p - *closest).Length();
}

// Signed distance from p to the surface of a fixture's child (negative
// inside a circle or polygon) and the normal from the surface to p.
bool ShapeDistance(const b2Fixture* fixture, int32_t child, b2Vec2 p, float* distance, b2Vec2* normal) {
  const b2Transform& xf = fixture->GetBody()->GetTransform();
  const b2Shape* shape = fixture->GetShape();
  // The answer for round outlines: distance to q less the radius, along the line from q to p. When
  // p lies on q there is no such line and the fallback serves as the normal.
  auto fromPoint = [&](b2Vec2 q, float radius, b2Vec2 fallback) {
    b2Vec2 d = p - q;
    const float len = d.Length();
    *normal = len > b2_epsilon ? (1.0f / len) * d : fallback;
    *distance = len - radius;
    return true;
  };
  switch (shape->GetType()) {
    case b2Shape::e_circle: {
      const auto* c = static_cast<const b2CircleShape*>(shape);
      return fromPoint(b2Mul(xf, c->m_p), c->m_radius, b2Vec2(0.0f, -1.0f));
    }
    case b2Shape::e_edge:
    case b2Shape::e_chain: {
      b2EdgeShape edge;
      if (shape->GetType() == b2Shape::e_chain)
        static_cast<const b2ChainShape*>(shape)->GetChildEdge(&edge, child);
      else
        edge = *static_cast<const b2EdgeShape*>(shape);
      const b2Vec2 a = b2Mul(xf, edge.m_vertex1), b = b2Mul(xf, edge.m_vertex2);
      b2Vec2 q;
      SegmentDistance(p, a, b, &q);
      // A perpendicular of the edge, turned to the side p is on. It is the normal only when p lies
      // on the edge itself.
      b2Vec2 side(b.y - a.y, a.x - b.x);
      if (side.Normalize() < b2_epsilon) side.Set(0.0f, -1.0f);
      if (b2Dot(side, p - a) < 0.0f) side = -side;
      return fromPoint(q, edge.m_radius, side);
    }
    case b2Shape::e_polygon: {
      const auto* poly = static_cast<const b2PolygonShape*>(shape);
      // Worked out in the body's frame, where the polygon's normals and corners are stored. The
      // results are turned back into the world.
      const b2Vec2 local = b2MulT(xf, p);
      float maxSeparation = -std::numeric_limits<float>::max();
      int32_t best = 0;
      for (int32_t i = 0; i < poly->m_count; ++i) {
        const float s = b2Dot(poly->m_normals[i], local - poly->m_vertices[i]);
        if (s > maxSeparation) maxSeparation = s, best = i;
      }
      // Inside, the nearest face is the one with the largest separation. For a box reaching 1 from
      // its centre and p at (0.9, 0), the faces give -0.1, -1.9, -1 and -1, so the right face wins
      // at -0.1, less the radius.
      if (maxSeparation <= 0.0f) {
        *distance = maxSeparation - poly->m_radius;
        *normal = b2Mul(xf.q, poly->m_normals[best]);
        return true;
      }
      // Outside, the face separation is too small near corners. From (2, 2) to a box corner at (1,
      // 1) it is 1 while the true distance is 1.41, so each edge is measured.
      float bestDistance = std::numeric_limits<float>::max();
      b2Vec2 bestPoint = local;
      for (int32_t i = 0; i < poly->m_count; ++i) {
        b2Vec2 q;
        const float d = SegmentDistance(local, poly->m_vertices[i], poly->m_vertices[(i + 1) % poly->m_count], &q);
        if (d < bestDistance) bestDistance = d, bestPoint = q;
      }
      const b2Vec2 fallback = b2Mul(xf.q, poly->m_normals[best]);
      return fromPoint(b2Mul(xf, bestPoint), poly->m_radius, fallback);
    }
    default: return false;
  }
}

}  // namespace

PhysicsParticleSystem::PhysicsParticleSystem(b2World* world) : world_(world) {}

// A count of 0 is accepted and means no limit of its own: FreeParticleRoom then uses
// kParticleHardLimit. Lowering the limit does not remove particles.
bool PhysicsParticleSystem::SetMaxCount(int32_t count) {
  if (count < 0) return false;
  maxCount_ = std::min(count, kParticleHardLimit);
  return true;
}
bool PhysicsParticleSystem::SetRadius(float radius) {
  // Radius and density both end up as divisors in the solver, so zero must not get in. The negated
  // test refuses NaN too.
  if (!std::isfinite(radius) || !(radius > 0.0f)) return false;
  radius_ = radius;
  return true;
}
bool PhysicsParticleSystem::SetDensity(float density) {
  if (!std::isfinite(density) || !(density > 0.0f)) return false;
  density_ = density;
  return true;
}
void PhysicsParticleSystem::CopySettings(const PhysicsParticleSystem& other) {
  maxCount_ = other.maxCount_;
  radius_ = other.radius_;
  density_ = other.density_;
  damping_ = other.damping_;
  gravityScale_ = other.gravityScale_;
}

float PhysicsParticleSystem::ParticleMass() const {
  const float stride = kStride * 2.0f * radius_;
  return density_ * stride * stride;
}

int32_t PhysicsParticleSystem::FreeParticleRoom() const {
  const int32_t limit = maxCount_ > 0 ? maxCount_ : kParticleHardLimit;
  // The limit may have been set below the present count, which would make the difference negative.
  return std::max(0, limit - Count());
}

void PhysicsParticleSystem::Append(uint32_t flags, b2Vec2 position, b2Vec2 velocity, ParticleColour colour,
                            int32_t userData, int32_t group) {
  // These six arrays share one index and must grow, shrink and be reordered together, here and in
  // Permute and RemoveZombies.
  flags_.push_back(flags);
  positions_.push_back(position);
  velocities_.push_back(velocity);
  colours_.push_back(colour);
  userData_.push_back(userData);
  groupOf_.push_back(group);
  if (flags & kParticleZombie) zombies_ = true;
}

// Returns the new particle's index, or -1 when there is no room. The index holds only until
// particles are reordered by JoinGroups or compacted at the start of a Step.
int32_t PhysicsParticleSystem::CreateParticle(uint32_t flags, b2Vec2 position, b2Vec2 velocity, ParticleColour colour,
                                       int32_t userData) {
  if (FreeParticleRoom() < 1) return -1;
  Append(flags, position, velocity, colour, userData, -1);
  return Count() - 1;
}

// Marks the particle and leaves the arrays alone, so indices stay valid for callers that destroy
// in a loop. RemoveZombies takes it out at the next Step.
void PhysicsParticleSystem::DestroyParticle(int32_t index) {
  if (index < 0 || index >= Count()) return;
  flags_[(size_t)index] |= kParticleZombie;
  zombies_ = true;
}

int32_t PhysicsParticleSystem::DestroyInShape(const b2Shape& shape, const b2Transform& xf) {
  int32_t n = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    // Particles already marked are passed over, so the result counts only those destroyed by this
    // call.
    if ((flags_[(size_t)i] & kParticleZombie) == 0 && shape.TestPoint(xf, positions_[(size_t)i])) {
      DestroyParticle(i);
      ++n;
    }
  }
  return n;
}

// ---- groups ----

ParticleGroup* PhysicsParticleSystem::Group(int32_t id) {
  // Particles without a group carry -1, which lands here and gives null. A freed slot gives null
  // as well, so callers have one case to test.
  if (id < 0 || id >= (int32_t)groups_.size()) return nullptr;
  return groups_[(size_t)id].get();
}
const ParticleGroup* PhysicsParticleSystem::Group(int32_t id) const {
  if (id < 0 || id >= (int32_t)groups_.size()) return nullptr;
  return groups_[(size_t)id].get();
}

// Fills the shape with a grid of particles and files them as a group in the first free slot, so
// ids of destroyed groups are reused. The shape is tested in its own frame and only the accepted
// points are placed and turned. Returns the slot, or -1 when the slots are used up or the shape is
// too large.
int32_t PhysicsParticleSystem::CreateGroup(const ParticleGroupDef& def, const b2Shape& shape) {
  int32_t slot = 0;
  while (slot < (int32_t)groups_.size() && groups_[(size_t)slot] != nullptr) ++slot;
  if (slot >= kParticleGroupLimit) return -1;
  const float stride = kStride * 2.0f * radius_;
  b2Transform identity;
  identity.SetIdentity();
  // How many grid points the shape's box spans, before any is made.
  double points = 0.0;
  for (int32_t c = 0; c < shape.GetChildCount(); ++c) {
    b2AABB box;
    shape.ComputeAABB(&box, identity, c);
    // The extra 2 covers partly filled squares at both ends. A box 1 m wide at a stride of 0.15
    // counts as 8.67 columns. Doubles keep an enormous box from overflowing, and the check comes
    // before anything is changed.
    const double w = ((double)box.upperBound.x - box.lowerBound.x) / stride + 2.0;
    const double h = ((double)box.upperBound.y - box.lowerBound.y) / stride + 2.0;
    if (!std::isfinite(w) || !std::isfinite(h)) return -1;
    points += w * h;
  }
  if (points > (double)kParticleHardLimit) return -1;

  if (slot == (int32_t)groups_.size()) groups_.emplace_back();
  auto group = std::make_unique<ParticleGroup>();
  group->first = Count();
  group->groupFlags = def.groupFlags;
  group->strength = def.strength;
  group->userData = def.userData;
  group->transform.Set(def.position, def.angle);
  const int32_t first = Count();
  int32_t room = FreeParticleRoom();
  for (int32_t c = 0; c < shape.GetChildCount() && room > 0; ++c) {
    b2AABB box;
    shape.ComputeAABB(&box, identity, c);
    // Starting on a multiple of the stride puts the points of every child on the same grid. When
    // the room runs out, the group simply keeps the particles made so far.
    for (float y = std::floor(box.lowerBound.y / stride) * stride; y < box.upperBound.y && room > 0; y += stride) {
      for (float x = std::floor(box.lowerBound.x / stride) * stride; x < box.upperBound.x && room > 0;
           x += stride) {
        const b2Vec2 local(x, y);
        if (!shape.TestPoint(identity, local)) continue;
        const b2Vec2 p = b2Mul(group->transform, local);
        // Spin is taken about the group's position, so a particle farther out starts faster.
        const b2Vec2 v = def.linearVelocity + b2Cross(def.angularVelocity, p - def.position);
        Append(def.flags, p, v, def.colour, def.userData, slot);
        --room;
      }
    }
  }
  group->count = Count() - first;
  // A group that never had particles is not removed for being empty. RemoveZombies asks this flag.
  group->hadParticles = group->count > 0;
  // The group must be in the table before MakeLinks runs, because the links look up their strength
  // there through groupOf_.
  groups_[(size_t)slot] = std::move(group);
  MakeLinks(first, Count(), -1);
  return slot;
}

// Merges b into a, keeping each group an unbroken run of indices, and links the two where they
// touch. Returns false for a missing group or for a group joined to itself.
bool PhysicsParticleSystem::JoinGroups(int32_t a, int32_t b) {
  ParticleGroup* ga = Group(a);
  ParticleGroup* gb = Group(b);
  if (ga == nullptr || gb == nullptr || a == b) return false;
  // The others first, in order, then a's run, then b's.
  const int32_t n = Count();
  // Old index to new index. Owners b, a, none, a give {3, 1, 0, 2}: the loose particle first, then
  // a's two, then b's. The order within each run is kept, so the other groups stay unbroken.
  std::vector<int32_t> map((size_t)n);
  int32_t next = 0;
  for (int32_t i = 0; i < n; ++i)
    if (groupOf_[(size_t)i] != a && groupOf_[(size_t)i] != b) map[(size_t)i] = next++;
  for (int32_t i = 0; i < n; ++i)
    if (groupOf_[(size_t)i] == a) map[(size_t)i] = next++;
  // The first index of b's particles after the move. MakeLinks uses it to tell the two sides
  // apart.
  const int32_t split = next;
  for (int32_t i = 0; i < n; ++i)
    if (groupOf_[(size_t)i] == b) map[(size_t)i] = next++;
  Permute(map);
  for (int32_t i = split; i < n; ++i) groupOf_[(size_t)i] = a;
  // The joined group takes on the flags of both, so it is solid or rigid if either one was.
  ga->groupFlags |= gb->groupFlags;
  ga->hadParticles = ga->hadParticles || gb->hadParticles;
  // The strength of the links made now: the weaker group's.
  const float strength = ga->strength;
  // MakeLinks reads the strength from the group, and all the particles now belong to a, so the
  // weaker value is put there for the call and a's own is restored below. Links made earlier carry
  // their own strength.
  ga->strength = std::min(ga->strength, gb->strength);
  groups_[(size_t)b].reset();
  // The move shifted the other groups as well, so first and count are rebuilt for all of them from
  // groupOf_.
  for (auto& g : groups_) {
    if (g == nullptr) continue;
    g->first = 0;
    g->count = 0;
  }
  for (int32_t i = 0; i < n; ++i) {
    ParticleGroup* g = Group(groupOf_[(size_t)i]);
    if (g == nullptr) continue;
    if (g->count == 0) g->first = i;
    ++g->count;
  }
  MakeLinks(ga->first, ga->first + ga->count, split);
  ga->strength = strength;
  return true;
}

bool PhysicsParticleSystem::DestroyGroup(int32_t id) {
  ParticleGroup* g = Group(id);
  if (g == nullptr) return false;
  for (int32_t i = g->first; i < g->first + g->count; ++i) {
    DestroyParticle(i);
    // The slot can be reused before the next Step removes these particles, and without this they
    // would seem to belong to the new group.
    groupOf_[(size_t)i] = -1;
  }
  groups_[(size_t)id].reset();
  return true;
}

// Mass, centre and mean motion of a group, all particles weighing the same. An empty or missing
// group gives the default stats.
ParticleGroupStats PhysicsParticleSystem::GroupStats(int32_t id) const {
  ParticleGroupStats s;
  const ParticleGroup* g = Group(id);
  if (g == nullptr || g->count <= 0) return s;
  const float m = ParticleMass();
  b2Vec2 p(0.0f, 0.0f), v(0.0f, 0.0f);
  for (int32_t i = g->first; i < g->first + g->count; ++i) {
    p += positions_[(size_t)i];
    v += velocities_[(size_t)i];
  }
  const float inv = 1.0f / (float)g->count;
  s.mass = m * (float)g->count;
  s.centre = inv * p;
  s.linearVelocity = inv * v;
  float inertia = 0.0f, angular = 0.0f;
  for (int32_t i = g->first; i < g->first + g->count; ++i) {
    const b2Vec2 r = positions_[(size_t)i] - s.centre;
    inertia += m * b2Dot(r, r);
    angular += m * Cross(r, velocities_[(size_t)i] - s.linearVelocity);
  }
  s.inertia = inertia;
  // Angular momentum over inertia. Particles at (1, 0) and (-1, 0) moving at (0, 2) and (0, -2)
  // give 4m over 2m, a spin of 2. A lone particle has no inertia about itself and gets 0.
  s.angularVelocity = inertia > 0.0f ? angular / inertia : 0.0f;
  return s;
}

// ---- index bookkeeping ----

void PhysicsParticleSystem::Remap(const std::vector<int32_t>& map) {
  auto at = [&](int32_t i) { return map[(size_t)i]; };
  size_t w = 0;
  for (const Pair& p : pairs_) {
    if (at(p.a) < 0 || at(p.b) < 0) continue;
    pairs_[w++] = Pair{at(p.a), at(p.b), p.strength, p.distance};
  }
  pairs_.resize(w);
  w = 0;
  for (const Triad& t : triads_) {
    if (at(t.a) < 0 || at(t.b) < 0 || at(t.c) < 0) continue;
    Triad moved = t;
    moved.a = at(t.a), moved.b = at(t.b), moved.c = at(t.c);
    triads_[w++] = moved;
  }
  triads_.resize(w);
}

// The map must name each new place exactly once, or particles would be lost.
void PhysicsParticleSystem::Permute(const std::vector<int32_t>& map) {
  auto apply = [&](auto& v) {
    // Read from a copy, as writing in place would overwrite entries not yet moved.
    auto copy = v;
    for (size_t i = 0; i < map.size(); ++i) v[(size_t)map[i]] = copy[i];
  };
  apply(flags_);
  apply(positions_);
  apply(velocities_);
  apply(colours_);
  apply(userData_);
  apply(groupOf_);
  Remap(map);
}

// Closes the gaps left by marked particles. Those that stay keep their order, so each group
// remains an unbroken run. Live, dead, live gives the map {0, -1, 1}, which Remap then applies to
// the links.
void PhysicsParticleSystem::RemoveZombies() {
  zombies_ = false;
  const int32_t n = Count();
  std::vector<int32_t> map((size_t)n, -1);
  int32_t w = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (flags_[(size_t)i] & kParticleZombie) continue;
    map[(size_t)i] = w;
    flags_[(size_t)w] = flags_[(size_t)i];
    positions_[(size_t)w] = positions_[(size_t)i];
    velocities_[(size_t)w] = velocities_[(size_t)i];
    colours_[(size_t)w] = colours_[(size_t)i];
    userData_[(size_t)w] = userData_[(size_t)i];
    groupOf_[(size_t)w] = groupOf_[(size_t)i];
    ++w;
  }
  if (w == n) return;
  flags_.resize((size_t)w);
  positions_.resize((size_t)w);
  velocities_.resize((size_t)w);
  colours_.resize((size_t)w);
  userData_.resize((size_t)w);
  groupOf_.resize((size_t)w);
  Remap(map);
  // Removal shifts the runs, so first and count are recounted from groupOf_.
  for (auto& g : groups_) {
    if (g == nullptr) continue;
    g->first = 0;
    g->count = 0;
  }
  for (int32_t i = 0; i < w; ++i) {
    ParticleGroup* g = Group(groupOf_[(size_t)i]);
    if (g == nullptr) continue;
    if (g->count == 0) g->first = i;
    ++g->count;
  }
  // A group whose last particle went goes too, unless it may stay empty.
  for (auto& g : groups_)
    if (g != nullptr && g->count == 0 && g->hadParticles && (g->groupFlags & kGroupCanBeEmpty) == 0) g.reset();
}

// Makes pairs for spring and barrier particles and triangles for elastic ones among the indices
// from first up to end. With a split of 0 or more, only links joining the two sides are made,
// since each side already has its own. The distances and shapes of this moment become the rest
// state.
void PhysicsParticleSystem::MakeLinks(int32_t first, int32_t end, int32_t split) {
  if (end - first < 2) return;
  uint32_t any = 0;
  for (int32_t i = first; i < end; ++i) any |= flags_[(size_t)i];
  // Groups without such particles skip the search altogether.
  if ((any & (kParticleSpring | kParticleBarrier | kParticleElastic)) == 0) return;
  const float diameter = 2.0f * radius_;
  const float stride = kStride * diameter;
  // Triangles reach across a grid square's diagonal; pairs only to touching
  // neighbours.
  const float reach = 1.5f * stride;
  // Cells as wide as the reach, so everything within reach lies in a particle's own cell or the
  // eight around it.
  const float inverse = 1.0f / reach;
  std::vector<Proxy> local;
  local.reserve((size_t)(end - first));
  for (int32_t i = first; i < end; ++i) {
    const b2Vec2 p = positions_[(size_t)i];
    local.push_back(Proxy{Key(CellOf(p.x, inverse), CellOf(p.y, inverse)), i});
  }
  std::sort(local.begin(), local.end());
  std::vector<std::vector<int32_t>> near((size_t)(end - first));
  auto consider = [&](int32_t a, int32_t b) {
    const float d2 = b2DistanceSquared(positions_[(size_t)a], positions_[(size_t)b]);
    if (d2 >= reach * reach) return;
    // Noted in both lists and before the split test, since a triangle across the split also needs
    // neighbours on the same side.
    near[(size_t)(a - first)].push_back(b);
    near[(size_t)(b - first)].push_back(a);
    const bool crosses = split < 0 || ((a < split) != (b < split));
    if (crosses && d2 < diameter * diameter &&
        ((flags_[(size_t)a] | flags_[(size_t)b]) & (kParticleSpring | kParticleBarrier))) {
      const ParticleGroup* ga = Group(groupOf_[(size_t)a]);
      const ParticleGroup* gb = Group(groupOf_[(size_t)b]);
      // The weaker group decides. A particle without a group counts as 1, so it does not weaken a
      // link of strength up to 1.
      const float s = std::min(ga ? ga->strength : 1.0f, gb ? gb->strength : 1.0f);
      pairs_.push_back(Pair{a, b, s, std::sqrt(d2)});
    }
  };
  for (size_t k = 0; k < local.size(); ++k) {
    const int32_t ix = CellX(local[k].key);
    const int32_t iy = CellY(local[k].key);
    // Looks at the rest of the cell, the cell to its right and three cells of the next row. The
    // other neighbours have already looked at this one, so each pair comes up once.
    for (size_t j = k + 1; j < local.size() && local[j].key <= Key(ix + 1, iy); ++j) consider(local[k].index, local[j].index);
    auto from = std::lower_bound(local.begin(), local.end(), Proxy{Key(ix - 1, iy + 1), 0});
    for (auto it = from; it != local.end() && it->key <= Key(ix + 1, iy + 1); ++it)
      consider(local[k].index, it->index);
  }
  for (int32_t a = first; a < end; ++a) {
    auto& na = near[(size_t)(a - first)];
    for (size_t x = 0; x < na.size(); ++x) {
      const int32_t b = na[x];
      // Requiring a < b < c makes each triangle once and not six times.
      if (b <= a) continue;
      for (size_t y = 0; y < na.size(); ++y) {
        const int32_t c = na[y];
        if (c <= b) continue;
        const b2Vec2 pa = positions_[(size_t)a], pb = positions_[(size_t)b], pc = positions_[(size_t)c];
        if (b2DistanceSquared(pb, pc) >= reach * reach) continue;
        if (((flags_[(size_t)a] | flags_[(size_t)b] | flags_[(size_t)c]) & kParticleElastic) == 0) continue;
        if (split >= 0) {
          const int below = (a < split) + (b < split) + (c < split);
          // None or all three below the split means that the triangle lies within one side.
          if (below == 0 || below == 3) continue;
        }
        // Twice the triangle's area. Three particles nearly in a line have no stable shape to
        // return to. A proper grid triangle gives about stride squared, a hundred times this
        // limit.
        if (std::fabs(Cross(pb - pa, pc - pa)) < 0.01f * stride * stride) continue;
        const b2Vec2 mid = (1.0f / 3.0f) * (pa + pb + pc);
        const ParticleGroup* g = Group(groupOf_[(size_t)a]);
        // The corners are stored relative to their middle, the rest shape that SolveElastic turns
        // and compares.
        triads_.push_back(Triad{a, b, c, g ? g->strength : 1.0f, pa - mid, pb - mid, pc - mid});
      }
    }
  }
}

// ---- neighbour search ----

uint64_t PhysicsParticleSystem::CellKey(b2Vec2 p) const {
  const float inverse = 1.0f / (2.0f * radius_);
  return Key(CellOf(p.x, inverse), CellOf(p.y, inverse));
}

// Rebuilds the sorted cell list and the bounds that the searches use. It must run again after
// positions change. The bounds start inside out, so the first particle sets them.
void PhysicsParticleSystem::SortProxies() {
  const int32_t n = Count();
  proxies_.resize((size_t)n);
  bounds_.lowerBound.Set(std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
  bounds_.upperBound = -bounds_.lowerBound;
  for (int32_t i = 0; i < n; ++i) {
    const b2Vec2 p = positions_[(size_t)i];
    proxies_[(size_t)i] = Proxy{CellKey(p), i};
    bounds_.lowerBound = b2Min(bounds_.lowerBound, p);
    bounds_.upperBound = b2Max(bounds_.upperBound, p);
  }
  std::sort(proxies_.begin(), proxies_.end());
}

template <typename F>
void PhysicsParticleSystem::ForEachInBox(const b2AABB& box, F f) const {
  if (proxies_.empty()) return;
  // Cutting the box to the particles' bounds avoids walking empty rows under a large fixture.
  const b2Vec2 lo = b2Max(box.lowerBound, bounds_.lowerBound);
  const b2Vec2 hi = b2Min(box.upperBound, bounds_.upperBound);
  if (!(lo.x <= hi.x && lo.y <= hi.y)) return;
  const float inverse = 1.0f / (2.0f * radius_);
  const int32_t x0 = CellOf(lo.x, inverse), x1 = CellOf(hi.x, inverse);
  const int32_t y0 = CellOf(lo.y, inverse), y1 = CellOf(hi.y, inverse);
  // Three particles spread over a thousand rows cost three checks here and not a thousand
  // searches. The subtraction is done in 64 bits because far rows could overflow 32.
  if ((int64_t)y1 - y0 + 1 > (int64_t)proxies_.size()) {
    // Few particles spread over many rows: look at each.
    for (const Proxy& p : proxies_) {
      const int32_t ix = CellX(p.key);
      const int32_t iy = CellY(p.key);
      if (ix >= x0 && ix <= x1 && iy >= y0 && iy <= y1) f(p.index);
    }
    return;
  }
  for (int32_t y = y0; y <= y1; ++y) {
    // One binary search finds the start of the row's run, and the run ends at the last wanted
    // column.
    auto it = std::lower_bound(proxies_.begin(), proxies_.end(), Proxy{Key(x0, y), 0});
    const uint64_t last = Key(x1, y);
    for (; it != proxies_.end() && it->key <= last; ++it) f(it->index);
  }
}

// Finds each touching pair once, from the list made by SortProxies. The weight runs from 0 at
// first touch to 1 when the centres meet: particles 0.75 diameters apart get 0.25.
void PhysicsParticleSystem::FindContacts() {
  contacts_.clear();
  const float diameter = 2.0f * radius_;
  const float d2 = diameter * diameter;
  const float invDiameter = 1.0f / diameter;
  auto consider = [&](int32_t a, int32_t b) {
    const b2Vec2 d = positions_[(size_t)b] - positions_[(size_t)a];
    const float dd = b2Dot(d, d);
    if (dd >= d2) return;
    const float len = std::sqrt(dd);
    // The normal points from a to b. Two particles at the same spot get a fixed direction, so they
    // can still be pushed apart.
    const b2Vec2 n = len > 0.0f ? (1.0f / len) * d : b2Vec2(0.0f, 1.0f);
    contacts_.push_back(Contact{a, b, 1.0f - len * invDiameter, n});
  };
  const size_t n = proxies_.size();
  auto rowStart = proxies_.begin();
  for (size_t k = 0; k < n; ++k) {
    const uint64_t key = proxies_[k].key;
    const int32_t ix = CellX(key);
    const int32_t iy = CellY(key);
    const uint64_t right = Key(ix + 1, iy);
    for (size_t j = k + 1; j < n && proxies_[j].key <= right; ++j) consider(proxies_[k].index, proxies_[j].index);
    const uint64_t below = Key(ix - 1, iy + 1);
    if (rowStart == proxies_.end() || rowStart->key < below)
      rowStart = std::lower_bound(rowStart, proxies_.end(), Proxy{below, 0});
    const uint64_t belowEnd = Key(ix + 1, iy + 1);
    for (auto it = rowStart; it != proxies_.end() && it->key <= belowEnd; ++it)
      consider(proxies_[k].index, it->index);
  }
}

void PhysicsParticleSystem::FindBodyContacts(float dt) {
  bodyContacts_.clear();
  if (proxies_.empty()) return;
  const float diameter = 2.0f * radius_;
  float maxSpeed2 = 0.0f;
  for (const b2Vec2& v : velocities_) maxSpeed2 = std::max(maxSpeed2, b2Dot(v, v));
  // Includes the farthest any particle travels at its present speed, so SolveCollision sees a
  // fixture before a fast particle reaches it.
  const float margin = diameter + std::sqrt(maxSpeed2) * dt;
  b2AABB all;
  all.lowerBound = bounds_.lowerBound - b2Vec2(margin, margin);
  all.upperBound = bounds_.upperBound + b2Vec2(margin, margin);
  struct Query : b2QueryCallback {
    std::vector<b2Fixture*> found;
    bool ReportFixture(b2Fixture* f) override {
      // Sensors report overlaps but do not push, so particles pass through them.
      if (!f->IsSensor()) found.push_back(f);
      return true;
    }
  } query;
  world_->QueryAABB(&query, all);
  const float invMass = 1.0f / ParticleMass();
  const float invDiameter = 1.0f / diameter;
  for (b2Fixture* fixture : query.found) {
    b2Body* body = fixture->GetBody();
    const bool dynamic = body->GetType() == b2_dynamicBody;
    const float bodyMass = body->GetMass();
    const float bodyInvMass = dynamic && bodyMass > 0.0f ? 1.0f / bodyMass : 0.0f;
    const b2Vec2 local = body->GetLocalCenter();
    // The library gives the inertia about the body's origin, and this moves it to the centre of
    // mass. Mass 2 with its centre 1 away and an inertia of 5 leaves 3.
    const float centreInertia = body->GetInertia() - bodyMass * b2Dot(local, local);
    const float bodyInvI = dynamic && centreInertia > 0.0f ? 1.0f / centreInertia : 0.0f;
    const b2Vec2 centre = body->GetWorldCenter();
    for (int32_t child = 0; child < fixture->GetShape()->GetChildCount(); ++child) {
      b2AABB box;
      fixture->GetShape()->ComputeAABB(&box, body->GetTransform(), child);
      box.lowerBound -= b2Vec2(margin, margin);
      box.upperBound += b2Vec2(margin, margin);
      ForEachInBox(box, [&](int32_t a) {
        float distance;
        b2Vec2 normal;
        if (!ShapeDistance(fixture, child, positions_[(size_t)a], &distance, &normal)) return;
        if (distance >= margin) return;
        BodyContact c;
        c.index = a;
        c.fixture = fixture;
        c.child = child;
        c.distance = distance;
        c.normal = -normal;  // towards the body
        // 1 at the surface and 2 from one diameter deep. Contacts beyond a diameter weigh 0: the
        // force solvers skip them and only SolveCollision uses them.
        c.weight = distance < diameter ? std::min(1.0f - distance * invDiameter, 2.0f) : 0.0f;
        // A wall particle counts as infinitely heavy, so the body gives way and not the wall.
        const float invA = (flags_[(size_t)a] & kParticleWall) ? 0.0f : invMass;
        const float rn = Cross(positions_[(size_t)a] - centre, c.normal);
        const float invB = bodyInvMass + bodyInvI * rn * rn;
        // The mass that resists along the normal, the body's turning included. Against a static
        // body it is the particle's own mass, and for a wall particle against a static body it is
        // 0.
        c.mass = invA + invB > 0.0f ? 1.0f / (invA + invB) : 0.0f;
        bodyContacts_.push_back(c);
      });
    }
  }
}

// Adds up how crowded each particle is, bodies included. SolvePressure and SolveTensile read it,
// so it runs after both contact searches.
void PhysicsParticleSystem::ComputeWeights() {
  weights_.assign((size_t)Count(), 0.0f);
  for (const Contact& c : contacts_) {
    weights_[(size_t)c.a] += c.weight;
    weights_[(size_t)c.b] += c.weight;
  }
  for (const BodyContact& c : bodyContacts_) weights_[(size_t)c.index] += c.weight;
}

// ---- the forces ----

void PhysicsParticleSystem::ApplyToBody(b2Fixture* fixture, b2Vec2 impulse, b2Vec2 point) {
  b2Body* body = fixture->GetBody();
  if (body->GetType() == b2_dynamicBody && impulse.IsValid()) body->ApplyLinearImpulse(impulse, point, true);
}

void PhysicsParticleSystem::SolveViscous() {
  const float invMass = 1.0f / ParticleMass();
  for (const BodyContact& c : bodyContacts_) {
    if (c.weight <= 0.0f || (flags_[(size_t)c.index] & kParticleViscous) == 0) continue;
    const b2Vec2 p = positions_[(size_t)c.index];
    const b2Vec2 v = c.fixture->GetBody()->GetLinearVelocityFromWorldPoint(p) - velocities_[(size_t)c.index];
    const b2Vec2 f = kViscousStrength * c.mass * c.weight * v;
    velocities_[(size_t)c.index] += invMass * f;
    ApplyToBody(c.fixture, -f, p);
  }
  for (const Contact& c : contacts_) {
    if (((flags_[(size_t)c.a] | flags_[(size_t)c.b]) & kParticleViscous) == 0) continue;
    // Particles weigh the same, so the mass cancels and velocities are exchanged directly. At
    // weight 1, speeds of 0 and 4 become 1 and 3.
    const b2Vec2 f = kViscousStrength * c.weight * (velocities_[(size_t)c.b] - velocities_[(size_t)c.a]);
    velocities_[(size_t)c.a] += f;
    velocities_[(size_t)c.b] -= f;
  }
}

void PhysicsParticleSystem::SolvePowder(float dt) {
  const float strength = kPowderStrength * 2.0f * radius_ / dt;
  // The weight of two particles at the grid spacing, 0.25. Powder is pushed apart only when closer
  // than that and is never pulled together, so it stays loose.
  const float minWeight = 1.0f - kStride;
  const float invMass = 1.0f / ParticleMass();
  for (const BodyContact& c : bodyContacts_) {
    if ((flags_[(size_t)c.index] & kParticlePowder) == 0 || c.weight <= minWeight) continue;
    const b2Vec2 f = strength * c.mass * (c.weight - minWeight) * c.normal;
    velocities_[(size_t)c.index] -= invMass * f;
    ApplyToBody(c.fixture, f, positions_[(size_t)c.index]);
  }
  for (const Contact& c : contacts_) {
    if (((flags_[(size_t)c.a] | flags_[(size_t)c.b]) & kParticlePowder) == 0 || c.weight <= minWeight) continue;
    const b2Vec2 f = strength * (c.weight - minWeight) * c.normal;
    velocities_[(size_t)c.a] -= f;
    velocities_[(size_t)c.b] += f;
  }
}

// Draws tensile particles together so that a free surface rounds off. The first pass sums the
// directions away from each particle's neighbours, which cancel inside the fluid and point
// outwards at its edge.
void PhysicsParticleSystem::SolveTensile(float dt) {
  accumulation2_.assign((size_t)Count(), b2Vec2(0.0f, 0.0f));
  for (const Contact& c : contacts_) {
    if (((flags_[(size_t)c.a] | flags_[(size_t)c.b]) & kParticleTensile) == 0) continue;
    const b2Vec2 wn = c.weight * c.normal;
    accumulation2_[(size_t)c.a] -= wn;
    accumulation2_[(size_t)c.b] += wn;
  }
  const float critical = 2.0f * radius_ / dt;
  const float pressure = kSurfacePressureStrength * critical;
  const float normal = kSurfaceNormalStrength * critical;
  const float maxVariation = kMaxForce * critical;
  for (const Contact& c : contacts_) {
    if (((flags_[(size_t)c.a] | flags_[(size_t)c.b]) & kParticleTensile) == 0) continue;
    const float h = weights_[(size_t)c.a] + weights_[(size_t)c.b];
    const b2Vec2 s = accumulation2_[(size_t)c.b] - accumulation2_[(size_t)c.a];
    // A pair whose weights sum to less than 2 gets a negative first term, which pulls it together.
    // A crowded pair is pushed apart, up to the cap.
    const float fn = std::min(pressure * (h - 2.0f) + normal * b2Dot(s, c.normal), maxVariation) * c.weight;
    const b2Vec2 f = fn * c.normal;
    velocities_[(size_t)c.a] -= f;
    velocities_[(size_t)c.b] += f;
  }
}

void PhysicsParticleSystem::SolveSolid(float dt) {
  // Particles of a solid group push those of any other group out, harder
  // the deeper they reach.
  const float strength = kEjectionStrength / dt;
  const float depth = 2.0f * radius_ * 0.5f;
  for (const Contact& c : contacts_) {
    const int32_t ga = groupOf_[(size_t)c.a], gb = groupOf_[(size_t)c.b];
    // Also skips two particles that both have no group, as both carry -1.
    if (ga == gb) continue;
    const ParticleGroup* a = Group(ga);
    const ParticleGroup* b = Group(gb);
    // One radius for each solid side, so two solid groups repel twice as hard.
    const float h = (a && (a->groupFlags & kGroupSolid) ? depth : 0.0f) + (b && (b->groupFlags & kGroupSolid) ? depth : 0.0f);
    if (h <= 0.0f) continue;
    const b2Vec2 f = strength * h * c.weight * c.normal;
    velocities_[(size_t)c.a] -= f;
    velocities_[(size_t)c.b] += f;
  }
}

void PhysicsParticleSystem::SolveColourMixing() {
  for (const Contact& c : contacts_) {
    // Both particles must have the flag, while viscosity, powder and tension act if either has it.
    if ((flags_[(size_t)c.a] & flags_[(size_t)c.b] & kParticleColourMixing) == 0) continue;
    ParticleColour& a = colours_[(size_t)c.a];
    ParticleColour& b = colours_[(size_t)c.b];
    auto mix = [](uint8_t& x, uint8_t& y) {
      // 100 and 200 give 50, so both become 150. One side gains what the other loses. A difference
      // of 1 rounds to 0 and stays.
      const int32_t d = (((int32_t)y - (int32_t)x) * kColourMixing) / 256;
      x = (uint8_t)(x + d);
      y = (uint8_t)(y - d);
    };
    mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), mix(a.a, b.a);
  }
}

void PhysicsParticleSystem::SolvePressure(float dt) {
  // One diameter per sub-step, the speed that the force strengths are scaled by.
  const float critical = 2.0f * radius_ / dt;
  const float criticalPressure = density_ * critical * critical;
  const float perWeight = kPressureStrength * criticalPressure;
  const float maxPressure = kMaxPressure * criticalPressure;
  const int32_t n = Count();
  accumulation_.resize((size_t)n);
  for (int32_t i = 0; i < n; ++i) {
    // Only crowding above the resting weight presses. A weight of 3 gives 0.05 × 2 = 0.1 of the
    // critical pressure.
    const float h = perWeight * std::max(0.0f, weights_[(size_t)i] - kMinWeight);
    accumulation_[(size_t)i] =
        (flags_[(size_t)i] & (kParticlePowder | kParticleTensile)) ? 0.0f : std::min(h, maxPressure);
  }
  // Turns pressure into speed. The density cancels: the critical pressure gives exactly the
  // critical velocity.
  const float velocityPerPressure = dt / (density_ * 2.0f * radius_);
  const float invMass = 1.0f / ParticleMass();
  for (const BodyContact& c : bodyContacts_) {
    if (c.weight <= 0.0f) continue;
    // The body has no pressure of its own, so the contact's weight stands in for its share.
    const float h = accumulation_[(size_t)c.index] + perWeight * c.weight;
    const b2Vec2 f = velocityPerPressure * c.weight * c.mass * h * c.normal;
    velocities_[(size_t)c.index] -= invMass * f;
    ApplyToBody(c.fixture, f, positions_[(size_t)c.index]);
  }
  for (const Contact& c : contacts_) {
    const float h = accumulation_[(size_t)c.a] + accumulation_[(size_t)c.b];
    const b2Vec2 f = velocityPerPressure * c.weight * h * c.normal;
    velocities_[(size_t)c.a] -= f;
    velocities_[(size_t)c.b] += f;
  }
}

// Takes speed out of particles that approach each other or a body. Those moving apart have a vn of
// 0 or more and are left alone.
void PhysicsParticleSystem::SolveDamping(float dt) {
  const float linear = damping_;
  const float quadratic = dt / (2.0f * radius_);
  const float invMass = 1.0f / ParticleMass();
  for (const BodyContact& c : bodyContacts_) {
    if (c.weight <= 0.0f) continue;
    const b2Vec2 p = positions_[(size_t)c.index];
    const b2Vec2 v = c.fixture->GetBody()->GetLinearVelocityFromWorldPoint(p) - velocities_[(size_t)c.index];
    const float vn = b2Dot(v, c.normal);
    if (vn >= 0.0f) continue;
    const float damping = std::max(linear * c.weight, std::min(-quadratic * vn, 0.5f));
    const b2Vec2 f = damping * c.mass * vn * c.normal;
    velocities_[(size_t)c.index] += invMass * f;
    ApplyToBody(c.fixture, -f, p);
  }
  for (const Contact& c : contacts_) {
    const b2Vec2 v = velocities_[(size_t)c.b] - velocities_[(size_t)c.a];
    const float vn = b2Dot(v, c.normal);
    if (vn >= 0.0f) continue;
    // The share of the approach taken away. The second part grows with speed and reaches its cap
    // of one half when the approach is half the critical velocity, so hard hits are damped more
    // than gentle ones.
    const float damping = std::max(linear * c.weight, std::min(-quadratic * vn, 0.5f));
    // Each particle takes half, so together they lose exactly the damped share and their joint
    // momentum stays.
    const b2Vec2 f = 0.5f * damping * vn * c.normal;
    velocities_[(size_t)c.a] += f;
    velocities_[(size_t)c.b] -= f;
  }
}

// Pulls each triangle back to its rest shape without resisting its movement or turning. It works
// on where the corners would be after this sub-step, so the other forces are already counted.
void PhysicsParticleSystem::SolveElastic(float dt) {
  const float elastic = kElasticStrength / dt;
  for (const Triad& t : triads_) {
    b2Vec2 pa = positions_[(size_t)t.a] + dt * velocities_[(size_t)t.a];
    b2Vec2 pb = positions_[(size_t)t.b] + dt * velocities_[(size_t)t.b];
    b2Vec2 pc = positions_[(size_t)t.c] + dt * velocities_[(size_t)t.c];
    const b2Vec2 mid = (1.0f / 3.0f) * (pa + pb + pc);
    pa -= mid, pb -= mid, pc -= mid;
    b2Rot r;
    // Sine and cosine, up to a common length, of the turn that best fits the rest shape to the
    // present one. If both are 0 no turn is better than another and the triangle is skipped.
    r.s = Cross(t.pa, pa) + Cross(t.pb, pb) + Cross(t.pc, pc);
    r.c = b2Dot(t.pa, pa) + b2Dot(t.pb, pb) + b2Dot(t.pc, pc);
    const float len = std::sqrt(r.s * r.s + r.c * r.c);
    if (!(len > 0.0f)) continue;
    r.s /= len, r.c /= len;
    const float s = elastic * t.strength;
    // Closes a quarter of the gap to the turned rest corner in one sub-step, at strength 1.
    velocities_[(size_t)t.a] += s * (b2Mul(r, t.pa) - pa);
    velocities_[(size_t)t.b] += s * (b2Mul(r, t.pb) - pb);
    velocities_[(size_t)t.c] += s * (b2Mul(r, t.pc) - pc);
  }
}

void PhysicsParticleSystem::SolveSpring(float dt) {
  const float spring = kSpringStrength / dt;
  for (const Pair& p : pairs_) {
    if (((flags_[(size_t)p.a] | flags_[(size_t)p.b]) & kParticleSpring) == 0) continue;
    const b2Vec2 pa = positions_[(size_t)p.a] + dt * velocities_[(size_t)p.a];
    const b2Vec2 pb = positions_[(size_t)p.b] + dt * velocities_[(size_t)p.b];
    const b2Vec2 d = pb - pa;
    const float r1 = d.Length();
    if (!(r1 > 0.0f)) continue;
    // Each end corrects a quarter of the error. With a rest length of 1 and a predicted one of
    // 1.4, both move 0.1 and the length becomes 1.2 at strength 1.
    const b2Vec2 f = (spring * p.strength * (p.distance - r1) / r1) * d;
    velocities_[(size_t)p.a] -= f;
    velocities_[(size_t)p.b] += f;
  }
}

void PhysicsParticleSystem::LimitVelocity(float dt) {
  const float critical = 2.0f * radius_ / dt;
  const float c2 = critical * critical;
  for (b2Vec2& v : velocities_) {
    const float v2 = b2Dot(v, v);
    // Nothing may travel more than one diameter in a sub-step.
    if (v2 > c2) v *= std::sqrt(c2 / v2);
    // A NaN passes the comparison above unchanged and an infinite speed turns into NaN there. Both
    // end as 0, so they cannot reach the positions.
    if (!v.IsValid()) v.SetZero();
  }
}

void PhysicsParticleSystem::SolveBarrier(float dt) {
  // A particle whose path crosses the link between two barrier particles
  // takes on the link's velocity there instead.
  for (const Pair& p : pairs_) {
    if ((flags_[(size_t)p.a] & flags_[(size_t)p.b] & kParticleBarrier) == 0) continue;
    const b2Vec2 pa = positions_[(size_t)p.a], pb = positions_[(size_t)p.b];
    // A wall end stays where it is whatever its velocity says now.
    const b2Vec2 va = (flags_[(size_t)p.a] & kParticleWall) ? b2Vec2(0.0f, 0.0f) : velocities_[(size_t)p.a];
    const b2Vec2 vb = (flags_[(size_t)p.b] & kParticleWall) ? b2Vec2(0.0f, 0.0f) : velocities_[(size_t)p.b];
    b2AABB box;
    box.lowerBound = b2Min(pa, pb) - b2Vec2(2.0f * radius_, 2.0f * radius_);
    // A diameter of margin is enough because LimitVelocity has already run.
    box.upperBound = b2Max(pa, pb) + b2Vec2(2.0f * radius_, 2.0f * radius_);
    ForEachInBox(box, [&](int32_t c) {
      if (c == p.a || c == p.b || (flags_[(size_t)c] & (kParticleBarrier | kParticleWall))) return;
      // Relative to the link, taken as moving at its mean velocity.
      const b2Vec2 vl = 0.5f * (va + vb);
      const b2Vec2 pc = positions_[(size_t)c];
      const b2Vec2 move = dt * (velocities_[(size_t)c] - vl);
      const b2Vec2 e = pb - pa;
      const float denom = Cross(move, e);
      // The particle stands still relative to the link or moves along it, so there is no single
      // crossing point.
      if (std::fabs(denom) < 1e-12f) return;
      const float t = Cross(pa - pc, e) / denom;    // along the path
      // Both shares must lie between 0 and 1 for a crossing. For a link from (0, 0) to (2, 0), a
      // particle at (0.5, 1) moving by (0, -2) gives t = 0.5 and s = 0.25: it crosses halfway
      // through its move, a quarter along the link.
      const float s = Cross(pa - pc, move) / denom;  // along the link
      if (t < 0.0f || t > 1.0f || s < 0.0f || s > 1.0f) return;
      velocities_[(size_t)c] = (1.0f - s) * va + s * vb;
    });
  }
}

// The last word on fixtures: keeps a particle's coming move from passing through one, and brings
// out particles already inside. The speed a particle loses is handed to the body as an impulse, so
// momentum is kept against dynamic bodies.
void PhysicsParticleSystem::SolveCollision(float dt) {
  const float invDt = 1.0f / dt;
  const float mass = ParticleMass();
  const float critical = 2.0f * radius_ * invDt;
  bool rigid = false;
  for (const auto& g : groups_) rigid = rigid || (g != nullptr && (g->groupFlags & kGroupRigid));
  for (const BodyContact& c : bodyContacts_) {
    const int32_t a = c.index;
    if (rigid && InRigidGroup(a)) continue;  // moved as a whole by its group
    const b2Vec2 ap = positions_[(size_t)a];
    const b2Vec2 av = velocities_[(size_t)a];
    if (!ap.IsValid() || !av.IsValid()) continue;
    const b2Shape::Type type = c.fixture->GetShape()->GetType();
    // Only circles and polygons have an inside. Edges and chains go on to the ray test.
    const bool solid = type == b2Shape::e_circle || type == b2Shape::e_polygon;
    float distance;
    b2Vec2 out;
    if (solid && ShapeDistance(c.fixture, c.child, ap, &distance, &out) && distance < 0.0f) {
      // Inside: out along the shortest way, no faster than the limit.
      const float inward = b2Dot(av, out);
      // First the movement further in is removed while sliding along the surface is kept. Then the
      // outward speed is added.
      b2Vec2 v = av - std::min(0.0f, inward) * out;
      v += std::min((-distance + b2_linearSlop) * invDt, critical) * out;
      velocities_[(size_t)a] = v;
      ApplyToBody(c.fixture, mass * (av - v), ap);
      continue;
    }
    b2RayCastInput input;
    input.p1 = ap;
    input.p2 = ap + dt * av;
    input.maxFraction = 1.0f;
    b2RayCastOutput output;
    if (!c.fixture->RayCast(&output, input, c.child)) continue;
    // The hit point, moved off the surface by the slop so that the next ray does not start on it.
    // The velocity below brings the particle exactly there in this sub-step.
    const b2Vec2 p = (1.0f - output.fraction) * input.p1 + output.fraction * input.p2 + b2_linearSlop * output.normal;
    const b2Vec2 v = invDt * (p - ap);
    velocities_[(size_t)a] = v;
    ApplyToBody(c.fixture, mass * (av - v), ap);
  }
}

bool PhysicsParticleSystem::InRigidGroup(int32_t index) const {
  const ParticleGroup* g = Group(groupOf_[(size_t)index]);
  return g != nullptr && (g->groupFlags & kGroupRigid) != 0;
}

void PhysicsParticleSystem::SolveRigidDamping(float dt) {
  // Each rigid group moves as its particles' mean motion; where it presses
  // into a body, an impulse on the group as a whole (and back on the body)
  // takes away the approach, and a little more where it has sunk in.
  for (int32_t id = 0; id < (int32_t)groups_.size(); ++id) {
    ParticleGroup* g = groups_[(size_t)id].get();
    if (g == nullptr || (g->groupFlags & kGroupRigid) == 0 || g->count <= 0) continue;
    const ParticleGroupStats s = GroupStats(id);
    // The group's motion is kept here and corrected contact by contact. The particles do not get
    // it back until SolveRigid.
    g->stepCentre = s.centre;
    g->stepVelocity = s.linearVelocity;
    g->stepAngular = s.angularVelocity;
  }
  const float invDt = 1.0f / dt;
  for (const BodyContact& c : bodyContacts_) {
    if (c.weight <= 0.0f) continue;
    ParticleGroup* g = Group(groupOf_[(size_t)c.index]);
    if (g == nullptr || (g->groupFlags & kGroupRigid) == 0) continue;
    const ParticleGroupStats s = {ParticleMass() * (float)g->count, 0.0f, g->stepCentre, g->stepVelocity,
                                  g->stepAngular};
    b2Body* body = c.fixture->GetBody();
    const b2Vec2 p = positions_[(size_t)c.index];
    const b2Vec2 groupVelocity = g->stepVelocity + b2Cross(g->stepAngular, p - g->stepCentre);
    float vn = b2Dot(body->GetLinearVelocityFromWorldPoint(p) - groupVelocity, c.normal);
    // Adds a fifth of the depth per sub-step to the approach, so a group that has sunk in is
    // pushed out gradually.
    if (c.distance < 0.0f) vn -= 0.2f * -c.distance * invDt;
    if (vn >= 0.0f) continue;
    // The group's inertia about its centre, worked out once a sub-step.
    if (g->count > 0 && g->stepInvInertia < 0.0f) {
      // The -1 set by SolveSubStep marks the value as not yet known, so only groups that really
      // press on something pay for the sum.
      const ParticleGroupStats full = GroupStats(groupOf_[(size_t)c.index]);
      g->stepInvInertia = full.inertia > 0.0f ? 1.0f / full.inertia : 0.0f;
    }
    const float invMassA = s.mass > 0.0f ? 1.0f / s.mass : 0.0f;
    const float tangentA = b2Cross(p - g->stepCentre, c.normal);
    float invMassB = 0.0f, invInertiaB = 0.0f, tangentB = 0.0f;
    if (body->GetType() == b2_dynamicBody && body->GetMass() > 0.0f) {
      invMassB = 1.0f / body->GetMass();
      const b2Vec2 local = body->GetLocalCenter();
      const float inertia = body->GetInertia() - body->GetMass() * b2Dot(local, local);
      invInertiaB = inertia > 0.0f ? 1.0f / inertia : 0.0f;
      tangentB = b2Cross(p - body->GetWorldCenter(), c.normal);
    }
    // How easily the contact point gives way along the normal, from the masses and the turning of
    // both sides. A static body adds nothing.
    const float invMass = invMassA + g->stepInvInertia * tangentA * tangentA + invMassB +
                          invInertiaB * tangentB * tangentB;
    if (!(invMass > 0.0f)) continue;
    // Negative, as vn is. The group is therefore pushed against the normal, away from the body,
    // and the body along it.
    const float f = damping_ * std::min(c.weight, 1.0f) * vn / invMass;
    g->stepVelocity += (f * invMassA) * c.normal;
    g->stepAngular += f * tangentA * g->stepInvInertia;
    ApplyToBody(c.fixture, -f * c.normal, p);
  }
}

// Replaces the velocities of a rigid group's particles with the ones that carry the group along as
// one piece, so whatever the earlier solvers gave them counts only through the group's mean
// motion.
void PhysicsParticleSystem::SolveRigid(float dt) {
  const float invDt = 1.0f / dt;
  for (int32_t id = 0; id < (int32_t)groups_.size(); ++id) {
    ParticleGroup* g = groups_[(size_t)id].get();
    if (g == nullptr || (g->groupFlags & kGroupRigid) == 0 || g->count <= 0) continue;
    const b2Rot rotation(dt * g->stepAngular);
    const b2Vec2 centre = g->stepCentre + dt * g->stepVelocity;
    // Turns about the group's centre and moves it to its new place.
    const b2Transform xf(centre - b2Mul(rotation, g->stepCentre), rotation);
    g->transform = b2Mul(xf, g->transform);
    b2Transform velocity;
    velocity.p = invDt * xf.p;
    velocity.q.s = invDt * xf.q.s;
    // Encodes (new position - old position) / dt, which is why 1 is taken from the cosine. For a
    // quarter turn about the origin, (1, 0) gets (-1, 1) / dt and lands exactly on (0, 1).
    // Following the spin's tangent would make the group swell.
    velocity.q.c = invDt * (xf.q.c - 1.0f);
    for (int32_t i = g->first; i < g->first + g->count; ++i)
      velocities_[(size_t)i] = b2Mul(velocity, positions_[(size_t)i]);
  }
}

// Runs after all other velocity changes, so nothing in the sub-step can move a wall particle.
void PhysicsParticleSystem::SolveWall() {
  for (int32_t i = 0; i < Count(); ++i)
    if (flags_[(size_t)i] & kParticleWall) velocities_[(size_t)i].SetZero();
}

// One round: find neighbours, change velocities, then move. Positions change only in the last
// line, so the sorted list, contacts and weights hold throughout.
void PhysicsParticleSystem::SolveSubStep(float dt, b2Vec2 gravity) {
  // The flags of all particles are combined, so a solver whose flag none of them carries is not
  // run.
  uint32_t all = 0;
  for (uint32_t f : flags_) all |= f;
  uint32_t allGroups = 0;
  for (const auto& g : groups_)
    if (g != nullptr) allGroups |= g->groupFlags;
  SortProxies();
  FindContacts();
  FindBodyContacts(dt);
  ComputeWeights();
  if (all & kParticleViscous) SolveViscous();
  if (all & kParticlePowder) SolvePowder(dt);
  if (all & kParticleTensile) SolveTensile(dt);
  if (allGroups & kGroupSolid) SolveSolid(dt);
  if (all & kParticleColourMixing) SolveColourMixing();
  const b2Vec2 g = (dt * gravityScale_) * gravity;
  // Gravity comes before pressure and damping, so that they can answer it within the same
  // sub-step.
  for (b2Vec2& v : velocities_) v += g;
  SolvePressure(dt);
  SolveDamping(dt);
  if (all & kParticleElastic) SolveElastic(dt);
  if (all & kParticleSpring) SolveSpring(dt);
  // Must come before the barrier and collision solvers, which then deal with paths of at most one
  // diameter.
  LimitVelocity(dt);
  if (allGroups & kGroupRigid) {
    for (auto& g : groups_)
      if (g != nullptr) g->stepInvInertia = -1.0f;
    SolveRigidDamping(dt);
  }
  if (all & kParticleBarrier) SolveBarrier(dt);
  SolveCollision(dt);
  // After the collisions, which leave rigid groups out, and before the walls, which override it.
  if (allGroups & kGroupRigid) SolveRigid(dt);
  if (all & kParticleWall) SolveWall();
  for (int32_t i = 0; i < Count(); ++i) positions_[(size_t)i] += dt * velocities_[(size_t)i];
}

void PhysicsParticleSystem::Step(float dt, b2Vec2 gravity) {
  if (!(dt > 0.0f) || !std::isfinite(dt)) return;
  // The one place where marked particles leave, ahead of the sub-steps, so indices stay fixed
  // while the solvers run.
  if (zombies_) RemoveZombies();
  if (Count() == 0) return;
  // More sub-steps for small particles under strong gravity, at most 8.
  const float g = gravity.Length() * std::fabs(gravityScale_);
  // With gravity 10, radius 0.1 and a step of 1/60, the root is 100, and 100 / 60 = 1.67 rounds up
  // to 2 sub-steps. Without gravity the result is 0, which the clamp raises to 1.
  int32_t iterations = (int32_t)std::ceil(std::sqrt(g / (0.01f * radius_)) * dt);
  iterations = std::clamp(iterations, 1, kMaxIterations);
  const float h = dt / (float)iterations;
  for (int32_t i = 0; i < iterations; ++i) SolveSubStep(h, gravity);
}
