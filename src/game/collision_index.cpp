/*
 * Keeps instances findable by bounding box through an R-tree, and queues those that moved or whose
 * boxes need recomputing. A change notification queues the instance on both lists; flushing
 * recomputes the stale boxes, and the collision pass then pops moved instances and searches the
 * tree around them. Each instance carries its own bookkeeping: its list links, a flag for being in
 * the tree, and the box it was filed under, which must stay in step with the tree. Flush before
 * searching, or hits are judged by outdated boxes. The tree owns its nodes but not the instances,
 * so a dying instance has to be removed first.
 */
#include "game/collision_index.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "game/instance.h"
#include "game/object.h"
#include "world/room_services.h"

// g_InstanceTree and g_CollisionPassNumber are references into this object, so assigning a fresh
// state to it resets them too.
CollisionIndexState g_CollisionIndex;

// ---- the R-tree ----

namespace {
constexpr int32_t kMaxBranches = 6;
constexpr int32_t kMinBranches = 2;
constexpr int32_t kBlockNodes = 1024;

// Extents are max minus min without adding one, so a box one pixel wide has area 0. That is enough
// for ranking choices; hits are decided by Overlap or Crosses.
float Area(const RTreeBox& b) { return (float)(b.maxx - b.minx) * (float)(b.maxy - b.miny); }

RTreeBox Combine(const RTreeBox& a, const RTreeBox& b) {
  return {std::min(a.minx, b.minx), std::min(a.miny, b.miny), std::max(a.maxx, b.maxx), std::max(a.maxy, b.maxy)};
}

bool Overlap(const RTreeBox& a, const RTreeBox& b) {
  return a.minx <= b.maxx && b.minx <= a.maxx && a.miny <= b.maxy && b.miny <= a.maxy;
}
}  // namespace

// A leaf's branches use entry and leave child null; higher nodes do the reverse. The level tells
// which of the two may be read.
struct RTree::Node {
  struct Branch {
    RTreeBox box;
    Node* child;
    CInstance* entry;
  };
  int32_t count;
  int32_t level;  // 0 at the leaves
  Branch branches[kMaxBranches];

  bool IsLeaf() const { return level == 0; }
  // Needs at least one branch, because branches[0] is read whatever count says; RTree::Cover
  // guards the empty root.
  RTreeBox Cover() const {
    RTreeBox c = branches[0].box;
    for (int32_t i = 1; i < count; ++i) c = Combine(c, branches[i].box);
    return c;
  }
  // The last branch fills the gap, so order is not kept and index i now names another branch.
  // Callers return straight afterwards instead of continuing their loop.
  void Disconnect(int32_t i) {
    branches[i] = branches[count - 1];
    --count;
  }
};

// Returned nodes are reused before a block is touched, and memory goes back to the heap only when
// the pool is destroyed.
struct RTree::Pool {
  std::vector<Node*> blocks;
  // Starting at the full mark makes the first Take allocate a block.
  int32_t used = kBlockNodes;  // nodes taken from the newest block
  std::vector<Node*> free;

  Node* Take() {
    Node* n;
    if (!free.empty()) {
      n = free.back();
      free.pop_back();
    } else {
      if (used == kBlockNodes) {
        blocks.push_back(static_cast<Node*>(std::calloc(kBlockNodes, sizeof(Node))));
        if (blocks.back() == nullptr) std::abort();
        used = 0;
      }
      n = &blocks.back()[used++];
    }
    n->count = 0;
    // Not a valid level: whoever takes a node must set it, since IsLeaf and the insertion descent
    // depend on it.
    n->level = -1;
    return n;
  }
  void Give(Node* n) { free.push_back(n); }
  // Freeing the blocks releases every node at once, whether in the tree or on the free list, so
  // the tree needs no walk on destruction.
  ~Pool() {
    for (Node* b : blocks) std::free(b);
  }
};

