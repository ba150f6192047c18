/*
 * Runs a Box2D world for the game's instances and reaches them through a table of hooks.
 * BindFixture checks a fixture, gives its object one of 32 collision categories and makes or
 * extends a body. Update then advances bodies and particles in sub-steps while the listener
 * gathers contacts, moves the instances to their bodies and only afterwards hands the contacts
 * out. That order matters: the library is locked during a step, while collision events may destroy
 * bodies. Records hold raw fixture pointers, so a fixture has to pass through ForgetFixture before
 * it is destroyed.
 */
#include "physics/physics_world.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/console.h"
#include "physics/physics_back_end.h"
#include "script/error_report.h"
#include "script/profiler.h"

namespace {

// Shared by every world. Each use tests its pointer first, so an unset hook switches off that one
// feature instead of crashing.
PhysicsInstanceHooks s_hooks;
bool s_assertHandler = false;
char s_assertContext[512] = {};

// Sub-steps of one game step are bounded: an update speed far above the
// step rate would otherwise stall the game.
constexpr float kMaxSubSteps = 1000.0f;

bool Finite(float v) { return std::isfinite(v); }

}  // namespace

void Physics_SetInstanceHooks(const PhysicsInstanceHooks& hooks) { s_hooks = hooks; }
const PhysicsInstanceHooks& Physics_InstanceHooks() { return s_hooks; }
bool Physics_InstanceHooksFilled() {
  return s_hooks.moveInstance != nullptr && s_hooks.collide != nullptr && s_hooks.forgetBody != nullptr &&
         s_hooks.partners != nullptr && s_hooks.parentOf != nullptr && s_hooks.objectName != nullptr;
}

void Physics_InstallAssertHandler() {
  s_assertHandler = true;
  s_assertContext[0] = '\0';
}
// The text is copied, so the caller's string need not outlive the call. Null clears the context.
void Physics_SetAssertContext(const char* text) {
  std::snprintf(s_assertContext, sizeof s_assertContext, "%s", text != nullptr ? text : "");
}

void Physics_ReportFault(const char* text) {
  char buffer[1024];
  // A message longer than the buffer is cut at its end, as meant.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-truncation"
#endif
  // The context is added only once the handler is installed and a context is set; otherwise the
  // message goes out as it came.
  if (s_assertHandler && s_assertContext[0] != '\0')
    std::snprintf(buffer, sizeof buffer, "%s %s", text, s_assertContext);
  else
    std::snprintf(buffer, sizeof buffer, "%s", text);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  Error_ShowRuntime(buffer, false);
}

bool Physics_Simulates() { return Physics_BackEnds().Chosen().simulates; }

// ---- callbacks the world installs into the library ----

class CPhysicsWorld::Listener : public b2ContactListener {
 public:
  explicit Listener(CPhysicsWorld* world) : world_(world) {}
  void BeginContact(b2Contact* contact) override {
    // The library does not solve sensor contacts and so gives them no PostSolve; they are recorded
    // once, when they begin.
    if (contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor()) world_->RecordContact(contact);
  }
  // Called for each sub-step that solves the contact, so one pair can gather several manifolds in
  // a single Update.
  void PostSolve(b2Contact* contact, const b2ContactImpulse*) override { world_->RecordContact(contact); }

 private:
  CPhysicsWorld* world_;
};

// The library's filter has 16 category bits; the world has 32 categories,
// so the decision is ours: the categories and masks of the owners' slots,
// read live, and the library's group rule.
class CPhysicsWorld::Filter : public b2ContactFilter {
 public:
  explicit Filter(CPhysicsWorld* world) : world_(world) {}
  bool ShouldCollide(b2Fixture* a, b2Fixture* b) override { return world_->ShouldCollide(a, b); }

 private:
  CPhysicsWorld* world_;
};

namespace {
CPhysicsObject* ObjectOf(const b2Body* body) {
  return body != nullptr ? reinterpret_cast<CPhysicsObject*>(const_cast<b2Body*>(body)->GetUserData().pointer)
                        : nullptr;
}
}  // namespace

