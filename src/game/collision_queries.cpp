#include "game/collision_queries.h"

#include <cmath>
#include <unordered_map>

#include "core/crt_compat.h"
#include "resources/sprite.h"
#include "resources/sprite_table.h"
#include "game/collision_index.h"
#include "game/instance.h"
#include "game/instance_lists.h"
#include "game/object.h"
#include "world/room_services.h"

namespace {

bool Alive(const CInstance* instance) { return !instance->i_marked && !instance->i_deactivated; }

int32_t Whole(double v) { return Crt_DoubleToInt32(std::trunc(v)); }

// The pixel column or row a coordinate falls in. A box [L, R] meets the
// range [a, b] exactly when R >= floor(a) and L <= floor(b), also below zero,
// where cutting toward zero would miss the boxes just left of or above 0.
int32_t Cell(double v) { return Crt_DoubleToInt32(std::floor(v)); }

// The level of the tree's root (0 for a lone leaf, and for no tree yet).
int32_t TreeHeight() { return g_InstanceTree != nullptr ? g_InstanceTree->Depth() - 1 : 0; }

// The tree with its pending box changes applied, so that moved instances are
// found at their current boxes; made from the room when there is none yet.
const RTree& ReadyTree() {
  if (g_InstanceTree == nullptr) Collision_RebuildTree();
  Collision_FlushChangedBoxes();
  return *g_InstanceTree;
}

// Tree hits are checked against the target here: the tree holds every
// instance whatever its object.
bool MatchesTarget(const CInstance* instance, int32_t target) {
  return target == INSTANCE_TARGET_ALL || instance->BelongsToObject(target);
}

// The tree visitor that keeps the first candidate for which test holds.
template <typename Test>
struct FirstHit {
  Test* test;
  CInstance* hit = nullptr;
  static bool Visit(CInstance* candidate, void* c) {
    auto* self = static_cast<FirstHit*>(c);
    if (!(*self->test)(candidate)) return true;
    self->hit = candidate;
    return false;
  }
};

// The first entry of the tree inside the box for which test holds.
template <typename Test>
CInstance* SearchBox(const RTreeBox& box, Test test) {
  FirstHit<Test> first{&test};
  ReadyTree().Search(box, &FirstHit<Test>::Visit, &first);
  return first.hit;
}

// The same along the segment.
template <typename Test>
CInstance* SearchSegment(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Test test) {
  FirstHit<Test> first{&test};
  ReadyTree().SearchSegment(x1, y1, x2, y2, &FirstHit<Test>::Visit, &first);
  return first.hit;
}

// Visits the instances a target names by list, in list order, until visit
// answers false: the room's active list for all, the one instance of an id,
// the descendant-instance list of an object. The visitor sees marked and
// deactivated instances too.
template <typename Visit>
void WalkTarget(int32_t target, Visit visit) {
  if (target == INSTANCE_TARGET_ALL) {
    if (g_CurrentRoom == nullptr) return;
    for (CInstance* p = g_CurrentRoom->activeInstances.head; p != nullptr; p = p->roomListNext)
      if (!visit(p)) return;
    return;
  }
  if (target >= INSTANCE_ID_FIRST) {
    if (CInstance* p = Instance_GetById(target)) visit(p);
    return;
  }
  if (target < 0) return;
  const CObject* object = Object_Get(target);
  if (object == nullptr) return;
  for (auto* node = object->descendantInstances.head; node != nullptr && node->value != nullptr; node = node->next)
    if (!visit(node->value)) return;
}

// The first alive candidate of the list scan that passes test, skipping the
// caller under notme.
template <typename Test>
CInstance* ScanTarget(int32_t target, const CInstance* caller, bool notme, Test test) {
  CInstance* hit = nullptr;
  WalkTarget(target, [&](CInstance* p) {
    if (!Alive(p) || (notme && p == caller) || !test(p)) return true;
    hit = p;
    return false;
  });
  return hit;
}

// The shape queries that may search the tree: with box (for the rectangle)
// or with a segment (for the line).
template <typename Shape>
CInstance* ShapeQuery(CInstance* caller, int32_t target, bool notme, bool segment, float x1, float y1, float x2,
                      float y2, Shape shape) {
  CObject* object = nullptr;
  const int32_t search = Query_ChooseSearch(target, &object);
  if (search == QUERY_NONE) return nullptr;
  if (search == QUERY_LISTS) return ScanTarget(target, caller, notme, shape);
  auto hit = [&](CInstance* c) {
    return Alive(c) && MatchesTarget(c, target) && !(notme && c == caller) && shape(c);
  };
  if (segment) return SearchSegment(Cell(x1), Cell(y1), Cell(x2), Cell(y2), hit);
  const RTreeBox box = {Cell(std::fmin(x1, x2)), Cell(std::fmin(y1, y2)), Cell(std::fmax(x1, x2)),
                        Cell(std::fmax(y1, y2))};
  return SearchBox(box, hit);
}

// Moves the caller to (x, y) for the length of a place test and back after.
class TrialPlace {
 public:
  TrialPlace(CInstance* caller, float x, float y) : caller_(caller), x_(caller->i_x), y_(caller->i_y) {
    caller->SetPosition(x, y);
  }
  ~TrialPlace() { caller_->SetPosition(x_, y_); }
  TrialPlace(const TrialPlace&) = delete;
  TrialPlace& operator=(const TrialPlace&) = delete;