namespace {

using Node = RTree::Node;
using Branch = RTree::Node::Branch;

// The branch that needs the least enlargement; ties to the smaller area,
// then to the first.
int32_t PickBranch(const RTreeBox& box, const Node* node) {
  int32_t best = 0;
  float bestIncrease = 0.0f, bestArea = 0.0f;
  for (int32_t i = 0; i < node->count; ++i) {
    const RTreeBox& b = node->branches[i].box;
    float area = Area(b);
    // For example, widening 0..10 by 0..10 to reach x = 12 gives 120 - 100 = 20.
    float increase = Area(Combine(box, b)) - area;
    if (i == 0 || increase < bestIncrease || (increase == bestIncrease && area < bestArea)) {
      best = i;
      bestIncrease = increase;
      bestArea = area;
    }
  }
  return best;
}

// Quadratic split of a full node and one more branch: group 0 stays in node,
// group 1 goes to a new node of the same level.
void SplitNode(RTree::Pool& pool, Node* node, const Branch& extra, Node** newNode) {
  constexpr int32_t kTotal = kMaxBranches + 1;
  // Works on copies, because node's own branch array is refilled at the end.
  Branch all[kTotal];
  for (int32_t i = 0; i < kMaxBranches; ++i) all[i] = node->branches[i];
  all[kMaxBranches] = extra;
  RTreeBox cover = all[0].box;
  for (int32_t i = 1; i < kTotal; ++i) cover = Combine(cover, all[i].box);
  float areas[kTotal];
  for (int32_t i = 0; i < kTotal; ++i) areas[i] = Area(all[i].box);

  int32_t group[kTotal];
  for (int32_t& g : group) g = -1;
  int32_t counts[2] = {0, 0};
  RTreeBox covers[2];
  float coverAreas[2];
  // Seeds: the pair that wastes the most area together.
  int32_t seed0 = 0, seed1 = 1;
  // Waste is negative when boxes overlap: two identical boxes of area 100 give 100 - 200 = -100,
  // so the search starts below that, at -101.
  float worst = -Area(cover) - 1.0f;
  for (int32_t i = 0; i < kTotal - 1; ++i) {
    for (int32_t j = i + 1; j < kTotal; ++j) {
      float waste = Area(Combine(all[i].box, all[j].box)) - areas[i] - areas[j];
      if (waste > worst) {
        worst = waste;
        seed0 = i;
        seed1 = j;
      }
    }
  }
  // The count is still the old one when the cover is computed; zero means covers[g] holds nothing
  // yet and must be set, not combined.
  auto classify = [&](int32_t i, int32_t g) {
    group[i] = g;
    covers[g] = counts[g] == 0 ? all[i].box : Combine(covers[g], all[i].box);
    coverAreas[g] = Area(covers[g]);
    ++counts[g];
  };
  classify(seed0, 0);
  classify(seed1, 1);
  // With 7 branches and a minimum of 2, a group stops at 5, which leaves at least 2 for the other.
  constexpr int32_t kFill = kTotal - kMinBranches;
  while (counts[0] + counts[1] < kTotal && counts[0] < kFill && counts[1] < kFill) {
    float biggest = -1.0f;
    int32_t chosen = -1, chosenGroup = 0;
    for (int32_t i = 0; i < kTotal; ++i) {
      if (group[i] != -1) continue;
      float growth0 = Area(Combine(all[i].box, covers[0])) - coverAreas[0];
      float growth1 = Area(Combine(all[i].box, covers[1])) - coverAreas[1];
      // The branch with the strongest preference for one group is placed first, as a wrong choice
      // there costs the most area. Equal preferences favour the group with fewer branches.
      float diff = growth1 - growth0;
      int32_t g = 0;
      if (diff < 0.0f) {
        diff = -diff;
        g = 1;
      }
      if (diff > biggest) {
        biggest = diff;
        chosen = i;
        chosenGroup = g;
      } else if (diff == biggest && counts[g] < counts[chosenGroup]) {
        chosen = i;
        chosenGroup = g;
      }
    }
    classify(chosen, chosenGroup);
  }
  if (counts[0] + counts[1] < kTotal) {
    // One group has reached its limit, so the rest go to the other whatever the growth: at 5 and
    // 1, the seventh branch makes it 5 and 2.
    const int32_t g = counts[0] >= kFill ? 1 : 0;
    for (int32_t i = 0; i < kTotal; ++i)
      if (group[i] == -1) classify(i, g);
  }
  Node* other = pool.Take();
  other->level = node->level;
  node->count = 0;
  for (int32_t i = 0; i < kTotal; ++i) {
    Node* target = group[i] == 0 ? node : other;
    target->branches[target->count++] = all[i];
  }
  *newNode = other;
}

// Adds a branch; true when the node split (the new node in *newNode).
bool AddBranch(RTree::Pool& pool, const Branch& branch, Node* node, Node** newNode) {
  if (node->count < kMaxBranches) {
    node->branches[node->count++] = branch;
    return false;
  }
  SplitNode(pool, node, branch, newNode);
  return true;
}

// Descends to the node at the given level and adds the branch there: 0 for an instance, higher
// when a subtree is put back. True means the node split, and the caller must link *newNode beside
// it.
bool InsertRec(RTree::Pool& pool, const Branch& branch, Node* node, Node** newNode, int32_t level) {
  if (node->level > level) {
    int32_t i = PickBranch(branch.box, node);
    Node* other = nullptr;
    if (!InsertRec(pool, branch, node->branches[i].child, &other, level)) {
      // Without a split the child only gained a branch, so widening its box is enough. After a
      // split it also lost some, so its box is taken anew below.
      node->branches[i].box = Combine(branch.box, node->branches[i].box);
      return false;
    }
    node->branches[i].box = node->branches[i].child->Cover();
    Branch added{other->Cover(), other, nullptr};
    return AddBranch(pool, added, node, newNode);
  }
  return AddBranch(pool, branch, node, newNode);
}

// When the root itself splits, a new root is placed above both halves. The tree grows taller only
// here, which keeps all leaves at the same depth.
void InsertBranch(RTree::Pool& pool, Node*& root, const Branch& branch, int32_t level) {
  Node* other = nullptr;
  if (InsertRec(pool, branch, root, &other, level)) {
    Node* top = pool.Take();
    top->level = root->level + 1;
    top->branches[0] = Branch{root->Cover(), root, nullptr};
    top->branches[1] = Branch{other->Cover(), other, nullptr};
    top->count = 2;
    root = top;
  }
}

// False when the entry was found (and removed); under-full nodes go to orphans.
bool RemoveRec(const RTreeBox& box, CInstance* entry, Node* node, std::vector<Node*>& orphans) {
  if (!node->IsLeaf()) {
    for (int32_t i = 0; i < node->count; ++i) {
      // Sibling boxes may overlap, so a child that does not hold the entry is no proof of absence
      // and the loop goes on to the next.
      if (!Overlap(box, node->branches[i].box)) continue;
      Node* child = node->branches[i].child;
      if (!RemoveRec(box, entry, child, orphans)) {
        if (child->count >= kMinBranches) {
          node->branches[i].box = child->Cover();
        } else {
          // The node is only set aside here; its branches go back in once the recursion has
          // finished, so no insertion reshapes the nodes being walked.
          orphans.push_back(child);
          node->Disconnect(i);
        }
        return false;
      }
    }
    return true;
  }
  for (int32_t i = 0; i < node->count; ++i) {
    // Only the pointer is compared, so a box larger than the filed one still finds the entry.
    if (node->branches[i].entry == entry) {
      node->Disconnect(i);
      return false;
    }
  }
  return true;
}

// The shared stop flag ends the loops at every level, and the hit that stopped the search is
// counted. The visitor must not insert or remove entries, because the walk holds positions inside
// the nodes.
int32_t SearchRec(const Node* node, const RTreeBox& box, RTree::Visit visit, void* context, bool& stop) {
  int32_t hits = 0;
  for (int32_t i = 0; i < node->count && !stop; ++i) {
    const Branch& b = node->branches[i];
    if (!Overlap(box, b.box)) continue;
    if (node->IsLeaf()) {
      ++hits;
      if (!visit(b.entry, context)) stop = true;
    } else {
      hits += SearchRec(b.child, box, visit, context, stop);
    }
  }
  return hits;
}

struct Segment {
  int32_t x1, y1, x2, y2;  // x1 <= x2
};

// Whether the segment crosses the box [minx, maxx + 1) x [miny, maxy + 1).
bool Crosses(const Segment& s, const RTreeBox& b) {
  if (s.x2 < b.minx || s.x1 >= b.maxx + 1) return false;
  if (std::max(s.y1, s.y2) < b.miny || std::min(s.y1, s.y2) >= b.maxy + 1) return false;
  double y1 = s.y1, y2 = s.y2;
  if (s.x2 != s.x1) {
    // Cuts the segment to the box's columns and compares the heights there. From (0,0) to (10,10)
    // against x 4..5, y 8..9, the cut heights are 4 and 6, both under 8, so there is no crossing.
    // A vertical segment skips this, which avoids dividing by zero.
    const double slope = (double)(s.y2 - s.y1) / (double)(s.x2 - s.x1);
    if (s.x1 < b.minx) y1 = s.y1 + (b.minx - s.x1) * slope;
    // Column maxx reaches up to maxx + 1: the segment is cut where it leaves it.
    if (s.x2 > b.maxx + 1) y2 = s.y1 + (b.maxx + 1 - s.x1) * slope;
  }
  if (y1 < b.miny && y2 < b.miny) return false;
  if (y1 >= b.maxy + 1 && y2 >= b.maxy + 1) return false;
  return true;
}

int32_t SegmentRec(const Node* node, const Segment& s, RTree::Visit visit, void* context, bool& stop) {
  int32_t hits = 0;
  for (int32_t i = 0; i < node->count && !stop; ++i) {
    const Branch& b = node->branches[i];
    if (!Crosses(s, b.box)) continue;
    if (node->IsLeaf()) {
      ++hits;
      if (!visit(b.entry, context)) stop = true;
    } else {
      hits += SegmentRec(b.child, s, visit, context, stop);
    }
  }
  return hits;
}

// All leaves lie at the same depth, so following the first branch is enough.
int32_t DepthRec(const Node* node) { return node->IsLeaf() || node->count == 0 ? 1 : 1 + DepthRec(node->branches[0].child); }

}  // namespace

