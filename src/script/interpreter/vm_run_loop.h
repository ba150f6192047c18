// The plain run loop over the decoded records of the running code, and the
// checks both run loops make after an instruction that may have left the
// safe stack range or thrown.
#pragma once
#include <cstdint>

#include "script/interpreter/vm_exec.h"

// Runs the code of exec from exec->pc (exec->next its instruction number)
// until it ends, leaves the running block's end, or an instruction ends the
// execution. exec->current names the last instruction run. Returns sp.
uint8_t* VM_PlainInstructions(CVMExec* exec, uint8_t* sp);

// The slow checks after an instruction: stack room, stack underflow and a
// thrown exception (resuming at its handler). False when the loop must leave.
bool VM_AfterInstruction(CVMExec* exec, uint8_t*& sp);