bool CPhysicsWorld::ShouldCollide(b2Fixture* a, b2Fixture* b) const {
  const b2Filter& fa = a->GetFilterData();
  const b2Filter& fb = b->GetFilterData();
  // The library's group rule comes before the categories: two fixtures of group 3 collide, two of
  // group -3 do not, and group 0 leaves the choice to the masks.
  if (fa.groupIndex == fb.groupIndex && fa.groupIndex != 0) return fa.groupIndex > 0;
  const CPhysicsObject* oa = ObjectOf(a->GetBody());
  const CPhysicsObject* ob = ObjectOf(b->GetBody());
  // A slot of -1 means the object has no category. Such a body meets nothing, unless the group
  // rule above has let it.
  if (oa == nullptr || ob == nullptr || oa->slot < 0 || ob->slot < 0) return false;
  const PhysicsCategory& ca = categories[oa->slot];
  const PhysicsCategory& cb = categories[ob->slot];
  // Both sides must agree, so a mask bit set on one side alone does not make a pair collide.
  return (ca.maskBits & cb.categoryBits) != 0 && (cb.maskBits & ca.categoryBits) != 0;
}

// ---- lifecycle ----

void CPhysicsWorld::Init(float scale, int32_t rate, b2Vec2 gravity) {
  pixelToMetre = scale;
  updateRate = rate;
  gravityX = gravity.x;
  gravityY = gravity.y;
  world_ = std::make_unique<b2World>(gravity);
  // The library keeps plain pointers to the listener and filter, so this object owns them and they
  // must live as long as world_ uses them.
  listener_ = std::make_unique<Listener>(this);
  filter_ = std::make_unique<Filter>(this);
  world_->SetContactListener(listener_.get());
  world_->SetContactFilter(filter_.get());
  contacts_.reserve(10);
  for (PhysicsCategory& c : categories) c = PhysicsCategory{};
  particles_ = std::make_unique<PhysicsParticleSystem>(world_.get());
  InitDrawer();
}

CPhysicsWorld::CPhysicsWorld(float scale, int32_t rate) { Init(scale, rate, b2Vec2(0.0f, 10.0f)); }

CPhysicsWorld::CPhysicsWorld(const CPhysicsWorld& other) {
  // Copies the settings and starts an empty world: bodies, joints, contacts, categories and
  // particles stay with the other one.
  Init(other.pixelToMetre, other.updateRate, other.world_->GetGravity());
  iterations = other.iterations;
  particles_->CopySettings(*other.particles_);
}

CPhysicsWorld::~CPhysicsWorld() {
  // Contacts must not be reported to this half-destroyed object while its bodies go.
  world_->SetContactListener(nullptr);
  currentContact = nullptr;
  contacts_.clear();
  // Every body goes with the world; its owner forgets it first.
  while (!objects_.empty()) {
    CPhysicsObject* object = *objects_.begin();
    if (s_hooks.forgetBody != nullptr) s_hooks.forgetBody(object->owner);
    delete object;  // destroys its joints and body, and leaves objects_
  }
  DestroyAllJoints();
  // Released here rather than with the other members, so that the listener and filter still exist
  // while the library tears down.
  world_.reset();
}

void CPhysicsWorld::SetGravity(float x, float y) {
  if (!Finite(x) || !Finite(y)) {
    Physics_ReportFault("The physics gravity must be a finite vector");
    return;
  }
  world_->SetGravity(b2Vec2(x, y));
  gravityX = x;
  gravityY = y;
  // A sleeping body does not take part in the simulation and would hang where it is under the new
  // gravity. Without gravity there is nothing to wake it for.
  if (x == 0.0f && y == 0.0f) return;
  for (b2Body* body = world_->GetBodyList(); body != nullptr; body = body->GetNext())
    if (body->GetType() == b2_dynamicBody && !body->IsAwake()) body->SetAwake(true);
}

