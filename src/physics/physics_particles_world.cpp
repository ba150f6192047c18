// The world's particles as scripts reach them: room pixels and degrees
// converted to the solver's metres and radians, the group definition built
// step by step, the read-out into buffers and the drawing of the particles
// as textured quads.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/buffer.h"
#include "graphics/display_size.h"
#include "graphics/texture_table.h"
#include "graphics/vertex_batch.h"
#include "physics/physics_world.h"

namespace {

// The polygon callers keep at most this many points, so a hull fits the eight vertices a
// b2PolygonShape holds by default.
constexpr int32_t kMaxPolygonPoints = 8;

ParticleColour MakeColour(uint32_t colour, float alpha) {
  ParticleColour c;
  c.r = (uint8_t)(colour & 255u);
  c.g = (uint8_t)((colour >> 8) & 255u);
  c.b = (uint8_t)((colour >> 16) & 255u);
  const float a = alpha * 255.0f;
  c.a = (uint8_t)(a >= 255.0f ? 255 : a > 0.0f ? (int32_t)a : 0);
  return c;
}

// The convex hull of the points (welded as the library welds them), or
// false when fewer than three usable points or no area remain.
bool Hull(const std::vector<b2Vec2>& in, b2PolygonShape* shape) {
  std::vector<b2Vec2> points;
  for (const b2Vec2& p : in) {
    if (!p.IsValid()) return false;
    // A point within half the linear slop of one already kept is dropped, so the count taken below
    // is of points that Set will not weld any further.
    bool unique = true;
    for (const b2Vec2& q : points)
      if (b2DistanceSquared(p, q) < (0.5f * b2_linearSlop) * (0.5f * b2_linearSlop)) unique = false;
    if (unique) points.push_back(p);
  }
  if (points.size() < 3) return false;
  // Both passes below rely on this order: one walks the points from left to right, the other back
  // again.
  std::sort(points.begin(), points.end(),
            [](const b2Vec2& a, const b2Vec2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  auto cross = [](b2Vec2 o, b2Vec2 a, b2Vec2 b) {
    return (double)(a.x - o.x) * (b.y - o.y) - (double)(a.y - o.y) * (b.x - o.x);
  };
  std::vector<b2Vec2> hull(points.size() * 2);
  size_t k = 0;
  // The last kept point is popped while the new one makes no positive turn around it. A cross of 0
  // counts as no turn, so points inside a straight edge go too.
  for (size_t i = 0; i < points.size(); ++i) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], points[i]) <= 0.0) --k;
    hull[k++] = points[i];
  }
  // Starts at the last point but one, since i is lowered before the body first runs. The limit t
  // keeps the pops from eating into the half built by the first pass.
  for (size_t i = points.size() - 1, t = k + 1; i-- > 0;) {
    while (k >= t && cross(hull[k - 2], hull[k - 1], points[i]) <= 0.0) --k;
    hull[k++] = points[i];
  }
  // The second pass ends on the starting point again, and that repeat is cut off. Three points in
  // line leave two entries here and are refused.
  hull.resize(k - 1);
  if (hull.size() < 3) return false;
  double area = 0.0;
  for (size_t i = 1; i + 1 < hull.size(); ++i) area += cross(hull[0], hull[i], hull[i + 1]);
  // The fan sums to twice the area, hence the half. The negated comparison also refuses a NaN.
  if (!(area * 0.5 > 1e-6)) return false;
  shape->Set(hull.data(), (int32)hull.size());
  return true;
}

}  // namespace

// ---- single particles ----

int32_t CPhysicsWorld::CreateParticle(uint32_t flags, float x, float y, float vx, float vy, uint32_t colour,
                                      float alpha, int32_t category) {
  const float s = pixelToMetre;
  const b2Vec2 p(x * s, y * s), v(vx * s, vy * s);
  // Tested after the scaling, so a finite pixel value that overflows in the multiplication is
  // refused as well.
  if (!p.IsValid() || !v.IsValid()) {
    Physics_ReportFault("physics_particle_create: the position and velocity must be finite");
    return -1;
  }
  return particles_->CreateParticle(flags, p, v, MakeColour(colour, alpha), category);
}

// This only marks the particle. The other indexes hold until the next step, so several particles
// can be deleted by index in a row.
void CPhysicsWorld::DeleteParticle(int32_t index) { particles_->DestroyParticle(index); }

