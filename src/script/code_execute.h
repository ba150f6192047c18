// The checks and hooks around a run of a code entry, inline for the event
// dispatch, which runs code on every instance in every step.
#pragma once

#include "core/run_settings.h"
#include "script/code.h"
#include "script/interpreter/vm_buffer.h"
#include "script/interpreter/vm_debug_hooks.h"
#include "script/interpreter/vm_error.h"
#include "script/interpreter/vm_exec.h"

// What Code_Execute does around its run; enter runs the bytecode.
// Always true.
template <typename Enter>
[[gnu::always_inline]] inline bool Code_ExecuteWith(CCode* code, RValue* result, Enter enter) {
  if (!g_UseNewVMExec) return true;
  g_CodeErrorPending = 0;
  if (code == nullptr || code->kind == CodeKind::None) return true;
  if (code->kind == CodeKind::Ordinary || code->kind == CodeKind::Flagged) {
    if (code->code && code->code->size > 0) {
      bool profile = g_ProfilerEnabled && g_ProfilerPushHook && g_ProfilerPopHook;
      if (profile) g_ProfilerPushHook(1, code->index);
      enter();
      if (profile) g_ProfilerPopHook();
    }
  } else if (code->kind == CodeKind::Constant && result) {
    RValue_Free(result);
    RValue_Copy(result, &code->constant);
  }
  return true;
}

// Code_Execute of a code entry run many times in a row (an event on
// each instance of an object): the interpreter keeps its set-up in run from
// one call to the next.
inline bool Code_ExecuteRepeated(VMRepeatedRun& run, CScriptInstance* self, CScriptInstance* other, CCode* code,
                                 RValue* result) {
  return Code_ExecuteWith(code, result, [&] { run.Run(self, other, code, result); });
}
