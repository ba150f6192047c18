// The frame tick, the start of the main loop and of the game, and the room
// switch.
#include "runner/frame_tick.h"

#include "audio/audio_tick.h"
#include "core/clock.h"
#include "core/console.h"
#include "core/crt_compat.h"
#include "core/memory_log.h"
#include "core/memory_manager.h"
#include "graphics/drawing_settings.h"
#include "graphics/frame_services.h"
#include "graphics/graphics_services.h"
#include "input/gamepad.h"
#include "input/input_frame.h"
#include "input/input_services.h"
#include "runner/extension_instances.h"
#include "runner/command_line.h"
#include "runner/debugger/debug_link.h"
#include "runner/debugger/debug_control.h"
#include "runner/entry.h"
#include "game/game_save.h"
#include "runner/game_step.h"
#include "game/object.h"
#include "core/run_settings.h"
#include "runner/startup.h"
#include "runner/room_loader.h"
#include "script/profiler.h"
#include "world/room_services.h"

FrameTickState g_FrameTickState;

void FrameTick_Reset() {
  g_FrameTickState = FrameTickState{};
  g_DisplayResetCountdown = 0;
}

namespace {
constexpr int32_t kDefaultRate = 60;
constexpr int64_t kMicrosPerSecond = 1000000;
constexpr uint32_t kBarWait = 0xFF804040;

// The room speed, raised to 1 in the room record when below; 60 without room.
int32_t RoomRate() {
  if (g_CurrentRoom == nullptr) return kDefaultRate;
  if (g_CurrentRoom->speed < 1) g_CurrentRoom->speed = 1;
  return g_CurrentRoom->speed;
}
}  // namespace

int32_t RoomSpeedSync() {
  Profiler_BeginFrame();
  int64_t now = Timing_Time();
  if (now < g_FrameStartTime) g_FrameStartTime = now;

  int32_t rate = kDefaultRate;
  if (g_PackageV2) {
    g_FrameTimer.Update();
    if (g_FrameTimer.targetFPS > 0.0) rate = (int32_t)g_FrameTimer.targetFPS;
  } else {
    rate = RoomRate();
  }
  if (rate < 1) rate = 1;
  g_TargetFps = rate;

  int64_t used = now - g_FrameStartTime;
  // The profiler's own time is not the game's.
  if (g_ProfilerEnabled) used -= Profiler_PreviousOwnTime();
  if (g_PackageV2 && !(g_FrameTimer.targetFPS > 0.0)) {
    g_FrameWait = 0;
  } else {
    double wait = (double)kMicrosPerSecond / (double)rate - (double)used;
    if (wait < 0.0) wait = 0.0;
    if (wait > (double)kMicrosPerSecond) wait = (double)kMicrosPerSecond;
    g_FrameWait = (int64_t)wait;
  }

  if (g_FrameSleepEnabled) {
    if (g_ManualVSync) g_FrameWait = 0;
    TimingBar_Begin(kBarWait, "TimingWait");
    {
      ProfileSection wait(kSection_RoomSpeedSync);
      Timing_Wait(g_FrameWait);
    }
    TimingBar_End();
  }
  if (g_GameRunning == 0) {
    Profiler_EndFrame();
    return rate;
  }

  now = Timing_Time();
  if (now < g_LastSecondTime) g_LastSecondTime = now;
  g_FrameStartTime = now;
  if (now / kMicrosPerSecond > g_LastSecondTime / kMicrosPerSecond) {
    g_Fps = g_FrameCountThisSecond;
    g_FrameCountThisSecond = 0;
    g_LastSecondTime = now;
  }
  ++g_FrameCountThisSecond;

  SoundTick();
  if (!g_GamePaused) {
    if (g_DisplayResetCountdown > 1) {
      GR_Window_ApplySize();
      --g_DisplayResetCountdown;
    } else if (g_DisplayResetCountdown == 1) {
      GR_Device_Reset();
      g_DisplayResetCountdown = 0;
    }
    Start_Frame();
    if (g_ProfilerEnabled) Profiler_BeginStep();
    Run_GameStep();
    if (g_ProfilerEnabled) Profiler_EndStep();
    Input_DrawVirtualKeys();
    End_Frame(g_NewRoom < 0 && g_DrawEventEnabled);
    if (g_PlayerRunGame != nullptr) g_NewRoom = RoomRequest_Abort;

    switch (g_NewRoom) {
      case RoomRequest_None:
        break;
      case RoomRequest_EndGame:
      case RoomRequest_Abort:
        g_GameRunning = 0;
        return rate;
      case RoomRequest_Restart:
        Run_GameEnd();
        Gamepad_PostConnected();
        Run_GameStart();
        Crt_Srand(RUN_RANDOM_SEED);
        break;
      case RoomRequest_LoadGame:
        Run_LoadRequested();
        break;
      default:
        Room_Switch(g_NewRoom);
        break;
    }
  }

  Profiler_EndFrame();
  {
    // The debugger's work once a frame, after the frame's end.
    ProfileSection tick(kSection_TickDebugger);
    Debug_Tick();
  }
  if (g_PackageV2) return Crt_DoubleToInt32(g_FrameTimer.GetFPS());
  return RoomRate();
}