RTree::RTree() : pool_(new Pool) {
  root_ = pool_->Take();
  root_->level = 0;
}

RTree::~RTree() { delete pool_; }

void RTree::Insert(const RTreeBox& box, CInstance* entry) {
  InsertBranch(*pool_, root_, Branch{box, nullptr, entry}, 0);
  ++count_;
}

// Nodes left with too few branches are dissolved and their branches inserted again, after which a
// root with a single child gives way to that child.
bool RTree::Remove(const RTreeBox& box, CInstance* entry) {
  std::vector<Node*> orphans;
  if (RemoveRec(box, entry, root_, orphans)) return false;
  --count_;
  for (Node* orphan : orphans) {
    // Using the orphan's own level puts entries back into leaves and subtrees back at their former
    // height.
    for (int32_t i = 0; i < orphan->count; ++i) InsertBranch(*pool_, root_, orphan->branches[i], orphan->level);
    // Given back only after its branches were read; a split during the insertions could otherwise
    // take this node and overwrite it.
    pool_->Give(orphan);
  }
  if (root_->count == 1 && !root_->IsLeaf()) {
    Node* child = root_->branches[0].child;
    pool_->Give(root_);
    root_ = child;
  }
  return true;
}

int32_t RTree::Search(const RTreeBox& box, Visit visit, void* context) const {
  bool stop = false;
  return SearchRec(root_, box, visit, context, stop);
}

