// The instruction handlers of the interpreter, by family. Every handler has
// the VMHandler signature (script/interpreter/vm_exec.h).
//
// Contract shared by all handlers:
//  - Stack items are read and written only through the helpers of
//    vm_exec.h (items are 4-byte aligned; a string item is a handle).
//  - The operand pointer is valid only when the word's operand flag is set
//    and T1's operand size covers what is read; VMBuffer::Prepare rejects
//    blocks where a handler would read a missing operand.
//  - A handler that pops a count taken from the instruction (call arguments,
//    dup) checks that the items lie below VM_StackTop(exec) before reading.
//  - A handler that moves pc sets exec->next = exec->pcToIndex[pc / 4].
//  - After VM_Error returns (only in tests, watch evaluation or a game that
//    returns to another) the execution has been ended (pc = size): the
//    handler returns at once with a consistent sp.
#pragma once
#include <cstdint>

#include "script/interpreter/vm_exec.h"

// Push and pop (vm_push_pop.cpp).
uint8_t* DoPush(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec);
uint8_t* DoPushLocal(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec);
uint8_t* DoPushGlobal(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec);
uint8_t* DoPushBuiltin(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec);
uint8_t* DoPushI(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec);
uint8_t* DoPop(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec);
uint8_t* DoDup(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec);
uint8_t* DoPopNull(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec);
uint8_t* DoPopVV(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec);
uint8_t* DoConvIV(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec);

// Arithmetic and bitwise operators (vm_arith.cpp).
uint8_t* DoMul(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec);
uint8_t* DoAdd(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec);
uint8_t* DoSub(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec);
uint8_t* DoNeg(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec);
uint8_t* DoDiv(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec);
uint8_t* DoRem(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec);
uint8_t* DoMod(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec);
uint8_t* DoAnd(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec);
uint8_t* DoOr(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec);
uint8_t* DoXor(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec);
uint8_t* DoNot(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec);
uint8_t* DoShl(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec);
uint8_t* DoShr(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec);

// Conversion and comparison (vm_compare_conv.cpp).
uint8_t* DoConv(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec);
uint8_t* DoSet(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec);

// Calls and returns (vm_calls.cpp).
uint8_t* DoCall(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec);
uint8_t* DoCallBuiltin(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec);
uint8_t* DoCallScript(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec);
uint8_t* DoRet(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec);
uint8_t* DoExit(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec);
// Leaves the current frame (ret, exit, running off the end of a called
// script); returns the position just above the callee's arguments.
uint8_t* VM_PopFrame(uint8_t* sp, CVMExec* exec);

// Branches and with-blocks (vm_branch_with.cpp).
uint8_t* DoB(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec);
uint8_t* DoBT(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec);
uint8_t* DoBF(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec);
uint8_t* DoPushEnv(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec);
uint8_t* DoPopEnv(uint32_t word, uint8_t* sp, const uint8_t* operand, CVMExec* exec);

// The break instruction (reached through DoPopNull with rewind = true): the
// array index check and the debugger breakpoint.
uint8_t* DoBreak(uint32_t word, uint8_t* sp, CVMExec* exec, bool rewind);
// The breakpoint table of the debugger (addresses of code words).
void VM_AddBreakpoint(uint8_t* address);
void VM_RemoveBreakpoint(uint8_t* address);
void VM_ClearBreakpoints();
void VM_PatchBreakpoints();
void VM_RestoreBreakpoints();