// Only the conversion changes. Bodies keep their place in metres: one at 5 m is at pixel 50 with a
// scale of 0.1 and at pixel 100 with 0.05.
void CPhysicsWorld::SetScale(float scale) { pixelToMetre = scale; }

void CPhysicsWorld::SetIterations(int32_t count) { iterations = std::clamp(count, 0, 1000); }

void CPhysicsWorld::DestroyBody(CPhysicsObject* object) {
  if (object == nullptr || object->body == nullptr) return;
  // Recorded contacts may still point at these fixtures, and the library frees them with the body
  // in the next call.
  for (b2Fixture* f = object->body->GetFixtureList(); f != nullptr; f = f->GetNext()) ForgetFixture(f);
  world_->DestroyBody(object->body);
  object->body = nullptr;
}

// ---- the step ----

void CPhysicsWorld::Update(int32_t stepsPerSecond) {
  ProfileSection section(kSection_PhysicsWorldUpdate);
  // This returns before ClearForces, so forces applied during a pause are kept for the first
  // update after it.
  if (stepsPerSecond <= 0 || paused != 0) return;
  // True when a callback of the running step calls back into here; a step cannot be nested.
  if (world_->IsLocked()) return;
  for (b2Body* body = world_->GetBodyList(); body != nullptr; body = body->GetNext()) {
    if (CPhysicsObject* object = ObjectOf(body)) {
      object->previousX = body->GetPosition().x;
      object->previousY = body->GetPosition().y;
    }
  }
  if (updateRate > 0) {
    // The number of sub-steps, which may have a fraction. An updateRate of 60 at 40 steps per
    // second gives 1.5: one sub-step of 1/60 s and one of half that, 1/40 s in all.
    float n = std::min((float)updateRate / (float)stepsPerSecond, kMaxSubSteps);
    const float h = 1.0f / (float)updateRate;
    while (n > 0.0f) {
      const float dt = n > 1.0f ? h : n * h;
      world_->Step(dt, iterations, iterations);
      // The particles move in the same sub-steps, against the bodies as
      // they now stand.
      if (Physics_Simulates()) particles_->Step(dt, world_->GetGravity());
      n -= 1.0f;
    }
  }
  // Also reached when updateRate is 0 and no sub-step has run, so forces do not pile up from one
  // game step to the next.
  world_->ClearForces();
  const float inverse = 1.0f / pixelToMetre;
  for (b2Body* body = world_->GetBodyList(); body != nullptr; body = body->GetNext()) {
    CPhysicsObject* object = ObjectOf(body);
    if (object == nullptr || s_hooks.moveInstance == nullptr) continue;
    const float a = body->GetAngle();
    const float c = std::cos(a), s = std::sin(a);
    // BindFixture placed the body away from the instance by the turned offset; this puts the
    // offset, which is in pixels, back on. With a body angle of -90 degrees an offset of (10, 0)
    // adds (0, -10).
    const float x = body->GetPosition().x * inverse + (c * object->offsetX - s * object->offsetY);
    const float y = body->GetPosition().y * inverse + (s * object->offsetX + c * object->offsetY);
    s_hooks.moveInstance(object->owner, x, y, (float)(-(double)a * 180.0 / kPhysicsPi));
  }
  // Last, so that events see every instance at its new place and may change bodies, the world
  // being unlocked again.
  DispatchContacts();
}

// ---- contacts ----

