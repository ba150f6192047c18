// A windowed run under a virtual X server that takes typed keys and mouse
// clicks from xdotool, the way a user's keyboard and mouse reach the window:
// the instances print the keys, the typed text and where the buttons went
// down.
#include <gtest/gtest.h>

#include "headless_process.h"
#include "package_code_text.h"

namespace {

namespace fs = std::filesystem;
using headless::ReadFile;
using pkgcode::CallAndDrop;
using pkgcode::Code;
using pkgcode::Print;
using pkgcode::PrintCall;

const std::string kGame = R"(
format 15
general
  name "WindowedInput"
  rooms 0
  size 320 240
end
builtins auto
builtin keyboard_string
builtin keyboard_lastkey
builtin mouse_x
builtin mouse_y
builtin mouse_button
)" + Code("any_press", Print("self.keyboard_lastkey")) +
                          Code("shift", Print("\"shift\"")) +
                          Code("escape", Print("\"typed\"") + Print("self.keyboard_string") + CallAndDrop("game_end")) +
                          Code("left_click", Print("\"left\"") + Print("self.mouse_x") + Print("self.mouse_y")) +
                          Code("right_click", Print("\"right\"") + Print("self.mouse_x") + Print("self.mouse_y")) +
                          R"(
object obj_watch
  event keypress 1 any_press
  event keypress 16 shift
  event keypress 27 escape
  event mouse 53 left_click
  event mouse 54 right_click
end
room rm_first width=320 height=240 speed=60
  instance 0 0 obj_watch
end
)";

class WindowedInputRunTest : public headless::HeadlessProcessTest {};

// Finds the runner's visible window and gives it the focus, as $w. A window
// seen while the session starts up can be gone by the time it is focused (the
// X server then answers BadWindow): the search is made again, a bounded
// number of times, until a window found takes the focus.
const std::string kFocusRunnerWindow =
    "for attempt in $(seq 1 20); do\n"
    "  w=$(xdotool search --sync --onlyvisible --pid $runner | tail -n 1)\n"
    "  [ -n \"$w\" ] && timeout 5 xdotool windowfocus --sync $w && break\n"
    "  sleep 0.25\n"
    "done\n";

TEST_F(WindowedInputRunTest, TypedKeysAndClicksFromTheXServerReachTheInstances) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "xvfb-run or xdotool is not installed";
  const fs::path package = BuildPackage(kGame);
  const fs::path out = root_ / "out.txt";
  // Inside the X server: the runner in the background; xdotool waits for its
  // window to show, puts the pointer and the focus on it, then holds each key
  // and button down until the game has printed what it saw of it (a key or
  // button released in the step it went down in is not seen pressed, and on
  // a busy machine a step can outlast any fixed pause), each wait bounded;
  // Escape ends the game.
  const std::string session = "'" + std::string(RUNNER_BINARY) + "' -output '" + out.string() + "' -game '" +
                              package.string() +
                              "' & runner=$!\n" + kFocusRunnerWindow +
                              "lines() { [ -f '" + out.string() + "' ] && wc -l <'" + out.string() +
                              "' || echo 0; }\n"
                              "seen() { for n in $(seq 1 200); do [ \"$(lines)\" -ge $1 ] && return; sleep 0.1; done; }\n"
                              "xdotool mousemove --window $w 5 5\n"
                              "xdotool keydown h; seen 1; xdotool keyup h\n"
                              "xdotool keydown i; seen 2; xdotool keyup i\n"
                              "xdotool keydown Shift_L; seen 4; xdotool keyup Shift_L\n"
                              "xdotool mousemove --window $w 100 50 sleep 0.2 mousedown 1; seen 7; xdotool mouseup 1\n"
                              "xdotool mousemove --window $w 10 200 sleep 0.2 mousedown 3; seen 10; xdotool mouseup 3\n"
                              "xdotool key Escape\n"
                              "wait $runner\n";
  const int status = RunXSession(session);
  const std::string output = ReadFile(out);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(root_ / "stderr.txt") << ReadFile(root_ / "stdout.txt");
  // Key codes: H 72, I 73, Shift 16 and then left Shift 160 (the last key).
  // Escape ends the game in its own key event, so "any key" does not follow.
  const std::vector<std::string> expected = {"72",    "73", "shift", "160",   "left", "100",
                                             "50",    "right", "10", "200", "typed", "hi"};
  EXPECT_EQ(headless::Lines(output), expected) << output;
}

// A package asking for a window larger than the screen, without a frame and
// without a cursor: the window is made fitted to the 640 x 480 screen keeping
// the aspect and carries the runner's icon.
const std::string kLargeBorderless = R"(
format 15
general
  name "LargeBorderless"
  rooms 0
  size 2000 1000
  info_flags 0x4010
end
builtins auto
)" + Code("report", PrintCall("window_get_width") + PrintCall("window_get_height")) +
                                     Code("escape", CallAndDrop("game_end")) + R"(
object obj_report
  event create 0 report
  event keypress 27 escape
end
room rm_first width=320 height=240 speed=60
  instance 0 0 obj_report
end
)";

TEST_F(WindowedInputRunTest, ALargeBorderlessWindowIsMadeFittedToTheScreenWithTheIcon) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1 && "
                  "command -v xprop >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "xvfb-run, xdotool or xprop is not installed";
  const fs::path package = BuildPackage(kLargeBorderless);
  const fs::path out = root_ / "out.txt";
  const fs::path props = root_ / "props.txt";
  const std::string session = "'" + std::string(RUNNER_BINARY) + "' -output '" + out.string() + "' -game '" +
                              package.string() +
                              "' & runner=$!\n" + kFocusRunnerWindow +
                              "xprop -id $w _NET_WM_ICON | head -n 1 >'" + props.string() + "'\n"
                              "xdotool sleep 0.3 keydown Escape sleep 0.3 keyup Escape\n"
                              "wait $runner\n";
  const int status = RunXSession(session);
  const std::string output = ReadFile(out);
  const std::string seen = ReadFile(props);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(root_ / "stderr.txt") << ReadFile(root_ / "stdout.txt");
  // 640/2000 of 1000 high.
  const std::vector<std::string> expected = {"640", "320"};
  EXPECT_EQ(headless::Lines(output), expected) << output;
  EXPECT_NE(seen.find("Icon (32 x 32)"), std::string::npos) << seen;
}

}  // namespace
