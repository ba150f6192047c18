// A run without -headless on a machine without a display: it plays on
// unseen, and standard error says once that there is no display and how to
// run headless, and nothing else of the usual start: not the missing options
// file (said under -trace or -debugoutput only), not the window systems' or
// the sound libraries' own complaints (those under -audiodebug only).
#include <gtest/gtest.h>

#include "headless_process.h"
#include "package_code_text.h"

namespace {

namespace fs = std::filesystem;
using headless::Count;
using headless::Lines;
using headless::ReadFile;
using pkgcode::CallAndDrop;
using pkgcode::Code;
using pkgcode::Print;
using pkgcode::Store;

class NoDisplayRunTest : public headless::HeadlessProcessTest {
 protected:
  struct Result {
    int exitCode = -1;
    std::string stdoutText, stderrText;
  };
  // Runs the runner in a window's mode (no -headless) with no display in its
  // environment.
  Result RunWithoutDisplay(const fs::path& package, const std::string& options) {
    const std::string cmd = "cd '" + root_.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " +
                            "-u ALSOFT_LOGLEVEL TMPDIR='" + (root_ / "tmp").string() + "' XDG_DATA_HOME='" +
                            (root_ / "data").string() + "' timeout -s KILL 60 '" + RUNNER_BINARY + "' " + options +
                            " -game '" + package.string() + "' >'" + (root_ / "out.txt").string() + "' 2>'" +
                            (root_ / "err.txt").string() + "'";
    const int status = std::system(cmd.c_str());
    Result r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.stdoutText = ReadFile(root_ / "out.txt");
    r.stderrText = ReadFile(root_ / "err.txt");
    return r;
  }
};

// Three steps, each printing its number, then game_end.
const std::string kThreeSteps = R"(
format 15
general
  name "Unseen"
  rooms 0
  size 320 240
end
)" + Code("start", Store("self.n", "0")) +
                                Code("step", "    push.v self.n\n    push.i.e 1\n    conv.i.v\n    add.v.v\n"
                                             "    pop.v.v self.n\n" +
                                                 Print("self.n") + pkgcode::UnlessEqual("self.n", 3, "fine") +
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

TEST_F(NoDisplayRunTest, SaysOnceThatThereIsNoDisplayAndHowToRunHeadless) {
  const fs::path package = BuildPackage(kThreeSteps);
  struct Case {
    const char* options;
    bool iniLine;
  };
  for (const Case& c : {Case{"", false}, Case{"-trace", true}}) {
    SCOPED_TRACE(c.options);
    const Result r = RunWithoutDisplay(package, c.options);
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(Lines(r.stdoutText), (std::vector<std::string>{"1", "2", "3"})) << r.stderrText;
    EXPECT_EQ(Count(r.stderrText, "no display"), 1u) << r.stderrText;
    EXPECT_EQ(Count(r.stderrText, "-headless"), 1u) << r.stderrText;
    EXPECT_EQ(Count(r.stderrText, "No INI File"), c.iniLine ? 1u : 0u) << r.stderrText;
    EXPECT_EQ(r.stderrText.find("XDG_RUNTIME_DIR"), std::string::npos) << r.stderrText;
    EXPECT_EQ(r.stderrText.find("ALSA lib"), std::string::npos) << r.stderrText;
    EXPECT_EQ(r.stderrText.find("AL lib:"), std::string::npos) << r.stderrText;
  }
}

// -audiodebug lets the sound library's own lines through; a headless run's
// -debugoutput file still names the missing options file.
TEST_F(NoDisplayRunTest, TheLibrariesLinesAndTheOptionsFileLineWhenAskedFor) {
  const fs::path package = BuildPackage(kThreeSteps);
  const Result quiet = RunWithoutDisplay(package, "");
  const Result asked = RunWithoutDisplay(package, "-audiodebug");
  EXPECT_EQ(asked.exitCode, 0) << asked.stderrText;
  // What the libraries say depends on the machine's sound system; whatever
  // it is, it is said only when asked for.
  const bool machineComplains = asked.stderrText.find("ALSA lib") != std::string::npos ||
                                asked.stderrText.find("AL lib:") != std::string::npos;
  if (machineComplains) EXPECT_GT(asked.stderrText.size(), quiet.stderrText.size());
  const headless::RunResult headlessRun = RunPackage(package, true);
  EXPECT_EQ(headlessRun.exitCode, 0);
  EXPECT_EQ(Count(headlessRun.debugOutput, "!!!!No INI File"), 1u) << headlessRun.debugOutput;
  EXPECT_EQ(headlessRun.stderrText, "");
}

}  // namespace