 private:
  CInstance* caller_;
  float x_, y_;
};

// The caller's current box as a tree query (the box brought up to date).
RTreeBox CallerBox(CInstance* caller) {
  caller->Box();
  return Collision_BoxOf(caller);
}

bool PlaceClear(CInstance* caller, float x, float y, bool solidOnly) {
  TrialPlace trial(caller, x, y);
  if (g_UseCollisionTree) {
    ReadyTree();
    const RTreeBox box = CallerBox(caller);
    return SearchBox(box, [&](CInstance* c) {
             return Alive(c) && c->i_id != caller->i_id && (!solidOnly || c->i_solid) &&
                    Collision_Instance(c, caller, true);
           }) == nullptr;
  }
  // The walk does not look at the deactivated flag: an instance deactivated
  // earlier in this pass still sits on the active list and counts.
  if (g_CurrentRoom == nullptr) return true;
  for (CInstance* p = g_CurrentRoom->activeInstances.head; p != nullptr; p = p->roomListNext)
    if ((!solidOnly || p->i_solid) && Collision_Instance(p, caller, true)) return false;
  return true;
}

template <typename Better>
CInstance* ByDistance(float x, float y, int32_t target, float start, Better better) {
  if (target != INSTANCE_TARGET_ALL && (target < 0 || target >= INSTANCE_ID_FIRST)) return nullptr;
  CInstance* found = nullptr;
  float best = start;
  WalkTarget(target, [&](CInstance* p) {
    if (!Alive(p)) return true;
    const float dx = p->i_x - x, dy = p->i_y - y;
    const float d = dx * dx + dy * dy;
    if (better(d, best)) {
      best = d;
      found = p;
    }
    return true;
  });
  return found;
}

}  // namespace

int32_t Query_ChooseSearch(int32_t target, CObject** object) {
  *object = nullptr;
  if (target >= INSTANCE_ID_FIRST || !g_UseCollisionTree) return QUERY_LISTS;
  if (target == INSTANCE_TARGET_ALL) return QUERY_TREE;
  *object = Object_Get(target);
  if (*object == nullptr) return QUERY_NONE;
  // An object with few instances is cheaper to walk than the tree.
  return (*object)->descendantInstances.count < TreeHeight() ? QUERY_LISTS : QUERY_TREE;
}

CInstance* Query_CollisionPoint(CInstance* caller, float x, float y, int32_t target, bool precise, bool notme) {
  return ScanTarget(target, caller, notme, [&](CInstance* c) { return c->CollisionPoint(x, y, precise); });
}

CInstance* Query_CollisionEllipse(CInstance* caller, float x1, float y1, float x2, float y2, int32_t target,
                                  bool precise, bool notme) {
  return ScanTarget(target, caller, notme,
                    [&](CInstance* c) { return c->CollisionEllipse(x1, y1, x2, y2, precise); });
}

CInstance* Query_CollisionRectangle(CInstance* caller, float x1, float y1, float x2, float y2, int32_t target,
                                    bool precise, bool notme) {
  return ShapeQuery(caller, target, notme, false, x1, y1, x2, y2,
                    [&](CInstance* c) { return c->CollisionRectangle(x1, y1, x2, y2, precise); });
}

CInstance* Query_CollisionLine(CInstance* caller, float x1, float y1, float x2, float y2, int32_t target,
                               bool precise, bool notme) {
  return ShapeQuery(caller, target, notme, true, x1, y1, x2, y2,
                    [&](CInstance* c) { return c->CollisionLine(x1, y1, x2, y2, precise); });
}

CInstance* Query_InstanceAtPoint(float x, float y, int32_t target) {
  return ScanTarget(target, nullptr, false, [&](CInstance* c) { return c->CollisionPoint(x, y, true); });
}

bool Query_AnyAtPoint(float x, float y, int32_t target) { return Query_InstanceAtPoint(x, y, target) != nullptr; }

