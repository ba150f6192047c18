// The debugger's control over the running game: the per-frame tick, the
// pause (with picking an instance by mouse), stepping, breakpoints, watches
// and the keep-alive around blocking dialogs.
#pragma once
#include <cstdint>

class DebugReader;
class DebugWriter;

// The debugger's work once a frame (after the frame's end), and from the
// interpreter's debugger loop every so often.
void Debug_Tick();
// Waits (without spinning) while the debugger holds the game inside code: a
// breakpoint, a step's stop, or a run-time error with a debugger attached.
void Debug_WaitWhilePaused();
void Debug_PickInstance();
void Debug_SetStep(int32_t mode);
// Command 9: false when the payload cannot be read whole; a handle that
// names no instruction word is skipped.
bool Debug_SetBreakpoints(DebugReader& request);
void Debug_ClearBreakpoints();
// Sub-command 10.
bool DebugSub_Watches(DebugReader& request, DebugWriter& reply);
// Around each blocking dialog while a debugger is connected.
void Debug_StartKeepAlive();
void Debug_StopKeepAlive();

struct DebugControlState {
  int32_t pickedInstance = -1;
  uint8_t pickButton = 0;
  float fpsSum = 0.0f;
  int32_t fpsFrames = 0;
};
extern DebugControlState g_DebugControl;
