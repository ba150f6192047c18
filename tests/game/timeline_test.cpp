// Timelines: the moment searches, script moments added and cleared, the
// timeline table (added names, deletion keeping the other indices), the
// timeline chunk read from a built package, the timeline pass of the game step
// (forward, looping, a moment that moves the position, a pending room change),
// and a whole headless run of a package with a timeline.
#include <gtest/gtest.h>

#include "headless_process.h"
#include "game/event_passes.h"
#include "game/timeline.h"
#include "script/scripts.h"
#include "step_world.h"

namespace {

using Lines = std::vector<std::string>;

// A timeline with event moments (without code) at the given steps.
CTimeLine* WithSteps(std::initializer_list<int32_t> steps) {
  auto* t = new CTimeLine();
  for (int32_t s : steps) t->AppendMoment(s, new CEvent());
  return t;
}

std::vector<int32_t> Steps(const CTimeLine& t) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < t.GetMomentCount(); ++i) out.push_back(t.GetMomentTime(i));
  return out;
}

TEST(TimelineRecordTest, MomentSearches) {
  std::unique_ptr<CTimeLine> t(WithSteps({0, 10, 20}));
  std::unique_ptr<CTimeLine> same(WithSteps({0, 10, 10}));
  std::unique_ptr<CTimeLine> empty(new CTimeLine());
  struct Case {
    const CTimeLine* t;
    double position;
    int32_t atOrAfter, atOrBefore;
  };
  const Case cases[] = {
      {t.get(), 10.5, 2, 1}, {t.get(), 10, 1, 1},    {t.get(), -1, 0, -1}, {t.get(), 0, 0, 0},
      {t.get(), 20, 2, 2},   {t.get(), 20.5, 3, 2}, {empty.get(), 5, 0, -1}, {same.get(), 10, 1, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.t->FindMomentAtOrAfter(c.position), c.atOrAfter) << c.position;
    EXPECT_EQ(c.t->FindMomentAtOrBefore(c.position), c.atOrBefore) << c.position;
  }
  EXPECT_EQ(same->FindMoment(10), 1);  // the first of the two
  EXPECT_EQ(t->FindMoment(5), -1);
  EXPECT_EQ(t->GetMomentTime(3), 0);
  EXPECT_EQ(t->GetMomentAction(-1), 0u);
}

TEST(TimelineRecordTest, ScriptMomentsInsertReplaceAndClear) {
  std::unique_ptr<CTimeLine> t(WithSteps({0, 10}));
  t->AddScriptMoment(5, 7);
  EXPECT_EQ(Steps(*t), (std::vector<int32_t>{0, 5, 10}));
  EXPECT_EQ(t->GetMomentAction(1), 7u * 2 + 1);
  EXPECT_EQ(t->GetMomentEvent(1), nullptr);
  t->AddScriptMoment(5, 3);  // same step: the action is replaced
  EXPECT_EQ(Steps(*t), (std::vector<int32_t>{0, 5, 10}));
  EXPECT_EQ(t->GetMomentAction(1), 3u * 2 + 1);
  // An event moment replaced by a script is released (the leak check sees it).
  t->AddScriptMoment(10, 4);
  EXPECT_EQ(t->GetMomentAction(2), 4u * 2 + 1);
  t->AddScriptMoment(-3, 1);
  t->AddScriptMoment(30, 2);
  EXPECT_EQ(Steps(*t), (std::vector<int32_t>{-3, 0, 5, 10, 30}));

  t->ClearMoment(7);  // no moment at 7: nothing
  t->ClearMoment(40);
  EXPECT_EQ(Steps(*t), (std::vector<int32_t>{-3, 0, 5, 10, 30}));
  t->ClearMoment(0);  // an event moment
  t->ClearMoment(30);
  t->ClearMoment(-3);
  EXPECT_EQ(Steps(*t), (std::vector<int32_t>{5, 10}));
  EXPECT_EQ(t->GetMomentAction(1), 4u * 2 + 1);
  t->Clear();
  EXPECT_EQ(t->GetMomentCount(), 0);
  t->ClearMoment(5);
  t->AddScriptMoment(5, 1);
  EXPECT_EQ(Steps(*t), (std::vector<int32_t>{5}));
}

