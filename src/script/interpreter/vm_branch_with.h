// Branches, with-blocks and breakpoints: the state behind the handlers of
// vm_handlers.h (DoB, DoBT, DoBF, DoPushEnv, DoPopEnv, DoBreak) and the
// debugger's breakpoint table.
#pragma once
#include <cstdint>

#include "script/interpreter/vm_run_state.h"

class CScriptInstance;
struct CVMExec;
struct KvObjectBase;

// Stack room of the frame a with-block keeps on the value stack.
constexpr int32_t VM_WITH_FRAME_SIZE = 48;

// Executed branch instructions (b, bt, bf, taken or not). Every 4096th one
// pumps the window messages through the hook below.
inline uint32_t& g_BranchCount = g_VMRunState.branchCount;

// The window-message pump that long-running code reaches through its
// branches; null (the default) pumps nothing. Returns the previous one.
using VMPumpFn = void (*)();
VMPumpFn VM_SetBranchPumpHook(VMPumpFn pump);

// Bounds the branches code may take from now on: once it has taken about
// `branches` more, or has run `microseconds` or more by the clock (both
// checked at each pump, every 4096th branch), the code that reaches the
// check ends with an error, as damaged code does. For code run for the
// debugger, which may loop forever, each round slow or fast. Gives the bound
// it replaces, for VM_RestoreBranchBound.
struct VMBranchBound {
  bool on;
  uint32_t end;
  int64_t deadline;
};
VMBranchBound VM_BoundBranches(uint32_t branches, int64_t microseconds);
void VM_RestoreBranchBound(VMBranchBound previous);

// What a breakpoint does around the instruction it replaced: suspend or
// resume the profiler, and wait while the debugger holds the game (called
// only while a debug server exists). Null members do nothing.
struct VMBreakpointHooks {
  void (*setProfilerSuspended)(bool suspended) = nullptr;
  void (*waitWhilePaused)() = nullptr;
};
VMBreakpointHooks VM_SetBreakpointHooks(VMBreakpointHooks hooks);

// The breakpoint table: 256 slots, 0-254 take breakpoints, 255 stays free.
constexpr int32_t VM_BREAKPOINT_SLOTS = 256;
struct VMBreakpoint {
  uint32_t savedWord;  // the code word the breakpoint replaced
  uint8_t* address;    // the code word, or null when the slot is free
};
// Slot n of the table (0 <= n < 256).
const VMBreakpoint& VM_GetBreakpoint(int32_t n);

// The with-list that collects the instances of an object index without
// duplicates (empty outside pushenv).
// Moves the instance to the tail of the list (appending it when absent).
void VM_WithListAppend(CScriptInstance* instance);
// The same; answers whether the instance was in the list before.
bool VM_WithListAdd(CScriptInstance* instance);
// Number of instances in the list.
int32_t VM_WithListCount();
// Walks the list from head to tail, writing into array entry k the instance
// before the k-th one (null for the first), making each instance self in
// turn and taking it out of the list. Returns the position after the last
// entry written.
KvObjectBase** VM_WithListDrain(KvObjectBase** array, CVMExec* exec);
// The next instance of the with-block whose frame lies at sp where the block
// goes on through its array form: the frame is checked as popenv checks it
// and moved on past that instance, which popenv then makes self before it
// branches back. Null, the frame untouched and nothing reported, for
// everything else (popenv's routine then runs: a frame of another form, the
// end of the iteration, a damaged frame).
KvObjectBase* VM_WithFrameAdvance(uint8_t* sp, CVMExec* exec);
// Empties the with-list (its instances went with the run) and clears the
// breakpoint table (VM_ResetRunState).
void VM_ResetBranchState();