void CPhysicsWorld::DeleteParticlesInCircle(float x, float y, float radius) {
  b2CircleShape circle;
  // The sign of the radius is dropped: -20 deletes the same circle as 20. The circle is centred on
  // its own origin and xf carries the position.
  circle.m_radius = std::fabs(radius * pixelToMetre);
  b2Transform xf(b2Vec2(x * pixelToMetre, y * pixelToMetre), b2Rot(0.0f));
  particles_->DestroyInShape(circle, xf);
}

void CPhysicsWorld::DeleteParticlesInBox(float x, float y, float halfWidth, float halfHeight) {
  const float hw = std::fabs(halfWidth * pixelToMetre), hh = std::fabs(halfHeight * pixelToMetre);
  // SetAsBox must get positive, finite half extents. A NaN makes the comparison false, which the
  // negation turns into a refusal.
  if (!(hw > 0.0f) || !(hh > 0.0f) || !std::isfinite(hw) || !std::isfinite(hh)) return;
  b2PolygonShape box;
  box.SetAsBox(hw, hh);
  b2Transform xf(b2Vec2(x * pixelToMetre, y * pixelToMetre), b2Rot(0.0f));
  particles_->DestroyInShape(box, xf);
}

void CPhysicsWorld::DeleteParticlesInPolygon(const std::vector<b2Vec2>& points) {
  std::vector<b2Vec2> scaled;
  // Points after the eighth are ignored. The rest are already world positions in metres, hence the
  // identity transform below, and Hull takes them in any order.
  for (size_t i = 0; i < points.size() && i < (size_t)kMaxPolygonPoints; ++i)
    scaled.push_back(pixelToMetre * points[i]);
  b2PolygonShape polygon;
  if (!Hull(scaled, &polygon)) return;
  b2Transform xf;
  xf.SetIdentity();
  particles_->DestroyInShape(polygon, xf);
}

void CPhysicsWorld::SetParticleFlags(int32_t index, uint32_t flags) {
  if (index < 0 || index >= particles_->Count()) return;
  particles_->Flags()[(size_t)index] = flags;
  // The flags above are written straight into the array and replace the old set whole. A deletion
  // must also go through the system's own call.
  if (flags & kParticleZombie) particles_->DestroyParticle(index);
}

void CPhysicsWorld::SetParticleCategoryFlags(int32_t category, uint32_t flags) {
  // Category 0 stands for every particle. A zombie flag only marks, so Count() and the indexes do
  // not change under the loop.
  for (int32_t i = 0; i < particles_->Count(); ++i)
    if (category == 0 || particles_->UserData()[(size_t)i] == category) SetParticleFlags(i, flags);
}

// ---- groups ----

void CPhysicsWorld::BeginParticleGroup(uint32_t flags, uint32_t groupFlags, float x, float y, float angle, float vx,
                                       float vy, float angularVelocity, uint32_t colour, float alpha,
                                       float strength, int32_t category) {
  const float s = pixelToMetre;
  groupDef_.flags = flags;
  groupDef_.groupFlags = groupFlags;
  groupDef_.position.Set(x * s, y * s);
  // The sign turns with the change to radians, as for image angles in BindFixture: 90 degrees
  // becomes about -1.571.
  groupDef_.angle = (float)(-(double)angle * kPhysicsPi / 180.0);
  groupDef_.linearVelocity.Set(vx * s, vy * s);
  groupDef_.angularVelocity = (float)((double)angularVelocity * kPhysicsPi / 180.0);
  groupDef_.colour = MakeColour(colour, alpha);
  groupDef_.strength = strength;
  groupDef_.userData = category;
}

// The shape setters replace one another: the last one called decides what EndParticleGroup builds,
// and points gathered for a polygon are dropped.
void CPhysicsWorld::SetParticleGroupCircle(float radius) {
  groupShape_ = kGroupShapeCircle;
  groupRadius_ = std::fabs(radius * pixelToMetre);
  groupPoints_.clear();
}

void CPhysicsWorld::SetParticleGroupBox(float halfWidth, float halfHeight) {
  groupShape_ = kGroupShapeBox;
  // A half extent of 0 is one pixel.
  groupHalf_.Set((halfWidth == 0.0f ? 1.0f : halfWidth) * pixelToMetre,
                 (halfHeight == 0.0f ? 1.0f : halfHeight) * pixelToMetre);
  groupPoints_.clear();
}

void CPhysicsWorld::SetParticleGroupPolygon() {
  groupShape_ = kGroupShapePolygon;
  groupPoints_.clear();
}

