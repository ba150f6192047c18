// The collision index of tree mode: an R-tree over the instances' bounding
// boxes, the list of instances that moved since the last collision pass and
// the list of instances whose boxes are stale, and the notifications through
// which instances keep it in step. Outside tree mode the notifications do
// nothing.
#pragma once
#include <cstdint>

class CInstance;

// A box of integer pixel bounds, both ends inclusive.
struct RTreeBox {
  int32_t minx, miny, maxx, maxy;
};

// R-tree of up to 6 branches per node (at least 2 below the root) whose leaf
// entries are instances; quadratic split; nodes come from pooled blocks.
class RTree {
 public:
  // A search visits each hit with its context; returning false stops it.
  using Visit = bool (*)(CInstance* hit, void* context);

  RTree();
  ~RTree();
  RTree(const RTree&) = delete;
  RTree& operator=(const RTree&) = delete;

  void Insert(const RTreeBox& box, CInstance* entry);
  // False when no leaf inside the box held the entry.
  bool Remove(const RTreeBox& box, CInstance* entry);
  // Every entry whose box overlaps the box (edges inclusive); the hit count.
  int32_t Search(const RTreeBox& box, Visit visit, void* context) const;
  // Every entry whose box the segment crosses; the hit count.
  int32_t SearchSegment(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Visit visit, void* context) const;
  // The cover of the whole tree (an empty tree gives an empty box).
  RTreeBox Cover() const;
  int32_t Count() const { return count_; }
  // Height of the tree (1 for a lone leaf root); for tests of its shape.
  int32_t Depth() const;

  struct Node;
  struct Pool;

 private:
  Pool* pool_;
  Node* root_;
  int32_t count_ = 0;
};

// The collision index's run state (its two lists are private to
// collision_index.cpp); Collision_Reset puts it back (Runner_ResetRunState).
struct CollisionIndexState {
  // The one collision tree, made on first need; null before.
  RTree* tree = nullptr;
  // Number of the tree-mode collision pass; bumped once per pass.
  int32_t passNumber = 0;
  // Bumped whenever an instance changes something its box depends on (in
  // either mode): the pair-mode pass keeps the boxes it took while this
  // stays the same.
  uint32_t boxChanges = 0;
};
extern CollisionIndexState g_CollisionIndex;

inline RTree*& g_InstanceTree = g_CollisionIndex.tree;
inline int32_t& g_CollisionPassNumber = g_CollisionIndex.passNumber;

// The normalised box of an instance (min and max per axis of its stored box).
RTreeBox Collision_BoxOf(const CInstance* instance);

// An instance changed something its box depends on.
void Collision_InstanceChanged(CInstance* instance);
// Puts the instance on the moved list (tree mode).
void Collision_MarkMoved(CInstance* instance);
// A room made an instance.
void Collision_AddInstance(CInstance* instance);
// An instance is being destroyed.
void Collision_RemoveInstance(CInstance* instance);
// The box of an instance was recomputed; oldBox: left, top, right, bottom.
void Collision_UpdateInstance(CInstance* instance, const int32_t oldBox[4]);
// Recomputes the stale boxes of the changed list (before every tree search).
void Collision_FlushChangedBoxes();
// Drops the tree (the room does so when many instances die at once).
void Collision_DropTree();
// Makes a new tree from the current room's active instances.
void Collision_RebuildTree();
// The room in play changed (a room started, a saved game was applied): the
// tree is made anew from that room's active instances, which all count as
// moved, as a room's new instances do; instances of any other room leave the
// tree and both lists.
void Collision_EnterRoom();
// Whether the query callbacks skip the instance: never.
bool Collision_IsExcluded(CInstance* instance);
// The moved list, head first (for tests and the pass).
CInstance* Collision_MovedHead();
CInstance* Collision_MovedNext(CInstance* instance);
// Takes the head off the moved list; null when it is empty.
CInstance* Collision_PopMoved();
// Drops the tree, empties both lists and starts the pass numbers again
// (Runner_ResetRunState and tests).
void Collision_Reset();
