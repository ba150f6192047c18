// What docs/options.md says of runs: the lines -trace writes, what
// parameter_string(0) is, and that every room plays in a window of the
// package's size.
#include "headless_process.h"
#include "package_code_text.h"

namespace fs = std::filesystem;

namespace {

using headless::Lines;
using headless::RunResult;
using namespace pkgcode;

class OptionsPageRunTest : public headless::HeadlessProcessTest {};

// Lines of `text` that start with `prefix`, in order.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& line : Lines(text))
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

// An object whose step event counts its steps in self.steps and at step 3
// runs `atThree`.
std::string StepObject(const std::string& name, const std::string& atThree) {
  return Code(name + "_create", Store("self.steps", "0")) +
         Code(name + "_step", Push("self.steps") + Push("1") + "    add.v.v\n    pop.v.v self.steps\n" +
                                  UnlessEqual("self.steps", 3, "done") + atThree + "done:\n") +
         "object " + name + "\n  event create 0 " + name + "_create\n  event step 0 " + name + "_step\nend\n";
}

// Code entries the runner starts (a create event, a room's creation code)
// write "script = ENTRY"; scripts that game code calls, directly, through
// script_execute or from another script, write "script call = SCRIPT".
TEST_F(OptionsPageRunTest, TraceWritesEachCodeEntryStartedAndEachScriptCalled) {
  const std::string source =
      "format 15\ngeneral\n  rooms 0\nend\nbuiltins auto\n" + Code("room_start", Print("\"room code\"")) +
      Code("obj_tracer_create", CallAndDrop("scr_twice", {"21"}) + CallAndDrop("script_execute", {"0", "5"}) +
                                    CallAndDrop("scr_outer") + CallAndDrop("game_end")) +
      "code code_scr_twice args=1\n    push.v self.argument0\n    ret.v\nend\n"
      "code code_scr_outer\n" +
      Call("scr_twice", {"3"}) +
      "    ret.v\nend\n"
      "script scr_twice code_scr_twice\nscript scr_outer code_scr_outer\n"
      "object obj_tracer\n  event create 0 obj_tracer_create\nend\n"
      "room rm_first code=room_start\n  instance 0 0 obj_tracer\nend\n";
  const fs::path package = BuildPackage(source);
  const RunResult r = Run("-trace -game '" + package.string() + "'", true);
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  const std::vector<std::string> expected = {"script = obj_tracer_create", "script call = scr_twice",
                                             "script call = scr_twice",    "script call = scr_outer",
                                             "script call = scr_twice",    "script = room_start"};
  EXPECT_EQ(LinesStartingWith(r.debugOutput, "script "), expected) << r.debugOutput;
  // Without -trace, none.
  const RunResult plain = Run("-game '" + package.string() + "'", true);
  EXPECT_EQ(plain.exitCode, 0) << plain.stderrText;
  EXPECT_EQ(LinesStartingWith(plain.debugOutput, "script "), std::vector<std::string>{}) << plain.debugOutput;
}

// parameter_string(0) is the runner's own path as the command line gave it,
// the words after it follow; a game started by -exit gets "-game FILE".
TEST_F(OptionsPageRunTest, ParameterStringZeroIsTheRunnersOwnPath) {
  const std::string print = PrintCall("parameter_string", {"0"}) + PrintCall("parameter_string", {"1"}) +
                            PrintCall("parameter_string", {"2"});
  const auto game = [&](const char* name) {
    return std::string("format 15\ngeneral\n  name \"") + name + "\"\n  rooms 0\nend\n" +
           StepObject("obj_params", print + CallAndDrop("game_end")) + "room rm_first\n  instance 0 0 obj_params\nend\n";
  };
  BuildPackage(game("First"), "first.win");
  BuildPackage(game("Second"), "second.win");
  const RunResult r = Run("-game first.win -exit second.win");
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_EQ(r.output, std::string(RUNNER_BINARY) + "\n-headless\n-output\n-game\nsecond.win\n\n") << r.output;
}

// A package of 200 x 150 whose rooms are 640 x 480 and 100 x 80: each room
// plays in a window of 200 x 150.
TEST_F(OptionsPageRunTest, EveryRoomPlaysInAWindowOfThePackagesSize) {
  if (!headless::MachineHasOpenGl()) GTEST_SKIP() << "no OpenGL on this machine";
  const std::string print = PrintCall("window_get_width") + PrintCall("window_get_height");
  const std::string source = "format 15\ngeneral\n  size 200 150\n  rooms 0 1\nend\n" +
                             StepObject("obj_next", print + CallAndDrop("room_goto_next")) +
                             StepObject("obj_end", print + CallAndDrop("game_end")) +
                             "room rm_big width=640 height=480\n  instance 0 0 obj_next\nend\n"
                             "room rm_small width=100 height=80\n  instance 0 0 obj_end\nend\n";
  const RunResult r = RunPackage(BuildPackage(source));
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_EQ(r.output, "200\n150\n200\n150\n") << r.output;
}

}  // namespace
