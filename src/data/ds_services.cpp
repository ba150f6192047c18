// The data-structure tables and records that the rest of the runtime walks,
// the "DsMutex" lock, the value comparison and the comparison epsilon.
#include "data/ds_services.h"

#include <cmath>
#include <cstring>

#include "core/crt_compat.h"
#include "script/builtin_table.h"
#include "core/hash.h"
#include "core/memory_manager.h"
#include "script/gc.h"
#include "core/threads.h"

// ---- Lock ----

CMutex* g_DsMutex = nullptr;

CDsLock::CDsLock() {
  if (g_DsMutex == nullptr) g_DsMutex = new CMutex("DsMutex");
  g_DsMutex->Lock();
}

CDsLock::~CDsLock() {
  g_DsMutex->Unlock();
}

// ---- Shared helpers ----

namespace {

// Grows a value array to n cells; the new cells read as the number 0.
RValue* GrowValues(RValue* values, int32_t oldCapacity, int32_t n) {
  RValue* grown = (RValue*)MM_Realloc(values, sizeof(RValue) * (size_t)n);
  std::memset(grown + oldCapacity, 0, sizeof(RValue) * (size_t)(n - oldCapacity));
  return grown;
}

// Releases a cell and stores a counted copy of the value in it.
void StoreCopy(RValue* cell, const RValue* value) {
  RValue_Release(cell);
  RValue_Copy(cell, value);
}

void ReleaseValues(RValue* values, int32_t n) {
  if (values == nullptr) return;
  for (int32_t i = 0; i < n; ++i) RValue_Release(&values[i]);
}

void MarkRange(const RValue* values, int32_t n, uint8_t* marks, int32_t length) {
  if (values == nullptr) return;
  for (int32_t i = 0; i < n; ++i) RValue_MarkObject(&values[i], marks, length);
}

}  // namespace

// ---- List ----

CDS_List::~CDS_List() {
  ReleaseValues(values, count);
  MM_Free(values);
}

void CDS_List::Add(const RValue* value) {
  if (count >= capacity) {
    int32_t step = (capacity >> 3) > 16 ? (capacity >> 3) : 16;
    int32_t grown = count + step;
    values = GrowValues(values, capacity, grown);
    capacity = grown;
  }
  StoreCopy(&values[count], value);
  ++count;
}

void CDS_List::MarkValues(uint8_t* marks, int32_t length) { MarkRange(values, count, marks, length); }

// ---- Stack ----

CDS_Stack::~CDS_Stack() {
  ReleaseValues(values, count);
  MM_Free(values);
}

void CDS_Stack::Push(const RValue* value) {
  if (count >= capacity) {
    values = GrowValues(values, capacity, count + 16);
    capacity = count + 16;
  }
  StoreCopy(&values[count], value);
  ++count;
}

void CDS_Stack::MarkValues(uint8_t* marks, int32_t length) { MarkRange(values, count, marks, length); }

// ---- Queue ----

CDS_Queue::~CDS_Queue() {
  ReleaseValues(values, capacity);
  MM_Free(values);
}

void CDS_Queue::Enqueue(const RValue* value) {
  if (tail >= capacity) {
    values = GrowValues(values, capacity, tail + 16);
    capacity = tail + 16;
  }
  StoreCopy(&values[tail], value);
  ++tail;
}

void CDS_Queue::MarkValues(uint8_t* marks, int32_t length) { MarkRange(values, tail, marks, length); }

// ---- Priority queue ----

CDS_Priority::~CDS_Priority() {
  ReleaseValues(values, valueCapacity);
  ReleaseValues(priorities, priorityCapacity);
  MM_Free(values);
  MM_Free(priorities);
}

void CDS_Priority::Add(const RValue* value, const RValue* priority) {
  if (count >= valueCapacity) {
    values = GrowValues(values, valueCapacity, count + 16);
    priorities = GrowValues(priorities, priorityCapacity, count + 16);
    valueCapacity = priorityCapacity = count + 16;
  }
  StoreCopy(&values[count], value);
  StoreCopy(&priorities[count], priority);
  ++count;
}

void CDS_Priority::MarkValues(uint8_t* marks, int32_t length) {
  MarkRange(values, count, marks, length);
  MarkRange(priorities, count, marks, length);
}

// ---- Grid ----

