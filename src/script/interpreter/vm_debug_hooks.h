// What the interpreter's debugger loop and Code_Execute read of the remote
// debugger and the profiler. Until those exist every hook is empty: no debug
// server, no step requested, no profiler.
#pragma once
#include <cstdint>

#include "script/interpreter/vm_run_state.h"

// Non-null while a debug server runs; VM_Execute then uses VM_RunDebug.
inline void*& g_DebugServer = g_VMRunState.debugServer;
// Step request: -1 none, 0 stop at the next line, 1 step over / out, 2 step
// into another code only when not deeper.
inline int32_t& g_StepMode = g_VMRunState.stepMode;
inline const VMBuffer*& g_StepCode = g_VMRunState.stepCode;       // the code the step started in
inline int32_t& g_StepLine = g_VMRunState.stepLine;               // the line the step started on
inline int32_t& g_StepDepth = g_VMRunState.stepDepth;             // the call depth the step started at
inline uint8_t& g_StepBreakPending = g_VMRunState.stepBreakPending;  // a break was requested
// Instructions counted by the debugger loop since the last poll.
inline int32_t& g_DebugInstructionCount = g_VMRunState.debugInstructionCount;
// Time (microseconds) of the debugger's last tick.
inline int64_t& g_DebugLastTick = g_VMRunState.debugLastTick;
// Run by the debugger loop every 20001 instructions once half a second has
// passed since the last tick; null: nothing. Wired by the process, so it
// outlives a run.
extern void (*g_DebugTickHook)();

// Watch strings supplied by the debugger while it evaluates a watch (push of
// type 7); null entries push null strings.
inline const char**& g_WatchStrings = g_VMRunState.watchStrings;
inline int32_t& g_WatchStringCount = g_VMRunState.watchStringCount;

// Profiler markers around code entries (type 1, the entry index) and
// built-in calls (type 0, the function id); null: the profiler is absent.
// The hooks are wired by the process and outlive a run.
inline bool& g_ProfilerEnabled = g_VMRunState.profilerEnabled;
extern void (*g_ProfilerPushHook)(int32_t type, int32_t id);
extern void (*g_ProfilerPopHook)();
