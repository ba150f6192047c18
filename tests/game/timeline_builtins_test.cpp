// The timeline built-ins: names, existence, sizes, adding and deleting
// timelines, clearing moments, the deprecated moment add, and a whole
// headless run of a package (written by pkgtool) whose instance fills a new
// timeline through them and runs it beside an alarm.
#include <gtest/gtest.h>

#include "headless_process.h"
#include "run_harness.h"
#include "game/timeline.h"
#include "game/timeline_builtins.h"
#include "script/builtin_table.h"

namespace {

using Lines = std::vector<std::string>;

// Calls a timeline built-in by name through the registry; its result.
RValue Call(const char* name, std::vector<double> args) {
  int32_t id = -1;
  if (!Function_Find("timeline_add", &id)) Timeline_RegisterFunctions();
  EXPECT_TRUE(Function_Find(name, &id)) << name;
  std::vector<RValue> raw;
  for (double a : args) raw.push_back(RValue_MakeReal(a));
  RValue result = RValue_MakeReal(0);
  Builtin_Invoke(&g_BuiltinFunctions[id], result, nullptr, nullptr, (int)raw.size(), raw.data());
  return result;
}
double Real(const char* name, std::vector<double> args) { return Call(name, std::move(args)).val; }
std::string Text(const char* name, std::vector<double> args) {
  RValue r = Call(name, std::move(args));
  const char* text = RValue_GetStringPointer(&r);
  std::string out = text != nullptr ? text : "(none)";
  RValue_Free(&r);
  return out;
}

TEST(TimelineBuiltinTest, TheTableAndTheMomentsThroughTheBuiltins) {
  harness::ErrorCapture errors;
  TimeLine_Free();
  EXPECT_EQ(Real("timeline_add", {}), 0);
  EXPECT_EQ(Real("timeline_add", {}), 1);
  EXPECT_EQ(Text("timeline_get_name", {1}), "__newtimeline1");
  EXPECT_EQ(Text("timeline_name", {5}), "<undefined>");
  EXPECT_EQ(Real("timeline_exists", {1}), 1);
  EXPECT_EQ(Real("timeline_exists", {-1}), 0);
  // Moments: scripts at 10, 0 and 5 keep step order; 5 again replaces.
  for (double step : {10, 0, 5, 5}) Real("timeline_moment_add_script", {0, step, 3});
  EXPECT_EQ(Real("timeline_size", {0}), 3);
  EXPECT_EQ(Real("timeline_max_moment", {0}), 10);
  Real("timeline_moment_clear", {0, 7});  // no moment at 7
  Real("timeline_moment_clear", {0, 10});
  EXPECT_EQ(Real("timeline_size", {0}), 2);
  EXPECT_EQ(Real("timeline_max_moment", {0}), 5);
  Real("timeline_clear", {0});
  EXPECT_EQ(Real("timeline_size", {0}), 0);
  EXPECT_EQ(Real("timeline_max_moment", {0}), 0);
  // Missing timelines: -1 sizes, nothing added, nothing cleared.
  Real("timeline_moment_add_script", {9, 1, 1});
  Real("timeline_clear", {9});
  EXPECT_EQ(Real("timeline_size", {9}), -1);
  EXPECT_EQ(Real("timeline_max_moment", {9}), -1);
  EXPECT_TRUE(errors.Empty());
  // Deleting keeps the other indices; a second delete is reported.
  EXPECT_EQ(Real("timeline_delete", {0}), 1);
  EXPECT_EQ(Real("timeline_exists", {0}), 0);
  EXPECT_EQ(Text("timeline_get_name", {1}), "__newtimeline1");
  EXPECT_EQ(Real("timeline_delete", {0}), 0);
  EXPECT_NE(errors.Reports().find("Trying to delete non-existing timeline."), std::string::npos);
  EXPECT_EQ(Real("timeline_moment_add", {1, 2, 3}), 0);
  EXPECT_NE(errors.Reports().find("timeline_moment_add :: deprecated function"), std::string::npos);
  TimeLine_Free();
}

class TimelineBuiltinRunTest : public headless::HeadlessProcessTest {};

TEST_F(TimelineBuiltinRunTest, AnInstanceRunsATimelineItMadeThroughTheBuiltins) {
  const auto package = BuildPackage(R"(
format 15
general
  rooms 0
end
builtins auto
code say_moment
    push.s "moment"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    exit.i
end
script scr_moment say_moment
code say_last
    push.s "last moment"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    push.v self.never_set
    popz.v
    exit.i
end
script scr_last say_last
code keeper_create
    call.i timeline_add, 0
    pop.v.v self.tl
    push.i.e 0
    conv.i.v
    push.i.e 1
    conv.i.v
    push.v self.tl
    call.i timeline_moment_add_script, 3
    popz.v
    push.i.e 1
    conv.i.v
    push.i.e 4
    conv.i.v
    push.v self.tl
    call.i timeline_moment_add_script, 3
    popz.v
    push.v self.tl
    call.i timeline_get_name, 1
    call.i show_debug_message, 1
    popz.v
    push.v self.tl
    call.i timeline_size, 1
    call.i show_debug_message, 1
    popz.v
    push.v self.tl
    call.i timeline_max_moment, 1
    call.i show_debug_message, 1
    popz.v
    push.i.e 99
    conv.i.v
    call.i timeline_size, 1
    call.i show_debug_message, 1
    popz.v
    push.v self.tl
    pop.v.v self.timeline_index
    push.i.e 1
    conv.i.v
    pop.v.v self.timeline_running
    push.i.e 3
    conv.i.v
    push.i.e 0
    conv.i.i
    pop.v.v self.alarm[]
    exit.i
end
code keeper_alarm
    push.s "alarm"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    exit.i
end
object obj_keeper
  event create 0 keeper_create
  event alarm 0 keeper_alarm
end
room rm_only
  instance 0 0 obj_keeper
end
)");
  const headless::RunResult r = RunPackage(package);
  EXPECT_EQ(r.exitCode, 1) << r.stderrText;  // the last moment's unset read ends the run
  const Lines lines = headless::Lines(r.output);
  ASSERT_GE(lines.size(), 7u) << r.output;
  EXPECT_EQ(Lines(lines.begin(), lines.begin() + 7),
            (Lines{"__newtimeline0", "2", "4", "-1",
                   // step 2 passes the moment at 1, the alarm of 3 fires in
                   // step 3, step 5 passes the moment at 4
                   "moment", "alarm", "last moment"}))
      << r.output << r.stderrText;
}

}  // namespace
