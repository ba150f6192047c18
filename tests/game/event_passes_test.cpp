// The alarm pass and the other-event pass: the twelve alarms counting down
// only where an alarm event exists, "Outside Room" once per departure,
// "Intersect Boundary" on every step, and the view events of plain and
// rotated views for instances with and without a sprite.
#include <gtest/gtest.h>

#include "sprite_fixture.h"
#include "game/event_passes.h"
#include "game/instance_commands.h"
#include "step_world.h"

namespace {

using Lines = std::vector<std::string>;
using steptest::Alarm;
using steptest::Rec;
using steptest::RecId;

constexpr uint32_t kCreate = 0, kAlarm = 2, kStep = 3, kOther = 7;

// t_act(): what the test chose (s_act), once: nothing, every other instance
// of the room changed into obj_b without events, a room change request,
// every other instance destroyed, a new obj_a instance, self changed into
// obj_b, or a run-time error that ends the event.
enum class Act { Nothing, ChangeOthers, LeaveRoom, DestroyOthers, CreateOne, ChangeSelf, Fail };
Act s_act = Act::Nothing;
void T_Act(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  result = RValue_MakeReal(0);
  const Act act = s_act;
  s_act = Act::Nothing;
  switch (act) {
    case Act::Nothing:
      break;
    case Act::LeaveRoom:
      Command_GotoRoom(0);
      break;
    case Act::ChangeOthers:
    case Act::DestroyOthers:
      for (CInstance* p = g_CurrentRoom->activeInstances.head; p != nullptr; p = p->roomListNext) {
        if (p == self) continue;
        if (act == Act::ChangeOthers) {
          Command_ChangeInstance(p, 1, false);
        } else {
          Command_DestroyInstance(p);
        }
      }
      break;
    case Act::CreateOne:
      Command_CreateInstance(0, 90, 0);
      break;
    case Act::ChangeSelf:
      Command_ChangeInstance(self, 1, false);
      break;
    case Act::Fail:
      VM_Error(g_CurrentVMExec, "boom");
      break;
  }
}
const BuiltinDef kActBuiltins[] = {{"t_act", T_Act, 0, 0}};

class EventPassTest : public steptest::StepWorld {
 protected:
  void SetUp() override {
    StepWorld::SetUp();
    steptest::SetBoxSprite(0, 10);
  }
  void TearDown() override {
    StepWorld::TearDown();
    Sprite_Reset();
  }

  // One room of 640 x 480.
  void OneRoom(const std::vector<std::string>& objects) {
    Room("rm", objects);
    builder.general().room_order = {0};
    Load();
    Start();
    TakeLines();
  }