void CPhysicsWorld::AddParticleGroupPoint(float x, float y) {
  if (groupShape_ != kGroupShapePolygon || groupPoints_.size() >= (size_t)kMaxPolygonPoints) return;
  groupPoints_.emplace_back(x * pixelToMetre, y * pixelToMetre);
}

int32_t CPhysicsWorld::EndParticleGroup() {
  // Both shapes are declared outside the switch because shape points at one of them until
  // CreateGroup has run. A case with unusable figures leaves shape null, which is the failure
  // signal below.
  b2CircleShape circle;
  b2PolygonShape polygon;
  const b2Shape* shape = nullptr;
  switch (groupShape_) {
    case kGroupShapeCircle:
      if (!std::isfinite(groupRadius_)) break;
      circle.m_radius = groupRadius_;
      shape = &circle;
      break;
    case kGroupShapeBox: {
      const float hw = std::fabs(groupHalf_.x), hh = std::fabs(groupHalf_.y);
      if (!(hw > 0.0f) || !(hh > 0.0f) || !std::isfinite(hw) || !std::isfinite(hh)) break;
      polygon.SetAsBox(hw, hh);
      shape = &polygon;
      break;
    }
    case kGroupShapePolygon:
      if (Hull(groupPoints_, &polygon)) shape = &polygon;
      break;
    default: break;
  }
  if (shape == nullptr) {
    Physics_ReportFault(groupShape_ == kGroupShapeNone
                            ? "physics_particle_group_end: no shape has been given for the particle group"
                            : "physics_particle_group_end: the particle group's shape has no area");
    return -1;
  }
  // BeginParticleGroup stores its values unchecked, so they are tested here, before any particle
  // is made from them.
  if (!groupDef_.position.IsValid() || !std::isfinite(groupDef_.angle) || !groupDef_.linearVelocity.IsValid() ||
      !std::isfinite(groupDef_.angularVelocity)) {
    Physics_ReportFault("physics_particle_group_end: the particle group's position and velocities must be finite");
    return -1;
  }
  const int32_t id = particles_->CreateGroup(groupDef_, *shape);
  if (id < 0)
    Physics_ReportFault("physics_particle_group_end: the particle group would hold more particles than allowed");
  return id;
}

void CPhysicsWorld::JoinParticleGroups(int32_t a, int32_t b) { particles_->JoinGroups(a, b); }

void CPhysicsWorld::DeleteParticleGroup(int32_t id) { particles_->DestroyGroup(id); }

double CPhysicsWorld::ParticleGroupValue(int32_t id, int32_t what) const {
  const ParticleGroup* g = particles_->Group(id);
  if (g == nullptr) return 0.0;
  const double inverse = 1.0 / (double)pixelToMetre;
  // These values are stored in the group and are answered first; the ones further down need
  // GroupStats, which goes through the group's particles.
  if (what == kGroupCount) return g->count;
  if (what == kGroupFlags) return g->groupFlags;
  if (what == kGroupX) return g->transform.p.x * inverse;
  if (what == kGroupY) return g->transform.p.y * inverse;
  if (what == kGroupAngle) return (double)g->transform.q.GetAngle() * 180.0 / kPhysicsPi;
  const ParticleGroupStats s = particles_->GroupStats(id);
  switch (what) {
    case kGroupMass: return s.mass;
    case kGroupInertia: return s.inertia;
    case kGroupCentreX: return s.centre.x * inverse;
    case kGroupCentreY: return s.centre.y * inverse;
    case kGroupVelX: return s.linearVelocity.x * inverse;
    case kGroupVelY: return s.linearVelocity.y * inverse;
    case kGroupAngularVelocity: return (double)s.angularVelocity * 180.0 / kPhysicsPi;
    default: return 0.0;
  }
}

void CPhysicsWorld::SetParticleGroupFlags(int32_t id, uint32_t flags) {
  if (ParticleGroup* g = particles_->Group(id)) g->groupFlags = flags;
}

// The range is half open, as WriteParticleData takes it: first 10 with 5 particles gives end 15,
// and an empty group gives two equal values. Deletions move the indexes at the next step, so a
// range kept across steps can be out of date.
bool CPhysicsWorld::ParticleGroupRange(int32_t id, int32_t* first, int32_t* end) const {
  const ParticleGroup* g = particles_->Group(id);
  if (g == nullptr) return false;
  *first = g->first;
  *end = g->first + g->count;
  return true;
}

