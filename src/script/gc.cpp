// Allocation and freeing of script objects and the mark-and-sweep collector
// that reclaims the objects no root reaches.
#include "script/gc.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "core/containers.h"
#include "core/memory_manager.h"
#include "script/variable_list.h"
#include "core/package_image.h"
#include "script/interpreter/vm_exec.h"

KvObjectBase* g_ObjectFreeList = nullptr;
KvObjectBase* g_ArrayObjectFreeList = nullptr;
uint32_t g_GcPassStamp = 0;
int64_t g_GcAllocatedSinceCollection = 0;
int64_t g_GcCollectionThreshold = VM_GC_MIN_THRESHOLD;

namespace {

// Resets n cells to what a new slot of the kind holds: no payload, no flags.
// Fresh and reused storage are reset alike, so that no cell shows a word of
// an earlier use.
void ResetCells(RValue* cells, int32_t n, uint32_t kind) {
  for (int32_t i = 0; i < n; ++i) {
    cells[i].v64 = 0;
    cells[i].flags = 0;
    cells[i].kind = kind;
  }
}

struct GcRoot {
  GcRootMarker marker;
  void* context;
};
std::vector<GcRoot>& ExtraRoots() {
  static std::vector<GcRoot> roots;
  return roots;
}

// Marking with work lists instead of recursion: long chains of objects
// (linked lists, deep closures) never exhaust the machine stack. Objects
// are followed through their slots, slot map, named properties (keys and
// values), their outer scope, and the elements of arrays they hold.
class Marker {
 public:
  Marker(uint8_t* marks, int32_t length) : marks_(marks), length_(length) {}

  void Value(const RValue* v) {
    uint32_t kind = v->Kind();
    if ((kind == KIND_ACCESSOR || kind == KIND_OBJECT) && v->obj != nullptr) {
      Object(v->obj);
    } else if (kind == KIND_ARRAY && v->arr != nullptr && seenArrays_.insert(v->arr).second) {
      arrays_.push_back(v->arr);
    }
  }

  void Object(KvObjectBase* o) {
    if (o != nullptr && o->markStamp < g_GcPassStamp) objects_.push_back(o);
  }

  void Drain() {
    while (!objects_.empty() || !arrays_.empty()) {
      if (!arrays_.empty()) {
        RefArray* a = arrays_.back();
        arrays_.pop_back();
        for (int32_t r = 0; r < a->rowCount; ++r) {
          const ArrayRow& row = a->rows[r];
          for (int32_t i = 0; i < row.length; ++i) Value(&row.elements[i]);
        }
        continue;
      }
      KvObjectBase* o = objects_.back();
      objects_.pop_back();
      Visit(o);
    }
  }

 private:
  void Visit(KvObjectBase* o) {
    if (o->markStamp >= g_GcPassStamp) return;
    o->markStamp = g_GcPassStamp;
    if (o->tableIndex >= 0 && o->tableIndex < length_) marks_[o->tableIndex] = 1;
    if (o->slotMap != nullptr) {
      int32_t position = -1;
      while (RValue** cell = o->slotMap->Next(position))
        if (*cell != nullptr) Value(*cell);
    }
    if (o->propertyList != nullptr && o->propertyList->count > 0) {
      for (int32_t b = 0; b <= o->propertyList->bucketMask; ++b) {
        for (VariableNode* node = o->propertyList->buckets[b]; node != nullptr; node = node->next) {
          Value(&node->key);
          Value(&node->value);
        }
      }
    }
    if (o->slots != nullptr) {
      for (int32_t i = 0; i < o->slotCount; ++i) Value(&o->slots[i]);
    }
    Object(o->outerScope);
    if (o->lazyProperties != LazyFill_None || o->lazySlots != 0) Object(o->lazyScope);
  }