void CPhysicsWorld::RecordContact(b2Contact* contact) {
  // Worked out now, because later sub-steps move the bodies before the event is sent.
  b2WorldManifold wm;
  contact->GetWorldManifold(&wm);
  b2Fixture* a = contact->GetFixtureA();
  b2Fixture* b = contact->GetFixtureB();
  // One record per unordered pair: the key puts the lower pointer first.
  const void* lo = a < b ? (const void*)a : (const void*)b;
  const void* hi = a < b ? (const void*)b : (const void*)a;
  // The result points into the pair table and holds until the table next grows, so it is used at
  // once. It reads -1 for a pair not seen before.
  int32_t* index = FindPair(lo, hi, true);
  PhysicsContact* record;
  if (*index >= 0) {
    record = &contacts_[(size_t)*index];
    // A record has room for eight manifolds. A pair that touches through more sub-steps keeps the
    // first eight, and the rest are dropped with a warning.
    if (record->manifoldCount >= 8) {
      g_ReleaseConsole->Output("WARNING: Too many manifolds in collision\n");
      return;
    }
  } else {
    *index = (int32_t)contacts_.size();
    contacts_.emplace_back();
    record = &contacts_.back();
    record->fixtureA = a;
    record->fixtureB = b;
  }
  const int32_t slot = record->manifoldCount++;
  record->manifolds[slot] = *contact->GetManifold();
  // Both points are copied even when the manifold has one; pointCount tells the readers which of
  // them count.
  record->world[slot] = {wm.normal.x, wm.normal.y, wm.points[0].x, wm.points[0].y, wm.points[1].x, wm.points[1].y};
}

int32_t* CPhysicsWorld::FindPair(const void* a, const void* b, bool add) {
  // Kept at most half full: grow (and re-enter the pairs in use) first.
  if ((pairUsed_.size() + 1) * 2 > pairTable_.size()) {
    std::vector<PairSlot> old = std::move(pairTable_);
    // The size must stay a power of two for the mask below: 64, then 128 once 32 pairs are in use.
    // Entering the old pairs again cannot trigger another growth, as they fill at most a quarter.
    pairTable_.assign(std::max<size_t>(64, old.size() * 2), PairSlot{});
    pairUsed_.clear();
    for (const PairSlot& slot : old)
      if (slot.a != nullptr) *FindPair(slot.a, slot.b, true) = slot.index;
  }
  const size_t mask = pairTable_.size() - 1;
  size_t at = (std::hash<const void*>()(a) * 31u ^ std::hash<const void*>()(b) * 0x9E3779B97F4A7C15ull) & mask;
  // Linear probing. The loop ends because at least half of the slots are empty.
  while (pairTable_[at].a != nullptr) {
    if (pairTable_[at].a == a && pairTable_[at].b == b) return &pairTable_[at].index;
    at = (at + 1) & mask;
  }
  if (!add) return nullptr;
  pairTable_[at] = PairSlot{a, b, -1};
  // The places in use are listed so that DispatchContacts can clear just those and not the whole
  // table.
  pairUsed_.push_back((uint32_t)at);
  return &pairTable_[at].index;
}

void CPhysicsWorld::DispatchContacts() {
  // The pair index is only for recording: events may remove fixtures, which
  // clears them in the records still waiting.
  for (uint32_t used : pairUsed_) pairTable_[used] = PairSlot{};
  pairUsed_.clear();
  // Records are taken from the back, the newest pair first. Each is copied out before its event,
  // so the event works on a copy that does not depend on the contents of contacts_.
  while (!contacts_.empty()) {
    PhysicsContact record = contacts_.back();
    contacts_.pop_back();
    // An earlier event destroyed one of the fixtures, so there is no pair left to report.
    if (record.fixtureA == nullptr || record.fixtureB == nullptr) continue;
    CPhysicsObject* a = ObjectOf(record.fixtureA->GetBody());
    CPhysicsObject* b = ObjectOf(record.fixtureB->GetBody());
    if (a == nullptr || b == nullptr || s_hooks.collide == nullptr) continue;
    // Set only while the event runs. Outside it the collision point functions find no contact and
    // report none.
    currentContact = &record;
    s_hooks.collide(a->owner, b->owner);
    currentContact = nullptr;
  }
}

void CPhysicsWorld::ForgetFixture(const b2Fixture* fixture) {
  for (PhysicsContact& record : contacts_) {
    if (record.fixtureA == fixture) record.fixtureA = nullptr;
    if (record.fixtureB == fixture) record.fixtureB = nullptr;
  }
  // The contact being handled is already out of contacts_, so the loop above does not reach it.
  if (currentContact != nullptr) {
    if (currentContact->fixtureA == fixture) currentContact->fixtureA = nullptr;
    if (currentContact->fixtureB == fixture) currentContact->fixtureB = nullptr;
  }
}

