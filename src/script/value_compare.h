// The three-way value comparison that the variable lists and the data
// structures share, and the epsilon of script comparisons.
#pragma once
#include <cstdint>

#include "core/rvalue.h"

// The epsilon within which script comparisons of numbers find them equal
// (1e-05 at start).
extern double g_MathEpsilon;

// Three-way comparison by the pair of kinds (marks ignored): 0 when equal,
// else -1 or 1. Numbers compare within the tolerance, strings bytewise; the
// result is not a strict weak order (mixed kinds are asymmetric, NaN is never
// equal), so it must never drive a library sort.
int32_t DS_CompareValues(const RValue* a, const RValue* b, double tolerance);
