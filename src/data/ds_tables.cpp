// The per-kind tables, the "DsMutex" lock, destruction of owned structures
// and the collector root over every structure.
#include "data/ds_tables.h"

#include <cstring>

#include "core/crt_compat.h"
#include "core/memory_manager.h"
#include "core/threads.h"
#include "script/gc.h"

// ---- Lock ----

CMutex* g_DsMutex = nullptr;

CMutex* DS_GetMutex() {
  // A function-local static is made exactly once even when two threads ask
  // at the same moment.
  static CMutex* mutex = g_DsMutex = new CMutex("DsMutex");
  return mutex;
}

// The lock is given the getter and not a mutex, so the mutex can still be made on first use.
CFirstThreadLock g_DsLock{DS_GetMutex};

bool DS_SharedWithThreads() { return g_DsLock.Shared(); }

// ---- Tables ----

template <typename T>
int32_t DsTable<T>::NewSlot() {
  // A freed index is reused before the table grows: with count 3 and slot 1 empty, the result is 1
  // and count stays 3.
  for (int32_t i = 0; i < count; ++i)
    if (slots[i] == nullptr) return i;
  int32_t index = count;
  if (count >= capacity) {
    int32_t grown = count + 16;
    // A full table of 16 grows to 32 slots and slots 16 to 31 are zeroed. The clearing starts at
    // the old capacity, so capacity may change only after it.
    slots = (T**)MM_Realloc(slots, sizeof(T*) * (size_t)grown);
    std::memset((void*)(slots + capacity), 0, sizeof(T*) * (size_t)(grown - capacity));
    capacity = grown;
  }
  // The slot handed out is still null. Until the caller stores a structure there, another call
  // finds it free and returns the same index.
  ++count;
  return index;
}

// NewSlot is defined only in this file, so each kind must be instantiated here for other files to
// link against it.
template struct DsTable<CDS_Map>;
template struct DsTable<CDS_List>;
template struct DsTable<CDS_Stack>;
template struct DsTable<CDS_Queue>;
template struct DsTable<CDS_Grid>;
template struct DsTable<CDS_Priority>;

DsTablesState g_DsTables;

namespace {
template <typename T>
void FreeTable(DsTable<T>& table) {
  for (int32_t i = 0; i < table.count; ++i) table.Destroy(i);
  MM_Free(table.slots);
  // The reset to null, 0 and 0 keeps later lookups off the freed array and lets NewSlot start
  // again from index 0.
  table = DsTable<T>{};
}
}  // namespace

void DS_FreeAll() {
  // One hold spans all six tables. If a destructor reaches DS_DestroyOwned, it takes the
  // re-entrant lock again, and an index into a table already freed finds count 0 and does nothing.
  CDsLock lock;
  FreeTable(g_DsMaps);
  FreeTable(g_DsLists);
  FreeTable(g_DsStacks);
  FreeTable(g_DsQueues);
  FreeTable(g_DsGrids);
  FreeTable(g_DsPriorities);
}

bool DS_Exists(int32_t index, int32_t kind) {
  CDsLock lock;
  switch (kind) {
    case DS_KIND_MAP: return g_DsMaps.Get(index) != nullptr;
    case DS_KIND_LIST: return g_DsLists.Get(index) != nullptr;
    case DS_KIND_STACK: return g_DsStacks.Get(index) != nullptr;
    case DS_KIND_QUEUE: return g_DsQueues.Get(index) != nullptr;
    case DS_KIND_GRID: return g_DsGrids.Get(index) != nullptr;
    case DS_KIND_PRIORITY: return g_DsPriorities.Get(index) != nullptr;
    default: return false;
  }
}

int32_t DsMap_NewSlot() {
  CDsLock lock;
  return g_DsMaps.NewSlot();
}

int32_t DsList_NewSlot() { return g_DsLists.NewSlot(); }

int32_t DsStack_Create() { return g_DsStacks.Store(new CDS_Stack()); }

int32_t DsGrid_Create(int32_t width, int32_t height) { return g_DsGrids.Store(new CDS_Grid(width, height)); }

CDS_Stack** DsStack_GetTable(int32_t* outCount) {
  *outCount = g_DsStacks.count;
  // The array may hold null slots, and the pointer is good only until NewSlot reallocates it or
  // DS_FreeAll frees it.
  return g_DsStacks.slots;
}
CDS_Queue** DsQueue_GetTable(int32_t* outCount) {
  *outCount = g_DsQueues.count;
  return g_DsQueues.slots;
}
CDS_Grid** DsGrid_GetTable(int32_t* outCount) {
  *outCount = g_DsGrids.count;
  return g_DsGrids.slots;
}
CDS_Priority** DsPriority_GetTable(int32_t* outCount) {
  *outCount = g_DsPriorities.count;
  return g_DsPriorities.slots;
}

// ---- Ownership ----

void DS_DestroyOwned(const RValue* value) {
  uint32_t kind = value->kind;
  // The low 16 bits must be zero and at least one mark set, so plain numbers leave before the lock
  // is taken.
  if ((kind & 0xFFFF) != 0 || (kind & (DS_MARK_LIST | DS_MARK_MAP)) == 0) return;
  int32_t index = Crt_DoubleToInt32(value->val);
  CDsLock lock;
  // A map that is found ends the search even when it is left alone; the list mark is tried only if
  // no map has this index.
  if (kind & DS_MARK_MAP) {
    if (CDS_Map* map = g_DsMaps.Get(index)) {
      if (!map->clearing) g_DsMaps.Destroy(index);
      return;
    }
  }
  if (kind & DS_MARK_LIST) {
    if (CDS_List* list = g_DsLists.Get(index)) {
      if (!list->clearing) g_DsLists.Destroy(index);
    }
  }
}

// ---- Collector ----

namespace {

template <typename T>
void MarkTable(const DsTable<T>& table, uint8_t* marks, int32_t length) {
  for (int32_t i = 0; i < table.count; ++i)
    if (table.slots[i] != nullptr) table.slots[i]->MarkObjects(marks, length);
}

// Structures outlive rooms and game restarts, so what they hold stays
// reachable between rooms too.
void MarkDataStructures(uint8_t* marks, int32_t length, void*) {
  // Other threads may be filling maps, so the tables must hold still for the whole marking pass.
  CDsLock lock;
  MarkTable(g_DsMaps, marks, length);
  MarkTable(g_DsLists, marks, length);
  MarkTable(g_DsStacks, marks, length);
  MarkTable(g_DsQueues, marks, length);
  MarkTable(g_DsGrids, marks, length);
  MarkTable(g_DsPriorities, marks, length);
}

}  // namespace

void DS_RegisterCollectorRoot() {
  // The collector keeps its roots for the whole process: registered once.
  static bool registered = false;
  if (registered) return;
  registered = true;
  VM_AddGcRoot(&MarkDataStructures, nullptr);
}
