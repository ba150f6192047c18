// Windowed runs under a virtual X server: the window's title as the game
// names it, rooms caption it and game code changes it; what reaches standard
// output, standard error and the exit code when game code fails fatally, with
// and without the error box; the error box on a small screen; and a
// stop signal early in the run. Headless, the caption game code reads follows
// the same rules.
#include <gtest/gtest.h>

#include <map>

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

// The frame as the window shows it, read off the X server: the room's top
// half red and its bottom half dark green, drawn into the application
// surface (colours within the 16-bit constants the code pushes), and an
// orange square the GUI layer draws at the top left onto the back
// buffer. Both frame buffers store their rows from the top, so the picture
// must reach the window turned over once, upright.
TEST_F(WindowedRunTest, TheWindowShowsTheFrameUprightWithTheGuiLayerOverIt) {
  if (!HasXTools()) GTEST_SKIP() << "xvfb-run or xdotool is not installed";
  if (!headless::MachineHasOpenGl()) GTEST_SKIP() << "no OpenGL on this machine";
  const std::string source =
      "format 15\ngeneral\n  rooms 0\n  size 64 48\nend\nbuiltins auto\n" +
      Code("halves", CallAndDrop("draw_rectangle_colour", {"0", "0", "63", "23", "255", "255", "255", "255", "0"}) +
                         CallAndDrop("draw_rectangle_colour",
                                     {"0", "24", "63", "47", "32512", "32512", "32512", "32512", "0"})) +
      Code("corner", CallAndDrop("draw_rectangle_colour", {"0", "0", "7", "7", "32767", "32767", "32767", "32767", "0"})) +
      Code("escape", CallAndDrop("game_end")) +
      "object obj_painter\n  event draw 0 halves\n  event draw 64 corner\n  event keypress 27 escape\nend\n"
      "room rm_first width=64 height=48 speed=30\n  instance 0 0 obj_painter\nend\n";
  const fs::path package = BuildPackage(source);
  ASSERT_FALSE(HasFailure());
  const fs::path pixels = root_ / "pixels.txt";
  // XGetImage of the window through the X library, as a 0xRRGGBB word per
  // point asked for.
  const fs::path reader = root_ / "read_pixels.py";
  std::ofstream(reader) << R"(import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XGetImage.restype = ctypes.c_void_p
x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                        ctypes.c_ulong, ctypes.c_int]
x.XGetPixel.restype = ctypes.c_ulong
x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
display = x.XOpenDisplay(None)
image = x.XGetImage(display, int(sys.argv[1]), 0, 0, 64, 48, 0xFFFFFFFF, 2)
for point in sys.argv[2:]:
    px, py = (int(v) for v in point.split(","))
    print("%d,%d %06x" % (px, py, x.XGetPixel(image, px, py) & 0xFFFFFF))
)";
  // The picture is read once the window shows the top half red, or after
  // twenty reads half a second apart (a busy machine may be slow to show the
  // first frame); Escape then goes again while the window is shown, since a
  // key sent before the game reads its input is lost.
  const std::string session = StartRunner(package) +
                              "w=$(xdotool search --sync --onlyvisible --pid $r | head -n 1)\n"
                              "i=0\n"
                              "while [ $i -lt 20 ]; do\n"
                              "  python3 '" + reader.string() + "' $w 2,2 6,6 40,4 12,12 40,40 2,44 >'" +
                              pixels.string() + "'\n"
                              "  grep -q '^40,4 ff0000$' '" + pixels.string() + "' && break\n"
                              "  sleep 0.5; i=$((i + 1))\n"
                              "done\n"
                              "i=0\n"
                              "while [ $i -lt 60 ] && xdotool search --onlyvisible --pid $r >/dev/null; do\n"
                              "  xdotool windowfocus $w sleep 0.3 keydown Escape sleep 0.2 keyup Escape\n"
                              "  i=$((i + 1))\n"
                              "done\n"
                              "wait $r\n";
  const int status = RunXSession(session);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(root_ / "run_err.txt") << ReadFile(root_ / "stderr.txt");
  const std::vector<std::string> expected = {"2,2 ff7f00",  "6,6 ff7f00",  "40,4 ff0000",
                                             "12,12 ff0000", "40,40 007f00", "2,44 007f00"};
  EXPECT_EQ(Lines(ReadFile(pixels)), expected) << ReadFile(root_ / "stderr.txt");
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
      // The key goes again while the box is still shown: on a busy machine
      // a key sent before the box reads its input is lost (a bounded number
      // of tries, well inside the session's time).
      const int status = RunXSession(StartRunner(package) +
                                     "w=$(xdotool search --sync --onlyvisible --name '^Code Error$' | head -n 1)\n"
                                     "i=0\n"
                                     "while [ $i -lt 60 ] && xdotool search --onlyvisible --name '^Code Error$' >/dev/null; do\n"
                                     "  xdotool windowfocus $w sleep 0.3 key " + std::string(key) + " sleep 0.2\n"
                                     "  i=$((i + 1))\n"
                                     "done\n"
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

// Raises an error that may be ignored in its first step, and ends the game
// in its third.
const std::string kIgnorableErrorGame = R"(
format 15
general
  name "Ignorable"
  rooms 0
  size 320 240
end
)" + Code("start", Store("self.n", "0")) +
                                        Code("step", "    push.v self.n\n    push.i.e 1\n    conv.i.v\n    add.v.v\n"
                                                     "    pop.v.v self.n\n" +
                                                         pkgcode::UnlessEqual("self.n", 1, "later") +
                                                         CallAndDrop("show_error", {"\"raised by the game\"", "0"}) +
                                                         "later:\n" + pkgcode::UnlessEqual("self.n", 3, "fine") +
                                                         CallAndDrop("game_end") + "fine:\n") +
                                        R"(
