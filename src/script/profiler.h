// The profiler: a call tree of markers (built-in calls, code entries, engine
// sections) with call counts and microsecond totals per frame; a text dump
// (-profiledump) or a profile block with every debugger status reply.
#pragma once
#include <cstdint>

class DebugWriter;

// Marker types.
constexpr int32_t PROFILE_BUILTIN = 0;
constexpr int32_t PROFILE_CODE = 1;
constexpr int32_t PROFILE_SECTION = 6;

// Starts the profiler: with a dump path (dump mode, enabled at once) or null
// (debugger mode: disabled until the debugger asks).
void Profiler_Init(const char* dumpPath, int32_t intervalSeconds);
void Profiler_SetEnabled(bool enabled);
void Profiler_SetSuspended(bool suspended);
void Profiler_BeginFrame();
void Profiler_EndFrame();
void Profiler_BeginStep();
void Profiler_EndStep();
// The profile block of a status reply; restarts the recorded data.
void Profiler_WriteDebugData(DebugWriter& reply);
// The dump at the end of the run; the whole profiler at shutdown.
void Profiler_Finish();
void Profiler_Shutdown();