TEST(TimelineTableTest, AddedNamesDeletionAndLookups) {
  TimeLine_Reset();
  TimeLine_Insert("tl_a", WithSteps({1}));
  TimeLine_Insert("tl_b", new CTimeLine());
  TimeLine_Insert("tl_c", new CTimeLine());
  EXPECT_EQ(TimeLine_Add(), 3);
  EXPECT_STREQ(TimeLine_GetName(3), "__newtimeline3");
  EXPECT_EQ(TimeLine_Find("__newtimeline3"), 3);
  EXPECT_EQ(TimeLine_Find("TL_A"), -1);  // names are case-sensitive

  EXPECT_TRUE(TimeLine_Delete(1));
  EXPECT_FALSE(TimeLine_Delete(1));
  EXPECT_FALSE(TimeLine_Delete(9));
  EXPECT_FALSE(TimeLine_Exists(1));
  EXPECT_EQ(TimeLine_Get(1), nullptr);
  EXPECT_STREQ(TimeLine_GetName(1), "<undefined>");
  EXPECT_EQ(TimeLine_Find("tl_b"), -1);
  // The others keep their indices; the next one takes the next index.
  EXPECT_EQ(TimeLine_Find("tl_c"), 2);
  EXPECT_EQ(TimeLine_Get(0)->GetMomentCount(), 1);
  EXPECT_EQ(TimeLine_Add(), 4);
  EXPECT_EQ(TimeLine_Count(), 5);
  TimeLine_Free();
  EXPECT_EQ(TimeLine_Count(), 0);
}

// Sets self's timeline position from code run in a moment.
void T_TimelinePosition(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  result = RValue_MakeReal(0);
  if (self != nullptr && argc > 0) self->i_timelineposition = (float)RValue_ToReal(&args[0]);
}
const BuiltinDef kTimelineBuiltins[] = {{"t_tlpos", T_TimelinePosition, 1, 1}};

class TimelinePassTest : public steptest::StepWorld {
 protected:
  void SetUp() override {
    StepWorld::SetUp();
    harness::RegisterFunctions(kTimelineBuiltins);
  }
  void TearDown() override {
    TimeLine_Free();
    Script_FreeAll();
    StepWorld::TearDown();
  }

  // A timeline whose moment at each step records "m<step>" (plus extra code).
  void Timeline(const std::string& name, std::vector<std::pair<int32_t, std::string>> moments) {
    tools::TimelineDef def;
    def.name = name;
    for (auto& [step, extra] : moments) {
      const std::string label = "m" + std::to_string(step);
      def.moments.push_back({step, Code(name + "_" + std::to_string(def.moments.size()), steptest::Rec(label) + extra)});
    }
    builder.add_timeline(def);
  }

  // One object, one instance; the package loaded with its timeline and
  // script chunks, and the room started.
  CInstance* Begin() {
    Object("obj_runner", {});
    tools::RoomDef room;
    room.name = "rm";
    room.instances.push_back({.x = 0, .y = 0, .object = "obj_runner"});
    builder.add_room(room);
    builder.general().room_order = {0};
    Load();
    const steptest::ChunkAt tmln = steptest::FindChunk(image, "TMLN");
    EXPECT_TRUE(tmln.found);
    EXPECT_TRUE(TimeLine_LoadChunk(image.data() + tmln.data, tmln.size, PackageImage{image.data(), image.size()}));
    EXPECT_TRUE(TimeLine_Prepare());
    const steptest::ChunkAt scpt = steptest::FindChunk(image, "SCPT");
    if (scpt.found) {
      EXPECT_TRUE(Script_LoadChunk(image.data() + scpt.data, scpt.size, PackageImage{image.data(), image.size()}, nullptr));
      EXPECT_TRUE(Script_Prepare());
    }
    Start();
    TakeLines();
    return g_CurrentRoom->activeInstances.head;
  }

  static void Run(CInstance* self, int32_t timeline, float speed, bool loop, float position = 0) {
    self->i_timelineindex = timeline;
    self->i_timelinerunning = 1;
    self->i_timelinespeed = speed;
    self->i_timelineloop = loop;
    self->i_timelineposition = position;
  }
};

