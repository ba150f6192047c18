// Whole runs with the drawing device: off-screen under -headless, in a window
// under a virtual X server, without OpenGL, and with a back buffer no driver
// can make. The exit codes stay those of a run without graphics, except for
// the device that cannot be made, which ends the run with exit code 1.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "headless_process.h"
#include "package_code_text.h"

namespace fs = std::filesystem;

namespace {

using headless::ReadFile;
using headless::RunResult;

// Five steps, each printing its number, then the game ends itself.
std::string GameSource(const char* size) {
  return std::string(R"(
format 15
general
  rooms 0
  size )") + size + R"(
end
code counter_create
    push.i.e 0
    conv.i.v
    pop.v.v self.steps
    exit.i
end
code counter_step
    push.v self.steps
    push.i.e 1
    conv.i.v
    add.v.v
    pop.v.v self.steps
    push.v self.steps
    call.i show_debug_message, 1
    popz.v
    push.v self.steps
    push.i.e 5
    conv.i.v
    set.v.v lt
    bt more
    call.i game_end, 0
    popz.v
more:
    exit.i
end
object obj_counter
  event create 0 counter_create
  event step 0 counter_step
end
room rm_first speed=60
  instance 0 0 obj_counter
end
)";
}

const char kFiveSteps[] = "1\n2\n3\n4\n5\n";

// The lines the steps printed (numbers only), among the start-up chatter.
std::string StepLines(const std::string& output) {
  std::string steps;
  for (const std::string& line : headless::Lines(output)) {
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) steps += line + "\n";
  }
  return steps;
}

int CountLines(const std::string& text, const std::string& start) {
  int count = 0;
  for (const std::string& line : headless::Lines(text)) count += line.rfind(start, 0) == 0 ? 1 : 0;
  return count;
}

class GraphicsRunTest : public headless::HeadlessProcessTest {};

TEST_F(GraphicsRunTest, HeadlessRunDrawsOffScreenAndEndsNormally) {
  if (!headless::MachineHasOpenGl()) GTEST_SKIP() << "no OpenGL on this machine";
  const RunResult r = RunPackage(BuildPackage(GameSource("320 240")), true);
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_EQ(StepLines(r.output), kFiveSteps) << r.output;
  // The start-up chatter goes to the -output file with -debugoutput.
  EXPECT_NE(r.output.find("Create off-screen OpenGL context"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Selected Resolution: 320x240"), std::string::npos) << r.output;
  EXPECT_EQ(CountLines(r.stderrText, "No graphics device"), 0) << r.stderrText;
}

// A package whose first room's creation code prints one line: the headless
// run ends there, before any frame is drawn.
const char kOneLineGame[] = R"(
format 15
general
  rooms 0
  size 320 240
end
code room_create
    push.s "one line"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    exit.i
end
room rm_first code=room_create
end
)";

// A package without rooms: the run ends before its first frame, through the
// whole shutdown, which frees the textures of a device never made.
const char kNoRoomGame[] = R"(
format 15
general
  rooms
  size 320 240
end
)";

// Headless, the GL context (and with it the EGL library) comes with the
// first drawing: a run that never draws loads no GL at all, even when it ends
// through the whole shutdown, and its start-up says what a run with a context
// says.
TEST_F(GraphicsRunTest, AHeadlessRunMakesItsContextOnlyWhenItFirstDraws) {
  if (!headless::MachineHasOpenGl()) GTEST_SKIP() << "no OpenGL on this machine";
  const std::vector<std::string> startupLines = {
      "GR_D3D_Init()",           "Enumerate Adapters",    "Create off-screen OpenGL context",
      "Selected Resolution: 320x240", "Prepare to create device", "Creating back buffer - RGBA8, D24S8",
      "Get Device Caps",         "Graphics initialisation end...",
  };
  struct Case {
    const char* what;
    std::string source;
    std::string printed;
    bool draws;
  };
  const Case cases[] = {
      {"one line in the first room's creation code", kOneLineGame, "one line\n", false},
      {"no room to start", kNoRoomGame, "Run_Start\n", false},
      {"five steps drawn", GameSource("320 240"), kFiveSteps, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path loads = root_ / "loads";
    fs::remove_all(loads);
    fs::create_directories(loads);
    // The loader names every library it opens, those opened later included.
    const RunResult r = RunPackage(BuildPackage(c.source), true,
                                   "LD_DEBUG=files LD_DEBUG_OUTPUT='" + (loads / "ld").string() + "' " + kRunPrefix);
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(CountLines(r.stderrText, "No graphics device"), 0) << r.stderrText;
    std::string loaded;
    for (const auto& file : fs::directory_iterator(loads)) loaded += ReadFile(file.path());
    ASSERT_FALSE(loaded.empty());
    EXPECT_EQ(loaded.find("file=libEGL") != std::string::npos, c.draws);
    // The start-up lines of the device, in order and together.
    const std::vector<std::string> lines = headless::Lines(r.output);
    const auto first = std::find(lines.begin(), lines.end(), startupLines[0]);
    ASSERT_LE(first + (long)startupLines.size(), lines.end()) << r.output;
    EXPECT_EQ(std::vector<std::string>(first, first + (long)startupLines.size()), startupLines) << r.output;
    EXPECT_NE(r.output.find(c.printed), std::string::npos) << r.output;
  }
}

TEST_F(GraphicsRunTest, WithoutOpenGlTheRunSaysSoOnceAndPlaysOn) {
  // No EGL vendor library: the machine offers no OpenGL at all.
  const RunResult r = RunPackage(BuildPackage(GameSource("320 240")), false,
                                 std::string("__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent.json ") + kRunPrefix);
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_EQ(r.output, kFiveSteps);
  EXPECT_EQ(CountLines(r.stderrText, "No graphics device (OpenGL unavailable"), 1) << r.stderrText;
  EXPECT_EQ(headless::Lines(r.stderrText).size(), 1u) << r.stderrText;
}

TEST_F(GraphicsRunTest, ABackBufferNoDriverCanMakeEndsTheRunWithExitCodeOne) {
  if (!headless::MachineHasOpenGl()) GTEST_SKIP() << "no OpenGL on this machine";
  // Far past the largest frame buffer a driver allows.
  const RunResult r = RunPackage(BuildPackage(GameSource("100000 100000")), true);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.stderrText.find("Failed to create the graphics device."), std::string::npos) << r.stderrText;
  // Both depth formats were tried before giving up; no step ran.
  EXPECT_NE(r.output.find("Creating back buffer - RGBA8, D16"), std::string::npos) << r.output;
  EXPECT_EQ(StepLines(r.output), "") << r.output;
  EXPECT_TRUE(LeftoverTempFolders().empty());
}

