// The frame tick on a clock driven by hand: the frame wait for the room speed
// and the frame timer, time already used, a clock that goes back, the
// frames-per-second count, the debugger's hold, the end of the game during
// the wait, the device-reset countdown and the requests acted on after the
// step.
#include <gtest/gtest.h>

#include <cstring>

#include "core/buffer.h"
#include "core/clock.h"
#include "profiler_session.h"
#include "script/debug_wire.h"
#include "script/profiler.h"
#include "step_world.h"

namespace {

using steptest::Goto;
using steptest::Rec;
using Lines = std::vector<std::string>;

int64_t s_now = 0;
int64_t s_readCost = 0;       // the clock moves on by this much after each read
int64_t s_slept = 0;          // microseconds spent in the coarse sleep
bool s_endDuringWait = false;  // the pump ends the game (a quit message)
harness::RunSettings* s_settings = nullptr;  // the settings of the test running now
int64_t Now() {
  const int64_t t = s_now;
  s_now += s_readCost;
  return t;
}
void Sleep(int64_t ms) {
  s_now += ms * 1000;
  s_slept += ms * 1000;
}
void Pump() {
  s_now += 1;
  if (s_endDuringWait) s_settings->GameRunning(false);
}

constexpr int64_t kStart = 5000000;

class FrameTickTest : public steptest::StepWorld {
 protected:
  void SetUp() override {
    StepWorld::SetUp();
    s_now = kStart;
    s_readCost = 0;
    s_slept = 0;
    s_endDuringWait = false;
    s_settings = &settings_;
    // No game runs before the test starts one; that is what goes back
    // after a test whose pump ended the game.
    settings_.GameRunning(false);
    Timing_SetTimeSource(Now, Sleep);
    Timing_SetPumpHook(Pump);
    settings_.SleepMargin(0).FrameSleep(true).ManualVSync(false).PackageV2(false).GamePaused(false);
    settings_.PlayerRunGame(nullptr);
    g_FrameTimer.SetFPS(0.0);
  }
  void TearDown() override {
    StepWorld::TearDown();
    g_FrameTimer.SetFPS(0.0);
    Timing_SetPumpHook(nullptr);
    Timing_SetTimeSource(nullptr, nullptr);
  }

