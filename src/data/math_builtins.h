// The math group of built-in functions: rounding, powers and logarithms,
// trigonometry, plane geometry, statistics of argument lists, clamping and
// the comparison epsilon. The group also registers the kind, array, random
// and string built-ins, interleaved in its fixed order.
#pragma once

struct RValue;
class CInstance;

// The value of pi every degree conversion uses: the single-precision pi.
constexpr double MATH_PI_FLOAT = 3.1415927410125732;

void math_set_epsilon(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void math_get_epsilon(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Registers the whole group (116 names) with the function registry.
void Math_RegisterFunctions();
