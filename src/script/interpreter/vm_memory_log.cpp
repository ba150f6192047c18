#include "script/interpreter/vm_memory_log.h"

#include "core/memory_log.h"
#include "script/function_registry.h"
#include "script/interpreter/vm_diagnostics.h"
#include "script/interpreter/vm_exec.h"

namespace {

// The source line of a code position; -1 without a line table. Allocates
// nothing (it runs while the log builds a record).
int32_t LineOf(const VMBuffer* lines, const char* source, int32_t pc) {
  if (lines == nullptr) return -1;
  return VM_GetSourceLine(VM_FindLineEntry(lines, pc), source, nullptr);
}

const char* CurrentBuiltin() { return g_CurrentBuiltin != nullptr ? g_CurrentBuiltin->name : nullptr; }

uint32_t Positions(MemoryLogPosition* out, uint32_t capacity) {
  return VM_MemoryLogPositions(g_CurrentVMExec, out, capacity);
}

}  // namespace

uint32_t VM_MemoryLogPositions(const CVMExec* exec, MemoryLogPosition* out, uint32_t capacity) {
  if (exec == nullptr) return 0;
  uint32_t count = 0;
  auto add = [&](const char* name, const VMBuffer* lines, const char* source, int32_t pc) {
    if (count < capacity) out[count] = {name != nullptr ? name : "", LineOf(lines, source, pc)};
    ++count;
  };
  add(exec->name, exec->lines, exec->source, exec->current);
  if (exec->depth <= 0 || exec->frame == nullptr || exec->stackBase == nullptr) return count;
  // Each frame keeps what its caller was running; the base frame's caller
  // runs no code, which ends the walk.
  const uint8_t* top = VM_StackTop(exec);
  const uint8_t* at = exec->frame;
  for (int32_t walked = 0; walked <= exec->depth; ++walked) {
    if (at < exec->stackBase || at + VM_CALL_FRAME_SIZE > top) break;
    const CVMCallFrame frame = VM_ReadFrame(at);
    if (frame.buffer == nullptr) break;
    add(frame.name, frame.lines, frame.source, frame.returnPc);
    if (frame.callerFrame < 0 || frame.callerFrame > exec->stackSize) break;
    at = top - frame.callerFrame;
  }
  return count;
}

void VM_InstallMemoryLogHooks() { MemoryLog_SetScriptHooks({CurrentBuiltin, Positions}); }

bool VM_MemoryLogHooksInstalled() {
  const MemoryLogScriptHooks& h = MemoryLog_ScriptHooks();
  return h.currentBuiltin != nullptr && h.positions != nullptr;
}
