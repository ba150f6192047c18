// Placeholder: the control is being written.
#include "runner/debugger/debug_control.h"

DebugControlState g_DebugControl;

void Debug_Tick() {}
void Debug_WaitWhilePaused() {}
void Debug_PickInstance() {}
void Debug_SetStep(int32_t) {}
bool Debug_SetBreakpoints(DebugReader&) { return false; }
void Debug_ClearBreakpoints() {}
bool DebugSub_Watches(DebugReader&, DebugWriter&) { return false; }
void Debug_StartKeepAlive() {}
void Debug_StopKeepAlive() {}
