// Script arrays: reference-counted, jagged two-dimensional runs of values,
// shared by assignment and copied before a write through a value that does
// not own them.
#include <cstring>

#include "core/memory_log.h"
#include "core/memory_manager.h"
#include "core/rvalue.h"
#include "core/threads.h"

ArrayIndexErrorState g_ArrayIndexErrorState;

void RefArray_ResetRunState() { g_ArrayIndexErrorState = ArrayIndexErrorState{}; }

namespace {

// The list of live arrays and its lock, taken only once a second thread makes
// or frees arrays. The lock's storage is never destroyed.
alignas(CMutex) unsigned char s_LiveMutexStorage[sizeof(CMutex)];
CMutex* LiveMutex() {
  static CMutex* const mutex = new (s_LiveMutexStorage) CMutex("LiveArrays");
  return mutex;
}
CFirstThreadLock s_LiveLock{LiveMutex};
RefArray* s_LiveArrays = nullptr;

void LinkLive(RefArray* array) {
  CFirstThreadHold hold(s_LiveLock);
  array->livePrev = nullptr;
  array->liveNext = s_LiveArrays;
  if (s_LiveArrays != nullptr) s_LiveArrays->livePrev = array;
  s_LiveArrays = array;
}

void UnlinkLive(RefArray* array) {
  CFirstThreadHold hold(s_LiveLock);
  if (array->livePrev != nullptr) {
    array->livePrev->liveNext = array->liveNext;
  } else {
    s_LiveArrays = array->liveNext;
  }
  if (array->liveNext != nullptr) array->liveNext->livePrev = array->livePrev;
}

}  // namespace

void RefArray_ForEachLive(void (*visit)(RefArray* array, void* context), void* context) {
  CFirstThreadHold hold(s_LiveLock);
  for (RefArray* a = s_LiveArrays; a != nullptr; a = a->liveNext) visit(a, context);
}