namespace {
bool InContact(const PhysicsContact* c, const CPhysicsObject* object) {
  if (c == nullptr || object == nullptr || object->body == nullptr) return false;
  return (c->fixtureA != nullptr && c->fixtureA->GetBody() == object->body) ||
         (c->fixtureB != nullptr && c->fixtureB->GetBody() == object->body);
}
// The manifold that holds point n and the point's place in it.
bool Locate(const PhysicsContact* c, int32_t n, int32_t* manifold, int32_t* point) {
  if (n < 0) return false;
  int32_t first = 0;
  // Numbers the points through all manifolds in turn. With manifolds of 2 and 1 points, n = 2
  // skips the first and finds point 0 of the second.
  for (int32_t i = 0; i < c->manifoldCount; ++i) {
    const int32_t count = c->manifolds[i].pointCount;
    if (n < first + count) {
      *manifold = i;
      *point = n - first;
      return true;
    }
    first += count;
  }
  return false;
}
}  // namespace

int32_t CPhysicsWorld::GetCollisionPointCount(const CPhysicsObject* object) const {
  if (!InContact(currentContact, object)) return 0;
  int32_t total = 0;
  for (int32_t i = 0; i < currentContact->manifoldCount; ++i) total += currentContact->manifolds[i].pointCount;
  return total;
}

bool CPhysicsWorld::GetCollisionPoint(const CPhysicsObject* object, int32_t n, float* x, float* y) const {
  int32_t m, p;
  if (!InContact(currentContact, object) || !Locate(currentContact, n, &m, &p)) return false;
  // Points are kept in metres and go out in room pixels. GetCollisionNormal leaves out this
  // factor, as a normal is a direction.
  const float inverse = 1.0f / pixelToMetre;
  const PhysicsContact::World& w = currentContact->world[m];
  *x = (p == 0 ? w.x0 : w.x1) * inverse;
  *y = (p == 0 ? w.y0 : w.y1) * inverse;
  return true;
}

bool CPhysicsWorld::GetCollisionNormal(const CPhysicsObject* object, int32_t n, float* x, float* y) const {
  int32_t m, p;
  if (!InContact(currentContact, object) || !Locate(currentContact, n, &m, &p)) return false;
  *x = currentContact->world[m].normalX;
  *y = currentContact->world[m].normalY;
  return true;
}

// ---- collision categories ----

namespace {
std::vector<int32_t> PartnersOf(int32_t object) {
  std::vector<int32_t> list;
  if (s_hooks.partners != nullptr) s_hooks.partners(object, &list);
  list.erase(std::remove(list.begin(), list.end(), -1), list.end());
  return list;
}
std::vector<int32_t> Sorted(std::vector<int32_t> list) {
  std::sort(list.begin(), list.end());
  return list;
}
}  // namespace

