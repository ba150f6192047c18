// Variable push and pop handlers. Placeholders that report the instruction as not implemented.
#include "script/vm_handlers.h"

#include "script/vm_error.h"

namespace {
// Formats the handler's name into the message and gives sp back untouched, so a push adds no item
// and a pop removes none.
uint8_t* NotImplemented(const char* name, uint8_t* sp, CVMExec* exec) {
  VM_Error(exec, "%s :: not implemented", name);
  // This is the same pointer the handler received; a caller that goes on after the report finds
  // the stack at its former depth.
  return sp;
}
}  // namespace

// The operand bytes are not read, so the report does not depend on what operand points at.
uint8_t* DoPush(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  return NotImplemented("DoPush", sp, exec);
}

uint8_t* DoPushLocal(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  return NotImplemented("DoPushLocal", sp, exec);
}

uint8_t* DoPushGlobal(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  return NotImplemented("DoPushGlobal", sp, exec);
}

uint8_t* DoPushBuiltin(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  return NotImplemented("DoPushBuiltin", sp, exec);
}

uint8_t* DoPushI(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  return NotImplemented("DoPushI", sp, exec);
}

uint8_t* DoPop(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  return NotImplemented("DoPop", sp, exec);
}

uint8_t* DoDup(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  return NotImplemented("DoDup", sp, exec);
}

uint8_t* DoPopNull(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  return NotImplemented("DoPopNull", sp, exec);
}

uint8_t* DoPopVV(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  return NotImplemented("DoPopVV", sp, exec);
}

// Although it stands among the pushes and pops, it follows the same path: one report under its own
// name, with the item at sp left unconverted.
uint8_t* DoConvIV(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  return NotImplemented("DoConvIV", sp, exec);
}
