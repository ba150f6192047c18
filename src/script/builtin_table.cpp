#include "script/builtin_table.h"

#include <cstdio>

#include "script/error_report.h"

void Builtins_Register(const BuiltinDef* defs, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const BuiltinDef& d = defs[i];
    const int32_t count = Function_AddRange(d.name, d.routine, d.minArgs, d.maxArgs, d.flag);
    if (d.registeredCount != BUILTIN_COUNT_FROM_RANGE) g_BuiltinFunctions[count - 1].argCount = d.registeredCount;
  }
}

void Builtin_WrongArgCount(const BuiltinFunction* f) {
  char message[BUILTIN_NAME_SIZE + 40];
  snprintf(message, sizeof message, "%s() - wrong number of arguments", f->name);
  Error_ShowRuntime(message, false);
}

void Builtins_RegisterVariables(const BuiltinVarDef* defs, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const int32_t before = g_BuiltinVarCount;
    Variable_AddBuiltIn(defs[i].name, defs[i].getter, defs[i].setter);
    if (g_BuiltinVarCount > before) g_BuiltinVars[before].notBuilt = (defs[i].flags & BUILTIN_VAR_NOT_BUILT) ? 1 : 0;
  }
}