int32_t RTree::SearchSegment(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Visit visit,
                                     void* context) const {
  // Both ends are swapped together, so the slope is unchanged while Crosses gets the x1 <= x2 it
  // relies on.
  Segment s = x1 <= x2 ? Segment{x1, y1, x2, y2} : Segment{x2, y2, x1, y1};
  bool stop = false;
  return SegmentRec(root_, s, visit, context, stop);
}

RTreeBox RTree::Cover() const { return root_->count > 0 ? root_->Cover() : RTreeBox{0, 0, -1, -1}; }

int32_t RTree::Depth() const { return DepthRec(root_); }

// ---- the two lists ----

namespace {

using LinkField = CInstance::CollisionLink CInstance::*;

// An intrusive list through one of the instance's collision links; an
// instance is on it at most once and inserting moves it to the head.
struct InstanceChain {
  // Selects which of the instance's links this chain uses, so one instance can be on both lists at
  // once. Links store the chain's address as owner, so a chain in use must not be copied or moved.
  LinkField field;
  CInstance* head = nullptr;

  bool Holds(CInstance* instance) const { return (instance->*field).owner == this; }
  void Unlink(CInstance* instance) {
    CInstance::CollisionLink& link = instance->*field;
    if (link.owner != this) return;
    if (link.prev != nullptr) (link.prev->*field).next = link.next; else head = link.next;
    if (link.next != nullptr) (link.next->*field).prev = link.prev;
    link = {nullptr, nullptr, nullptr};
  }
  void PushHead(CInstance* instance) {
    // Must come before head is read: if the instance is the head already, it would otherwise
    // become its own successor.
    Unlink(instance);
    CInstance::CollisionLink& link = instance->*field;
    link = {head, nullptr, this};
    if (head != nullptr) (head->*field).prev = instance;
    head = instance;
  }
  CInstance* PopHead() {
    CInstance* first = head;
    if (first != nullptr) Unlink(first);
    return first;
  }
};

// The instances that moved since the last collision pass and the instances
// whose boxes are stale; Collision_Reset empties both.
struct CollisionLists {
  InstanceChain moved{&CInstance::movedLink};
  InstanceChain changedBoxes{&CInstance::changedLink};
};
CollisionLists s_CollisionLists;

InstanceChain& g_MovedInstances = s_CollisionLists.moved;
InstanceChain& g_ChangedBoxInstances = s_CollisionLists.changedBoxes;

bool CollisionsEnabled(const CInstance* instance) {
  const CObject* object = instance->object != nullptr ? instance->object : Object_Get(instance->i_objindex);
  return object != nullptr && (object->flags & OBJECT_COLLISIONS_ENABLED) != 0;
}

void EnsureTree() {
  if (g_InstanceTree == nullptr) g_InstanceTree = new RTree();
}

// Does nothing for an instance without an entry. The box recorded at filing leads to the right
// leaf even if the instance's box has changed since; should that fail, a second try with the whole
// tree's cover looks through every branch.
void TakeOutOfTree(CInstance* instance) {
  if (!instance->inCollisionTree || g_InstanceTree == nullptr) return;
  const int32_t* t = instance->treeBox;
  if (!g_InstanceTree->Remove(RTreeBox{t[0], t[1], t[2], t[3]}, instance))
    g_InstanceTree->Remove(g_InstanceTree->Cover(), instance);
  instance->inCollisionTree = 0;
}

// The tree must exist and the instance must have no entry in it, otherwise it would be filed
// twice.
void PutInTree(CInstance* instance) {
  RTreeBox box = Collision_BoxOf(instance);
  g_InstanceTree->Insert(box, instance);
  instance->inCollisionTree = 1;
  instance->treeBox[0] = box.minx;
  instance->treeBox[1] = box.miny;
  instance->treeBox[2] = box.maxx;
  instance->treeBox[3] = box.maxy;
}

// No tree and both lists empty.
void ForgetEverything() {
  Collision_DropTree();
  while (g_MovedInstances.PopHead() != nullptr) {
  }
  while (g_ChangedBoxInstances.PopHead() != nullptr) {
  }
}

}  // namespace

