// Call and return handlers. Placeholders that report the instruction as not implemented.
#include "script/vm_handlers.h"

#include "script/vm_error.h"

namespace {
// No frame is pushed or removed on this path: the caller gets its own sp back after the report,
// and exec is only passed on to VM_Error.
uint8_t* NotImplemented(const char* name, uint8_t* sp, CVMExec* exec) {
  VM_Error(exec, "%s :: not implemented", name);
  return sp;
}
}  // namespace

uint8_t* DoCall(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  return NotImplemented("DoCall", sp, exec);
}

uint8_t* DoCallBuiltin(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  return NotImplemented("DoCallBuiltin", sp, exec);
}

uint8_t* DoCallScript(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  return NotImplemented("DoCallScript", sp, exec);
}

uint8_t* DoRet(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  return NotImplemented("DoRet", sp, exec);
}

uint8_t* DoExit(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  return NotImplemented("DoExit", sp, exec);
}

// Takes no instruction word or operand, since it is not an instruction handler itself; the report
// carries its full name, "VM_PopFrame :: not implemented", and sp stays where it was.
uint8_t* VM_PopFrame(uint8_t* sp, CVMExec* exec) { return NotImplemented("VM_PopFrame", sp, exec); }