TEST_F(GraphicsRunTest, WindowedRunPresentsItsFramesInAWindow) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  if (!headless::MachineHasOpenGl()) GTEST_SKIP() << "no OpenGL on this machine";
  const fs::path package = BuildPackage(GameSource("320 240"));
  const fs::path out = root_ / "out.txt";
  const fs::path dbg = root_ / "debug.txt";
  // SDL's video start-up loads the session bus library, which keeps memory to
  // the end of the process where a sanitizer build's leak check cannot tell
  // it from ours: the windowed run is not leak-checked (the headless runs,
  // which go through the same device, are).
  const std::string cmd = "cd '" + root_.string() + "' && TMPDIR='" + (root_ / "tmp").string() + "' XDG_DATA_HOME='" +
                          (root_ / "data").string() + "' LSAN_OPTIONS=detect_leaks=0 timeout -s KILL 60 " +
                          "xvfb-run -a -s '-screen 0 800x600x24' '" + RUNNER_BINARY + "' -output '" + out.string() + "' -debugoutput '" + dbg.string() +
                          "' -game '" + package.string() + "' >'" + (root_ / "stdout.txt").string() + "' 2>'" +
                          (root_ / "stderr.txt").string() + "'";
  const int status = std::system(cmd.c_str());
  const std::string output = ReadFile(out);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(root_ / "stderr.txt");
  EXPECT_EQ(StepLines(output), kFiveSteps) << output;
  EXPECT_NE(output.find("Create OpenGL context for the window"), std::string::npos) << output;
  EXPECT_EQ(CountLines(ReadFile(root_ / "stderr.txt"), "No graphics device"), 0);
}

// A window size asked for in the first step is the one the window gets once
// the display change comes due, though that step's frame makes the
// application surface at the package's size.
TEST_F(GraphicsRunTest, AWindowSizeAskedForInTheFirstStepIsKept) {
  if (!headless::MachineHasOpenGl()) GTEST_SKIP() << "no OpenGL on this machine";
  using namespace pkgcode;
  const std::string step = std::string("    push.v self.steps\n    push.i.e 1\n") +
                           "    conv.i.v\n    add.v.v\n    pop.v.v self.steps\n" + UnlessEqual("self.steps", 1, "later") +
                           CallAndDrop("window_set_size", {"200", "150"}) + "later:\n" +
                           UnlessEqual("self.steps", 20, "done") + PrintCall("window_get_width") +
                           PrintCall("window_get_height") + CallAndDrop("game_end") + "done:\n";
  const std::string source = "format 15\ngeneral\n  rooms 0\n  size 320 240\nend\n" +
                             Code("sizer_create", Store("self.steps", "0")) + Code("sizer_step", step) +
                             "object obj_sizer\n  event create 0 sizer_create\n  event step 0 sizer_step\nend\n"
                             "room rm_first speed=60\n  instance 0 0 obj_sizer\nend\n";
  const RunResult r = RunPackage(BuildPackage(source), true);
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_EQ(StepLines(r.output), "200\n150\n") << r.output;
}

}  // namespace