// The stored ends may come in either order: left 10 and right 2 become 2..10.
RTreeBox Collision_BoxOf(const CInstance* instance) {
  const int32_t* b = instance->i_bbox;
  return {std::min(b[0], b[2]), std::min(b[1], b[3]), std::max(b[0], b[2]), std::max(b[1], b[3])};
}

void Collision_InstanceChanged(CInstance* instance) {
  // Counted before the mode check, because pair mode compares this number to learn that the boxes
  // it took are out of date.
  ++g_CollisionIndex.boxChanges;
  if (!g_UseCollisionTree) return;
  g_ChangedBoxInstances.PushHead(instance);
  Collision_MarkMoved(instance);
}

void Collision_MarkMoved(CInstance* instance) {
  if (g_UseCollisionTree) g_MovedInstances.PushHead(instance);
}

void Collision_AddInstance(CInstance* instance) {
  if (!g_UseCollisionTree) return;
  EnsureTree();
  instance->Compute_BoundingBox(true);
  Collision_MarkMoved(instance);
}

void Collision_RemoveInstance(CInstance* instance) {
  // Whatever the mode now, the tree must not keep a pointer to a dead instance.
  TakeOutOfTree(instance);
  // The links live inside the instance, so its neighbours would point into a dead object if it
  // stayed on a list.
  g_MovedInstances.Unlink(instance);
  g_ChangedBoxInstances.Unlink(instance);
}