CDS_Grid::CDS_Grid(int32_t w, int32_t h) : width(w), height(h) {
  if (w > 0 && h > 0) {
    uint64_t n = (uint64_t)w * (uint64_t)h;
    if (n * sizeof(RValue) > 0xFFFFFFFFull) MemoryManager_OutOfMemory((size_t)(n * sizeof(RValue)));
    cells = (RValue*)MM_AllocClear(n * sizeof(RValue));  // every cell the number 0
  }
}

CDS_Grid::~CDS_Grid() {
  if (cells != nullptr) {
    ReleaseValues(cells, width * height);
    MM_Free(cells);
    cells = nullptr;
  }
  width = height = 0;
}

void CDS_Grid::SetCell(int32_t x, int32_t y, const RValue* value) { StoreCopy(&cells[x + y * width], value); }

void CDS_Grid::MarkValues(uint8_t* marks, int32_t length) {
  if (cells != nullptr) MarkRange(cells, width * height, marks, length);
}

// ---- Map ----

int32_t DS_KeyHash(const RValue* key) {
  switch (key->Kind()) {
    case KIND_STRING:
      return (int32_t)CRC32_String(key->str != nullptr ? key->str->text : nullptr);
    case KIND_ARRAY:
    case KIND_PTR:
    case KIND_VEC3:
    case KIND_OBJECT:
    case KIND_VEC4:
    case KIND_VEC44:
    case KIND_ACCESSOR:
      return (int32_t)CRC32_Buffer(&key->v64, sizeof(key->v64));
    case KIND_NUMBER:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_NULL:
    case KIND_BOOL:
    case KIND_ITERATOR: {
      double d = RValue_ToReal(const_cast<RValue*>(key));
      return (int32_t)CRC32_Buffer(&d, sizeof(d));
    }
    default:
      return 0;
  }
}

CDS_Map::CDS_Map(int32_t bucketCount) : hash(bucketCount) {}

CDS_Map::~CDS_Map() {
  for (CHashIterator<DsMapEntry> it(&hash); !it.Done(); it.Next()) {
    DsMapEntry* entry = it.Value();
    RValue_Release(&entry->key);
    RValue_Release(&entry->value);
  }
  hash.DeleteAll(CONTAINER_FREE_VALUE);
}

DsMapEntry* CDS_Map::Find(const RValue* key) {
  int32_t h = DS_KeyHash(key);
  for (CHashNode<DsMapEntry>* n = hash.buckets[h & hash.mask].head; n != nullptr; n = n->next) {
    if (n->key == h && DS_CompareValues(&n->value->key, key, g_DsPrecision) == 0) return n->value;
  }
  return nullptr;
}

bool CDS_Map::Add(const RValue* key, const RValue* value) {
  if (Find(key) != nullptr) return false;
  DsMapEntry* entry = (DsMapEntry*)MM_AllocClear(sizeof(DsMapEntry));
  RValue_Copy(&entry->key, key);
  RValue_Copy(&entry->value, value);
  hash.Insert(DS_KeyHash(key), entry);
  return true;
}

void CDS_Map::MarkValues(uint8_t* marks, int32_t length) {
  for (CHashIterator<DsMapEntry> it(&hash); !it.Done(); it.Next()) {
    DsMapEntry* entry = it.Value();
    RValue_MarkObject(&entry->key, marks, length);
    RValue_MarkObject(&entry->value, marks, length);
  }
}

// ---- Tables ----

template <typename T>
int32_t DsTable<T>::NewSlot() {
  for (int32_t i = 0; i < count; ++i)
    if (slots[i] == nullptr) return i;
  int32_t index = count;
  if (count >= capacity) {
    int32_t grown = count + 16;
    slots = (T**)MM_Realloc(slots, sizeof(T*) * (size_t)grown);
    std::memset(slots + capacity, 0, sizeof(T*) * (size_t)(grown - capacity));
    capacity = grown;
  }
  ++count;
  return index;
}

template struct DsTable<CDS_Map>;
template struct DsTable<CDS_List>;
template struct DsTable<CDS_Stack>;
template struct DsTable<CDS_Queue>;
template struct DsTable<CDS_Grid>;
template struct DsTable<CDS_Priority>;