namespace {

constexpr int32_t kMinimumCapacity = 4;
// Elements from which a first row of zeros is asked of the allocator cleared.
constexpr int32_t kClearedByAllocation = 256;

struct SplitIndex {
  int32_t row;
  int32_t column;
};

SplitIndex Split(int32_t index) { return {index / ARRAY_ROW_STRIDE, index % ARRAY_ROW_STRIDE}; }

void RecordFailure(const RefArray* array, int32_t row, int32_t column) {
  g_ArrayIndexError = 1;
  g_ArrayIndexErrorIndex[0] = row;
  g_ArrayIndexErrorIndex[1] = column;
  int32_t rowCount = array ? array->rowCount : 0;
  g_ArrayIndexErrorBounds[0] = rowCount;
  g_ArrayIndexErrorBounds[1] = (array && row >= 0 && row < rowCount) ? array->rows[row].length : -1;
}

// The capacity to allocate for `needed` entries: at least double the old one,
// so that an ascending fill costs linear time. Never above `limit` unless
// `needed` is.
int32_t GrownCapacity(int32_t capacity, int32_t needed, int32_t limit) {
  int64_t grown = (int64_t)capacity * 2;
  if (grown < kMinimumCapacity) grown = kMinimumCapacity;
  if (grown > limit) grown = limit;
  return grown > needed ? (int32_t)grown : needed;
}

// Makes rows 0..row exist; new rows are empty.
void GrowRows(RefArray* array, int32_t row) {
  if (row < array->rowCount) return;
  int32_t needed = row + 1;
  if (needed > array->rowCapacity) {
    int32_t capacity = GrownCapacity(array->rowCapacity, needed, INT32_MAX / ARRAY_ROW_STRIDE + 1);
    array->rows = (ArrayRow*)MM_Grow(array->rows, (size_t)capacity * sizeof(ArrayRow),
                                     (size_t)array->rowCount * sizeof(ArrayRow));
    array->rowCapacity = capacity;
  }
  std::memset(array->rows + array->rowCount, 0, (size_t)(needed - array->rowCount) * sizeof(ArrayRow));
  array->rowCount = needed;
}

// Makes elements 0..column of the row exist. New elements before column read
// as the number 0; the one at column is left for the caller to write when
// `clearLast` is false (a store), else it reads as 0 too. True when column
// is a new element.
bool GrowRow(RefArray* array, int32_t rowIndex, int32_t column, bool clearLast) {
  ArrayRow* row = &array->rows[rowIndex];
  if (column < row->length) return false;
  int32_t needed = column + 1;
  int32_t cleared = clearLast ? needed : column;
  if (needed > row->capacity) {
    int32_t capacity = GrownCapacity(row->capacity, needed, ARRAY_ROW_STRIDE);
    if (row->elements == nullptr && cleared >= kClearedByAllocation) {
      // A large first block of zeros comes cleared from the allocator, which
      // takes fresh pages from the system as they are instead of writing
      // them (array_create's zeros, which array_copy then overwrites).
      row->elements = (RValue*)MM_AllocClear((size_t)capacity * sizeof(RValue));
      cleared = 0;
    } else {
      row->elements = (RValue*)MM_Grow(row->elements, (size_t)capacity * sizeof(RValue),
                                       (size_t)row->length * sizeof(RValue));
    }
    row->capacity = capacity;
  }
  if (cleared > row->length) {
    std::memset((void*)(row->elements + row->length), 0, (size_t)(cleared - row->length) * sizeof(RValue));
  }
  row->length = needed;
  if (rowIndex == 0) RefArray_SyncFirstRow(array);
  return true;
}

// The owner of a record that no holder owns (compared by address only).
RValue s_OwnedByNoHolder;

// Copy on write: gives the slot a private record when it shares one that it
// does not own. The slot holds a non-null record.
void MakeWritable(RValue* slot) {
  RefArray* array = slot->arr;
  if (array->owner != slot && array->count != 1) {
    slot->arr = RefArray_Copy(array, slot);
    --array->count;
  }
}

// Stores a copy of value at index of the array slot holds.
void StoreElement(RValue* slot, const RValue* value, int32_t index) {
  RefArray* array = slot->arr;
  // Hold the value first: it may be an element of this array, which growth
  // moves and the release of the old element may free.
  RValue held;
  held.v64 = 0;
  RValue_Copy(&held, value);
  SplitIndex at = Split(index);
  if (at.row >= 0) GrowRows(array, at.row);
  if (at.row < 0 || at.column < 0) {
    RecordFailure(array, at.row, at.column);
    // Give back only the reference the copy took: an owned pointer stays its
    // caller's.
    if (held.Kind() == KIND_STRING || held.Kind() == KIND_ARRAY) RValue_Free(&held);
    return;
  }
  bool fresh = GrowRow(array, at.row, at.column, false);
  RValue* element = &array->rows[at.row].elements[at.column];
  if (!fresh) RValue_Free(element);
  *element = held;
  if (element->Kind() == KIND_ARRAY && element->arr && element->arr->owner == &held) {
    element->arr->owner = element;
  }
}

}  // namespace

RefArray* RefArray_Create(RValue* owner) {
  RefArray* array = (RefArray*)MM_AllocClear(sizeof(RefArray));
  array->count = 1;
  array->owner = owner;
  LinkLive(array);
  return array;
}

RefArray* RefArray_Copy(const RefArray* src, RValue* owner) {
  if (!src) return nullptr;
  RefArray* array = RefArray_Create(owner);
  if (src->rowCount > 0) {
    array->rows = (ArrayRow*)MM_AllocClear((size_t)src->rowCount * sizeof(ArrayRow));
    array->rowCount = src->rowCount;
    array->rowCapacity = src->rowCount;
    for (int32_t r = 0; r < src->rowCount; ++r) {
      const ArrayRow& from = src->rows[r];
      ArrayRow& to = array->rows[r];
      if (from.length <= 0) continue;
      to.elements = (RValue*)MM_AllocClear((size_t)from.length * sizeof(RValue));
      to.length = from.length;
      to.capacity = from.length;
      for (int32_t c = 0; c < from.length; ++c) RValue_Copy(&to.elements[c], &from.elements[c]);
    }
    RefArray_SyncFirstRow(array);
  }
  return array;
}

