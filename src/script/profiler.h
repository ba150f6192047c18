// The profiler: a call tree of markers (built-in calls, code entries, engine
// sections) with call counts and microsecond totals per frame; a text dump
// (-profiledump) or a profile block with every debugger status reply.
#pragma once
#include <cstdint>

#include "script/interpreter/vm_debug_hooks.h"

class DebugWriter;

// Marker types.
constexpr int32_t PROFILE_BUILTIN = 0;
constexpr int32_t PROFILE_CODE = 1;
constexpr int32_t PROFILE_SECTION = 6;

// The engine sections (marker type 6); their names are printed in the dump.
enum ProfileSectionId : int32_t {
  kSection_HandleCollision = 0,
  kSection_Collision_Instance = 1,
  kSection_Compute_BoundingBox = 2,
  kSection_PreciseCollision = 3,
  kSection_HandleStep = 4,
  kSection_HandleInstanceMovement = 5,
  kSection_PhysicsWorldUpdate = 6,
  kSection_UpdateActiveLists = 7,
  kSection_HandleAlarm = 8,
  kSection_HandleMouse = 9,
  kSection_HandleOther = 10,
  kSection_ParticleSystem_UpdateAll = 11,
  kSection_DrawRoom = 12,
  kSection_DrawTheRoom = 13,
  kSection_GraphicsFlush = 14,
  kSection_SpriteDraw = 15,
  kSection_SpriteDrawSimple = 16,
  kSection_SoundTick = 17,
  kSection_ProcessMessages = 18,
  kSection_Mainloop_Process = 19,
  kSection_RoomSpeedSync = 20,  // the frame tick's wait for the frame time
  kSection_DoAStep = 21,        // the game step (Profiler_BeginStep)
  kSection_RoundTrip = 22,
  kSection_ProfileCode = 23,
  kSection_TickDebugger = 24,
  kSection_Start_Frame = 25,
  kSection_End_Frame = 26,
};
constexpr int32_t PROFILE_SECTION_COUNT = 27;
// The section's name, null outside the table.
const char* Profiler_SectionName(int32_t index);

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

// Opens a marker under the innermost open one; closes the innermost one (an
// empty marker stack: nothing). Callers test g_ProfilerEnabled first; both do
// nothing while the profiler is not initialised.
void Profiler_Push(int32_t type, int32_t id);
void Profiler_Pop();
inline void Profiler_PopIfOn() {
  if (g_ProfilerEnabled) Profiler_Pop();
}
// The profiler's own time (microseconds spent opening markers) of the frame
// before the current one, published at each frame start: the frame tick
// takes it off the frame time it measures while profiling.
int64_t Profiler_PreviousOwnTime();
// Writes the dump file now (the periodic and final dumps call it).
void Profiler_WriteDump();
// The dump's path (after the save-area resolution), null without one.
const char* Profiler_DumpPath();

// What the dump's header reads from the program above: the game package's
// full path and the operating-system type (an index into the platform-name
// table). Either may be null (an empty path, type 0).
struct ProfilerHost {
  const char* (*gamePath)() = nullptr;
  int32_t (*osType)() = nullptr;
};
void Profiler_SetHost(const ProfilerHost& host);
const ProfilerHost& Profiler_Host();

// An engine section timed from here to the end of the scope, whichever way
// the scope is left (returns and exceptions alike). While the profiler is off
// it costs the test of one byte.
class ProfileSection {
 public:
  explicit ProfileSection(int32_t section) : on_(g_ProfilerEnabled) {
    if (__builtin_expect(on_, 0)) Profiler_Push(PROFILE_SECTION, section);
  }
  ~ProfileSection() {
    if (__builtin_expect(on_, 0)) Profiler_PopIfOn();
  }
  ProfileSection(const ProfileSection&) = delete;
  ProfileSection& operator=(const ProfileSection&) = delete;

 private:
  bool on_;
};