void Collision_UpdateInstance(CInstance* instance, const int32_t*) {
  if (!g_UseCollisionTree) return;
  if (instance->i_marked || instance->i_deactivated || !CollisionsEnabled(instance)) {
    // Out of play or without collisions: no entry (an old one goes).
    TakeOutOfTree(instance);
    return;
  }
  EnsureTree();
  // The entry is found under the box it was filed with.
  TakeOutOfTree(instance);
  PutInTree(instance);
}

void Collision_FlushChangedBoxes() {
  // Instances marked or deactivated leave the list without a recomputation.
  while (CInstance* instance = g_ChangedBoxInstances.PopHead()) {
    if (!instance->i_marked && !instance->i_deactivated) instance->Compute_BoundingBox(true);
  }
}

void Collision_DropTree() {
  if (g_InstanceTree == nullptr) return;
  // Every instance forgets its entry.
  struct Forget {
    static bool Visit(CInstance* hit, void*) {
      hit->inCollisionTree = 0;
      return true;
    }
  };
  // Searching with the tree's own cover reaches every entry. It has to run before the delete, or
  // instances would keep a flag for an entry that no longer exists.
  g_InstanceTree->Search(g_InstanceTree->Cover(), &Forget::Visit, nullptr);
  delete g_InstanceTree;
  g_InstanceTree = nullptr;
}

void Collision_RebuildTree() {
  Collision_DropTree();
  g_InstanceTree = new RTree();
  if (g_CurrentRoom == nullptr) return;
  for (CInstance* p = g_CurrentRoom->activeInstances.head; p != nullptr; p = p->roomListNext) {
    if (p->i_marked || p->i_deactivated || !CollisionsEnabled(p)) continue;
    // A clean box is filed as it stands; a dirty one must be recomputed first, or the entry would
    // sit under an outdated box.
    if (p->bboxDirty) {
      p->Compute_BoundingBox(true);
    } else {
      PutInTree(p);
    }
  }
}

void Collision_EnterRoom() {
  // Runs in either mode, so nothing from the previous room remains when tree mode is off.
  ForgetEverything();
  if (!g_UseCollisionTree) return;
  Collision_RebuildTree();
  if (g_CurrentRoom == nullptr) return;
  for (CInstance* p = g_CurrentRoom->activeInstances.head; p != nullptr; p = p->roomListNext)
    if (p->inCollisionTree) Collision_MarkMoved(p);
}

bool Collision_IsExcluded(CInstance*) { return false; }

CInstance* Collision_MovedHead() { return g_MovedInstances.head; }
// Read the successor before popping or unlinking the instance, since that clears its link.
CInstance* Collision_MovedNext(CInstance* instance) { return instance->movedLink.next; }

CInstance* Collision_PopMoved() { return g_MovedInstances.PopHead(); }

void Collision_Reset() {
  // Must precede the assignment, which nulls the tree pointer: the tree would leak and its
  // instances would still count as filed.
  ForgetEverything();
  g_CollisionIndex = CollisionIndexState{};
}
