// Branch and with-block handlers. Placeholders that report the instruction as not implemented.
#include "script/vm_handlers.h"

#include "script/vm_error.h"

namespace {
// Returns sp as it came, so a branch or with-block instruction leaves the value stack as it was.
uint8_t* NotImplemented(const char* name, uint8_t* sp, CVMExec* exec) {
  VM_Error(exec, "%s :: not implemented", name);
  return sp;
}
}  // namespace

// Neither word nor operand is read, so no branch target is worked out here and the message is the
// same for every encoding.
uint8_t* DoB(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  return NotImplemented("DoB", sp, exec);
}

uint8_t* DoBT(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  return NotImplemented("DoBT", sp, exec);
}

uint8_t* DoBF(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  return NotImplemented("DoBF", sp, exec);
}

uint8_t* DoPushEnv(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  return NotImplemented("DoPushEnv", sp, exec);
}

uint8_t* DoPopEnv(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  return NotImplemented("DoPopEnv", sp, exec);
}
// Unlike the handlers above, this one reports nothing: it returns sp unchanged whatever rewind
// says, and takes no operand pointer.
uint8_t* DoBreak(uint32_t word, uint8_t* sp, CVMExec* exec, bool rewind) { return sp; }

void VM_AddBreakpoint(uint8_t* address) {}
void VM_RemoveBreakpoint(uint8_t* address) {}
void VM_ClearBreakpoints() {}
void VM_PatchBreakpoints() {}
void VM_RestoreBreakpoints() {}
