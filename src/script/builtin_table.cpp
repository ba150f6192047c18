#include "script/builtin_table.h"

#include <cstdio>

#include "script/error_report.h"

void Builtins_Register(const BuiltinDef* defs, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const BuiltinDef& d = defs[i];
    Function_AddRange(d.name, d.routine, d.minArgs, d.maxArgs, d.flag);
  }
}

void Builtin_WrongArgCount(const BuiltinFunction* f) {
  char message[BUILTIN_NAME_SIZE + 40];
  snprintf(message, sizeof message, "%s() - wrong number of arguments", f->name);
  Error_ShowRuntime(message, false);
}

void Builtin_Invoke(BuiltinFunction* f, RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
  if (!Builtin_AcceptsArgCount(f, argc)) {
    Builtin_WrongArgCount(f);
    return;
  }
  BuiltinFunction* previous = g_CurrentBuiltin;
  g_CurrentBuiltin = f;
  if (f->routine) f->routine(result, self, other, argc, args);
  g_CurrentBuiltin = previous;
}

void Builtins_RegisterVariables(const BuiltinVarDef* defs, size_t count) {
  for (size_t i = 0; i < count; ++i) Variable_AddBuiltIn(defs[i].name, defs[i].getter, defs[i].setter);
}