  // A game of one room at the speed whose instance records its steps; room 1
  // is a second room to switch to.
  void Game(int speed) {
    Object("obj_a", {{3, 0, Rec("step")}, {7, 4, Rec("room start")}});
    tools::RoomDef room;
    room.name = "rm_main";
    room.speed = speed;
    tools::RoomInstanceDef inst;
    inst.object = "obj_a";
    room.instances.push_back(inst);
    builder.add_room(room);
    tools::RoomDef other;
    other.name = "rm_other";
    other.speed = speed;
    builder.add_room(other);
    builder.general().room_order = {0, 1};
    Load();
    Run_Start();
    TakeLines();
  }
};

TEST_F(FrameTickTest, TicksFollowTheRoomSpeed) {
  Game(30);
  ASSERT_EQ(g_GameRunning, 1);
  EXPECT_EQ(g_FrameStartTime, kStart);
  for (int i = 1; i <= 3; ++i) {
    RoomSpeedSync();
    EXPECT_EQ(g_TargetFps, 30);
    EXPECT_EQ(g_FrameWait, 33333);
    EXPECT_EQ(g_FrameStartTime, kStart + 33333 * i);
  }
  EXPECT_EQ(TakeLines(), (Lines{"step", "step", "step"}));
  EXPECT_EQ(g_RoomStepCount, 3);
}

TEST_F(FrameTickTest, TheWaitSubtractsTheTimeAlreadyUsedAndNeverExceedsOneSecond) {
  Game(30);
  s_now += 10000;  // the previous frame took 10 ms after its wait
  RoomSpeedSync();
  EXPECT_EQ(g_FrameWait, 23333);
  s_now += 50000;  // longer than a frame: no wait at all
  int64_t before = s_now;
  RoomSpeedSync();
  EXPECT_EQ(g_FrameWait, 0);
  EXPECT_EQ(g_FrameStartTime, before);

  // A speed of 0 is raised to 1 in the room record: one frame a second.
  g_CurrentRoom->speed = 0;
  RoomSpeedSync();
  EXPECT_EQ(g_CurrentRoom->speed, 1);
  EXPECT_EQ(g_TargetFps, 1);
  EXPECT_EQ(g_FrameWait, 1000000);
}

TEST_F(FrameTickTest, TheNewerFormatTakesItsRateFromTheFrameTimer) {
  Game(30);
  settings_.PackageV2(true);
  g_FrameTimer.SetFPS(0.0);
  RoomSpeedSync();
  EXPECT_EQ(g_FrameWait, 0);  // no rate: no waiting at all
  EXPECT_EQ(s_slept, 0);

  g_FrameTimer.SetFPS(50.0);
  RoomSpeedSync();
  EXPECT_EQ(g_TargetFps, 50);
  EXPECT_EQ(g_FrameWait, 20000);
  EXPECT_EQ(RoomSpeedSync(), 50);
}

TEST_F(FrameTickTest, AClockThatGoesBackIsTolerated) {
  Game(30);
  RoomSpeedSync();
  s_now = kStart - 400000;  // earlier than the last frame start and second
  RoomSpeedSync();
  EXPECT_EQ(g_FrameWait, 33333);
  EXPECT_EQ(g_FrameStartTime, kStart - 400000 + 33333);
  EXPECT_LE(g_LastSecondTime, g_FrameStartTime);
}

TEST_F(FrameTickTest, FramesPerSecondAreCountedOverWholeSeconds) {
  Game(30);
  for (int i = 0; i < 30; ++i) RoomSpeedSync();
  EXPECT_EQ(g_Fps, 0);  // 30 frames take 999,990 microseconds
  RoomSpeedSync();
  EXPECT_EQ(g_Fps, 30);
  EXPECT_EQ(g_FrameCountThisSecond, 1);
}

TEST_F(FrameTickTest, TheDebuggerHoldRunsNoStepAndActsOnNoRequest) {
  Game(30);
  settings_.GamePaused(true);
  settings_.RoomRequest(1);
  RoomSpeedSync();
  RoomSpeedSync();
  EXPECT_TRUE(TakeLines().empty());
  EXPECT_EQ(g_RoomStepCount, 0);
  EXPECT_EQ(CurrentRoom(), 0);
  EXPECT_EQ(g_FrameStartTime, kStart + 2 * 33333);  // the timing still runs
  settings_.GamePaused(false);
  RoomSpeedSync();
  EXPECT_EQ(CurrentRoom(), 1);
}

TEST_F(FrameTickTest, AGameEndedDuringTheWaitRunsNoStep) {
  Game(30);
  s_endDuringWait = true;
  RoomSpeedSync();
  EXPECT_EQ(g_GameRunning, 0);
  EXPECT_TRUE(TakeLines().empty());
  EXPECT_EQ(g_FrameStartTime, kStart);
}

TEST_F(FrameTickTest, RequestsAreActedOnAfterTheStep) {
  Game(30);
  // Another room: the step still ran, then the switch.
  settings_.RoomRequest(1);
  RoomSpeedSync();
  EXPECT_EQ(CurrentRoom(), 1);
  EXPECT_EQ(g_NewRoom, -1);
  EXPECT_EQ(TakeLines(), Lines{});  // the pending request holds the step event back

  // A queued player-run game aborts the run.
  char queued[] = "other.win";
  settings_.PlayerRunGame(queued);
  RoomSpeedSync();
  EXPECT_EQ(g_GameRunning, 0);
  EXPECT_EQ(g_NewRoom, -400);
  EXPECT_EQ(CurrentRoom(), 1);
}

TEST_F(FrameTickTest, TheDisplayResetCountsDownOneFrameAtATime) {
  Game(30);
  state_.DisplayResetCountdown(3);
  RoomSpeedSync();
  EXPECT_EQ(g_DisplayResetCountdown, 2);
  RoomSpeedSync();
  EXPECT_EQ(g_DisplayResetCountdown, 1);
  RoomSpeedSync();
  EXPECT_EQ(g_DisplayResetCountdown, 0);
  RoomSpeedSync();
  EXPECT_EQ(g_DisplayResetCountdown, 0);
}

TEST_F(FrameTickTest, ManualSyncAndDisabledSleepDoNotWait) {
  Game(30);
  settings_.ManualVSync(true);
  RoomSpeedSync();
  EXPECT_EQ(g_FrameWait, 0);
  EXPECT_EQ(g_FrameStartTime, kStart);
  settings_.ManualVSync(false);
  settings_.FrameSleep(false);
  RoomSpeedSync();
  EXPECT_EQ(g_FrameWait, 33333);  // computed, but not waited
  EXPECT_EQ(g_FrameStartTime, kStart);
  EXPECT_EQ(TakeLines(), (Lines{"step", "step"}));
}

// The profiled frame tick: each frame is a recorded frame holding the game
// step (section DoAStep) unless the game is paused, and the wait of a frame
// leaves out the time the profiler spent on itself in the frame before.
struct ProfiledFrame {
  int32_t frames = 0;
  uint64_t calls = 0;  // every marker closed
  bool step = false;   // the game-step section is among the root's children
};

ProfiledFrame TakeProfile() {
  IBuffer buffer(16, BUFFER_GROW, 1);
  DebugWriter writer(&buffer);
  Profiler_WriteDebugData(writer);
  ProfiledFrame f;
  std::memcpy(&f.frames, buffer.data, 4);
  if (f.frames == 0) return f;
  int32_t n = 0;
  std::memcpy(&n, buffer.data + 16, 4);
  for (int32_t i = 1; i < n; ++i) {
    uint32_t node[3];
    std::memcpy(node, buffer.data + 20 + 20 * i, sizeof node);
    f.calls += node[1];
    if (node[0] == 600000u + kSection_DoAStep) f.step = true;
  }
  return f;
}

TEST_F(FrameTickTest, ProfiledFramesLeaveTheProfilersOwnTimeOutOfTheWait) {
  harness::ProfilerSession profiler{harness::ProfilerSession::TestClock{}};
  Game(30);
  Profiler_Init(nullptr, 0);
  Profiler_SetEnabled(true);
  s_readCost = 3;  // every marker opened costs the profiler 3 microseconds
  RoomSpeedSync();
  s_readCost = 0;
  EXPECT_TRUE(g_ProfilerEnabled);
  const ProfiledFrame first = TakeProfile();
  EXPECT_EQ(first.frames, 1);
  EXPECT_TRUE(first.step);
  ASSERT_GT(first.calls, 0u);

  const int64_t lastStart = g_FrameStartTime;
  const int64_t now = s_now;
  RoomSpeedSync();
  // Each marker of the first frame was one opening: 3 microseconds each.
  EXPECT_EQ(Profiler_PreviousOwnTime(), 3 * (int64_t)first.calls);
  EXPECT_EQ(g_FrameWait, 33333 - (now - lastStart - 3 * (int64_t)first.calls));

  settings_.GamePaused(true);
  TakeProfile();
  RoomSpeedSync();
  const ProfiledFrame paused = TakeProfile();
  EXPECT_EQ(paused.frames, 1);
  EXPECT_FALSE(paused.step);
  EXPECT_EQ(TakeLines(), (Lines{"step", "step"}));
}

}  // namespace
