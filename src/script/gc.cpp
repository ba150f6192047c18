// Allocation and freeing of script objects and the mark-and-sweep collector
// that reclaims the objects no root reaches.
#include "script/gc.h"

#include <cstring>
#include <vector>

#include "core/containers.h"
#include "core/memory_manager.h"
#include "script/variable_list.h"
#include "data/ds_services.h"
#include "runner/instance.h"
#include "core/package_image.h"
#include "world/room_services.h"

KvObjectBase* g_ObjectFreeList = nullptr;
uint32_t g_GcPassStamp = 0;

namespace {

// Sets the kind word of n cells.
void SetKinds(RValue* cells, int32_t n, uint32_t kind) {
  for (int32_t i = 0; i < n; ++i) cells[i].kind = kind;
}

// A slot array of n cells. Cells of a new-slot kind other than undefined get
// only their kind word; undefined ones are fully initialised.
RValue* NewSlotArray(int32_t n, uint32_t kind) {
  RValue* cells = (RValue*)MM_Alloc(sizeof(RValue) * (size_t)n);
  if (kind == KIND_UNDEFINED) {
    for (int32_t i = 0; i < n; ++i) RValue_SetReleased(&cells[i]);
  } else {
    SetKinds(cells, n, kind);
  }
  return cells;
}

struct GcRoot {
  GcRootMarker marker;
  void* context;
};
std::vector<GcRoot>& ExtraRoots() {
  static std::vector<GcRoot> roots;
  return roots;
}

void MarkHeld(const RValue* v, uint8_t* marks, int32_t length) {
  uint32_t kind = v->Kind();
  if (kind == KIND_ACCESSOR && v->obj != nullptr) v->obj->Mark(marks, length);
  if (kind == KIND_OBJECT && v->obj != nullptr) v->obj->Mark(marks, length);
}

void MarkObject(KvObjectBase* object, uint8_t* marks, int32_t length) {
  if (object != nullptr) object->Mark(marks, length);
}

}  // namespace

// ---- Allocation ----

KvObjectBase* KvObjectBase_Alloc(int32_t count, uint32_t kind, bool withSlotArray) {
  KvObjectBase* object = g_ObjectFreeList;
  if (object != nullptr) {
    g_ObjectFreeList = object->nextFree;
    object->nextFree = nullptr;
    if ((uint32_t)count > object->slotCapacity) {
      if (object->slots != nullptr || withSlotArray) {
        // Cells kept from the last use are released; the added ones start
        // released too, so that no stale word is ever read as a payload.
        uint32_t kept = object->slots != nullptr ? object->slotCapacity : 0;
        object->slots = (RValue*)MM_Realloc(object->slots, sizeof(RValue) * (size_t)count);
        for (uint32_t i = kept; i < (uint32_t)count; ++i) RValue_SetReleased(&object->slots[i]);
      }
      object->slotCapacity = (uint32_t)count;
    }
    object->slotCount = count;
    object->newSlotKind = kind;
    if (kind != KIND_UNDEFINED && object->slots != nullptr) SetKinds(object->slots, count, kind);
  } else {
    object = new KvObjectBase(count, kind);
  }
  if (withSlotArray && object->slots == nullptr && count > 0) {
    object->slots = NewSlotArray(count, kind);
    object->slotCapacity = (uint32_t)count;
  }
  GlobalObjectTable_Register(object);
  return object;
}

void KvObjectBase_Free(KvObjectBase* object) {
  if (object == nullptr) return;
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
  }
  if (object->properties != nullptr && object->properties->count > 0) object->properties->Clear();
  object->outerScope = nullptr;
  object->nextFree = g_ObjectFreeList;
  g_ObjectFreeList = object;
}

