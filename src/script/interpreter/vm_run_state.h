// The interpreter's state of the run in play: the running code and its
// arguments, the pending code error, the script exception and its unwinding,
// the branch counter, the debugger's step request and watch strings. The
// names the interpreter and the object model use for its fields are declared
// where they are described (vm_exec.h, vm_error.h, vm_branch_with.h,
// vm_debug_hooks.h, object_model/js_object_model.h).
#pragma once
#include <cstdint>

#include "core/rvalue.h"

struct CVMExec;
struct VMBuffer;

struct VMRunState {
  // The running code.
  CVMExec* currentExec = nullptr;
  RValue* arguments = nullptr;
  int32_t argumentCount = 0;
  // Errors.
  uint8_t codeErrorPending = 0;
  uint8_t debuggerEvaluating = 0;
  // The script exception thrown and the unwinding toward its handler.
  bool jsExceptionPending = false;
  bool jsUnwinding = false;
  uint8_t* jsUnwindStack = nullptr;
  CVMExec* jsHandlerExec = nullptr;
  RValue jsException = {};
  uint32_t branchCount = 0;
  // While branchBounded: the branch count, and the clock time (Timing_Time),
  // at which the running code is ended (VM_BoundBranches).
  bool branchBounded = false;
  uint32_t branchBound = 0;
  int64_t branchDeadline = 0;
  // The debugger and the profiler.
  void* debugServer = nullptr;
  int32_t stepMode = -1;
  const VMBuffer* stepCode = nullptr;
  int32_t stepLine = -1;
  int32_t stepDepth = 0;
  uint8_t stepBreakPending = 0;
  int32_t debugInstructionCount = 0;
  int64_t debugLastTick = 0;
  const char** watchStrings = nullptr;
  int32_t watchStringCount = 0;
  bool profilerEnabled = false;
};
extern VMRunState g_VMRunState;

// Puts the interpreter's state back as a fresh run has it: the exception held
// is released, the with-list emptied and the breakpoint table cleared, since
// the code the breakpoints patch goes with the game (Runner_ResetRunState).
void VM_ResetRunState();