object obj_a
  event create 0 start
  event step 0 step
end
room rm_first width=320 height=240 speed=60
  instance 0 0 obj_a
end
)";

// On a 320 x 240 screen the "Code Error" box fits the screen, whatever the
// machine's fonts make of its long report, and a click on its Abort button
// (at its bottom left) reaches it: the error, which could have been ignored,
// ends the run with exit code 1.
TEST_F(WindowedRunTest, TheCodeErrorBoxFitsASmallScreenAndItsAbortButtonTakesAClick) {
  if (!HasXTools()) GTEST_SKIP() << "xvfb-run or xdotool is not installed";
  const fs::path package = BuildPackage(kIgnorableErrorGame);
  const fs::path geometry = root_ / "geometry.txt";
  // The click goes again while the box is still shown (a click before the
  // box reads its input is lost on a busy machine); a box that never takes
  // it leaves the runner to be stopped.
  const int status = RunXSession(StartRunner(package) +
                                     "w=$(xdotool search --sync --onlyvisible --name '^Code Error$' | head -n 1)\n"
                                     "xdotool getwindowgeometry --shell $w >'" + geometry.string() + "'\n"
                                     "i=0\n"
                                     "while [ $i -lt 30 ] && xdotool search --onlyvisible --name '^Code Error$' >/dev/null; do\n"
                                     "  eval $(xdotool getwindowgeometry --shell $w)\n"
                                     "  xdotool mousemove --window $w 20 $((HEIGHT - 22)) click 1 sleep 0.3\n"
                                     "  i=$((i + 1))\n"
                                     "done\n"
                                     "xdotool search --onlyvisible --name '^Code Error$' >/dev/null && kill $r\n"
                                     "wait $r\n",
                                 "320x240x24");
  ASSERT_TRUE(WIFEXITED(status));
  const std::string errors = ReadFile(root_ / "run_err.txt");
  EXPECT_EQ(WEXITSTATUS(status), 1) << errors;
  EXPECT_NE(errors.find("raised by the game"), std::string::npos) << errors;
  std::map<std::string, int> box;
  for (const std::string& line : Lines(ReadFile(geometry))) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) box[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
  }
  ASSERT_EQ(box.count("WIDTH"), 1u) << ReadFile(geometry);
  EXPECT_GE(box["X"], 0);
  EXPECT_GE(box["Y"], 0);
  EXPECT_LE(box["X"] + box["WIDTH"], 320);
  EXPECT_LE(box["Y"] + box["HEIGHT"], 240);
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