  static void Place(CInstance* instance, float x, float y, bool shape) {
    instance->SetSpriteIndex(shape ? 0 : -1);
    instance->SetPosition(x, y);
    instance->bboxDirty = 1;
  }
};

TEST_F(EventPassTest, AlarmsCountDownWhereTheObjectHasTheEventAndFireAtZero) {
  // A: alarm 0 from 3 (and again from 2 in its own event), alarm 1 set to 0
  // (never fires), alarm 11 from 1 (fires in the first step). B has no alarm
  // event: its counter stays.
  Object("obj_a", {{kCreate, 0, Alarm(0, 3) + Alarm(1, 0) + Alarm(11, 1)},
                   {kAlarm, 0, Rec("A alarm 0") + Alarm(0, 2)},
                   {kAlarm, 1, Rec("A alarm 1")},
                   {kAlarm, 11, Rec("A alarm 11")}});
  Object("obj_b", {{kCreate, 0, Alarm(0, 2)}});
  OneRoom({"obj_a", "obj_b"});
  std::vector<Lines> steps;
  for (int i = 0; i < 6; ++i) {
    HandleAlarm();
    steps.push_back(TakeLines());
  }
  EXPECT_EQ(steps, (std::vector<Lines>{{"A alarm 11"}, {}, {"A alarm 0"}, {}, {"A alarm 0"}, {}}));
  CInstance* a = g_CurrentRoom->activeInstances.head;
  EXPECT_EQ(a->i_timer[1], -1);
  EXPECT_EQ(a->i_timer[11], -1);
  EXPECT_EQ(a->roomListNext->i_timer[0], 2);
}

TEST_F(EventPassTest, OutsideRoomFiresOncePerDepartureAndTheBoundaryEveryStep) {
  Object("obj_w", {{kOther, 0, Rec("outside room")}, {kOther, 1, Rec("boundary")}});
  OneRoom({"obj_w"});
  CInstance* w = g_CurrentRoom->activeInstances.head;
  struct Move {
    float x, y;
    bool shape;
    Lines expected;
  };
  const Move moves[] = {
      {640, 480, false, {}},                            // the far corner is inside
      {700, 10, false, {"outside room", "boundary"}},   // leaves
      {710, 10, false, {"boundary"}},                   // still out: no second "outside room"
      {100, 10, false, {}},                             // back inside
      {-0.5f, 10, false, {"outside room", "boundary"}},  // and out again
      {635, 10, true, {"boundary"}},                    // the box reaches across the edge
      {645, 10, true, {"outside room", "boundary"}},    // the box is wholly outside
      {630, 470, true, {}},                             // wholly inside, touching nothing
  };
  for (const Move& m : moves) {
    SCOPED_TRACE(testing::Message() << m.x << "," << m.y << (m.shape ? " box" : " point"));
    Place(w, m.x, m.y, m.shape);
    HandleOther();
    EXPECT_EQ(TakeLines(), m.expected);
  }
}

TEST_F(EventPassTest, ViewEventsFollowPlainAndRotatedViews) {
  Object("obj_v", {{kOther, 43, Rec("outside view")}, {kOther, 53, Rec("boundary view")}});
  OneRoom({"obj_v"});
  CInstance* v = g_CurrentRoom->activeInstances.head;
  // View 3 covers 100..200 in x and y; at 45 degrees it is the diamond of
  // radius 70.7 about (150, 150).
  struct Case {
    float angle;
    float x, y;
    bool shape;
    Lines expected;
  };
  const Case cases[] = {
      {0, 150, 150, false, {}},
      {0, 250, 150, false, {"outside view"}},
      {0, 200, 200, false, {}},                  // the far corner is inside
      {0, 150, 150, true, {}},                   // box 150..159: strictly inside
      {0, 95, 150, true, {"boundary view"}},     // box 95..104 across the left edge
      {0, 191, 150, true, {"boundary view"}},    // box 191..200 touches the right edge
      {0, 300, 300, true, {"outside view"}},
      {45, 150, 150, false, {}},
      {45, 90, 90, false, {"outside view"}},     // inside the bounding box, outside the diamond
      {45, 145, 145, true, {}},
      {45, 85, 85, true, {"outside view"}},      // every corner beyond one edge
      {45, 145, 75, true, {"boundary view"}},    // across the top point of the diamond
      {-45, 90, 90, false, {"outside view"}},    // turned the other way: the same diamond
  };
  g_CurrentRoom->viewsEnabled = 1;
  CRoomView& view = g_CurrentRoom->views[3];
  view.visible = 1;
  view.xview = view.yview = 100;
  view.wview = view.hview = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.angle << ": " << c.x << "," << c.y << (c.shape ? " box" : " point"));
    view.angle = c.angle;
    Place(v, c.x, c.y, c.shape);
    HandleOther();
    EXPECT_EQ(TakeLines(), c.expected);
  }
  // A 100 x 50 view turned by 30 degrees counter-clockwise on the screen:
  // its top-right corner rises from (200, 100) to about (180.8, 78.4).
  view.angle = 30;
  view.hview = 50;
  for (const auto& [x, y, expected] : std::vector<std::tuple<float, float, Lines>>{
           {178, 82, {}}, {198, 102, {"outside view"}}, {120, 150, {}}}) {
    SCOPED_TRACE(testing::Message() << "30 degrees: " << x << "," << y);
    Place(v, x, y, false);
    HandleOther();
    EXPECT_EQ(TakeLines(), expected);
  }

  // Hidden views and rooms without views raise nothing.
  Place(v, 300, 300, true);
  view.visible = 0;
  HandleOther();
  view.visible = 1;
  g_CurrentRoom->viewsEnabled = 0;
  HandleOther();
  EXPECT_TRUE(TakeLines().empty());
}

