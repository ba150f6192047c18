// The math group of built-in functions.
#include "data/math_builtins.h"

#include "data/ds_services.h"
#include "script/builtin_table.h"

void math_set_epsilon(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
  double e = KvGR(args, 0);
  if (!(e >= 0.0 && e < 1.0)) return;  // negative, 1 or more, NaN: ignored
  g_MathEpsilon = e == 0.0 ? 1e-11 : e;
}

void math_get_epsilon(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
  result = RValue_MakeReal(g_MathEpsilon);
}

static const BuiltinDef kEpsilonFunctions[] = {
    {"math_set_epsilon", math_set_epsilon, 1, 1},
    {"math_get_epsilon", math_get_epsilon, 0, 0},
};

void Math_RegisterFunctions() { Builtins_Register(kEpsilonFunctions); }