  uint8_t* marks_;
  int32_t length_;
  std::vector<KvObjectBase*> objects_;
  std::vector<RefArray*> arrays_;
  std::unordered_set<RefArray*> seenArrays_;
};

void MarkHeld(const RValue* v, uint8_t* marks, int32_t length) {
  Marker m(marks, length);
  m.Value(v);
  m.Drain();
}

void MarkObject(KvObjectBase* object, uint8_t* marks, int32_t length) {
  if (object != nullptr) object->Mark(marks, length);
}

GcCallbackRoots* g_CallbackRoots = nullptr;  // the innermost live holder

// The roots of every collection: the global object and the extra roots.
void MarkRoots(uint8_t* marks, int32_t length) {
  MarkObject(g_GlobalObject, marks, length);
  // Copied first: a marker may add or remove roots.
  std::vector<GcRoot> roots = ExtraRoots();
  for (const GcRoot& root : roots) root.marker(marks, length, root.context);
}

// Frees the registered objects left unmarked (only the plain ones when
// plainOnly), then starts counting allocations anew.
void Sweep(const uint8_t* marks, int32_t length, bool plainOnly) {
  for (int32_t i = 0; i < length && i < g_GlobalObjectCapacity; ++i) {
    if (marks[i] != 0) continue;
    KvObjectBase* candidate = g_GlobalObjectTable[i];
    if (candidate != nullptr && (!plainOnly || candidate->objectKind == ObjKind_Plain)) KvObjectBase_Free(candidate);
  }
  g_GcAllocatedSinceCollection = 0;
  g_GcCollectionThreshold = g_GlobalObjectCount > VM_GC_MIN_THRESHOLD ? g_GlobalObjectCount : VM_GC_MIN_THRESHOLD;
}

// The words of the block that may be an object's address: the value stacks
// hold values, raw items and call frames (4-byte aligned, with saved self,
// other, locals and Arguments objects) side by side, so every 4-byte position
// is read as a possible pointer; objects are 8-aligned.
void GatherWordsOf(const uint8_t* block, int32_t size, std::vector<uintptr_t>& words) {
  for (int32_t at = 0; at + 8 <= size; at += 4) {
    uintptr_t word;
    std::memcpy(&word, block + at, sizeof word);
    if (word != 0 && (word & 7) == 0) words.push_back(word);
  }
}

// The collection a holder's call runs (GcCallbackRoots::MayCollect said yes).
void CollectWhileCalling() {
  int32_t n = g_GlobalObjectCapacity;
  ++g_GcPassStamp;
  uint8_t* marks = (uint8_t*)MM_AllocClear(n > 0 ? (size_t)n : 1);
  // The words of the running executions' value stacks, sorted; kept between
  // collections so that its room is reused.
  static std::vector<uintptr_t> stackWords;
  stackWords.clear();
  for (CVMExec* exec = g_CurrentVMExec; exec != nullptr; exec = exec->caller) {
    MarkObject(exec->self, marks, n);
    MarkObject(exec->other, marks, n);
    MarkObject(exec->locals, marks, n);
    if (exec->stackBase != nullptr) GatherWordsOf(exec->stackBase, exec->stackSize, stackWords);
  }
  std::sort(stackWords.begin(), stackWords.end());
  stackWords.erase(std::unique(stackWords.begin(), stackWords.end()), stackWords.end());
  // An array a stack word names holds its elements: the live arrays tell
  // which words are arrays without following any other word. They are marked
  // under the list's lock, so none is freed meanwhile.
  struct StackArrays {
    uint8_t* marks;
    int32_t length;
    static void Visit(RefArray* array, void* context) {
      if (!std::binary_search(stackWords.begin(), stackWords.end(), reinterpret_cast<uintptr_t>(array))) return;
      const auto* self = static_cast<const StackArrays*>(context);
      RValue held;
      held.kind = KIND_ARRAY;
      held.arr = array;
      MarkHeld(&held, self->marks, self->length);
    }
  };
  StackArrays stackArrays = {marks, n};
  RefArray_ForEachLive(&StackArrays::Visit, &stackArrays);
  // One walk of the table: objects this collection never frees may hold plain
  // ones, and a registered object a stack word names is believed held there.
  for (int32_t i = 0; i < n; ++i) {
    KvObjectBase* o = g_GlobalObjectTable[i];
    if (o == nullptr) continue;
    if (o->objectKind != ObjKind_Plain ||
        std::binary_search(stackWords.begin(), stackWords.end(), reinterpret_cast<uintptr_t>(o)))
      MarkObject(o, marks, n);
  }
  MarkRoots(marks, n);
  GcCallbackRoots::MarkAll(marks, n);
  Sweep(marks, n, true);
  MM_Free(marks);
}

}  // namespace

// ---- Holders of native values ----

GcCallbackRoots::GcCallbackRoots() : host_(g_CurrentVMExec), outer_(g_CallbackRoots) { g_CallbackRoots = this; }

GcCallbackRoots::~GcCallbackRoots() { g_CallbackRoots = outer_; }

void GcCallbackRoots::Hold(KvObjectBase* object) {
  if (object == nullptr) return;
  if (objectCount_ < kObjects) {
    objects_[objectCount_++] = object;
  } else {
    overflow_ = true;
  }
}