// ---- settings ----

void CPhysicsWorld::SetParticleMaxCount(int32_t count) {
  if (!particles_->SetMaxCount(count))
    Physics_ReportFault("physics_particle_set_max_count: the maximum particle count must be 0 or more");
}
void CPhysicsWorld::SetParticleRadius(float radius) {
  if (!particles_->SetRadius(radius * pixelToMetre))
    Physics_ReportFault("physics_particle_set_radius: the particle radius must be a number above 0");
}
void CPhysicsWorld::SetParticleDensity(float density) {
  if (!particles_->SetDensity(density))
    Physics_ReportFault("physics_particle_set_density: the particle density must be a number above 0");
}

// ---- read-out ----

void CPhysicsWorld::WriteParticleData(IBuffer* buffer, uint32_t flags, int32_t first, int32_t end) const {
  const PhysicsParticleSystem& ps = *particles_;
  // A range that reaches past the last particle is refused whole, not shortened. An empty range
  // inside the array passes and writes nothing.
  if (buffer == nullptr || first < 0 || first >= ps.Count() || end < first || end > ps.Count()) return;
  const int32_t start = buffer->position;
  const double inverse = 1.0 / (double)pixelToMetre;
  bool ok = true;
  // After the first failed write nothing more is written, so no later field can land in the place
  // of a lost one.
  auto put = [&](int32_t type, double value) {
    if (!ok) return;
    RValue v = RValue_MakeReal(value);
    ok = buffer->Write(type, &v) == BUFFER_OK;
  };
  // The bits of flags choose the fields of each record, in the order below. Flags 3 gives 12 bytes
  // of values a particle: the particle's flags, then x and y.
  for (int32_t i = first; i < end && ok; ++i) {
    const size_t k = (size_t)i;
    if (flags & 1) put(BUFFER_U32, ps.Flags()[k]);
    if (flags & 2) {
      put(BUFFER_F32, (float)(ps.Positions()[k].x * (float)inverse));
      put(BUFFER_F32, (float)(ps.Positions()[k].y * (float)inverse));
    }
    if (flags & 4) {
      put(BUFFER_F32, (float)(ps.Velocities()[k].x * (float)inverse));
      put(BUFFER_F32, (float)(ps.Velocities()[k].y * (float)inverse));
    }
    if (flags & 8) {
      const ParticleColour& c = ps.Colours()[k];
      // Red and blue trade places against the form MakeColour reads: a 255, r 0x10, g 0x20, b 0x30
      // is written as 0xFF102030.
      put(BUFFER_U32, (double)(((uint32_t)c.a << 24) | ((uint32_t)c.r << 16) | ((uint32_t)c.g << 8) | c.b));
    }
    if (flags & 16) put(BUFFER_S32, ps.UserData()[k]);
  }
  // Back to where the writing began, so a script can read the first record at once.
  buffer->Seek(0, start);
}

// ---- drawing ----

void CPhysicsWorld::DrawParticles(uint32_t typeMask, int32_t category, TPageEntry* frame, int32_t xOrigin,
                                  int32_t yOrigin) const {
  DrawParticleQuads(typeMask, category, frame, xOrigin, yOrigin, false, 1.0f, 1.0f, 0.0f, 0, 1.0f);
}

void CPhysicsWorld::DrawParticlesExt(uint32_t typeMask, int32_t category, TPageEntry* frame, int32_t xOrigin,
                                     int32_t yOrigin, float xScale, float yScale, float angle, uint32_t colour,
                                     float alpha) const {
  DrawParticleQuads(typeMask, category, frame, xOrigin, yOrigin, true, xScale, yScale, angle, colour, alpha);
}

