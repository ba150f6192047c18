// Allocation, freeing and mark-and-sweep collection of script objects.
#pragma once
#include <cstdint>
#include <cstring>
#include "script/kv_object.h"

struct CVMExec;

// Heads of the free lists of plain objects (linked through nextFree; LIFO):
// records that keep their slots in the map (g_ObjectFreeList) and those with
// a slot array (g_ArrayObjectFreeList, mostly locals objects). A pool for the
// process: the records are reused by every run.
extern KvObjectBase* g_ObjectFreeList;
extern KvObjectBase* g_ArrayObjectFreeList;
// Number of the current collector pass.
extern uint32_t g_GcPassStamp;

// A registered plain object with count slots whose new slots are of the given
// kind, reused from the free list when possible; with withSlotArray the slots
// live in an array, else in the slot map. A new record made without withList
// has no property list yet (one whose list waits for its first touch); a
// reused one keeps its (empty) list.
KvObjectBase* KvObjectBase_Alloc(int32_t count, uint32_t kind, bool withSlotArray, bool withList = true);
// Unregisters the object. Instances and accessor objects are deleted; a plain
// object is emptied (keeping its slot array and property list) and pooled.
void KvObjectBase_Free(KvObjectBase* object);
// Deletes every pooled object and empties the free list (and the locals pool).
void KvObjectBase_FreePool();
// The locals object of a script call or execution: count unset slots in a
// slot array. Without the collector (no object model) nothing but the code
// that made it ever reaches a locals object that its code did not hand on, so
// it is taken from a pool of its own, neither registered nor reset cell by
// cell; with the collector it is a KvObjectBase_Alloc object.
KvObjectBase* KvObjectBase_AllocLocals(int32_t count);
// Grows an object's slot array to at least `capacity` cells (the new ones
// start as the object's new-slot kind) and its slot count to at least
// `count`; the cells may move.
void KvObjectBase_GrowSlotArray(KvObjectBase* object, int32_t count, int32_t capacity);

// The locals pool: unregistered plain objects whose slot arrays hold unset
// cells only, every one up to their capacity (LIFO: a recursion takes back
// the object its last return gave).
constexpr int32_t LOCALS_POOL_SIZE = 64;
extern KvObjectBase* g_LocalsPool[LOCALS_POOL_SIZE];
extern int32_t g_LocalsPooled;
// KvObjectBase_AllocLocals where the pool serves the call as it is (no
// collector, count slots above 0 and the pooled object holds them), else
// null.
inline KvObjectBase* KvObjectBase_TakePooledLocals(int32_t count) {
  if (g_GcEnabled || g_LocalsPooled == 0 || count <= 0) return nullptr;
  KvObjectBase* object = g_LocalsPool[g_LocalsPooled - 1];
  if ((uint32_t)count > object->slotCapacity) return nullptr;
  --g_LocalsPooled;
  object->slotCount = count;
  return object;
}
// Gives back a locals object that nothing holds any more (the call or
// execution that made it ends and nothing captured it): its slots are
// released and, without the collector, it goes back to the locals pool;
// otherwise (or for an object the pool does not take) KvObjectBase_Free.
void KvObjectBase_FreeLocals(KvObjectBase* object);
// Releases the n cells at slots and leaves them unset.
void KvObjectBase_ReleaseSlots(RValue* slots, int32_t n);
// Puts a locals object the pool may take (checked by the caller, with room in
// the pool) into the pool: its slots released and unset, no outer scope.
// Most locals hold numbers at the end: from the first slot that holds
// something the rest are released out of line.
inline void KvObjectBase_FileInPool(KvObjectBase* object) {
  RValue* slots = object->slots;
  const int32_t n = object->slotCount;
  int32_t i = 0;
  for (; i < n; ++i) {
    if (__builtin_expect(!RValue_NothingToRelease(slots[i].Kind()), 0)) break;
    slots[i] = RValue_MakeUnset();
  }
  if (__builtin_expect(i < n, 0)) KvObjectBase_ReleaseSlots(slots + i, n - i);
  object->outerScope = nullptr;
  g_LocalsPool[g_LocalsPooled++] = object;
}
// Puts a locals object back into the pool (room in it checked by the
// caller) that the pool gave out and that is still as it came but for its
// cells, which the caller knows hold nothing to release: they are reset
// without a look.
inline void KvObjectBase_RefilePlain(KvObjectBase* object) {
  const RValue unset = RValue_MakeUnset();
  RValue* slots = object->slots;
  for (int32_t i = 0, n = object->slotCount; i < n; ++i) std::memcpy(slots + i, &unset, sizeof unset);
  g_LocalsPool[g_LocalsPooled++] = object;
}
// KvObjectBase_FreeLocals where the pool takes the object as it is: an
// unregistered plain object with a slot array only (as the pool gives them
// out) and room in the pool; false with nothing done otherwise.
inline bool KvObjectBase_PoolLocals(KvObjectBase* object) {
  if (g_GcEnabled || g_LocalsPooled == LOCALS_POOL_SIZE || object->tableIndex >= 0 ||
      object->objectKind != ObjKind_Plain || object->slots == nullptr || object->slotMap != nullptr ||
      object->propertyList != nullptr || object->newSlotKind != KIND_UNSET ||
      object->slotCount > (int32_t)object->slotCapacity) {
    return false;
  }
  KvObjectBase_FileInPool(object);
  return true;
}
// Constructors outside the free list and the table.
KvObjectBase* KvObjectBase_AllocDirect(int32_t count);
KvObjectBase* KvObjectBase_AllocInstanceSized(int32_t* outSize);

