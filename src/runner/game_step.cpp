// The game step: the passes of one frame in their fixed order.
#include "runner/game_step.h"

#include <cmath>

#include "core/clock.h"
#include "graphics/frame_services.h"
#include "graphics/graphics_services.h"
#include "input/input_frame.h"
#include "io/network_poll.h"
#include "resources/sprite_table.h"
#include "game/async_events.h"
#include "game/collision_pass.h"
#include "runner/entry.h"
#include "game/event.h"
#include "game/event_passes.h"
#include "game/game_save.h"
#include "game/input_passes.h"
#include "game/instance.h"
#include "game/instance_lists.h"
#include "core/run_settings.h"
#include "game/object.h"
#include "game/room_frame.h"
#include "game/room_instances.h"
#include "runner/package_format.h"
#include "runner/startup.h"
#include "runner/usage_ping.h"
#include "script/gc.h"
#include "services/service_updates.h"
#include "world/particle_systems.h"
#include "world/room_services.h"
#include "script/profiler.h"

uint8_t g_PingDone = 0;

namespace {
constexpr uint32_t kBarGarbage = 0xFF808080;
constexpr uint32_t kBarIo = 0xFF00FF00;
constexpr uint32_t kBarUpdate = 0xFF0000FF;
constexpr uint32_t kBarDraw = 0xFF00FFFF;
constexpr uint32_t kBarScroll = 0xFF008080;

// After a pass: apply its queued changes; true when the step must stop.
bool EndPass() {
  UpdateActiveLists();
  return g_NewRoom != -1;
}
}  // namespace

void Run_AdvanceImage(CInstance* instance) {
  double add = instance->i_imagespeed;
  int32_t speedType = 0;
  float playback = 0.0f;
  if (g_PackageV2 && Sprite_GetPlayback(instance->i_spriteindex, &speedType, &playback)) {
    if (speedType == 1) {
      add = (double)playback * instance->i_imagespeed;
    } else {
      double rate = g_FrameTimer.GetFPS();
      if (rate != 0.0) add = (double)playback / rate * instance->i_imagespeed;
    }
  }
  instance->i_imageindex = (float)((double)instance->i_imageindex + add);
  // The image number: a skeleton instance's is the length of the animation
  // on its main track, which changes with the animation.
  int32_t frames = instance->GetImageNumber();
  // The whole image number has passed the frames: for a whole number of
  // frames the index itself has. (An index between -1 and 0 with no frames
  // is not, but the next branch adds the same 0 and ends the animation too.)
  if ((double)instance->i_imageindex >= (double)frames) {
    instance->i_imageindex -= (float)frames;
  } else if (instance->i_imageindex < 0.0f) {
    instance->i_imageindex += (float)frames;
  } else {
    return;
  }
  // An instance without a sprite ends its animation in every step: the
  // event is looked for only when some object has it.
  if (!Object_NoneHasEvent(EV_OTHER, OTHER_ANIMATION_END))
    PerformInstanceEvent(instance, instance, EV_OTHER, OTHER_ANIMATION_END);
}

void UpdateActiveLists() {
  ProfileSection section(kSection_UpdateActiveLists);
  CRoom* room = g_CurrentRoom;
  if (g_ActivationChanges.count > 0) {
    if (room != nullptr) Room_UpdateActiveLists(room);
    g_ActivationChanges.Clear();
  }
  if (g_ObjectChangedInstances.count > 0) {
    for (int32_t i = 0; i < g_ObjectChangedInstances.count; ++i) g_ObjectChangedInstances.items[i]->ApplyObjectChange();
    g_ObjectChangedInstances.Clear();
  }
  if (g_DepthChangedInstances.count > 0) {
    if (room != nullptr) {
      DepthChange_Apply(&room->activeInstances);
    } else {
      for (int32_t i = 0; i < g_DepthChangedInstances.count; ++i) g_DepthChangedInstances.items[i]->onDepthList = 0;
      g_DepthChangedInstances.Clear();
    }
  }
  // Nothing walks an object's lists between passes.
  Object_ReleaseDeleted();
}

void Run_GameStep() {
  int64_t now = Timing_Time();
  g_DeltaTime = now - g_LastStepTime;
  g_LastStepTime = now;

  TimingBar_Begin(kBarGarbage, "Garbage Collector");
  VM_CollectGarbage(nullptr);
  TimingBar_End();
  g_RenderStates.FlushAll();
  Run_ApplyQueuedLoad();

  TimingBar_Begin(kBarIo, "IO&Kavo");
  Input_Update();
  Services_Update();
  TimingBar_End();

  TimingBar_Begin(kBarUpdate, "Update");
  bool anyTimeline = false;
  bool anyPath = false;
  if (g_CurrentRoom != nullptr) {
    WalkHints::Walk walk(g_CurrentRoom->activeInstances.walkHints);
    for (CInstance* p = g_CurrentRoom->activeInstances.head; p != nullptr; p = p->roomListNext) {
      walk.Visit(p, kInstanceImageBytes);
      p->i_xprevious = p->i_x;
      p->i_yprevious = p->i_y;
      p->i_pathpositionprevious = p->i_pathposition;
      Run_AdvanceImage(p);
      if (p->i_timelinerunning) anyTimeline = true;
      if (p->i_pathindex >= 0) anyPath = true;
    }
    g_CurrentRoom->UpdateLayers(g_FrameTimer.GetFPS());
  }

  HandleStep(STEP_BEGIN);
  if (EndPass()) return;
  Network_Poll();
  Steam_Update();
  if (EndPass()) return;
  if (anyTimeline) Run_HandleTimelines();
  if (EndPass()) return;
  HandleAlarm();
  if (EndPass()) return;
  Run_KeyboardEvents();
  if (EndPass()) return;
  Joystick_Poll();
  if (EndPass()) return;
  HandleMouse();
  if (EndPass()) return;
  HandleStep(STEP_NORMAL);
  if (EndPass()) return;
  bool physicsStepped = HandleInstanceMovement(anyPath);
  if (EndPass()) return;
  HandleOther();
  if (EndPass()) return;
  Run_ProcessAsyncEvents();
  if (EndPass()) return;
  if (!physicsStepped) {
    Run_HandleCollisions();
    if (EndPass()) return;
  }
  HandleStep(STEP_END);
  if (EndPass()) return;
  ParticleSystem_UpdateAll();
  TimingBar_End();

  TimingBar_Begin(kBarDraw, "Draw");
  if (g_CurrentRoom != nullptr) Room_RemoveDeadInstances(g_CurrentRoom);
  if (g_DrawEventEnabled) {
    DrawRoom();
    UpdateActiveLists();
  }
  TimingBar_End();

  if (!g_PingDone && g_Gen8Tail != nullptr) {
    g_PingDone = 1;
    Run_UsagePing();
  }

  TimingBar_Begin(kBarScroll, "Scroll");
  // The views follow their targets as the frame is drawn (Room_PrepareViews).
  if (g_CurrentRoom != nullptr) g_CurrentRoom->ScrollBackgrounds();
  UpdateActiveLists();
  ++g_RoomStepCount;
  TimingBar_End();
}