TEST_F(TimelinePassTest, TheChunkIsReadWithNamesStepsAndEmptyIndices) {
  Timeline("tl_first", {{0, ""}, {10, ""}, {10, ""}});
  builder.add_empty_timeline();
  Timeline("tl_third", {});
  Begin();
  ASSERT_EQ(TimeLine_Count(), 3);
  EXPECT_STREQ(TimeLine_GetName(0), "tl_first");
  EXPECT_EQ(Steps(*TimeLine_Get(0)), (std::vector<int32_t>{0, 10, 10}));
  EXPECT_NE(TimeLine_Get(0)->GetMomentEvent(2), nullptr);
  EXPECT_FALSE(TimeLine_Exists(1));
  EXPECT_EQ(TimeLine_Find("tl_third"), 2);
  EXPECT_EQ(TimeLine_Get(2)->GetMomentCount(), 0);
}

TEST_F(TimelinePassTest, DamagedChunksAreRefused) {
  Timeline("tl", {{0, ""}});
  Begin();
  const steptest::ChunkAt tmln = steptest::FindChunk(image, "TMLN");
  const uint32_t record = pkgview::u32(image, tmln.data + 4);
  struct Case {
    const char* what;
    size_t pos;
    uint32_t value;
  };
  const Case cases[] = {
      {"count beyond the chunk", tmln.data, 1000},
      {"record outside the package", tmln.data + 4, 0xFFFFFF00u},
      {"moment count beyond the package", record + 4, 0x10000000u},
      {"action list outside the package", record + 12, 0xFFFFFFF0u},
      {"action record outside the package", pkgview::u32(image, record + 12) + 4, 0xFFFFFFF0u},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> saved = image;
    pkgview::put_u32(image, c.pos, c.value);
    EXPECT_FALSE(TimeLine_LoadChunk(image.data() + tmln.data, tmln.size, PackageImage{image.data(), image.size()})) << c.what;
    image = saved;
  }
  TimeLine_Free();
}

TEST_F(TimelinePassTest, ForwardMomentsRunOncePerPassedStepAndLoopRestarts) {
  Timeline("tl", {{0, ""}, {1, ""}, {3, ""}});
  CInstance* self = Begin();
  Run(self, 0, 1, true);
  std::vector<Lines> steps;
  for (int k = 0; k < 6; ++k) {
    Run_HandleTimelines();
    steps.push_back(TakeLines());
  }
  EXPECT_EQ(steps, (std::vector<Lines>{{"m0"}, {"m1"}, {}, {"m3"}, {"m0"}, {"m1"}}));
  EXPECT_FLOAT_EQ(self->i_timelineposition, 2);
  EXPECT_FLOAT_EQ(self->timelinePositionPrevious, 1);

  // Speed 2.5 without looping passes several moments in one step, then
  // runs off the end and stays there.
  Run(self, 0, 2.5f, false);
  for (int k = 0; k < 3; ++k) {
    Run_HandleTimelines();
    steps.push_back(TakeLines());
  }
  EXPECT_EQ(steps[6], (Lines{"m0", "m1"}));
  EXPECT_EQ(steps[7], (Lines{"m3"}));
  EXPECT_EQ(steps[8], (Lines{}));
  EXPECT_FLOAT_EQ(self->i_timelineposition, 7.5f);
  EXPECT_TRUE(errors.empty());
}

TEST_F(TimelinePassTest, SpeedZeroBackwardsAndAMomentThatMovesThePosition) {
  Timeline("tl", {{0, ""}, {1, ""}, {2, "push.i.e 10\nconv.i.v\ncall.i t_tlpos, 1\npopz.v\n"}, {10, ""}});
  CInstance* self = Begin();
  // Speed 0 runs what lies between the previous position and the position.
  Run(self, 0, 0, false, 2);
  self->timelinePositionPrevious = 0;
  Run_HandleTimelines();
  EXPECT_EQ(TakeLines(), (Lines{"m0", "m1"}));
  EXPECT_FLOAT_EQ(self->i_timelineposition, 2);
  Run_HandleTimelines();
  EXPECT_EQ(TakeLines(), (Lines{}));

  // The moment at 2 moves the position to 10: the pass leaves it there.
  Run(self, 0, 1, false, 2);
  Run_HandleTimelines();
  EXPECT_EQ(TakeLines(), (Lines{"m2"}));
  EXPECT_FLOAT_EQ(self->i_timelineposition, 10);

  // Backwards from 1.5 by 1: the moment at step 1 lies in between.
  Run(self, 0, -1, false, 1.5f);
  Run_HandleTimelines();
  EXPECT_EQ(TakeLines(), (Lines{"m1"}));
  EXPECT_FLOAT_EQ(self->i_timelineposition, 0.5f);
  // Looping backwards below 0 wraps to the last moment's step.
  Run(self, 0, -1, true, 0.5f);
  Run_HandleTimelines();
  TakeLines();
  EXPECT_FLOAT_EQ(self->i_timelineposition, 10);
}

