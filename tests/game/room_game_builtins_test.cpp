// The room and game built-ins: sleep's wait in microseconds (large waits do
// not wrap round), and a headless run of the room order look-ups, the
// transition stubs and the fatal step past the last room.
#include <gtest/gtest.h>

#include <vector>

#include "core/clock.h"
#include "core/run_settings.h"
#include "run_settings_builder.h"
#include "headless_process.h"
#include "game/room_game_builtins.h"
#include "script/builtin_table.h"

namespace {

int64_t g_fakeNow = 0;
std::vector<int64_t> s_sleeps;
int64_t FakeNow() { return g_fakeNow += 100; }
void FakeSleep(int64_t ms) {
  s_sleeps.push_back(ms);
  g_fakeNow += ms * 1000;
}

TEST(RoomGameBuiltinsTest, SleepWaitsTheMillisecondsUpToThreeSeconds) {
  RoomGame_RegisterFunctions();
  int32_t id = -1;
  ASSERT_TRUE(Function_Find("sleep", &id));
  BuiltinRoutine sleep = nullptr;
  Function_GetInfo(id, nullptr, &sleep, nullptr, nullptr);
  ASSERT_NE(sleep, nullptr);
  Timing_SetTimeSource(FakeNow, FakeSleep);
  harness::RunSettings settings;
  settings.SleepMargin(0);
  // Milliseconds -> the coarse sleep asked for (none for no wait). 2147484 ms
  // is past 2^31 microseconds.
  const std::pair<double, std::vector<int64_t>> cases[] = {
      {25, {25}}, {2147484, {3000}}, {4294968, {3000}}, {0, {}}, {-5, {}},
  };
  for (const auto& [ms, expected] : cases) {
    s_sleeps.clear();
    RValue result = RValue_MakeReal(0);
    RValue arg = RValue_MakeReal(ms);
    sleep(result, nullptr, nullptr, 1, &arg);
    EXPECT_EQ(s_sleeps, expected) << ms;
  }
  Timing_SetTimeSource(nullptr, nullptr);
  Function_FreeAll();
}

class RoomGameRunTest : public headless::HeadlessProcessTest {};


TEST_F(RoomGameRunTest, RoomOrderLookUpsAndTheStepPastTheLastRoom) {
  // Rooms 0, 1, 2 in the order 0, 2, 1. The first room prints the look-ups
  // and steps on; the last room steps past the end, a fatal error.
  std::string calls;
  auto print = [&](const std::string& call) {
    calls += call + "\n    call.i show_debug_message, 1\n    popz.v\n";
  };
  auto arg = [](int n) { return "    push.i.e " + std::to_string(n) + "\n    conv.i.v\n"; };
  for (int room : {0, 2, 1, 7, -1}) print(arg(room) + "    call.i room_next, 1");
  for (int room : {0, 2, 1, 7}) print(arg(room) + "    call.i room_previous, 1");
  print(arg(3) + "    call.i transition_exists, 1");
  print(arg(3) + arg(4) + "    call.i transition_define, 2");
  const std::string source = std::string(R"(
format 15
general
  rooms 0 2 1
end
code first_create
)") + calls + R"(    call.i room_goto_next, 0
    popz.v
    exit.i
end
code say_room
    push.s "entered"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    call.i room_goto_next, 0
    popz.v
    exit.i
end
object obj_first
  event create 0 first_create
end
object obj_other
  event create 0 say_room
end
room rm_0
  instance 0 0 obj_first
end
room rm_1
  instance 0 0 obj_other
end
room rm_2
  instance 0 0 obj_other
end
)";
  const auto package = BuildPackage(source);
  const headless::RunResult r = RunPackage(package);
  EXPECT_EQ(r.exitCode, 1) << r.stderrText;
  const std::vector<std::string> expected = {"2", "1", "-1", "-1", "-1",  // room_next
                                             "-1", "0", "2", "-1",        // room_previous
                                             "-1", "-1",                  // transitions
                                             "entered", "entered"};       // rooms 2 and 1
  const auto lines = headless::Lines(r.output);
  ASSERT_GE(lines.size(), expected.size()) << r.output;
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + (long)expected.size()), expected) << r.output;
  EXPECT_NE(r.output.find("Moving to next room after the last room."), std::string::npos) << r.output;
}

// A step event creates an instance and asks for the next room: the create
// event runs at once and only once, the rest of the step still runs, and the
// room changes after the step; the next room ends the game.
TEST_F(RoomGameRunTest, AStepCreatesAnInstanceAndMovesToTheNextRoom) {
  const auto text = [](const std::string& t) {
    return "    push.s \"" + t + "\"\n    conv.s.v\n    call.i show_debug_message, 1\n    popz.v\n";
  };
  const std::string source = R"(
format 15
general
  rooms 0 1
end
code first_step
    push.i.e 1
    conv.i.v
    push.i.e 20
    conv.i.v
    push.i.e 10
    conv.i.v
    call.i instance_create, 3
    popz.v
    call.i room_goto_next, 0
    popz.v
)" + text("stepped") + R"(    exit.i
end
code made_create
)" + text("made") + R"(    exit.i
end
code last_create
)" + text("next room") + R"(    call.i game_end, 0
    popz.v
    exit.i
end
object obj_first
  event step 0 first_step
end
object obj_made
  event create 0 made_create
end
object obj_last
  event create 0 last_create
end
room rm_0
  instance 0 0 obj_first
end
room rm_1
  instance 0 0 obj_last
end
)";
  const auto package = BuildPackage(source);
  const headless::RunResult r = RunPackage(package);
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_EQ(headless::Lines(r.output), (std::vector<std::string>{"made", "stepped", "next room"})) << r.output;
}

}  // namespace