void GcCallbackRoots::HoldValues(const RValue* values, size_t count) {
  if (runCount_ < kRuns) {
    runs_[runCount_] = values;
    runCounts_[runCount_++] = count;
  } else {
    overflow_ = true;
  }
}

bool GcCallbackRoots::MayCollect() const {
  if (g_CallbackRoots != this || overflow_ || !g_GcEnabled || g_GlobalObjectTable == nullptr) return false;
  const CVMExec* exec = g_CurrentVMExec;
  if (exec == nullptr || exec != host_) return false;
  // Each execution above the outermost was entered by the call of the next
  // holder out, made under the execution below it.
  const GcCallbackRoots* holder = this;
  for (; exec->caller != nullptr; exec = exec->caller) {
    holder = holder->outer_;
    if (holder == nullptr || !holder->calling_ || holder->overflow_ || holder->host_ != exec->caller) return false;
  }
  return true;
}

void GcCallbackRoots::BeginCall() {
  if (g_GcAllocatedSinceCollection >= g_GcCollectionThreshold && MayCollect()) CollectWhileCalling();
  calling_ = true;
}

void GcCallbackRoots::MarkAll(uint8_t* marks, int32_t length) {
  for (const GcCallbackRoots* h = g_CallbackRoots; h != nullptr; h = h->outer_) {
    for (int i = 0; i < h->objectCount_; ++i) MarkObject(h->objects_[i], marks, length);
    for (int r = 0; r < h->runCount_; ++r)
      for (size_t i = 0; i < h->runCounts_[r]; ++i) MarkHeld(&h->runs_[r][i], marks, length);
  }
}

// ---- Allocation ----

KvObjectBase* KvObjectBase_Alloc(int32_t count, uint32_t kind, bool withSlotArray, bool withList) {
  // A record of the storage asked for; an object with a slot array may take
  // one without. One that keeps its slots in the map never takes a slot
  // array of an earlier use: it would hold a cell for every variable, and
  // the next locals object would have to make its array anew.
  KvObjectBase** list = withSlotArray ? &g_ArrayObjectFreeList : &g_ObjectFreeList;
  if (*list == nullptr && withSlotArray) list = &g_ObjectFreeList;
  KvObjectBase* object = *list;
  if (object != nullptr) {
    *list = object->nextFree;
    object->nextFree = nullptr;
    if ((uint32_t)count > object->slotCapacity) {
      if (object->slots != nullptr || withSlotArray)
        object->slots = (RValue*)MM_Realloc(object->slots, sizeof(RValue) * (size_t)count);
      object->slotCapacity = (uint32_t)count;
    }
    object->slotCount = count;
    object->newSlotKind = kind;
    // The pool outlives a run, and the next package may switch the collector
    // the other way: the record gets the property list a new one would have
    // (without it a property written under the collector had no list).
    if ((object->propertyList != nullptr) != g_GcEnabled) {
      delete object->propertyList;
      object->propertyList = g_GcEnabled ? new CVariableList() : nullptr;
    }
    // A reused slot array may hold cells that an earlier use left unset or
    // that no use ever wrote (an array store's cells beyond its count, those
    // the enlargement added): every cell starts anew, those beyond the count
    // too.
    if (object->slots != nullptr) ResetCells(object->slots, (int32_t)object->slotCapacity, kind);
  } else {
    object = new KvObjectBase(count, kind, withList);
  }
  if (withSlotArray && object->slots == nullptr && count > 0) {
    object->slots = (RValue*)MM_Alloc(sizeof(RValue) * (size_t)count);
    ResetCells(object->slots, count, kind);
    object->slotCapacity = (uint32_t)count;
  }
  GlobalObjectTable_Register(object);
  ++g_GcAllocatedSinceCollection;
  return object;
}

void KvObjectBase_Free(KvObjectBase* object) {
  if (object == nullptr) return;
  --g_GcAllocatedSinceCollection;
  GlobalObjectTable_Unregister(object);
  if (object->objectKind != ObjKind_Plain) {
    delete object;
    return;
  }
  if (object->slots != nullptr) {
    for (int32_t i = 0; i < object->slotCount; ++i) RValue_Release(&object->slots[i]);
  }
  if (object->slotMap != nullptr) {
    int32_t position = -1;
    while (RValue** cell = object->slotMap->Next(position)) {
      RValue_Release(*cell);
      g_MapCellPool.Give(*cell);
    }
    delete object->slotMap;
    object->slotMap = nullptr;
    object->ForgetSlotCells();
  }
  if (object->propertyList != nullptr && object->propertyList->count > 0) object->propertyList->Clear();
  object->lazyProperties = LazyFill_None;
  object->lazySlots = 0;
  object->lazyCode = nullptr;
  object->lazyScope = nullptr;
  object->outerScope = nullptr;
  // The next use files its slot-map cells by its own layout, if any.
  object->ForgetSlotCells();
  object->slotLayout = nullptr;
  KvObjectBase** list = object->slots != nullptr ? &g_ArrayObjectFreeList : &g_ObjectFreeList;
  object->nextFree = *list;
  *list = object;
}

