// The three-way value comparison that the variable lists and the data
// structures share, and the epsilon of script comparisons.
#pragma once
#include <cstdint>

#include "core/rvalue.h"

// The settings of script comparisons, as a run starts with them.
struct ValueCompareState {
  // The epsilon within which script comparisons of numbers find them equal.
  double mathEpsilon = 1e-05;
};
extern ValueCompareState g_ValueCompareState;

inline double& g_MathEpsilon = g_ValueCompareState.mathEpsilon;

// Puts the settings back as a fresh run has them (Runner_ResetRunState).
void ValueCompare_Reset();

// Three-way comparison by the pair of kinds (marks ignored): 0 when equal,
// else -1 or 1. Numbers compare within the tolerance, strings bytewise; the
// result is not a strict weak order (mixed kinds are asymmetric, NaN is never
// equal), so it must never drive a library sort.
int32_t DS_CompareValues(const RValue* a, const RValue* b, double tolerance);
