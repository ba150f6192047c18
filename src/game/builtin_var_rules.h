// The rules every built-in variable's getter and setter follows: which array
// element an index selects, how a written value becomes a number, an integer
// or a flag, and how a number is read back.
#pragma once
#include <cmath>
#include <cstdint>

#include "core/crt_compat.h"
#include "core/rvalue.h"

// g_FirstGlobalBuiltinVar (the index of the first global built-in variable)
// is kept with the variables-by-name built-ins that read it.
#include "data/misc_builtins.h"

// The element an index selects in an array variable of length elements:
// an index outside 0..length-1 (no index included) selects element 0.
inline int32_t BuiltinVar_Element(int32_t index, int32_t length) {
  return index >= 0 && index < length ? index : 0;
}

// The written value as a number (strings parsed, arrays their first element,
// undefined 0; other kinds reported as errors).
// A number, the usual value, is read without the conversion routine.
inline double BuiltinVar_Real(RValue* value) {
  return value->Kind() == KIND_NUMBER ? value->val : RValue_ToReal(value);
}

// Nearest integer, halves to the even neighbour.
inline int32_t BuiltinVar_Round(double v) { return Crt_DoubleToInt32(std::nearbyint(v)); }
// Narrowed to single precision first, then rounded (the instance's integer
// fields and flags).
inline int32_t BuiltinVar_NarrowRound(double v) { return Crt_DoubleToInt32(std::nearbyint((double)(float)v)); }
inline float BuiltinVar_Float(double v) { return (float)v; }

// The four flag rules.
inline bool BuiltinVar_FlagRounded(double v) { return std::nearbyint(v) > 0.5; }
inline bool BuiltinVar_FlagNonZero(double v) { return BuiltinVar_NarrowRound(v) != 0; }
inline bool BuiltinVar_FlagHalf(double v) { return v > 0.5; }

inline void BuiltinVar_SetNumber(RValue* result, double v) { *result = RValue_MakeReal(v); }
