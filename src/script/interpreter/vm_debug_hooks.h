// What the interpreter's debugger loop and Code_Execute read of the remote
// debugger and the profiler. Until those exist every hook is empty: no debug
// server, no step requested, no profiler.
#pragma once
#include <cstdint>

struct VMBuffer;

// Non-null while a debug server runs; VM_Execute then uses VM_RunDebug.
extern void* g_DebugServer;
// Step request: -1 none, 0 stop at the next line, 1 step over / out, 2 step
// into another code only when not deeper.
extern int32_t g_StepMode;
extern const VMBuffer* g_StepCode;  // the code the step started in
extern int32_t g_StepLine;          // the line the step started on
extern int32_t g_StepDepth;         // the call depth the step started at
extern uint8_t g_StepBreakPending;  // a break was requested
// Instructions counted by the debugger loop since the last poll.
extern int32_t g_DebugInstructionCount;
// Time (microseconds) of the debugger's last tick.
extern int64_t g_DebugLastTick;
// Run by the debugger loop every 20001 instructions once half a second has
// passed since the last tick; null: nothing.
extern void (*g_DebugTickHook)();

// Watch strings supplied by the debugger while it evaluates a watch (push of
// type 7); null entries push null strings.
extern const char** g_WatchStrings;
extern int32_t g_WatchStringCount;

// Profiler markers around code entries (type 1, the entry index) and
// built-in calls (type 0, the function id); null: the profiler is absent.
extern bool g_ProfilerEnabled;
extern void (*g_ProfilerPushHook)(int32_t type, int32_t id);
extern void (*g_ProfilerPopHook)();