void CPhysicsWorld::DrawParticleQuads(uint32_t typeMask, int32_t category, TPageEntry* frame, int32_t xOrigin,
                                      int32_t yOrigin, bool ext, float xScale, float yScale, float angle,
                                      uint32_t colour, float alpha) const {
  if (frame == nullptr || !GR_Texture_Exists(frame->texturePage)) return;
  TextureEntry* slot = GR_Texture_GetEntry(frame->texturePage);
  if (slot == nullptr || slot->texture == nullptr) return;
  const PhysicsParticleSystem& ps = *particles_;
  std::vector<int32_t> chosen;
  for (int32_t i = 0; i < ps.Count(); ++i) {
    const uint32_t f = ps.Flags()[(size_t)i];
    // A particle with no flags has no bit that could match the mask, so it is drawn whatever
    // typeMask says.
    if ((f == 0 || (f & typeMask) != 0) && (category == 0 || ps.UserData()[(size_t)i] == category))
      chosen.push_back(i);
  }
  if (chosen.empty()) return;
  if (frame->targetWidth == 0) frame->targetWidth = 1;
  if (frame->targetHeight == 0) frame->targetHeight = 1;
  // Texels become texture coordinates: sourceX 64 on a page 256 wide gives 0.25.
  const float u0 = frame->sourceX * slot->inverseWidth;
  const float u1 = (frame->sourceX + frame->sourceWidth) * slot->inverseWidth;
  const float v0 = frame->sourceY * slot->inverseHeight;
  const float v1 = (frame->sourceY + frame->sourceHeight) * slot->inverseHeight;
  const float w = frame->targetWidth, h = frame->targetHeight;
  const float xOff = frame->targetX, yOff = frame->targetY;
  // The corners about the particle, the same for every quad.
  b2Vec2 corner[4];  // left-top, right-top, right-bottom, left-bottom
  uint32_t extColour = 0;
  if (!ext) {
    const float l = xOff - (float)xOrigin, t = yOff - (float)yOrigin;
    corner[0].Set(l, t), corner[1].Set(l + w, t), corner[2].Set(l + w, t + h), corner[3].Set(l, t + h);
  } else {
    // The same as (xOff - xOrigin) * xScale: the quad grows about the origin, which stays on the
    // particle.
    const float l = ((float)xOrigin - xOff) * -xScale, t = ((float)yOrigin - yOff) * -yScale;
    const float r = l + w * xScale, b = t + h * yScale;
    corner[0].Set(l, t), corner[1].Set(r, t), corner[2].Set(r, b), corner[3].Set(l, b);
    // The angle is in radians. With y growing downwards a positive one turns the quad
    // anti-clockwise on the screen: at a quarter turn the corner (10, 0) goes to (0, -10).
    if (std::fabs(angle) >= 0.001f) {
      const float c = std::cos(angle), s = std::sin(angle);
      for (b2Vec2& k : corner) k.Set(k.x * c + k.y * s, k.y * c - k.x * s);
    }
    const float a = alpha * 255.0f;
    const uint32_t ab = a >= 255.0f ? 255u : a > 0.0f ? (uint32_t)(int32_t)a : 0u;
    // Red moves from the low byte to the third and blue the other way, the layout the vertices
    // use.
    extColour = (ab << 24) | ((colour & 255u) << 16) | (colour & 0xFF00u) | ((colour >> 16) & 255u);
  }
  static const int kOrder[6] = {0, 1, 2, 2, 3, 0};
  const float uv[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
  const float inverse = 1.0f / pixelToMetre;
  const size_t perReservation = (size_t)(Graphics_GetMaxVerts() / 6);
  // The quads go out in portions that fit one reservation. With room for 1000 vertices that is 166
  // quads, so 400 particles take portions of 166, 166 and 68.
  for (size_t done = 0; done < chosen.size();) {
    const size_t n = std::min(perReservation, chosen.size() - done);
    auto* v = static_cast<TexturedVertex*>(
        Graphics_AllocVerts(kPrimitiveTriangleList, slot->texture, 24, (int32_t)(n * 6)));
    if (v == nullptr) return;
    for (size_t q = 0; q < n; ++q) {
      const int32_t i = chosen[done + q];
      const b2Vec2 p = inverse * ps.Positions()[(size_t)i];
      uint32_t c = extColour;
      if (!ext) {
        const ParticleColour& pc = ps.Colours()[(size_t)i];
        const float a = (float)pc.a / 255.0f * 255.0f;
        const uint32_t ab = (uint32_t)std::clamp((int32_t)a, 0, 255);
        c = (ab << 24) | ((uint32_t)pc.r << 16) | ((uint32_t)pc.g << 8) | pc.b;
      }
      for (int k = 0; k < 6; ++k) {
        const int corner_ = kOrder[k];
        TexturedVertex& out = v[q * 6 + (size_t)k];
        out.x = p.x + corner[corner_].x;
        out.y = p.y + corner[corner_].y;
        out.z = g_DrawDepth;
        out.colour = c;
        out.u = uv[corner_][0];
        out.v = uv[corner_][1];
      }
    }
    done += n;
  }
}
