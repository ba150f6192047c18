// Script calls inside a running execution: a call pushes a frame on the
// value stack and switches the exec context to the callee's code; ret, exit
// and running off the end pop it again (VM_PopFrame, vm_handlers.h).
#pragma once
#include <cstdint>

#include "script/vm_exec.h"

class CScript;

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
