// Fixture templates: shapes and materials that scripts build and bind. Ids
// count up for the whole run and are never reused.
#include <cmath>
#include <cstdio>

#include "physics/physics_world.h"
#include "script/interpreter/vm_error.h"

namespace {

std::unordered_map<int32_t, std::unique_ptr<CPhysicsFixture>>& Registry() {
  // Built on the first call, so it exists even if another file's static initialiser gets here
  // first.
  static std::unordered_map<int32_t, std::unique_ptr<CPhysicsFixture>> registry;
  return registry;
}
// Raised before use, so the first id handed out is 1.
int32_t s_lastId = 0;

}  // namespace

CPhysicsFixture::CPhysicsFixture(int32_t fixtureId) : id(fixtureId) {
  def.friction = 0.2f;
  def.restitution = 0.0f;
  def.density = 0.0f;
  def.isSensor = false;
  // Category 1 with a full mask and group 0: group 0 leaves the decision to the category and mask
  // bits, and this mask accepts every category.
  def.filter.categoryBits = 1;
  def.filter.maskBits = 0xFFFF;
  def.filter.groupIndex = 0;
}

CPhysicsFixture* Fixture_Create() {
  const int32_t id = ++s_lastId;
  auto fixture = std::make_unique<CPhysicsFixture>(id);
  // Taken before the move empties the local owner. The registry owns the fixture, and the pointer
  // holds until Fixture_Delete is called for its id, even if the map rehashes.
  CPhysicsFixture* made = fixture.get();
  Registry()[id] = std::move(fixture);
  return made;
}

CPhysicsFixture* Fixture_Find(int32_t id) {
  auto found = Registry().find(id);
  return found != Registry().end() ? found->second.get() : nullptr;
}

bool Fixture_Delete(int32_t id) { return Registry().erase(id) != 0; }

namespace {
// Drops the old geometry and its storage before a new shape is set; the material and filter in def
// are left as they were.
void Clear(CPhysicsFixture* f, int32_t shape, int32_t capacity) {
  f->shape = shape;
  f->isBox = false;
  f->radius = 0.0f;
  f->points.clear();
  f->points.shrink_to_fit();
  f->pointCapacity = capacity;
  f->points.reserve((size_t)capacity);
}
}  // namespace

void CPhysicsFixture::SetCircle(float r) {
  // Clearing comes before the check, so a refused radius leaves the fixture with no shape rather
  // than the former one. A radius of 0 is accepted.
  Clear(this, kShapeNone, 0);
  if (!std::isfinite(r) || r < 0.0f) {
    Physics_ReportFault("A circle fixture needs a finite radius that is not negative");
    return;
  }
  shape = kShapeCircle;
  radius = r;
}

void CPhysicsFixture::SetBox(float hw, float hh) {
  Clear(this, kShapeNone, 0);
  if (!std::isfinite(hw) || !std::isfinite(hh)) {
    Physics_ReportFault("A box fixture needs finite half extents");
    return;
  }
  shape = kShapePolygon;
  // Marks the corners as complete, which makes AddPoint refuse to add more to this polygon.
  isBox = true;
  // The library's box: corners anticlockwise in its frame, centred.
  hw = std::fabs(hw);
  // Signs are dropped so that the corner order stays the same: half extents (-2, 1) give (-2, -1),
  // (2, -1), (2, 1), (-2, 1).
  hh = std::fabs(hh);
  points = {b2Vec2(-hw, -hh), b2Vec2(hw, -hh), b2Vec2(hw, hh), b2Vec2(-hw, hh)};
  pointCapacity = 4;
}

void CPhysicsFixture::SetEdge(float x1, float y1, float x2, float y2) {
  Clear(this, kShapeNone, 2);
  if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) {
    Physics_ReportFault("An edge fixture needs finite points");
    return;
  }
  shape = kShapeEdge;
  points = {b2Vec2(x1, y1), b2Vec2(x2, y2)};
}

void CPhysicsFixture::SetChain(bool closes) {
  Clear(this, kShapeChain, 8);
  loop = closes ? 1 : 0;
}

void CPhysicsFixture::SetPolygon() { Clear(this, kShapePolygon, 8); }

// Only chains and polygons built point by point take points; false means the point was not finite,
// did not fit the shape or its limit, or failed the convexity check.
bool CPhysicsFixture::AddPoint(float x, float y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return false;
  if (shape == kShapePolygon && !isBox) {
    if (points.size() >= (size_t)b2_maxPolygonVertices) return false;
    points.emplace_back(x, y);
    return CheckConvex();
  }
  if (shape == kShapeChain) {
    // A chain may be long, but not longer than memory: its storage grows by
    // half each time.
    if ((int32_t)points.size() >= pointCapacity) {
      // Capacity goes 8, 12, 18, 27 and so on; stopping growth at this bound also keeps the
      // multiplication by 3 within 32 bits.
      if (pointCapacity >= (1 << 24)) return false;
      pointCapacity = pointCapacity * 3 / 2;
      points.reserve((size_t)pointCapacity);
    }
    points.emplace_back(x, y);
    return true;
  }
  return false;
}

bool CPhysicsFixture::CheckConvex() {
  const size_t n = points.size();
  // Points arrive one at a time, and fewer than three cannot yet bend the wrong way.
  if (n <= 2) return true;
  for (size_t i = 0; i < n; ++i) {
    const b2Vec2& a = points[i];
    const b2Vec2& b = points[(i + 1) % n];
    for (size_t j = 0; j < n; ++j) {
      if (j == i || j == (i + 1) % n) continue;
      // Positive when the point lies on the inner side of edge a to b. For (0, 0), (1, 0), (1, 1)
      // the first edge gives 1; in the order (0, 0), (1, 1), (1, 0) it gives -1 and is rejected.
      // The small tolerance lets points in line with an edge pass despite rounding.
      const float cross = (points[j].y - a.y) * (b.x - a.x) - (points[j].x - a.x) * (b.y - a.y);
      if (cross <= -0.00001f) {
        char buffer[256];
        std::snprintf(buffer, sizeof buffer, "ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise",
                      id);
        VM_FatalError("%s", buffer);
        return false;
      }
    }
  }
  return true;
}
