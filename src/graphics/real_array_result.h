// The arrays of numbers that graphics built-ins answer with: one row of
// reals.
#pragma once
#include <cstdint>

#include "core/rvalue.h"

// Makes result a new array whose row 0 holds the count values, in order.
inline void GR_SetRealArrayResult(RValue& result, const double* values, int32_t count) {
  RValue_SetReleased(&result);
  result.kind = KIND_ARRAY;
  result.arr = RefArray_Create(&result);
  // From the last element down, so the row grows once.
  for (int32_t i = count - 1; i >= 0; i--) {
    RValue element = RValue_MakeReal(values[i]);
    RValue_ArraySet(&result, &element, i);
  }
}