void Run_LoadRequested() {
  g_NewRoom = RoomRequest_None;
  Input_Clear();
  Game_Load(g_QueuedLoadFileName);
}

void Room_Switch(int32_t room) {
  MemoryManager_LogEvent("SwitchRoom to %s", Room_GetName(room));
  Room_End(false);
  Room_Start(room, false);
}

void Run_EnterMainLoop() {
  int64_t now = Timing_Time();
  g_FrameStartTime = now;
  g_LastSecondTime = now;
  g_Fps = 0;
  g_FrameCountThisSecond = 0;
  Runner_PumpWindowEvents();
  g_VerboseConsole->Output("**********************************.\n");
  g_VerboseConsole->Output("Entering main loop.\n");
  g_VerboseConsole->Output("**********************************.\n");
  g_LastStepTime = now;
}

void Run_GameStart() {
  Object_BuildEventLists();
  g_Score = 0;
  g_Lives = -1;
  g_CursorSprite = -1;
  g_RoomStepCount = 0;
  g_TransitionKind = 0;
  if (!Extension_CallInitialisers(Runner_ExtensionInstances())) return;
  GR_Window_SetCursor(0);
  GR_Texture_SetInterpolation(g_TextureInterpolation != 0);

  Run_FreePersistentCarry();
  for (int32_t i = 0; i < g_RunRooms.length; ++i) Room_DeleteRunRoom(g_RunRooms.items[i]);
  g_RunRooms.SetLength(0);
  g_RunRooms.SetLength(Room_Count());

  // A game held for the debugger enters its first room when the debugger
  // lets it go.
  if (g_DebugLink.holdStart) return;
  Run_EnterFirstRoom();
}

void Run_EnterFirstRoom() {
  g_NewRoom = Room_First();
  Room_Start(g_NewRoom, true);
  if (g_NewRoom >= 0) Room_Switch(g_NewRoom);
  MemoryManager_DumpUsage();
}

void Run_Start() {
  // -profiledump: the profiler records from the first frame on (an empty
  // file name asks for nothing).
  if (g_ProfileDumpFile != nullptr && g_ProfileDumpFile[0] != 0) Profiler_Init(g_ProfileDumpFile, g_ProfileDumpFrames);
  if (g_DebugLink.holdStart) {
    // The game waits for the debugger before its first room (Run_GameStart
    // stops short of it): paused, with the profiler ready for the debugger;
    // the debugger's tick enters the first room once it is resumed.
    if (g_GameRunning == 0) {
      g_GameRunning = 1;
      Run_GameStart();
    }
    g_GameRunning = 1;
    g_GamePaused = 1;
    // Ready for the debugger's profiles (a -profiledump run keeps its own).
    if (g_ProfileDumpFile == nullptr || g_ProfileDumpFile[0] == 0) Profiler_Init(nullptr, 0);
    g_ReleaseConsole->Output("...Waiting for debugger to connect...\n");
    Run_EnterMainLoop();
    return;
  }
  if (g_GameRunning == 0) {
    g_GameRunning = 1;
    Run_GameStart();
  }
  g_GameRunning = 1;
  g_GamePaused = 0;
  Run_EnterMainLoop();
}
