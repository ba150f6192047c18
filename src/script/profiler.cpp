// Placeholder: the profiler is being written.
#include "script/profiler.h"

void Profiler_Init(const char*, int32_t) {}
void Profiler_SetEnabled(bool) {}
void Profiler_SetSuspended(bool) {}
void Profiler_BeginFrame() {}
void Profiler_EndFrame() {}
void Profiler_BeginStep() {}
void Profiler_EndStep() {}
void Profiler_WriteDebugData(DebugWriter&) {}
void Profiler_Finish() {}
void Profiler_Shutdown() {}