bool Query_PositionMeeting(float x, float y, int32_t target) {
  CObject* object = nullptr;
  const int32_t search = Query_ChooseSearch(target, &object);
  if (search == QUERY_NONE) return false;
  if (search == QUERY_LISTS) return Query_AnyAtPoint(x, y, target);
  const int32_t px = Whole(x), py = Whole(y);
  return SearchBox({px, py, px, py}, [&](CInstance* c) {
           return Alive(c) && MatchesTarget(c, target) && c->CollisionPoint((float)px, (float)py, true);
         }) != nullptr;
}

CInstance* Query_Nearest(float x, float y, int32_t target) {
  return ByDistance(x, y, target, 3.4028235e38f, [](float d, float best) { return d < best; });
}

CInstance* Query_Furthest(float x, float y, int32_t target) {
  return ByDistance(x, y, target, -1.0f, [](float d, float best) { return d > best; });
}

int32_t Query_CountInstances(int32_t target) {
  if (target != INSTANCE_TARGET_ALL && target < 0) return 0;
  if (target < INSTANCE_ID_FIRST && target != INSTANCE_TARGET_ALL && !Object_Exists(target)) return 0;
  int32_t count = 0;
  WalkTarget(target, [&](CInstance* p) {
    if (Alive(p)) ++count;
    return true;
  });
  if (target >= 0 && target < INSTANCE_ID_FIRST) {
    // Instances changed into the object during this step are not on its
    // lists yet; ancestry is not followed for them. One that the walk met
    // already, still filed under its old object, is not counted again.
    for (int32_t i = 0; i < g_ObjectChangedInstances.count; ++i) {
      const CInstance* p = g_ObjectChangedInstances.items[i];
      if (p == nullptr || !Alive(p) || p->i_objindex != target) continue;
      const CObject* filed = p->previousObject;
      if (filed != nullptr && (filed->index == target || filed->HasAncestor(target))) continue;
      ++count;
    }
  }
  return count;
}

CInstance* Query_InstancePlace(CInstance* caller, float x, float y, int32_t target) {
  CObject* object = nullptr;
  const int32_t search = Query_ChooseSearch(target, &object);
  if (search == QUERY_NONE) return nullptr;
  TrialPlace trial(caller, x, y);
  if (search == QUERY_LISTS)
    return ScanTarget(target, caller, false, [&](CInstance* c) { return Collision_Instance(c, caller, true); });
  ReadyTree();
  const RTreeBox box = CallerBox(caller);
  return SearchBox(box, [&](CInstance* c) {
    return Alive(c) && c != caller && MatchesTarget(c, target) && Collision_Instance(c, caller, true);
  });
}

bool Query_PlaceMeeting(CInstance* caller, int32_t target, float x, float y) {
  return Query_InstancePlace(caller, x, y, target) != nullptr;
}

bool Query_PlaceEmpty(CInstance* caller, float x, float y) { return PlaceClear(caller, x, y, false); }
bool Query_PlaceFree(CInstance* caller, float x, float y) { return PlaceClear(caller, x, y, true); }

// ---- activation ----

namespace {

// The snapshot the all-instance and region commands fill before they change
// flags; reused from call to call.
List<CInstance>& Scratch() {
  static List<CInstance> list;
  return list;
}

// Adds to g_ActivationChanges without duplicates in constant time: a command
// over thousands of instances would otherwise scan the list once per
// instance. It remembers where it put each instance; when anything else
// changed the list since its last add (the step applied and emptied it, a
// deleted instance left it) the positions are read again from the list.
class ActivationQueue {
 public:
  void Add(CInstance* instance) {
    List<CInstance>& list = g_ActivationChanges;
    if (list.count != expectedCount_) Resync(list);
    auto found = position_.find(instance);
    if (found != position_.end() && found->second < list.count && list.items[found->second] == instance) return;
    position_[instance] = list.Append(instance);
    expectedCount_ = list.count;
  }

 private:
  void Resync(const List<CInstance>& list) {
    position_.clear();
    for (int32_t i = 0; i < list.count; ++i) position_[list.items[i]] = i;
    expectedCount_ = list.count;
  }

  std::unordered_map<const CInstance*, int32_t> position_;
  int32_t expectedCount_ = 0;
};

void QueueActivationChange(CInstance* instance) {
  static ActivationQueue queue;
  queue.Add(instance);
}

template <typename Want>
List<CInstance>& Collect(ActivationVisit visit, Want want) {
  List<CInstance>& out = Scratch();
  out.Clear();
  if (g_CurrentRoom == nullptr) return out;
  for (RoomInstanceChain* chain : {&g_CurrentRoom->activeInstances, &g_CurrentRoom->deactivatedInstances}) {
    for (CInstance* p = chain->head; p != nullptr; p = p->roomListNext) {
      if (p->i_marked || !want(p)) continue;
      if (visit != nullptr) {
        visit(p);
      } else {
        out.Append(p);
      }
    }
  }
  return out;
}

bool HasShape(const CInstance* instance) {
  return Sprite_Get(instance->i_spriteindex) != nullptr || Sprite_Get(instance->i_maskindex) != nullptr;
}

}  // namespace