int32_t CPhysicsWorld::GetObjectCategory(int32_t k) {
  const std::vector<int32_t> partners = PartnersOf(k);
  // Without partners no category is spent, and ShouldCollide refuses the body through its slot of
  // -1.
  if (partners.empty()) return -1;
  // The root: the highest ancestor whose partners are exactly the object's
  // (the same objects, not merely as many), so objects with different
  // partners never share a slot.
  const std::vector<int32_t> own = Sorted(partners);
  int32_t root = k;
  // The guard ends the climb if the parents form a circle.
  for (int32_t guard = 0; guard < 100000 && s_hooks.parentOf != nullptr; ++guard) {
    const int32_t parent = s_hooks.parentOf(root);
    if (parent < 0 || parent == root) break;
    if (Sorted(PartnersOf(parent)) != own) break;
    root = parent;
  }
  int32_t slot = -1;
  for (int32_t s = 0; s < 32; ++s)
    if (categories[s].object == root) slot = s;
  if (slot < 0) {
    // Each category has one bit of the 32-bit masks, so there are 32 slots at most: slot 3 has bit
    // 8. Its mask starts empty and is filled from the partners below.
    for (int32_t s = 0; s < 32 && slot < 0; ++s) {
      if (categories[s].object == -1) {
        slot = s;
        categories[s] = {root, 1u << s, 0u};
      }
    }
  }
  if (slot < 0) {
    char buffer[1024];
    const char* name = s_hooks.objectName != nullptr ? s_hooks.objectName(root) : "";
    std::snprintf(buffer, sizeof buffer,
                  "Unable to assign a collision category for object %s.\nConsider using parenting to reduce "
                  "collision overheads where possible.",
                  name != nullptr ? name : "");
    Error_ShowRuntime(buffer, false);
    return -1;
  }
  // Stored before the loop over the partners, so an object that lists itself finds its own slot
  // and may collide with its own kind.
  objectSlot_[k] = slot;
  // Masks, both ways, with the slot each partner was given (a partner not
  // bound yet sets them when it is).
  for (int32_t partner : partners) {
    auto found = objectSlot_.find(partner);
    if (found == objectSlot_.end()) continue;
    const int32_t other = found->second;
    // The old masks are kept to see which slots really grew. Only those are marked for
    // RefreshFilters, so binding a further instance of a known object costs no refiltering.
    const uint32_t beforeOwn = categories[slot].maskBits, beforeOther = categories[other].maskBits;
    categories[slot].maskBits |= categories[other].categoryBits;
    categories[other].maskBits |= categories[slot].categoryBits;
    if (categories[slot].maskBits != beforeOwn) changedSlots_ |= 1u << slot;
    if (categories[other].maskBits != beforeOther) changedSlots_ |= 1u << other;
  }
  return slot;
}

void CPhysicsWorld::RefreshFilters() {
  // The filter reads the slots live; only bodies of slots whose masks grew
  // need the library to look at their pairs again, and only once per change.
  lastRefilterCount = 0;
  if (changedSlots_ == 0) return;
  for (CPhysicsObject* object : objects_) {
    if (object->slot < 0 || object->body == nullptr || (changedSlots_ & (1u << object->slot)) == 0) continue;
    // Makes the library ask ShouldCollide again for this fixture's pairs, whose earlier answer
    // came from the old masks.
    for (b2Fixture* f = object->body->GetFixtureList(); f != nullptr; f = f->GetNext()) f->Refilter();
    ++lastRefilterCount;
  }
  changedSlots_ = 0;
}

bool CPhysicsWorld::TestOverlap(const CPhysicsObject* a, const CPhysicsObject* b, float x, float y,
                                float angle) const {
  if (a == nullptr || b == nullptr || a->body == nullptr || b->body == nullptr) return false;
  // Object a is tested as if it stood at this place, in metres and radians, while b is taken where
  // it is. Neither body moves.
  b2Transform placed(b2Vec2(x, y), b2Rot(angle));
  for (const b2Fixture* fa = a->body->GetFixtureList(); fa != nullptr; fa = fa->GetNext())
    for (const b2Fixture* fb = b->body->GetFixtureList(); fb != nullptr; fb = fb->GetNext())
      if (b2TestOverlap(fa->GetShape(), 0, fb->GetShape(), 0, placed, b->body->GetTransform())) return true;
  return false;
}

// ---- binding ----