KvObjectBase* g_LocalsPool[LOCALS_POOL_SIZE];
int32_t g_LocalsPooled = 0;

KvObjectBase* KvObjectBase_AllocLocals(int32_t count) {
  if (count < 0) count = 0;
  if (KvObjectBase* object = KvObjectBase_TakePooledLocals(count)) return object;
  if (g_GcEnabled || g_LocalsPooled == 0 || count == 0) return KvObjectBase_Alloc(count, KIND_UNSET, true);
  // A pooled object with too few cells: its array grows.
  KvObjectBase* object = g_LocalsPool[--g_LocalsPooled];
  KvObjectBase_GrowSlotArray(object, count, count);
  return object;
}

void KvObjectBase_GrowSlotArray(KvObjectBase* object, int32_t count, int32_t capacity) {
  if (capacity < count) capacity = count;
  if ((uint32_t)capacity > object->slotCapacity) {
    object->slots = (RValue*)MM_Realloc(object->slots, sizeof(RValue) * (size_t)capacity);
    ResetCells(object->slots + object->slotCapacity, capacity - (int32_t)object->slotCapacity, object->newSlotKind);
    object->slotCapacity = (uint32_t)capacity;
  }
  if (count > object->slotCount) object->slotCount = count;
}

void KvObjectBase_FreeLocals(KvObjectBase* object) {
  if (object == nullptr) return;
  // An object made by KvObjectBase_Alloc leaves the table first.
  if (!g_GcEnabled && object->tableIndex >= 0) GlobalObjectTable_Unregister(object);
  if (!KvObjectBase_PoolLocals(object)) KvObjectBase_Free(object);
}

void KvObjectBase_ReleaseSlots(RValue* slots, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    RValue_Free(&slots[i]);
    slots[i] = RValue_MakeUnset();
  }
}

void KvObjectBase_FreePool() {
  while (g_LocalsPooled > 0) delete g_LocalsPool[--g_LocalsPooled];
  for (KvObjectBase** list : {&g_ObjectFreeList, &g_ArrayObjectFreeList}) {
    while (*list != nullptr) {
      KvObjectBase* object = *list;
      *list = object->nextFree;
      delete object;
    }
  }
}

KvObjectBase* KvObjectBase_AllocDirect(int32_t count) { return new KvObjectBase(count, KIND_UNDEFINED); }

KvObjectBase* KvObjectBase_AllocInstanceSized(int32_t* outSize) {
  if (outSize != nullptr) *outSize = (int32_t)sizeof(KvObjectBase);
  return new KvObjectBase(g_InstanceVarCount, KIND_UNSET);
}

// ---- Marking ----

void RValue_MarkObject(const RValue* value, uint8_t* marks, int32_t length) {
  if (value != nullptr) MarkHeld(value, marks, length);
}

void KvObjectBase::Mark(uint8_t* marks, int32_t length) {
  Marker m(marks, length);
  m.Object(this);
  m.Drain();
}

void VM_AddGcRoot(GcRootMarker marker, void* context) {
  auto& roots = ExtraRoots();
  for (const auto& root : roots) {
    if (root.marker == marker && root.context == context) return;
  }
  roots.push_back({marker, context});
}

void VM_RemoveGcRoot(GcRootMarker marker, void* context) {
  auto& roots = ExtraRoots();
  for (auto it = roots.begin(); it != roots.end(); ++it) {
    if (it->marker == marker && it->context == context) {
      roots.erase(it);
      return;
    }
  }
}

// ---- Collection ----

bool VM_CollectGarbage(KvObjectBase* object) {
  if (!g_GcEnabled) return false;

  int32_t n = g_GlobalObjectCapacity;
  ++g_GcPassStamp;
  uint8_t* marks = (uint8_t*)MM_AllocClear(n > 0 ? (size_t)n : 1);

  MarkRoots(marks, n);

  bool result = false;
  if (object != nullptr) {
    int32_t i = object->tableIndex;
    result = !(i >= 0 && i < n && marks[i] != 0);
  } else {
    Sweep(marks, n, false);
  }
  MM_Free(marks);
  return result;
}