void Activation_Deactivate(CInstance* instance) {
  QueueActivationChange(instance);
  instance->SetDeactivated(true);
}

void Activation_Activate(CInstance* instance) {
  QueueActivationChange(instance);
  instance->SetDeactivated(false);
}

List<CInstance>& Activation_CollectActive(ActivationVisit visit) {
  return Collect(visit, [](const CInstance* p) { return !p->i_deactivated; });
}

List<CInstance>& Activation_CollectDeactivated(ActivationVisit visit) {
  return Collect(visit, [](const CInstance* p) { return p->i_deactivated != 0; });
}

bool Activation_OutsideRegion(CInstance* instance, float left, float top, float right, float bottom) {
  if (HasShape(instance)) {
    const int32_t* box = instance->Box();
    return left > box[2] || box[0] > right || top > box[3] || box[1] > bottom;
  }
  const float x = instance->i_x, y = instance->i_y;
  return left > x || x > right || top > y || y > bottom;
}

void Activation_DeactivateAll(CInstance* self, bool notme) {
  List<CInstance>& snapshot = Activation_CollectActive(nullptr);
  for (int32_t i = 0; i < snapshot.count; ++i) {
    CInstance* p = snapshot.items[i];
    if (Alive(p)) Activation_Deactivate(p);
  }
  if (notme && self != nullptr && !self->i_marked) Activation_Activate(self);
}

void Activation_DeactivateObject(int32_t target, CInstance* self, CInstance* other) {
  // The changes are queued after the walk: the iteration itself reads the
  // queue of activation changes.
  List<CInstance>& changed = Scratch();
  changed.Clear();
  CInstanceIterator it;
  it.Init(target, self, other, false);
  for (CInstance* p; (p = it.Current()) != nullptr; it.Next()) {
    if (!Alive(p)) continue;
    p->SetDeactivated(true);
    changed.Append(p);
  }
  for (int32_t i = 0; i < changed.count; ++i) QueueActivationChange(changed.items[i]);
}

void Activation_DeactivateRegion(CInstance* self, float left, float top, float width, float height, bool inside,
                                 bool notme) {
  const float right = left + width, bottom = top + height;
  List<CInstance>& snapshot = Activation_CollectActive(nullptr);
  for (int32_t i = 0; i < snapshot.count; ++i) {
    CInstance* p = snapshot.items[i];
    if (Activation_OutsideRegion(p, left, top, right, bottom) != inside) Activation_Deactivate(p);
  }
  if (notme && self != nullptr && !self->i_marked && self->i_deactivated) Activation_Activate(self);
}

void Activation_ActivateAll() {
  List<CInstance>& snapshot = Activation_CollectDeactivated(nullptr);
  for (int32_t i = 0; i < snapshot.count; ++i) {
    CInstance* p = snapshot.items[i];
    if (!p->i_marked && p->i_deactivated) Activation_Activate(p);
  }
}

void Activation_ActivateObject(int32_t target, CInstance* self, CInstance* other) {
  if (target == INSTANCE_TARGET_SELF || target == INSTANCE_TARGET_OTHER) {
    CInstance* p = target == INSTANCE_TARGET_SELF ? self : other;
    if (p != nullptr && !p->i_marked) Activation_Activate(p);
    return;
  }
  if (target >= INSTANCE_ID_FIRST) {
    CInstance* p = Instance_GetById(target);
    if (p != nullptr && !p->i_marked && p->i_deactivated) Activation_Activate(p);
    return;
  }
  if (target != INSTANCE_TARGET_ALL && target < 0) return;
  List<CInstance>& snapshot = Activation_CollectDeactivated(nullptr);
  for (int32_t i = 0; i < snapshot.count; ++i) {
    CInstance* p = snapshot.items[i];
    if (target == INSTANCE_TARGET_ALL || p->BelongsToObject(target)) Activation_Activate(p);
  }
}

void Activation_ActivateRegion(float left, float top, float width, float height, bool inside) {
  const float right = left + width, bottom = top + height;
  List<CInstance>& snapshot = Activation_CollectDeactivated(nullptr);
  for (int32_t i = 0; i < snapshot.count; ++i) {
    CInstance* p = snapshot.items[i];
    if (Activation_OutsideRegion(p, left, top, right, bottom) != inside) Activation_Activate(p);
  }
}