DsTable<CDS_Map> g_DsMaps;
DsTable<CDS_List> g_DsLists;
DsTable<CDS_Stack> g_DsStacks;
DsTable<CDS_Queue> g_DsQueues;
DsTable<CDS_Grid> g_DsGrids;
DsTable<CDS_Priority> g_DsPriorities;

CDS_Stack** DsStack_GetTable(int32_t* outCount) {
  *outCount = g_DsStacks.count;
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

int32_t DsGrid_Create(int32_t width, int32_t height) {
  int32_t index = g_DsGrids.NewSlot();
  g_DsGrids.slots[index] = new CDS_Grid(width, height);
  return index;
}

// ---- Comparison ----

double g_DsPrecision = 1e-8;

namespace {

int32_t CompareIntegers(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

int32_t CompareDifference(double d, double epsilon) {
  if (std::fabs(d) <= epsilon) return 0;
  return d < 0 ? -1 : 1;  // a NaN difference gives 1
}

bool IsNumberOrBool(uint32_t k) { return k == KIND_NUMBER || k == KIND_BOOL; }

int32_t CompareTexts(const RValue* a, const RValue* b) {
  if (a->str == nullptr || b->str == nullptr) return 1;
  const char* ta = a->str->text;
  const char* tb = b->str->text;
  if (ta == nullptr || tb == nullptr) {
    const char* other = ta != nullptr ? ta : tb;
    return (other == nullptr || other[0] == '\0') ? 0 : 1;
  }
  const unsigned char* pa = (const unsigned char*)ta;
  const unsigned char* pb = (const unsigned char*)tb;
  while (*pa != 0 && *pa == *pb) {
    ++pa;
    ++pb;
  }
  return *pa < *pb ? -1 : (*pa > *pb ? 1 : 0);
}

}  // namespace

int32_t DS_CompareValues(const RValue* a, const RValue* b, double epsilon) {
  uint32_t ka = a->Kind();
  uint32_t kb = b->Kind();

  if (IsNumberOrBool(ka) && IsNumberOrBool(kb)) return CompareDifference(a->val - b->val, epsilon);
  if ((ka == KIND_NUMBER && kb == KIND_INT32) || (ka == KIND_INT32 && kb == KIND_NUMBER)) {
    float fa = ka == KIND_NUMBER ? (float)a->val : (float)a->v32;
    float fb = kb == KIND_NUMBER ? (float)b->val : (float)b->v32;
    float d = fa - fb;
    return CompareDifference((double)d, epsilon);
  }
  if ((IsNumberOrBool(ka) && kb == KIND_INT64) || (ka == KIND_INT64 && IsNumberOrBool(kb))) {
    int64_t ia = ka == KIND_INT64 ? a->v64 : Crt_DoubleToInt64(a->val);
    int64_t ib = kb == KIND_INT64 ? b->v64 : Crt_DoubleToInt64(b->val);
    return CompareIntegers(ia, ib);
  }
  if ((ka == KIND_BOOL && kb == KIND_INT32) || (ka == KIND_INT32 && kb == KIND_BOOL)) {
    int32_t ia = ka == KIND_INT32 ? a->v32 : Crt_DoubleToInt32(a->val);
    int32_t ib = kb == KIND_INT32 ? b->v32 : Crt_DoubleToInt32(b->val);
    return CompareIntegers(ia, ib);
  }
  if ((ka == KIND_INT32 || ka == KIND_INT64) && (kb == KIND_INT32 || kb == KIND_INT64)) {
    int64_t ia = ka == KIND_INT32 ? (int64_t)a->v32 : a->v64;
    int64_t ib = kb == KIND_INT32 ? (int64_t)b->v32 : b->v64;
    return CompareIntegers(ia, ib);
  }
  if (ka == kb) {
    switch (ka) {
      case KIND_STRING:
        return CompareTexts(a, b);
      case KIND_ARRAY:
        return (a->arr != nullptr && a->arr == b->arr) ? 0 : 1;
      case KIND_PTR:
        if (a->ptr == b->ptr) return 0;
        return (uintptr_t)a->ptr < (uintptr_t)b->ptr ? 1 : -1;
      case KIND_UNDEFINED:
        return 0;
      default:
        break;
    }
  }
  return ka == KIND_NUMBER ? -1 : 1;
}

// ---- Comparison epsilon ----

double g_MathEpsilon = 1e-05;
