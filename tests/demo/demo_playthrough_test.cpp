// The demo game played from its recorded play-through: the package and the
// recording are made by pkgtool from demo/game.txt and demo/playthrough.txt,
// the run prints what happened, and the frames it saves are compared with
// frames composed in Python from the demo's image page and room layout
// (demo_frame_model.py). The same recording plays headless and in a window
// under a virtual X server and takes the same path.
#include <gtest/gtest.h>

#include "headless_process.h"
#include "platform/gl_context.h"
#include "python_oracle.h"

namespace {

namespace fs = std::filesystem;
using headless::Lines;
using headless::ReadFile;
using headless::RunResult;

const fs::path kDemo = fs::path(RUNNER_TEST_SOURCE_DIR).parent_path() / "demo";

// What the recording does: three coins in a row, the high coin, then a spike;
// the frames saved every thirtieth step say where the player was. Each
// sound's voice and the frames drawn before it started: Enter at step 41
// starts the round (that step draws nothing: 40 frames), so step n of the
// round runs after n - 2 frames. The player starts at x 32 and moves 3 a
// step from step 52 (bounding box x + 2 .. x + 13, y + 3 .. y + 15): the
// coins at x 80, 128 and 176 are reached after 12, 28 and 44 steps (steps
// 63, 79, 95); up and right from x 167, y 120, the high coin (240, 60) after
// 20 more (step 116); down and right from x 233, y 54, the spike's box
// (274..285, 104..115) after 12 more (step 130). The music loops through
// the round.
std::vector<std::string> ExpectedEvents(const std::string& bestBefore, bool newBest) {
  std::vector<std::string> lines = {
      "best so far " + bestBefore,
      "frame 30 title best " + bestBefore,
      "play",
      "sound music voice 400001 frame 40",
      "frame 60 play player 62 120 score 0",
      "coin 80 126 score 10",
      "sound coin voice 400002 frame 61",
      "coin 128 126 score 20",
      "sound coin voice 400003 frame 77",
      "frame 90 play player 152 120 score 20",
      "coin 176 126 score 30",
      "sound coin voice 400004 frame 93",
      "coin 240 60 score 40",
      "sound coin voice 400005 frame 114",
      "frame 120 play player 242 63 score 40",
      "spike 272 100",
      "sound spike voice 400006 frame 128",
      "music playing 1",
      "game over, score 40",
  };
  if (newBest) lines.push_back("new best 40");
  lines.push_back("frame 150 title best 40");
  return lines;
}

// The game's own lines among whatever else reached the -output file.
std::vector<std::string> GameLines(const std::string& output) {
  static const char* const kStarts[] = {"best so far", "frame ",    "play",      "coin ",    "spike ",
                                        "all coins",   "game over", "new best",  "sound ",   "music playing"};
  std::vector<std::string> kept;
  for (const std::string& line : Lines(output)) {
    for (const char* start : kStarts) {
      if (line.rfind(start, 0) == 0) {
        kept.push_back(line);
        break;
      }
    }
  }
  return kept;
}

// Whether this machine can make an OpenGL context at all.
bool MachineHasOpenGl() {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  std::string why;
  return GlContext::CreateOffscreen(1, 1, &why) != nullptr;
}

class DemoPlaythroughTest : public headless::HeadlessProcessTest {
 protected:
  void SetUp() override {
    HeadlessProcessTest::SetUp();
    package_ = BuildPackageFile(kDemo / "game.txt", "data.win");
    recording_ = root_ / "playthrough.rec";
    const std::string cmd = std::string("'") + RUNNER_PKGTOOL + "' input '" + (kDemo / "playthrough.txt").string() +
                            "' -o '" + recording_.string() + "' 2>'" + (root_ / "pkgtool.err").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadFile(root_ / "pkgtool.err");
  }

  std::string Arguments() const {
    return "-game '" + package_.string() + "' -playback '" + recording_.string() + "' -frames";
  }

  fs::path FramesFolder() const { return root_ / "data" / "runner" / "local" / "CoinDash" / "frames"; }

  // One line per saved frame from the model: how many pixels differ.
  std::vector<std::string> CompareFrames(const std::string& output) {
    std::string input = (kDemo / "game.txt").string() + "\n" + FramesFolder().string() + "\n";
    for (const std::string& line : GameLines(output)) input += line + "\n";
    return oracle::RunPython(ReadFile(fs::path(RUNNER_TEST_SOURCE_DIR) / "demo" / "demo_frame_model.py"), input);
  }

  fs::path package_, recording_;
};

// Every saved frame was compared, and differs from the model only on edges
// (anti-aliased rims), if at all.
void ExpectFramesMatch(const std::vector<std::string>& compared) {
  const std::vector<std::string> frames = {"30", "60", "90", "120", "150"};
  ASSERT_EQ(compared.size(), frames.size()) << ::testing::PrintToString(compared);
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(compared[i].rfind("frame " + frames[i] + ": 0 pixels differ off edges", 0), 0u) << compared[i];
  }
}

TEST_F(DemoPlaythroughTest, HeadlessPlaythroughScoresSavesTheBestAndDrawsWhatTheModelDraws) {
  if (!MachineHasOpenGl()) GTEST_SKIP() << "no OpenGL on this machine";
  const RunResult first = Run(Arguments());
  EXPECT_EQ(first.exitCode, 0) << first.stderrText;
  EXPECT_EQ(GameLines(first.output), ExpectedEvents("0", true)) << first.output << first.stderrText;
  ExpectFramesMatch(CompareFrames(first.output));

  // The next run starts from the best score the first one saved, and does
  // not beat it.
  const RunResult second = Run(Arguments());
  EXPECT_EQ(second.exitCode, 0) << second.stderrText;
  EXPECT_EQ(GameLines(second.output), ExpectedEvents("40", false)) << second.output;
  ExpectFramesMatch(CompareFrames(second.output));
}

TEST_F(DemoPlaythroughTest, WindowedPlaythroughTakesTheSamePath) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  if (!MachineHasOpenGl()) GTEST_SKIP() << "no OpenGL on this machine";
  const fs::path out = root_ / "out.txt";
  // As in the other windowed runs: SDL's video start-up keeps memory the
  // leak check cannot tell from ours.
  const std::string cmd = "cd '" + root_.string() + "' && TMPDIR='" + (root_ / "tmp").string() + "' XDG_DATA_HOME='" +
                          (root_ / "data").string() + "' LSAN_OPTIONS=detect_leaks=0 LIBGL_ALWAYS_SOFTWARE=1 " +
                          "timeout -s KILL 120 xvfb-run -a -s '-screen 0 640x480x24' '" + RUNNER_BINARY +
                          "' -output '" + out.string() + "' " + Arguments() + " >'" + (root_ / "stdout.txt").string() +
                          "' 2>'" + (root_ / "stderr.txt").string() + "'";
  const int status = std::system(cmd.c_str());
  const std::string output = ReadFile(out);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(root_ / "stderr.txt");
  EXPECT_EQ(GameLines(output), ExpectedEvents("0", true)) << output << ReadFile(root_ / "stderr.txt");
  ExpectFramesMatch(CompareFrames(output));
}

}  // namespace
