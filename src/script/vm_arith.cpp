// Arithmetic and bitwise operator handlers. Placeholders that report the instruction as not implemented.
#include "script/vm_handlers.h"

#include "script/vm_error.h"

namespace {
// Shared body of the handlers below: it reports under the given handler name and returns the sp it
// was given, so nothing is popped or pushed. The unnamed namespace gives it internal linkage, so
// other source files can define a helper of the same name without a link clash.
uint8_t* NotImplemented(const char* name, uint8_t* sp, CVMExec* exec) {
  // The name is an argument for %s, not the format itself; for DoMul the message reads "DoMul ::
  // not implemented".
  VM_Error(exec, "%s :: not implemented", name);
  // VM_Error can return: its default report only requests the end of the game, so the caller still
  // needs a valid sp.
  return sp;
}
}  // namespace

uint8_t* DoMul(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  return NotImplemented("DoMul", sp, exec);
}

uint8_t* DoAdd(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  return NotImplemented("DoAdd", sp, exec);
}

uint8_t* DoSub(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  return NotImplemented("DoSub", sp, exec);
}

uint8_t* DoNeg(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  return NotImplemented("DoNeg", sp, exec);
}

uint8_t* DoDiv(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  return NotImplemented("DoDiv", sp, exec);
}

// Reports under its own name, so the message tells it apart from DoMod.
uint8_t* DoRem(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  return NotImplemented("DoRem", sp, exec);
}

uint8_t* DoMod(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  return NotImplemented("DoMod", sp, exec);
}

uint8_t* DoAnd(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  return NotImplemented("DoAnd", sp, exec);
}

uint8_t* DoOr(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  return NotImplemented("DoOr", sp, exec);
}

uint8_t* DoXor(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  return NotImplemented("DoXor", sp, exec);
}

uint8_t* DoNot(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  return NotImplemented("DoNot", sp, exec);
}

uint8_t* DoShl(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  return NotImplemented("DoShl", sp, exec);
}

uint8_t* DoShr(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec) {
  return NotImplemented("DoShr", sp, exec);
}