// An event whose code only exits changes nothing, yet every instance runs it
// as code: each run clears the pending code error (an object without the
// event leaves it), and the profiler and tracing see every run, the first of
// the pass and the later ones from its kept set-up alike.
std::vector<int32_t> s_profiled;
void ProfilePush(int32_t, int32_t id) { s_profiled.push_back(id); }
void ProfilePop() { s_profiled.push_back(-1); }

TEST_F(EventPassTest, AnEventThatOnlyExitsRunsOnEveryInstance) {
  Object("obj_empty", {{kStep, 0, ""}});
  OneRoom({"obj_empty", "obj_empty"});
  state_.CodeErrorPending(true);
  HandleStep(2);  // no end step event anywhere
  EXPECT_EQ(g_CodeErrorPending, 1);
  HandleStep(0);
  EXPECT_EQ(g_CodeErrorPending, 0);

  const CObject* object = Object_Get(0);
  const int32_t id = object->FindEvent(kStep, 0)->code->index;
  harness::FakeDebugger debugger;
  debugger.ProfilerHooks(ProfilePush, ProfilePop);
  settings_.Profiler(true);
  s_profiled.clear();
  for (int step = 0; step < 2; ++step) HandleStep(0);
  settings_.Profiler(false);
  EXPECT_EQ(s_profiled, (std::vector<int32_t>{id, -1, id, -1, id, -1, id, -1}));  // two steps of two

  settings_.TraceScriptCalls(true);
  HandleStep(0);
  settings_.TraceScriptCalls(false);
  EXPECT_EQ(capture_.ReportCount("script = obj_empty_ev3_0"), 2u);
  EXPECT_TRUE(errors.empty());
}

// The step pass looks an object's event up once for all its instances and
// runs its code on one instance after another from one kept set-up; what
// happens to an instance during the pass still decides what it runs, and
// what one instance's run leaves does not reach the next one's.
struct StepCase {
  const char* name;
  Act act;  // done by the first instance's step
  Lines expected;
  size_t errors;  // run-time errors reported
};
class StepPassTest : public EventPassTest, public testing::WithParamInterface<StepCase> {};

TEST_P(StepPassTest, RunsWhatEachInstanceIsWhenItsTurnComes) {
  harness::RegisterFunctions(kActBuiltins);
  Object("obj_a", {{kStep, 0, RecId("a") + "call.i t_act, 0\npopz.v\n" + Rec("a on")}});
  Object("obj_b", {{kStep, 0, RecId("b")}});
  OneRoom({"obj_a", "obj_a", "obj_b"});
  s_act = GetParam().act;
  HandleStep(0);
  s_act = Act::Nothing;
  EXPECT_EQ(TakeLines(), GetParam().expected);
  EXPECT_EQ(errors.size(), GetParam().errors);
  EXPECT_EQ(g_CurrentVMExec, nullptr);
  EXPECT_EQ(g_PerformEventDepth, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Acts, StepPassTest,
    testing::Values(
        StepCase{"Nothing", Act::Nothing, {"a:100001:10", "a on", "a:100002:20", "a on", "b:100003:30"}, 0},
        // The second instance, still in obj_a's list, runs obj_b's step.
        StepCase{"ChangeOthers", Act::ChangeOthers, {"a:100001:10", "a on", "b:100002:20", "b:100003:30"}, 0},
        // Leaving the room stops the step events of what does not stay.
        StepCase{"LeaveRoom", Act::LeaveRoom, {"a:100001:10", "a on"}, 0},
        // Destroyed instances stop.
        StepCase{"DestroyOthers", Act::DestroyOthers, {"a:100001:10", "a on"}, 0},
        // An instance made during the pass waits for the next one.
        StepCase{"CreateOne", Act::CreateOne, {"a:100001:10", "a on", "a:100002:20", "a on", "b:100003:30"}, 0},
        // The changed instance finishes its event; the next one of obj_a
        // still runs obj_a's, and the change does not run it again in obj_b's.
        StepCase{"ChangeSelf", Act::ChangeSelf, {"a:100001:10", "a on", "a:100002:20", "a on", "b:100003:30"}, 0},
        // The error ends the first instance's event only.
        StepCase{"Fail", Act::Fail, {"a:100001:10", "a:100002:20", "a on", "b:100003:30"}, 1}),
    [](const testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

}  // namespace