TEST_F(TimelinePassTest, NothingRunsWhileARoomChangeIsPendingOrWithoutATimeline) {
  Timeline("tl", {{0, ""}});
  builder.add_empty_timeline();
  CInstance* self = Begin();
  settings_.RoomRequest(0);
  TimeLine_PerformMoment(self, self, 0, 0);
  settings_.RoomRequest(RoomRequest_None);
  EXPECT_EQ(TakeLines(), (Lines{}));
  for (int32_t index : {1, 2, -1}) {
    Run(self, index, 1, false);
    Run_HandleTimelines();
    EXPECT_FLOAT_EQ(self->i_timelineposition, 0) << index;
  }
  Run(self, 0, 1, false);
  self->i_timelinerunning = 0;
  Run_HandleTimelines();
  EXPECT_FLOAT_EQ(self->i_timelineposition, 0);
  TimeLine_PerformMoment(self, self, 0, 5);  // no such moment
  EXPECT_EQ(TakeLines(), (Lines{}));
}

TEST_F(TimelinePassTest, ScriptMomentsRunTheScriptWithTheTimelineContext) {
  builder.add_code("scr_body", steptest::Rec("script") + "exit.i\n");
  builder.add_script("scr_moment", "scr_body");
  Timeline("tl", {{0, ""}});
  CInstance* self = Begin();
  TimeLine_Get(0)->AddScriptMoment(2, 0);
  harness::EventContext event(3, 0, 0);
  Run(self, 0, 1, false);
  for (int k = 0; k < 3; ++k) Run_HandleTimelines();
  EXPECT_EQ(TakeLines(), (Lines{"m0", "script"}));
  EXPECT_EQ(g_EventType, 3);  // restored after the moment
  EXPECT_TRUE(errors.empty());
}

class TimelineRunTest : public headless::HeadlessProcessTest {};

TEST_F(TimelineRunTest, AHeadlessRunPerformsTheMomentsAndLoops) {
  const auto package = BuildPackage(R"(
format 15
general
  rooms 0
end
builtins auto
code runner_create
    push.i.e 0
    conv.i.v
    pop.v.v self.timeline_index
    push.i.e 1
    conv.i.v
    pop.v.v self.timeline_running
    push.i.e 1
    conv.i.v
    pop.v.v self.timeline_loop
    push.i.e 0
    conv.i.v
    pop.v.v self.steps
    exit.i
end
code runner_step
    push.v self.steps
    push.i.e 1
    conv.i.v
    add.v.v
    pop.v.v self.steps
    push.v self.steps
    push.i.e 6
    conv.i.v
    set.v.v lt
    bt fine
    push.v self.never_set
    popz.v
fine:
    exit.i
end
code moment_start
    push.s "start"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    exit.i
end
code moment_two
    push.v self.timeline_position
    call.i show_debug_message, 1
    popz.v
    exit.i
end
timeline tl_main
  moment 0 moment_start
  moment 2 moment_two
end
object obj_runner
  event create 0 runner_create
  event step 2 runner_step
end
room rm_first
  instance 0 0 obj_runner
end
)");
  const headless::RunResult r = RunPackage(package);
  EXPECT_EQ(r.exitCode, 1) << r.stderrText;  // the unset read ends the run
  const Lines lines = headless::Lines(r.output);
  ASSERT_GE(lines.size(), 4u) << r.output;
  // Steps 1..6: start, -, 2, start (looped), -, 2.
  EXPECT_EQ(Lines(lines.begin(), lines.begin() + 4), (Lines{"start", "2", "start", "2"})) << r.output;
}

}  // namespace
