// Script calls inside a running execution: a call pushes a frame on the
// value stack and switches the exec context to the callee's code; ret, exit
// and running off the end pop it again (VM_PopFrame, vm_handlers.h).
#pragma once
#include <cstdint>

#include "script/code.h"
#include "script/vm_buffer.h"
#include "script/vm_exec.h"

class CScript;
class CCode;

// Room a call makes sure of below the callee's frame, besides the frame.
constexpr int32_t VM_CALL_MARGIN = 1024;

// Enters the script's code with argCount arguments whose argument 0 lies at
// args (argument k at args + 16 k). locals: the locals object to use (kept
// by the caller) or null for a new one that the return frees;
// argumentsObject: the callee's Arguments object or null. Returns the new
// sp (the callee's empty operand stack). A missing script is a run-time
// error; a script without code returns 0 at once. Arguments that do not lie
// inside the running code's operand stack, and calls past the depth limit,
// are run-time errors.
uint8_t* VM_CallScript(CScript* script, int32_t argCount, uint8_t* args, CVMExec* exec, KvObjectBase* locals,
                       KvObjectBase* argumentsObject);

// True when a call of entry may switch to its code at once: an earlier call
// found the block prepared and accepted the entry's start.
inline bool VM_EntryAccepted(const CCode* entry) {
  const VMBuffer* buffer = entry->code;
  return buffer != nullptr && buffer->handlers != nullptr && entry->acceptedCode == buffer &&
         entry->acceptedStart == entry->startOffset;
}

// The call of VM_CallScript once its checks have passed: the entry is
// accepted (acceptedCode and acceptedStart are its code and start, the code
// prepared), argCount items lie at args inside the operand stack, the depth
// is below the limit, VM_CALL_FRAME_SIZE + VM_CALL_MARGIN bytes are free
// below args and tracing is off. No locals object or Arguments object is
// supplied. Returns the new sp.
uint8_t* VM_EnterAcceptedScript(CCode* entry, int32_t argCount, uint8_t* args, CVMExec* exec);

// ret.v with the value item at sp inside a called script (depth above 0):
// leaves the frame and returns the position of the value in place of the
// callee's arguments.
uint8_t* VM_ReturnValue(uint8_t* sp, CVMExec* exec);
