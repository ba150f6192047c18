// The game step and the room changes it leads to, on a small game whose
// event code runs in the interpreter and records lines: the order of the
// events within a step and across steps, a room change requested in the
// middle of a step, persistent instances carried between rooms, restart and
// game end.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/clock.h"
#include "core/crt_compat.h"
#include "game/skeleton_builtins.h"
#include "script/builtin_table.h"
#include "script/function_registry.h"
#include "skeleton_fixture.h"
#include "step_world.h"

namespace {

using steptest::Alarm;
using steptest::Destroy;
using steptest::Goto;
using steptest::Move;
using steptest::Rec;
using steptest::RecId;
using Lines = std::vector<std::string>;

constexpr uint32_t kCreate = 0, kAlarm = 2, kStep = 3, kOther = 7, kCleanUp = 12;

// A clock that only moves when the frame wait sleeps or spins.
int64_t s_fakeNow = 0;
int64_t FakeNow() { return s_fakeNow; }
void FakeSleep(int64_t ms) { s_fakeNow += ms * 1000; }
void FakePump() { s_fakeNow += 1; }

class GameStepTest : public steptest::StepWorld {
 protected:
  void SetUp() override {
    StepWorld::SetUp();
    s_fakeNow = 5000000;
    Timing_SetTimeSource(FakeNow, FakeSleep);
    Timing_SetPumpHook(FakePump);
    settings_.SleepMargin(0);
  }
  void TearDown() override {
    StepWorld::TearDown();
    Timing_SetPumpHook(nullptr);
    Timing_SetTimeSource(nullptr, nullptr);
  }

