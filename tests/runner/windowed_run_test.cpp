// Windowed runs under a virtual X server: the window's title as the game
// names it, rooms caption it and game code changes it; what reaches standard
// output, standard error and the exit code when game code fails fatally, with
// and without the error box; and a
// stop signal early in the run. Headless, the caption game code reads follows
// the same rules.
#include <gtest/gtest.h>

#include "headless_process.h"
#include "package_code_text.h"

namespace {

namespace fs = std::filesystem;
using headless::Lines;
using headless::ReadFile;
using pkgcode::CallAndDrop;
using pkgcode::Code;
using pkgcode::Print;
using pkgcode::PrintCall;
using pkgcode::Store;

class WindowedRunTest : public headless::HeadlessProcessTest {
 protected:
  // The session line that starts the runner on the package, its standard
  // output and error in run_out.txt and run_err.txt, its id in $r.
  std::string StartRunner(const fs::path& package, const std::string& options = "") {
    return "'" + std::string(RUNNER_BINARY) + "' " + options + " -game '" + package.string() + "' >'" +
           (root_ / "run_out.txt").string() + "' 2>'" + (root_ / "run_err.txt").string() + "' & r=$!\n";
  }
};

// A: to the captioned second room; B: room_caption changed; C:
// window_set_caption; Escape ends the game.
const std::string kTitleGame = R"(
format 15
general
  name "TitleGame"
  display_name "Title Display"
  rooms 0 1
  size 320 240
end
builtins auto
builtin room_caption
)" + Code("to_second", CallAndDrop("room_goto", {"1"})) +
                               Code("caption", Store("self.room_caption", "\"Changed\"")) +
                               Code("by_script", CallAndDrop("window_set_caption", {"\"By Script\""})) +
                               Code("escape", CallAndDrop("game_end")) + R"(
object obj_keys
  event keypress 65 to_second
  event keypress 66 caption
  event keypress 67 by_script
  event keypress 27 escape
end
room rm_first width=320 height=240 speed=60
  instance 0 0 obj_keys
end
room rm_second width=320 height=240 speed=60
  caption "Second Room"
  instance 0 0 obj_keys
end
)";

TEST_F(WindowedRunTest, TheTitleIsTheGamesNameThenTheRoomCaptionAsGameCodeChangesIt) {
  if (!HasXTools()) GTEST_SKIP() << "xvfb-run or xdotool is not installed";
  const fs::path package = BuildPackage(kTitleGame);
  const fs::path titles = root_ / "titles.txt";
  // Each title is read once it is the one expected, or after five seconds.
  const std::string session = StartRunner(package) +
                              "w=$(xdotool search --sync --onlyvisible --pid $r | head -n 1)\n"
                              "title() {\n"
                              "  i=0\n"
                              "  while [ $i -lt 50 ]; do\n"
                              "    t=$(xdotool getwindowname $w); [ \"$t\" = \"$1\" ] && break\n"
                              "    sleep 0.1; i=$((i + 1))\n"
                              "  done\n"
                              "  echo \"$t\" >>'" + titles.string() + "'\n"
                              "}\n"
                              "title 'Title Display'\n"
                              "xdotool windowfocus --sync $w sleep 0.3\n"
                              "xdotool keydown a sleep 0.3 keyup a; title 'Second Room'\n"
                              "xdotool keydown b sleep 0.3 keyup b; title 'Changed'\n"
                              "xdotool keydown c sleep 0.3 keyup c; title 'By Script'\n"
                              "xdotool keydown Escape sleep 0.3 keyup Escape\n"
                              "wait $r\n";
  const int status = RunXSession(session);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(root_ / "run_err.txt");
  const std::vector<std::string> expected = {"Title Display", "Second Room", "Changed", "By Script"};
  EXPECT_EQ(Lines(ReadFile(titles)), expected);
}

// The caption as game code reads it: the display name, else the project
// name, until a room with a caption starts; clearing room_caption gives the
// game's name back.
TEST_F(WindowedRunTest, TheCaptionIsTheGamesNameOrTheRoomsCaptionHeadless) {
  struct Case {
    const char* displayName;  // null: none in the package
    const char* roomCaption;  // null: none
    std::vector<std::string> printed;
  };
  const Case cases[] = {
      {"Shown", nullptr, {"Shown", "Shown"}},
      {nullptr, nullptr, {"Proj", "Proj"}},
      {"Shown", "Room Cap", {"Room Cap", "Shown"}},
      {nullptr, "Room Cap", {"Room Cap", "Proj"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.displayName ? c.displayName : "-") << " / "
                                      << (c.roomCaption ? c.roomCaption : "-"));
    const std::string source =
        "format 15\ngeneral\n  name \"Proj\"\n" +
        (c.displayName ? "  display_name \"" + std::string(c.displayName) + "\"\n" : std::string()) +
        "  rooms 0\nend\nbuiltins auto\nbuiltin room_caption\n" +
        Code("start", PrintCall("window_get_caption") + Store("self.room_caption", "0") +
                          PrintCall("window_get_caption") + CallAndDrop("game_end")) +
        "object obj_a\n  event create 0 start\nend\nroom rm_first\n" +
        (c.roomCaption ? "  caption \"" + std::string(c.roomCaption) + "\"\n" : std::string()) +
        "  instance 0 0 obj_a\nend\n";
    const headless::RunResult r = RunPackage(BuildPackage(source));
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(Lines(r.output), c.printed) << r.output;
  }
}

