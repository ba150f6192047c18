// The debugger's control over the running game: the per-frame tick, the
// pause (with picking an instance by mouse), stepping, breakpoints, watches
// and the keep-alive around blocking dialogs.
#pragma once
#include <cstdint>

#include "core/rvalue.h"

class DebugReader;
class DebugWriter;
struct VMBuffer;

// The debugger's work once a frame (after the frame's end), and from the
// interpreter's debugger loop every so often.
void Debug_Tick();
// Waits (without spinning) while the debugger holds the game inside code: a
// breakpoint, a step's stop, or a run-time error with a debugger attached.
void Debug_WaitWhilePaused();
void Debug_PickInstance();
void Debug_SetStep(int32_t mode);
// Command 9: uint32 n, then n times {uint64 code-word handle, uint32 set}.
// An entry whose handle names no instruction word (one left from an earlier
// run of the game, say) is dropped with a line on the debug console; the
// others take effect. False, with nothing applied, when the payload cannot
// be read whole.
bool Debug_SetBreakpoints(DebugReader& request);
// Empties the breakpoint table, the saved words back in the code first.
void Debug_ClearBreakpoints();
// Sub-command 10.
bool DebugSub_Watches(DebugReader& request, DebugWriter& reply);
// Around each blocking dialog while a debugger is connected.
void Debug_StartKeepAlive();
void Debug_StopKeepAlive();
// One pass of the keep-alive: the debugger is served with the breakpoint
// words restored in the code, as the tick does. Run by the dialogs' own
// event loops (on the main thread) and by the keep-alive thread.
void Debug_KeepAlivePass();

// One watch record of sub-command 10 read from the request, fixed up and
// evaluated; its id and value ("Unable to evaluate" when it cannot be run).
// False when the record cannot be read whole.
bool Debug_ReadAndEvaluateWatch(DebugReader& request, uint32_t* id, RValue* value);
// Runs watch code (prepared and checked first) in the running code's frame,
// or on a spare instance with fresh locals when no code runs; the result is
// "Unable to evaluate" when the code is refused or raises an error.
void Debug_EvaluateWatch(const char* name, VMBuffer* code, RValue* result);

// The wiring row: the interpreter's tick hook and breakpoint hooks, and the
// blocking dialogs' keep-alive hooks.
void Debug_InstallHooks();
bool Debug_HooksInstalled();

// Seams. The poll run in place of Debug_PollServer (null: the server's), and
// the routine that turns a breakpoint handle into a code word (null:
// Debug_CodeWordFromHandle). Each returns the previous one.
using DebugPollFn = void (*)();
DebugPollFn Debug_SetPollHook(DebugPollFn poll);
using DebugCodeWordFn = uint8_t* (*)(uint64_t handle);
DebugCodeWordFn Debug_SetCodeWordResolver(DebugCodeWordFn resolver);

struct DebugControlState {
  int32_t pickedInstance = -1;
  uint8_t pickButton = 0;
  float fpsSum = 0.0f;
  int32_t fpsFrames = 0;
};
extern DebugControlState g_DebugControl;