void RefArray_Release(RefArray* array, RValue* holder) {
  if (!array) return;
  --array->count;
  if (array->owner == holder) array->owner = nullptr;
  if (array->count > 0) return;
  for (int32_t r = 0; r < array->rowCount; ++r) {
    ArrayRow& row = array->rows[r];
    for (int32_t c = 0; c < row.length; ++c) RValue_Release(&row.elements[c]);
    MM_Free(row.elements);
  }
  MM_Free(array->rows);
  UnlinkLive(array);
  MM_Free(array);
}

bool RValue_GetIndexed(RValue* result, RValue* slot, int32_t index) {
  if (slot->Kind() == KIND_ARRAY) {
    RefArray* array = slot->arr;
    if (index == ARRAY_INDEX_NONE) {
      if (array && !array->owner) array->owner = slot;
      RValue_Assign(result, slot);
      return true;
    }
    SplitIndex at = Split(index);
    if (array) {
      if (!array->owner) array->owner = slot;
      if (at.row >= 0 && at.row < array->rowCount && at.column >= 0 &&
          at.column < array->rows[at.row].length) {
        RValue_Assign(result, &array->rows[at.row].elements[at.column]);
        return true;
      }
    }
    RecordFailure(array, at.row, at.column);
    RValue_Free(result);
    result->kind = KIND_NUMBER;
    result->v64 = 0;
    return false;
  }
  if (index != ARRAY_INDEX_NONE) Value_FatalError("trying to index a variable which is not an array");
  RValue_Assign(result, slot);
  return true;
}

void RValue_SetIndexed(RValue* slot, const RValue* value, int32_t index) {
  if (index == ARRAY_INDEX_NONE) {
    if (slot->Kind() == KIND_ARRAY && value->Kind() == KIND_ARRAY && value->arr && !value->arr->owner) {
      value->arr->owner = const_cast<RValue*>(value);
    }
    RValue_Assign(slot, value);
    return;
  }
  if (slot->Kind() != KIND_ARRAY) {
    RValue_Release(slot);
    slot->kind = KIND_ARRAY;
  }
  if (!slot->arr) {
    slot->arr = RefArray_Create(slot);
  } else {
    MakeWritable(slot);
  }
  // A record that nobody owns is marked as owned, by no holder: every holder
  // then copies it on its next write while it is shared. The mark is never the
  // stored value's address: that is mostly a temporary, whose place a later
  // holder of the same record can take and would then write in place.
  if (!slot->arr->owner) slot->arr->owner = &s_OwnedByNoHolder;
  RValue_ArraySet(slot, value, index);
}

void RValue_ArraySet(RValue* slot, const RValue* value, int32_t index) {
  if (slot->Kind() != KIND_ARRAY || !slot->arr) return;
  MemoryManager_PushTag("Array Set Value");
  StoreElement(slot, value, index);
  MemoryManager_PopTag();
}

RValue* RValue_ArrayElement(RValue* slot, int32_t index) {
  if (slot->Kind() != KIND_ARRAY || !slot->arr) {
    RValue_Free(slot);
    slot->flags = 0;
    slot->kind = KIND_ARRAY;
    slot->v64 = 0;
    slot->arr = RefArray_Create(slot);
  } else {
    MakeWritable(slot);
  }
  RefArray* array = slot->arr;
  SplitIndex at = Split(index);
  if (at.row >= 0) GrowRows(array, at.row);
  if (at.row < 0 || at.column < 0) return nullptr;
  GrowRow(array, at.row, at.column, true);
  return &array->rows[at.row].elements[at.column];
}

RValue* RefArray_ElementAt(const RValue* value, int32_t index) {
  if (value->Kind() == KIND_UNSET) {
    Value_FatalError("ARRAY argument is unset");
    return nullptr;
  }
  if (value->Kind() != KIND_ARRAY || !value->arr) return nullptr;
  const RefArray* array = value->arr;
  SplitIndex at = Split(index);
  if (at.row < 0 || at.row >= array->rowCount || at.column < 0) return nullptr;
  const ArrayRow& row = array->rows[at.row];
  if (at.column >= row.length) return nullptr;
  return &row.elements[at.column];
}