int32_t CPhysicsWorld::BindFixture(CPhysicsFixture* fixture, void* owner, int32_t objectIndex,
                                   CPhysicsObject** object, float x, float y, float imageAngle, float offsetX,
                                   float offsetY) {
  // The library cannot make bodies or fixtures while it is stepping.
  if (!Physics_Simulates() || world_->IsLocked()) return -1;
  const char* name = s_hooks.objectName != nullptr ? s_hooks.objectName(objectIndex) : "";
  if (name == nullptr) name = "";
  char buffer[1024];
  // The shape, checked before the library sees it.
  b2CircleShape circle;
  // The shapes live until the end of the function because def.shape points at one of them;
  // CreateFixture makes its own copy.
  b2PolygonShape polygon;
  b2EdgeShape edge;
  b2ChainShape chain;
  const b2Shape* shape = nullptr;
  std::string why;
  const int32_t count = (int32_t)fixture->points.size();
  switch (fixture->shape) {
    case kShapeCircle:
      circle.m_radius = fixture->radius;
      shape = &circle;
      break;
    case kShapePolygon:
      if (count < 3) {
        std::snprintf(buffer, sizeof buffer, "Too few vertices in polygon shape fixture for %s", name);
        Error_ShowRuntime(buffer, true);
        return -1;
      }
      if (!Physics_PolygonUsable(fixture->points.data(), count, &why)) {
        std::snprintf(buffer, sizeof buffer, "The polygon shape fixture for %s cannot be used: %s", name,
                      why.c_str());
        Physics_ReportFault(buffer);
        return -1;
      }
      polygon.Set(fixture->points.data(), count);
      shape = &polygon;
      break;
    case kShapeEdge:
      edge.SetTwoSided(fixture->points[0], fixture->points[1]);
      shape = &edge;
      break;
    case kShapeChain: {
      const int32_t least = fixture->loop ? 3 : 2;
      bool spaced = count >= least;
      // An open chain checks the gaps between neighbours, 3 for 4 points. A loop checks one more,
      // where i % count brings the last point back to the first. The library does not accept
      // points this close.
      for (int32_t i = 1; spaced && i <= count - (fixture->loop ? 0 : 1); ++i)
        spaced = b2DistanceSquared(fixture->points[(size_t)(i - 1)], fixture->points[(size_t)(i % count)]) >
                 b2_linearSlop * b2_linearSlop;
      if (!spaced) {
        std::snprintf(buffer, sizeof buffer,
                      "The chain shape fixture for %s needs at least %d points, each apart from the next", name,
                      least);
        Physics_ReportFault(buffer);
        return -1;
      }
      if (fixture->loop) {
        chain.CreateLoop(fixture->points.data(), count);
      } else {
        const b2Vec2 first = fixture->points.front(), last = fixture->points.back();
        // The chain needs a neighbour beyond each end. Mirroring the second point through the
        // first extends the line straight on: from (0, 0) and (1, 0) comes (-1, 0).
        const b2Vec2 before = 2.0f * first - fixture->points[1];
        const b2Vec2 after = 2.0f * last - fixture->points[(size_t)count - 2];
        chain.CreateChain(fixture->points.data(), count, before, after);
      }
      shape = &chain;
      break;
    }
    default:
      break;
  }
  if (shape == nullptr) {
    std::snprintf(buffer, sizeof buffer, "No fixture shape data present for %s\n", name);
    Error_Show(buffer, true);
    return -1;
  }
  if (!Finite(x) || !Finite(y) || !Finite(imageAngle) || !Finite(offsetX) || !Finite(offsetY)) {
    Physics_ReportFault("A physics body needs a finite position and angle");
    return -1;
  }
  b2FixtureDef def = fixture->def;
  if (!Finite(def.density) || def.density < 0.0f || !Finite(def.friction) || !Finite(def.restitution) ||
      !Finite(fixture->linearDamping) || fixture->linearDamping < 0.0f || !Finite(fixture->angularDamping) ||
      fixture->angularDamping < 0.0f) {
    Physics_ReportFault("A fixture's density and dampings must be finite and not negative");
    return -1;
  }
  def.shape = shape;
  def.userData.pointer = 0;
  const int32_t slot = GetObjectCategory(objectIndex);
  // A further fixture joins the existing body, whose type, place and damping stay as the first
  // fixture set them.
  if (*object != nullptr) {
    b2Fixture* made = (*object)->body->CreateFixture(&def);
    return (*object)->AddFixture(made);
  }
  b2BodyDef bd;
  // Density decides the type: anything above 0 moves under forces, and the kinematic setting
  // counts only at 0.
  if (def.density > 0.0f)
    bd.type = b2_dynamicBody;
  else
    bd.type = fixture->kinematic ? b2_kinematicBody : b2_staticBody;
  const double b = -(double)imageAngle * kPhysicsPi / 180.0;
  float rx = 0.0f, ry = 0.0f;
  // The position given is the instance's origin, so the turned offset is taken off to find the
  // body's. At an image angle of 90 an offset of (10, 0) turns to (0, -10), and the body goes to
  // (x, y + 10).
  if (offsetX != 0.0f || offsetY != 0.0f) {
    rx = (float)(offsetX * std::cos(b) - offsetY * std::sin(b));
    ry = (float)(offsetY * std::cos(b) + offsetX * std::sin(b));
  }
  bd.angle = (float)b;
  bd.position.Set((x - rx) * pixelToMetre, (y - ry) * pixelToMetre);
  bd.linearDamping = fixture->linearDamping;
  bd.angularDamping = fixture->angularDamping;
  bd.awake = fixture->awake != 0;
  bd.allowSleep = true;
  bd.enabled = true;
  // Finite inputs can still overflow in the sums and the scaling, so the results are tested as
  // well.
  if (!bd.position.IsValid() || !Finite(bd.angle)) {
    Physics_ReportFault("A physics body needs a finite position and angle");
    return -1;
  }
  b2Body* body = world_->CreateBody(&bd);
  b2Fixture* made = body->CreateFixture(&def);
  auto* made_object = new CPhysicsObject(this, body, owner, objectIndex, slot, offsetX, offsetY);
  objects_.insert(made_object);
  *object = made_object;
  const int32_t index = made_object->AddFixture(made);
  // Comes after the object has joined objects_, the list RefreshFilters goes through, so the new
  // body is looked at too.
  RefreshFilters();
  return index;
}

