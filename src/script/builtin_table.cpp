/*
 * Reports calls with a bad argument count and copies rows of built-in variable tables into
 * g_BuiltinVars.
 */
#include "script/builtin_table.h"

#include <cstdio>

#include "script/error_report.h"

void Builtin_WrongArgCount(const BuiltinFunction* f) {
  // The fixed text takes 30 characters, so the extra 40 bytes hold it and the terminator.
  char message[BUILTIN_NAME_SIZE + 40];
  snprintf(message, sizeof message, "%s() - wrong number of arguments", f->name);
  Error_ShowRuntime(message, false);
}

void Builtins_RegisterVariables(const BuiltinVarDef* defs, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const int32_t before = g_BuiltinVarCount;
    Variable_AddBuiltInKeepingName(defs[i].name, defs[i].getter, defs[i].setter);
    // Unless the count grew, no slot was added at `before`, so the row's flags are dropped.
    if (g_BuiltinVarCount > before) {
      g_BuiltinVars[before].notBuilt = (defs[i].flags & BUILTIN_VAR_NOT_BUILT) ? 1 : 0;
      g_BuiltinVars[before].inlineAccess = (defs[i].flags & BUILTIN_VAR_PLAIN) ? 1 : 0;
      g_BuiltinVars[before].field = (defs[i].flags & BUILTIN_VAR_PLAIN) ? defs[i].field : nullptr;
      g_BuiltinVars[before].changed = (defs[i].flags & BUILTIN_VAR_PLAIN) && defs[i].field ? defs[i].changed : nullptr;
    }
  }
}