void KvObjectBase_FreePool() {
  while (g_ObjectFreeList != nullptr) {
    KvObjectBase* object = g_ObjectFreeList;
    g_ObjectFreeList = object->nextFree;
    delete object;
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
  if (markStamp >= g_GcPassStamp) return;
  markStamp = g_GcPassStamp;
  if (tableIndex >= 0 && tableIndex < length) marks[tableIndex] = 1;

  if (slotMap != nullptr) {
    int32_t position = -1;
    while (RValue** cell = slotMap->Next(position))
      if (*cell != nullptr) MarkHeld(*cell, marks, length);
  }
  if (properties != nullptr && properties->count > 0) {
    for (int32_t b = 0; b < VARIABLE_LIST_BUCKETS; ++b) {
      for (VariableNode* node = properties->buckets[b]; node != nullptr; node = node->next) {
        MarkHeld(&node->key, marks, length);
        MarkHeld(&node->value, marks, length);
      }
    }
  }
  if (slots != nullptr) {
    for (int32_t i = 0; i < slotCount; ++i) MarkHeld(&slots[i], marks, length);
  }
}

void VM_AddGcRoot(GcRootMarker marker, void* context) { ExtraRoots().push_back({marker, context}); }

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

namespace {

void MarkChain(CInstance* instance, uint8_t* marks, int32_t length) {
  while (instance != nullptr) {
    CInstance* next = instance->roomListNext;  // read before marking
    instance->Mark(marks, length);
    instance = next;
  }
}

template <typename T>
void MarkTable(T** slots, int32_t count, uint8_t* marks, int32_t length) {
  if (slots == nullptr) return;
  for (int32_t i = 0; i < count; ++i)
    if (slots[i] != nullptr) slots[i]->MarkValues(marks, length);
}

void MarkDataStructures(uint8_t* marks, int32_t length) {
  CDsLock lock;
  MarkTable(g_DsMaps.slots, g_DsMaps.count, marks, length);
  MarkTable(g_DsLists.slots, g_DsLists.count, marks, length);
  int32_t count = 0;
  CDS_Stack** stacks = DsStack_GetTable(&count);
  MarkTable(stacks, count, marks, length);
  CDS_Queue** queues = DsQueue_GetTable(&count);
  MarkTable(queues, count, marks, length);
  CDS_Grid** grids = DsGrid_GetTable(&count);
  MarkTable(grids, count, marks, length);
  CDS_Priority** priorities = DsPriority_GetTable(&count);
  MarkTable(priorities, count, marks, length);
}

}  // namespace

bool VM_CollectGarbage(KvObjectBase* object) {
  if (!g_GcEnabled) return false;

  int32_t n = g_GlobalObjectCapacity;
  ++g_GcPassStamp;
  uint8_t* marks = (uint8_t*)MM_AllocClear(n > 0 ? (size_t)n : 1);

  MarkObject(g_GlobalObject, marks, n);
  if (g_CurrentRoom != nullptr) {
    MarkChain(g_CurrentRoom->activeInstances.head, marks, n);
    MarkChain(g_CurrentRoom->deactivatedInstances.head, marks, n);
    MarkObject(g_DummyInstance, marks, n);
    MarkObject(g_CameraManager.scriptInstance, marks, n);
  }
  // Data structures outlive rooms and game restarts, so what they hold stays
  // reachable also between rooms: a structure never refers to a reclaimed
  // object.
  MarkDataStructures(marks, n);
  // Copied first: a marker may add or remove roots.
  std::vector<GcRoot> roots = ExtraRoots();
  for (const GcRoot& root : roots) root.marker(marks, n, root.context);

  bool result = false;
  if (object != nullptr) {
    int32_t i = object->tableIndex;
    result = !(i >= 0 && i < n && marks[i] != 0);
  } else {
    for (int32_t i = 0; i < n && i < g_GlobalObjectCapacity; ++i) {
      if (marks[i] != 0) continue;
      KvObjectBase* candidate = g_GlobalObjectTable[i];
      if (candidate != nullptr) KvObjectBase_Free(candidate);
    }
  }
  MM_Free(marks);
  return result;
}
