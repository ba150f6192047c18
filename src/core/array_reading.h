// The rows of an array value read from outside input (saved values, data-
// structure texts): every count is checked against what the input still holds
// before anything is allocated.
#pragma once
#include <cstdint>

#include "core/memory_manager.h"
#include "core/rvalue.h"

// Fills a new, empty array with rowCount rows, each read as a length word
// followed by that many elements. A row needs at least its 4-byte length and
// an element at least minElementBytes of what remaining() reports. A row
// counts once it exists, so on failure releasing the array's holder frees
// exactly what was read.
//   readS32(int32_t* out) -> bool, remaining() -> int64_t,
//   readElement(RValue* element) -> bool.
template <typename ReadS32, typename Remaining, typename ReadElement>
bool RefArray_ReadRows(RefArray* array, int32_t rowCount, int64_t minElementBytes, ReadS32 readS32,
                       Remaining remaining, ReadElement readElement) {
  array->rows = (ArrayRow*)MM_AllocClear((size_t)rowCount * sizeof(ArrayRow));
  array->rowCapacity = rowCount;
  for (int32_t r = 0; r < rowCount; ++r) {
    int32_t length;
    if (!readS32(&length)) return false;
    if (length < 0 || length * minElementBytes > remaining()) return false;
    array->rowCount = r + 1;
    if (length == 0) continue;
    ArrayRow& row = array->rows[r];
    row.elements = (RValue*)MM_AllocClear((size_t)length * sizeof(RValue));
    row.capacity = length;
    for (int32_t c = 0; c < length; ++c) {
      row.length = c + 1;
      if (r == 0) RefArray_SyncFirstRow(array);
      if (!readElement(&row.elements[c])) return false;
    }
  }
  return true;
}