// Prints one line, then reads a variable never set in its second step.
const std::string kFailingGame = R"(
format 15
general
  name "Failing"
  rooms 0
  size 320 240
end
)" + Code("start", Print("\"game line\"") + Store("self.n", "0")) +
                                 Code("step",
                                      "    push.v self.n\n    push.i.e 1\n    conv.i.v\n    add.v.v\n"
                                      "    pop.v.v self.n\n" +
                                          pkgcode::UnlessEqual("self.n", 2, "fine") +
                                          "    push.v self.never_set\n    popz.v\nfine:\n") +
                                 R"(
object obj_a
  event create 0 start
  event step 0 step
end
room rm_first width=320 height=240 speed=60
  instance 0 0 obj_a
end
)";

TEST_F(WindowedRunTest, AFatalErrorEndsWithOneAndOnlyTheGamesLinesReachStandardOutput) {
  if (!HasXTools()) GTEST_SKIP() << "xvfb-run or xdotool is not installed";
  const fs::path package = BuildPackage(kFailingGame);
  const int status = RunXSession(StartRunner(package, "-noerrors") + "wait $r\n");
  ASSERT_TRUE(WIFEXITED(status));
  const std::string errors = ReadFile(root_ / "run_err.txt");
  EXPECT_EQ(WEXITSTATUS(status), 1) << errors;
  EXPECT_EQ(ReadFile(root_ / "run_out.txt"), "game line\n");
  EXPECT_NE(errors.find("ERROR!!! :: "), std::string::npos) << errors;
  EXPECT_NE(errors.find("not set before reading it"), std::string::npos) << errors;
}

// Prints one line, then raises a fatal error itself in its first step.
const std::string kShowErrorGame = R"(
format 15
general
  name "ShowError"
  rooms 0
  size 320 240
end
)" + Code("start", Print("\"game line\"")) +
                                   Code("step", CallAndDrop("show_error", {"\"raised by the game\"", "1"})) + R"(
object obj_a
  event create 0 start
  event step 0 step
end
room rm_first width=320 height=240 speed=60
  instance 0 0 obj_a
end
)";

// Without -noerrors a fatal error is shown in the "Code Error" box, which
// offers no Ignore: Return and Escape both abort, and the run ends with exit
// code 1, whether the interpreter ends the process at once or the game ends
// through its shutdown after the box (which frees what the game made on its
// OpenGL context: no failed assertion of the GL library, no audio device
// left open).
TEST_F(WindowedRunTest, AnsweringTheFatalErrorBoxEndsWithOneAndClosesTheDevices) {
  if (!HasXTools()) GTEST_SKIP() << "xvfb-run or xdotool is not installed";
  struct Case {
    const char* what;
    const std::string& source;
    const char* reported;
  };
  const Case cases[] = {
      {"a variable read before it is set", kFailingGame, "not set before reading it"},
      {"show_error", kShowErrorGame, "raised by the game"},
  };
  for (const Case& c : cases) {
    const fs::path package = BuildPackage(c.source);
    for (const char* key : {"Return", "Escape"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + key);
      const int status = RunXSession(StartRunner(package) +
                                     "w=$(xdotool search --sync --onlyvisible --name '^Code Error$' | head -n 1)\n"
                                     "xdotool windowfocus --sync $w sleep 0.3 key " + std::string(key) + "\n"
                                     "wait $r\n");
      ASSERT_TRUE(WIFEXITED(status));
      const std::string errors = ReadFile(root_ / "run_err.txt");
      EXPECT_EQ(WEXITSTATUS(status), 1) << errors;
      EXPECT_EQ(ReadFile(root_ / "run_out.txt"), "game line\n");
      EXPECT_NE(errors.find(c.reported), std::string::npos) << errors;
      EXPECT_EQ(errors.find("device not closed"), std::string::npos) << errors;
    }
  }
}

TEST_F(WindowedRunTest, SIGTERMInTheFirstHalfSecondEndsTheRunInOrder) {
  if (!HasXTools()) GTEST_SKIP() << "xvfb-run or xdotool is not installed";
  const fs::path package = BuildPackage(kTitleGame);
  // Each delay counts from the moment the runner catches SIGTERM (bit 15 of
  // its SigCgt mask): before its main() runs, on a busy machine the
  // sanitizers' start-up alone can outlast a fixed delay.
  const std::string caught =
      "i=0\n"
      "while [ $i -lt 3000 ]; do\n"
      "  m=$(awk '/^SigCgt:/{print $2}' /proc/$r/status 2>/dev/null)\n"
      "  [ -n \"$m\" ] && [ $(( 0x$m >> 14 & 1 )) = 1 ] && break\n"
      "  i=$((i+1)); sleep 0.01\n"
      "done\n";
  for (const char* delay : {"0", "0.2", "0.5"}) {
    SCOPED_TRACE(delay);
    const int status =
        RunXSession(StartRunner(package) + caught + "sleep " + delay + "\nkill -TERM $r\nwait $r\n");
    ASSERT_TRUE(WIFEXITED(status));
    const std::string errors = ReadFile(root_ / "run_err.txt");
    EXPECT_EQ(WEXITSTATUS(status), 143) << errors;
    EXPECT_NE(errors.find("The run was stopped by SIGTERM"), std::string::npos) << errors;
  }
}

}  // namespace
