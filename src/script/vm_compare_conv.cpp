// Conversion and comparison handlers. Placeholders that report the instruction as not implemented.
#include "script/vm_handlers.h"

#include "script/vm_error.h"

namespace {
uint8_t* NotImplemented(const char* name, uint8_t* sp, CVMExec* exec) {
  VM_Error(exec, "%s :: not implemented", name);
  return sp;
}
}  // namespace

uint8_t* DoConv(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  return NotImplemented("DoConv", sp, exec);
}

uint8_t* DoSet(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  return NotImplemented("DoSet", sp, exec);
}