  // One frame tick with the game running.
  void Tick() {
    settings_.GameRunning(true);
    RoomSpeedSync();
  }
};

TEST_F(GameStepTest, EventsRunInTheirPassOrderWithinAndAcrossSteps) {
  Object("obj_a", {{kCreate, 0, Rec("A create") + Alarm(0, 2)},
                   {kStep, 1, Rec("A begin")},
                   {kAlarm, 0, Rec("A alarm0")},
                   {kStep, 0, Rec("A step")},
                   {kStep, 2, Rec("A end")},
                   {kOther, 2, Rec("A game start")},
                   {kOther, 4, Rec("A room start")}});
  Object("obj_b", {{kCreate, 0, Rec("B create")}, {kStep, 0, Rec("B step")}, {kStep, 2, Rec("B end")}});
  Room("rm_first", {"obj_a", "obj_b"}, Rec("room code"));
  builder.general().room_order = {0};
  Load();
  Start();
  EXPECT_EQ(TakeLines(), (Lines{"A create", "B create", "A game start", "room code", "A room start"}));

  Run_GameStep();
  Run_GameStep();
  Run_GameStep();
  EXPECT_EQ(TakeLines(), (Lines{
                             // step 1: the alarm counts 2 -> 1
                             "A begin", "A step", "B step", "A end", "B end",
                             // step 2: the alarm fires between begin step and step
                             "A begin", "A alarm0", "A step", "B step", "A end", "B end",
                             // step 3: the alarm is spent
                             "A begin", "A step", "B step", "A end", "B end",
                         }));
  EXPECT_EQ(g_RoomStepCount, 3);
  EXPECT_TRUE(errors.empty());
}

struct RoomChangeCase {
  const char* name;
  uint32_t type;
  int32_t number;
  Lines expected;
};

class RoomChangeTest : public GameStepTest, public testing::WithParamInterface<RoomChangeCase> {};

TEST_P(RoomChangeTest, ARoomChangeRequestedMidStepStopsTheStep) {
  const RoomChangeCase& c = GetParam();
  std::vector<Ev> events = {{kCreate, 0, Alarm(0, 1)},
                            {kStep, 1, Rec("A begin")},
                            {kAlarm, 0, Rec("A alarm0")},
                            {kStep, 0, Rec("A step")},
                            {kStep, 2, Rec("A end")},
                            {kOther, 5, Rec("A room end")}};
  for (Ev& e : events)
    if (e.type == c.type && e.number == c.number) e.body += Goto(1);
  Object("obj_a", events);
  Object("obj_c", {{kCreate, 0, Rec("C create")}, {kOther, 4, Rec("C room start")}});
  Room("rm_a", {"obj_a"});
  Room("rm_c", {"obj_c"});
  builder.general().room_order = {0, 1};
  Load();
  Start();
  TakeLines();
  Tick();
  EXPECT_EQ(TakeLines(), c.expected);
  EXPECT_EQ(CurrentRoom(), 1);
  // The step that asked for the room change was not complete.
  EXPECT_EQ(g_RoomStepCount, 0);
  EXPECT_EQ(g_NewRoom, -1);
  EXPECT_TRUE(errors.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Passes, RoomChangeTest,
    testing::Values(
        // Requested in begin step: no alarm, step or end step in this step.
        RoomChangeCase{"BeginStep", kStep, 1, {"A begin", "A room end", "C create", "C room start"}},
        // Requested by the alarm: the step and end-step passes do not run.
        RoomChangeCase{"Alarm", kAlarm, 0, {"A begin", "A alarm0", "A room end", "C create", "C room start"}},
        // Requested in end step: the rest of the step (drawing) is skipped.
        RoomChangeCase{"EndStep",
                       kStep,
                       2,
                       {"A begin", "A alarm0", "A step", "A end", "A room end", "C create", "C room start"}}),
    [](const testing::TestParamInfo<RoomChangeCase>& info) { return std::string(info.param.name); });

TEST_F(GameStepTest, APersistentInstanceTravelsWithItsIdAndStateAndIsNotCreatedAgain) {
  // The persistent instance moves itself once, then asks for the next room on
  // its first step in each room.
  Object("obj_p",
         {{kCreate, 0, RecId("P create") + Move(77)},
          {kOther, 4, RecId("P room start")},
          {kStep, 0, RecId("P step")}},
         /*persistent=*/true);
  Object("obj_n", {{kCreate, 0, RecId("N create")}, {kOther, 4, RecId("N room start")}});
  Room("rm_0", {"obj_p", "obj_n"});
  Room("rm_1", {"obj_n"});
  builder.general().room_order = {0, 1};
  Load();
  Start();
  EXPECT_EQ(TakeLines(), (Lines{"P create:100001:10", "N create:100002:20", "P room start:100001:77",
                                "N room start:100002:20"}));

  // A request made before the step: the step performs no step event while
  // it is pending, then the switch. The carried copy is placed in rm_1 before
  // rm_1's own instance gets its create event.
  settings_.RoomRequest(1);
  Tick();
  EXPECT_EQ(TakeLines(), (Lines{"N create:100003:10", "N room start:100003:10", "P room start:100001:77"}));
  ASSERT_NE(Instance_GetById(100001), nullptr);
  EXPECT_EQ(Instance_GetById(100002), nullptr);  // rm_0 was not persistent

  // Back to rm_0: its stored instance with the same id takes the carried
  // state and gets no create event; the other instance is made anew.
  settings_.RoomRequest(0);
  Tick();
  EXPECT_EQ(TakeLines(), (Lines{"N create:100002:20", "P room start:100001:77", "N room start:100002:20"}));
  CInstance* p = Instance_GetById(100001);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->i_x, 77.0f);
  int count = 0;
  for (CInstance* i = g_CurrentRoom->activeInstances.head; i != nullptr; i = i->roomListNext) ++count;
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(errors.empty());
}

TEST_F(GameStepTest, RestartEndsTheGameStartsTheFirstRoomAgainAndReseeds) {
  Object("obj_a", {{kCreate, 0, Rec("A create")},
                   {kOther, 2, Rec("A game start")},
                   {kOther, 3, Rec("A game end")},
                   {kOther, 5, Rec("A room end")}});
  Object("obj_b", {{kCreate, 0, Rec("B create")},
                   {kOther, 3, Rec("B game end")},
                   {kOther, 5, Rec("B room end")},
                   {kStep, 0, Goto(-200)}});
  Room("rm_start", {"obj_a"});
  Room("rm_second", {"obj_b"});
  builder.general().room_order = {0, 1};
  Load();
  Start();
  EXPECT_EQ(TakeLines(), (Lines{"A create", "A game start"}));
  settings_.RoomRequest(1);
  Tick();
  EXPECT_EQ(TakeLines(), (Lines{"A room end", "B create"}));
  ASSERT_EQ(CurrentRoom(), 1);

  Crt_Srand(1);
  Crt_Rand();
  Tick();  // obj_b's step asks for the restart
  EXPECT_EQ(TakeLines(), (Lines{"B room end", "B game end", "A create", "A game start"}));
  EXPECT_EQ(CurrentRoom(), 0);
  EXPECT_EQ(g_GameRunning, 1);
  int32_t afterRestart = Crt_Rand();
  Crt_Srand(2101988);
  EXPECT_EQ(afterRestart, Crt_Rand());
}

TEST_F(GameStepTest, GameEndStopsTheLoopAndEndsTheRoomWithCleanUpFirst) {
  Object("obj_q", {{kOther, 3, Rec("Q game end")}, {kStep, 0, Goto(-100)}});
  Object("obj_p", {{kOther, 3, Rec("P game end")}, {kCleanUp, 0, Rec("P clean up")}, {kOther, 5, Rec("P room end")}},
         /*persistent=*/true);
  Room("rm_only", {"obj_q", "obj_p"});
  builder.general().room_order = {0};
  Load();
  Start();
  TakeLines();

  Tick();
  EXPECT_EQ(g_GameRunning, 0);
  EXPECT_EQ(CurrentRoom(), 0);
  EXPECT_TRUE(TakeLines().empty());

  Run_GameEnd();
  EXPECT_EQ(TakeLines(), (Lines{"P room end", "P clean up", "Q game end", "P game end"}));
  EXPECT_EQ(g_CurrentRoom, nullptr);
  EXPECT_EQ(g_RunRooms.length, 0);
}

TEST_F(GameStepTest, InstancesMadeOrDestroyedInAPassWaitForTheNextPass) {
  // The maker makes a child in its begin step and destroys itself: the child
  // is newer than the begin-step pass but gets the step event of that step;
  // the maker gets no step event and is swept before drawing.
  Object("obj_child", {{kCreate, 0, Rec("child create")}, {kStep, 1, Rec("child begin")}, {kStep, 0, Rec("child step")}});
  Object("obj_maker", {{kStep, 1, Rec("maker begin") + steptest::Create(0) + Destroy()},
                       {kStep, 0, Rec("maker step")}});
  Room("rm", {"obj_maker"});
  builder.general().room_order = {0};
  Load();
  Start();
  TakeLines();
  Run_GameStep();
  EXPECT_EQ(TakeLines(), (Lines{"maker begin", "child create", "child step"}));
  ASSERT_EQ(g_CurrentRoom->activeInstances.count, 1);
  EXPECT_EQ(g_CurrentRoom->activeInstances.head->i_objindex, 0);
  Run_GameStep();
  EXPECT_EQ(TakeLines(), (Lines{"child begin", "child step"}));
}

TEST_F(GameStepTest, AnimationWrapsAndRaisesAnimationEnd) {
  Object("obj_anim", {{kOther, 7, Rec("animation end")}});
  Room("rm", {"obj_anim"});
  builder.general().room_order = {0};
  Load();
  Start();
  TakeLines();
  CInstance* inst = g_CurrentRoom->activeInstances.head;
  ASSERT_NE(inst, nullptr);
  // Without a sprite the image number is 0: every step at index >= 0 ends
  // the animation; a negative index stays negative and ends it too.
  inst->i_imageindex = 0.5f;
  inst->i_imagespeed = 1.0f;
  Run_AdvanceImage(inst);
  EXPECT_FLOAT_EQ(inst->i_imageindex, 1.5f);
  inst->i_imagespeed = -3.0f;
  Run_AdvanceImage(inst);
  EXPECT_FLOAT_EQ(inst->i_imageindex, -1.5f);
  EXPECT_EQ(TakeLines(), (Lines{"animation end", "animation end"}));

  // Edge values of the index: only a NaN (which is neither past the frames
  // nor below 0) leaves the animation running.
  struct Case {
    float index, speed;
    bool ends;
  };
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {{-0.5f, 0.0f, true}, {-0.0f, 0.0f, true}, {0.0f, -0.25f, true}, {-1.0f, 0.0f, true},
                        {inf, 0.0f, true},   {-inf, 0.0f, true},  {nan, 0.0f, false},   {0.0f, nan, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.index << " + " << c.speed);
    inst->i_imageindex = c.index;
    inst->i_imagespeed = c.speed;
    const float expected = (float)((double)c.index + (double)c.speed);
    Run_AdvanceImage(inst);
    if (std::isnan(expected))
      EXPECT_TRUE(std::isnan(inst->i_imageindex));
    else
      EXPECT_EQ(inst->i_imageindex, expected);
    EXPECT_EQ(std::signbit(inst->i_imageindex), std::signbit(expected));
    EXPECT_EQ(TakeLines(), c.ends ? Lines{"animation end"} : Lines{});
  }
}

// A skeleton instance's image number is the length in frames of the
// animation on its main track (its duration times the room speed), not the
// skeleton sprite's frame count: the index wraps and the animation ends at
// that frame, and again at the new length after the animation changes.
TEST_F(GameStepTest, ASkeletonInstanceWrapsAtItsCurrentAnimationsLength) {
  Object("obj_skeleton", {{kOther, 7, Rec("animation end")}});
  Room("rm", {"obj_skeleton"});
  builder.general().room_order = {0};
  Load();
  Start();
  TakeLines();
  int32_t id = -1;
  if (!Function_Find("skeleton_animation_set", &id)) {
    Skeleton_RegisterCornerIdFunction();
    Skeleton_RegisterFunctions();
    ASSERT_TRUE(Function_Find("skeleton_animation_set", &id));
  }
  // Two animations of one turning bone: 2 s and 0.5 s, 60 and 15 frames at
  // the room's 30 steps a second.
  const char* json = R"({"bones": [{"name": "root"}, {"name": "arm", "parent": "root"}],
    "animations": {"long": {"bones": {"arm": {"rotate": [{"time": 0, "angle": 0}, {"time": 2, "angle": 90}]}}},
                   "short": {"bones": {"arm": {"rotate": [{"time": 0, "angle": 0}, {"time": 0.5, "angle": 45}]}}}}})";
  const int32_t sprite = Sprite_Count();
  testsprite::Skeleton(sprite, json, "p.png\nsize: 16,16\n");
  ASSERT_FALSE(HasFatalFailure());
  CInstance* inst = g_CurrentRoom->activeInstances.head;
  ASSERT_NE(inst, nullptr);
  inst->i_spriteindex = sprite;
  inst->i_imagespeed = 1.0f;

  struct Case {
    const char* animation;
    int32_t frames;
  };
  for (const Case& c : {Case{"long", 60}, Case{"short", 15}, Case{"long", 60}}) {
    SCOPED_TRACE(c.animation);
    RValue name;
    RValue_InitString(&name, c.animation);
    RValue result = RValue_MakeReal(0.0);
    Builtin_Invoke(&g_BuiltinFunctions[id], result, inst, inst, 1, &name);
    RValue_Free(&name);
    ASSERT_EQ(result.val, 1);
    // The index restarts at 0; the step that takes it to the length ends
    // the animation and brings it back to 0, and only that step.
    std::vector<int32_t> ends;
    for (int32_t step = 1; step <= 2 * c.frames + 1; ++step) {
      Run_AdvanceImage(inst);
      if (!TakeLines().empty()) ends.push_back(step);
    }
    EXPECT_EQ(ends, (std::vector<int32_t>{c.frames, 2 * c.frames}));
    EXPECT_FLOAT_EQ(inst->i_imageindex, 1.0f);
  }
  inst->i_spriteindex = -1;
}

}  // namespace
