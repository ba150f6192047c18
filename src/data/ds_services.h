// Script data structures as the rest of the runtime sees them: the six
// per-kind tables, the records the collector and the debugger walk, the lock
// that guards maps, the value comparison and the comparison epsilon.
#pragma once
#include <cstdint>
#include "core/containers.h"
#include "core/rvalue.h"

class CMutex;
class CInstance;

// ---- Lock ----

// The lock over the map table and every map; made on first use, recursive.
extern CMutex* g_DsMutex;

// Scoped hold of "DsMutex".
class CDsLock {
 public:
  CDsLock();
  ~CDsLock();
  CDsLock(const CDsLock&) = delete;
  CDsLock& operator=(const CDsLock&) = delete;
};

// ---- Records ----

struct DsMapEntry {
  RValue key;
  RValue value;
};

class CDS_List {
 public:
  int32_t count = 0;
  int32_t capacity = 0;
  RValue* values = nullptr;

  CDS_List() = default;
  CDS_List(const CDS_List&) = delete;
  CDS_List& operator=(const CDS_List&) = delete;
  virtual ~CDS_List();
  void Add(const RValue* value);
  // Marks the objects held by elements 0 .. count - 1.
  void MarkValues(uint8_t* marks, int32_t length);
};

class CDS_Stack {
 public:
  int32_t count = 0;
  int32_t capacity = 0;
  RValue* values = nullptr;  // the top is values[count - 1]

  CDS_Stack() = default;
  CDS_Stack(const CDS_Stack&) = delete;
  CDS_Stack& operator=(const CDS_Stack&) = delete;
  virtual ~CDS_Stack();
  void Push(const RValue* value);
  void MarkValues(uint8_t* marks, int32_t length);
};

class CDS_Queue {
 public:
  int32_t tail = 0;  // one past the last value
  int32_t head = 0;  // the first value
  int32_t capacity = 0;
  RValue* values = nullptr;

  CDS_Queue() = default;
  CDS_Queue(const CDS_Queue&) = delete;
  CDS_Queue& operator=(const CDS_Queue&) = delete;
  virtual ~CDS_Queue();
  void Enqueue(const RValue* value);
  // Marks buffer cells 0 .. tail - 1 (a dequeued cell keeps its value until
  // it is overwritten).
  void MarkValues(uint8_t* marks, int32_t length);
};

class CDS_Priority {
 public:
  int32_t count = 0;
  int32_t valueCapacity = 0;
  RValue* values = nullptr;
  int32_t priorityCapacity = 0;
  RValue* priorities = nullptr;

  CDS_Priority() = default;
  CDS_Priority(const CDS_Priority&) = delete;
  CDS_Priority& operator=(const CDS_Priority&) = delete;
  virtual ~CDS_Priority();
  void Add(const RValue* value, const RValue* priority);
  void MarkValues(uint8_t* marks, int32_t length);
};

// Cell (x, y) is cells[x + y * width].
class CDS_Grid {
 public:
  RValue* cells = nullptr;
  int32_t width = 0;
  int32_t height = 0;

  CDS_Grid(int32_t width, int32_t height);
  CDS_Grid(const CDS_Grid&) = delete;
  CDS_Grid& operator=(const CDS_Grid&) = delete;
  ~CDS_Grid();
  // Releases the cell's old value and stores a counted copy; the caller keeps
  // x and y inside the grid.
  void SetCell(int32_t x, int32_t y, const RValue* value);
  void MarkValues(uint8_t* marks, int32_t length);
};

// A map of entries filed in a fixed number of buckets by key hash; iterated
// bucket by bucket, each chain in insertion order.
class CDS_Map {
 public:
  CHash<DsMapEntry> hash;  // node key: the key's hash; node value: the entry

  explicit CDS_Map(int32_t bucketCount = 256);
  CDS_Map(const CDS_Map&) = delete;
  CDS_Map& operator=(const CDS_Map&) = delete;
  ~CDS_Map();
  int32_t Size() const { return hash.count; }
  // The entry of an equal key (same hash and DS_CompareValues 0), or null.
  DsMapEntry* Find(const RValue* key);
  // A new entry with counted copies of key and value; false and no change
  // when the key is present.
  bool Add(const RValue* key, const RValue* value);
  // Marks the objects held by every key and value.
  void MarkValues(uint8_t* marks, int32_t length);
};

// The hash under which a map files a key.
int32_t DS_KeyHash(const RValue* key);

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
};

extern DsTable<CDS_Map> g_DsMaps;
extern DsTable<CDS_List> g_DsLists;
extern DsTable<CDS_Stack> g_DsStacks;
extern DsTable<CDS_Queue> g_DsQueues;
extern DsTable<CDS_Grid> g_DsGrids;
extern DsTable<CDS_Priority> g_DsPriorities;

CDS_Stack** DsStack_GetTable(int32_t* outCount);
CDS_Queue** DsQueue_GetTable(int32_t* outCount);
CDS_Grid** DsGrid_GetTable(int32_t* outCount);
CDS_Priority** DsPriority_GetTable(int32_t* outCount);

// A new width x height grid of number-0 cells in the first free slot of the
// grid table; returns its index. The size is not validated.
int32_t DsGrid_Create(int32_t width, int32_t height);

// ---- Comparison ----

// The tolerance with which the data structures compare numbers (1e-8 at start).
extern double g_DsPrecision;

// Three-way comparison by kinds: 0 when equal, else -1 or 1. Numbers compare
// within epsilon; strings bytewise.
int32_t DS_CompareValues(const RValue* a, const RValue* b, double epsilon);

// ---- Comparison epsilon ----

extern double g_MathEpsilon;  // 1e-05 at start

