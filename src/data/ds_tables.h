// The six per-kind tables through which scripts reach data structures by
// index, and "DsMutex", the one lock of the data structures: it guards the map
// table and every map, which other threads build and fill for asynchronous
// events. The other tables belong to the main thread.
#pragma once
#include <cstdint>

#include "data/ds_grid.h"
#include "data/ds_map.h"
#include "data/ds_records.h"
#include "core/threads.h"

// ---- Lock ----

// The re-entrant lock over the map table and every map; made on first use
// (the making itself is thread-safe) and kept for the whole process, since
// threads of a run that is ending may still hold it.
extern CMutex* g_DsMutex;
CMutex* DS_GetMutex();

// The switch of the data structures from unlocked to locked use (see
// CFirstThreadLock): while the program's first thread alone has used them,
// its holds take no lock; the first hold of any other thread switches every
// later hold to "DsMutex" for good.
extern CFirstThreadLock g_DsLock;

// Scoped hold of the data structures.
class CDsLock : public CFirstThreadHold {
 public:
  CDsLock() : CFirstThreadHold(g_DsLock) {}
};

// Whether a second thread has used the data structures, so that every hold
// locks "DsMutex" (for tests and diagnostics).
bool DS_SharedWithThreads();

// ---- Tables ----

// One per kind: slot i holds the structure of index i or null when free;
// count is the high-water mark of slots ever handed out.
template <typename T>
struct DsTable {
  int32_t capacity = 0;
  T** slots = nullptr;
  int32_t count = 0;

  // The lowest free index, or count (growing the slot array by 16 when
  // full). The caller stores the new structure in the slot.
  int32_t NewSlot();
  // The structure of a valid index, or null.
  T* Get(int32_t index) const { return (index >= 0 && index < count) ? slots[index] : nullptr; }
  // Get of a number argument as the lean entries check it: the structure
  // when the value is a real (no marks) whose truncation is a valid index,
  // else null. The truncation is the processor's, defined for every real: a
  // value outside 32 bits, or not a number, gives no valid index.
  T* GetPlain(const RValue* arg) const {
    if (arg->kind != KIND_NUMBER) return nullptr;
#if defined(__x86_64__)
    const int64_t index = _mm_cvttsd_si64(_mm_set_sd(arg->val));
#else
    const double d = arg->val;
    if (!(d > -1.0 && d < 2147483648.0)) return nullptr;
    const int64_t index = (int64_t)d;
#endif
    return (uint64_t)index < (uint64_t)(uint32_t)count ? slots[index] : nullptr;
  }
  // Takes a slot and stores the structure; returns the index.
  int32_t Store(T* structure) {
    int32_t index = NewSlot();
    slots[index] = structure;
    return index;
  }
  // Deletes the structure of a valid index and empties its slot (false when
  // the index names none). The slot is emptied first, so the structure's
  // destructor never sees itself in the table.
  bool Destroy(int32_t index) {
    T* structure = Get(index);
    if (structure == nullptr) return false;
    slots[index] = nullptr;
    delete structure;
    return true;
  }
};

// The structures a run made, one table per kind. They outlive rooms and game
// restarts; DS_FreeAll (Data_ResetRunState) empties them for the next run.
struct DsTablesState {
  DsTable<CDS_Map> maps;
  DsTable<CDS_List> lists;
  DsTable<CDS_Stack> stacks;
  DsTable<CDS_Queue> queues;
  DsTable<CDS_Grid> grids;
  DsTable<CDS_Priority> priorities;
};
extern DsTablesState g_DsTables;

inline DsTable<CDS_Map>& g_DsMaps = g_DsTables.maps;
inline DsTable<CDS_List>& g_DsLists = g_DsTables.lists;
inline DsTable<CDS_Stack>& g_DsStacks = g_DsTables.stacks;
inline DsTable<CDS_Queue>& g_DsQueues = g_DsTables.queues;
inline DsTable<CDS_Grid>& g_DsGrids = g_DsTables.grids;
inline DsTable<CDS_Priority>& g_DsPriorities = g_DsTables.priorities;

// Destroys every structure of every kind and frees the tables: the next
// structure of each kind gets index 0 again.
void DS_FreeAll();

// Kind codes of ds_exists.
enum DsKind : int32_t {
  DS_KIND_MAP = 1,
  DS_KIND_LIST = 2,
  DS_KIND_STACK = 3,
  DS_KIND_QUEUE = 4,
  DS_KIND_GRID = 5,
  DS_KIND_PRIORITY = 6,
};

// Whether the index names a structure of that kind (maps read under the lock).
bool DS_Exists(int32_t index, int32_t kind);

// Slot allocation: the map form takes "DsMutex" itself; a caller stores the
// new map while still holding the lock.
int32_t DsMap_NewSlot();
int32_t DsList_NewSlot();
// A new empty stack in the first free slot; its index.
int32_t DsStack_Create();
// A new width x height grid of number-0 cells in the first free slot; its index.
int32_t DsGrid_Create(int32_t width, int32_t height);

CDS_Stack** DsStack_GetTable(int32_t* outCount);
CDS_Queue** DsQueue_GetTable(int32_t* outCount);
CDS_Grid** DsGrid_GetTable(int32_t* outCount);
CDS_Priority** DsPriority_GetTable(int32_t* outCount);

// ---- Ownership ----

// When the value is a number carrying an ownership mark, destroys the map
// (DS_MARK_MAP, tested first) or list (DS_MARK_LIST) whose index it holds
// and empties its slot. A structure whose own clear is under way further up
// (an ownership cycle) is left alone.
void DS_DestroyOwned(const RValue* value);

// ---- Collector ----

// Registers the collector root that marks what every structure holds (once;
// later calls do nothing).
void DS_RegisterCollectorRoot();