// ---- polygons ----

bool Physics_PolygonUsable(const b2Vec2* points, int32_t count, std::string* why) {
  if (count < 3 || count > b2_maxPolygonVertices) {
    *why = "it needs 3 to 8 points";
    return false;
  }
  for (int32_t i = 0; i < count; ++i) {
    if (!points[i].IsValid()) {
      *why = "a point is not a finite number";
      return false;
    }
    // Compares with the earlier points only, so each pair is tested once. The distance is the one
    // at which Set would weld two points and so change the polygon.
    for (int32_t j = 0; j < i; ++j) {
      if (b2DistanceSquared(points[i], points[j]) < (0.5f * b2_linearSlop) * (0.5f * b2_linearSlop)) {
        *why = "two points lie on one another";
        return false;
      }
    }
  }
  // Twice the signed area; clockwise on the screen (y down) is positive.
  double area = 0.0;
  // Each edge adds a cross product, the last point joining the first. The square (0,0), (1,0),
  // (1,1), (0,1) sums to 2, an area of 1; in reverse order it gives -1 and is refused.
  for (int32_t i = 0; i < count; ++i) {
    const b2Vec2& p = points[i];
    const b2Vec2& q = points[(i + 1) % count];
    area += (double)p.x * q.y - (double)q.x * p.y;
  }
  if (!(area * 0.5 > 4.0 * b2_epsilon)) {
    *why = "it is flat or ordered anti-clockwise";
    return false;
  }
  for (int32_t i = 0; i < count; ++i) {
    const b2Vec2& a = points[i];
    const b2Vec2& b = points[(i + 1) % count];
    // Every other point must lie on the inner side of the edge. For the edge (0,0) to (1,0) a
    // point at (0.5, -0.1) gives -0.1 and is refused, while a point on the line gives 0 and
    // passes.
    for (int32_t j = 0; j < count; ++j) {
      if (j == i || j == (i + 1) % count) continue;
      const float cross = (points[j].y - a.y) * (b.x - a.x) - (points[j].x - a.x) * (b.y - a.y);
      if (cross <= -0.00001f) {
        *why = "it is concave";
        return false;
      }
    }
  }
  return true;
}