// With null: a full collection; returns false. With an object: marks from the
// roots and returns whether that object was not reached; frees nothing.
// Does nothing (false) while the object model is off.
bool VM_CollectGarbage(KvObjectBase* object);

// Marks the object held by one value (an accessor pair or an object).
void RValue_MarkObject(const RValue* value, uint8_t* marks, int32_t length);

// ---- Collection while native code calls script ----

// Net number of objects allocated since the last collection (allocations
// less objects freed), and the count at which a built-in that calls script
// many times collects before its next call: the live count after the last
// collection, at least VM_GC_MIN_THRESHOLD.
extern int64_t g_GcAllocatedSinceCollection;
extern int64_t g_GcCollectionThreshold;
constexpr int64_t VM_GC_MIN_THRESHOLD = 20000;

// The values a built-in holds on the machine stack while it calls script
// over and over (a sort's comparisons, the array iteration methods): while
// one lives they are roots, and each call it makes through BeginCall/EndCall
// may collect first once the allocations pass the threshold, so that the
// garbage of a long run of calls stays bounded instead of waiting for the
// end of the step. Such a collection runs only where every root is known:
// every execution below the running one was entered by a holder's call
// (no other native code in between, whose locals no root reaches); then the
// roots are those of a collection between steps, every holder's values, the
// self, other and locals of each running execution and every object a word
// of their value stacks points to. It frees only plain objects: instances
// and accessor pairs stay, and are marked from. Holders nest as the
// machine stack does (made and ended in one scope).
class GcCallbackRoots {
 public:
  GcCallbackRoots();
  ~GcCallbackRoots();
  GcCallbackRoots(const GcCallbackRoots&) = delete;
  GcCallbackRoots& operator=(const GcCallbackRoots&) = delete;

  // Up to kObjects objects, and values held through pointers that stay
  // valid while the holder lives (a run of n values read at each collection).
  void Hold(KvObjectBase* object);
  void HoldValue(const RValue* value) { HoldValues(value, 1); }
  void HoldValues(const RValue* values, size_t count);
  // Around each call of script: collects first when due and safe.
  void BeginCall();
  void EndCall() { calling_ = false; }

  // Marks what every live holder keeps (the collector's use).
  static void MarkAll(uint8_t* marks, int32_t length);
  // Whether a collection may run now, from the innermost holder.
  bool MayCollect() const;

 private:
  static constexpr int kObjects = 6;
  static constexpr int kRuns = 3;
  KvObjectBase* objects_[kObjects] = {};
  const RValue* runs_[kRuns] = {};
  size_t runCounts_[kRuns] = {};
  int objectCount_ = 0;
  int runCount_ = 0;
  bool calling_ = false;
  bool overflow_ = false;  // more than it can hold: never collects
  CVMExec* host_;  // the execution running when the holder was made
  GcCallbackRoots* outer_;
};

// Extra roots. The collector runs between script executions only; a component
// that holds objects the roots above do not reach (the interpreter's stacks
// while code runs, for instance) registers a routine that marks them with
// RValue_MarkObject or KvObjectBase::Mark. The routine runs in every pass after
// the built-in roots. A root already registered with the same routine and
// context is not added twice.
using GcRootMarker = void (*)(uint8_t* marks, int32_t length, void* context);
void VM_AddGcRoot(GcRootMarker marker, void* context);
void VM_RemoveGcRoot(GcRootMarker marker, void* context);
