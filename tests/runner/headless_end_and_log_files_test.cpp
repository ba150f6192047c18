// When a headless run ends (a room's creation code, game_end, a played-back
// key the game answers with game_end), and what the -output and -debugoutput
// files get: the start-up lines, the debug console's warnings, and the lines
// of an earlier run kept ahead of the new ones. The README's "Running a game"
// and "Where things go" say the same.
#include "headless_process.h"

namespace fs = std::filesystem;

namespace {

using headless::Lines;
using headless::ReadFile;
using headless::RunResult;

class HeadlessEndAndLogFilesTest : public headless::HeadlessProcessTest {
 protected:
  // Turns a key script into a playback file; its path.
  fs::path BuildPlayback(const std::string& script) {
    const fs::path src = root_ / "keys.txt";
    const fs::path rec = root_ / "keys.rec";
    std::ofstream(src) << script;
    const std::string cmd = std::string("'") + RUNNER_PKGTOOL + "' input '" + src.string() + "' -o '" + rec.string() +
                            "' 2>'" + (root_ / "pkgtool.err").string() + "'";
    const int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(root_ / "pkgtool.err");
    return rec;
  }
};

// Two rooms in order; the object steps in the first, printing "step N". It
// goes to the next room at step `gotoAt` (0: never) and calls game_end when
// Escape is pressed or at step `endAt` (0: never). The first room's creation
// code (when `firstCode`) and the second's print "creation".
std::string Game(bool firstCode, int gotoAt, int endAt) {
  return std::string(R"(
format 15
general
  name "EndRule"
  rooms 0 1
end
code creation
    push.s "creation"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    exit.i
end
code o_create
    push.i.e 0
    conv.i.v
    pop.v.v self.n
    exit.i
end
code o_step
    push.v self.n
    push.i.e 1
    conv.i.v
    add.v.v
    pop.v.v self.n
    push.v self.n
    call.i show_debug_message, 1
    popz.v
    push.v self.n
    push.i.e )") + std::to_string(gotoAt) + R"(
    conv.i.v
    set.v.v eq
    bf no_goto
    call.i room_goto_next, 0
    popz.v
    exit.i
no_goto:
    push.v self.n
    push.i.e )" + std::to_string(endAt) + R"(
    conv.i.v
    set.v.v eq
    bt the_end
    push.i.e 27
    conv.i.v
    call.i keyboard_check_pressed, 1
    conv.v.b
    bf go_on
    push.s "escape"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
the_end:
    call.i game_end, 0
    popz.v
go_on:
    exit.i
end
code o_game_end
    push.s "game end"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    exit.i
end
object obj_stepper
  event create 0 o_create
  event step 0 o_step
  event other 3 o_game_end
end
room rm_first)" + (firstCode ? " code=creation" : "") + R"(
  instance 0 0 obj_stepper
end
room rm_second code=creation
end
)";
}

// A key script that holds Escape in the third step.
const char kEscapeAtThree[] = "2 -\n1 escape\n1 -\n";

// The run ends once a room's creation code has run, whichever room and
// whenever; without one it plays steps until game_end, and a played-back
// game ends on the recorded key the game answers with game_end.
TEST_F(HeadlessEndAndLogFilesTest, RunEndsAfterACreationCodeOrAtGameEnd) {
  struct Case {
    const char* what;
    bool firstCode;
    int gotoAt;
    int endAt;
    bool playback;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"no creation code: steps until game_end", false, 0, 5, false, {"1", "2", "3", "4", "5", "game end"}},
      {"first room's creation code: no step plays back", true, 0, 0, true, {"creation"}},
      {"no creation code: the recorded Escape ends it", false, 0, 0, true, {"1", "2", "3", "escape", "game end"}},
      {"a later room's creation code ends it", false, 2, 0, false, {"1", "2", "creation"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path package = BuildPackage(Game(c.firstCode, c.gotoAt, c.endAt));
    const std::string playback = c.playback ? " -playback '" + BuildPlayback(kEscapeAtThree).string() + "'" : "";
    const RunResult r = Run("-game '" + package.string() + "'" + playback);
    EXPECT_EQ(r.exitCode, 0) << r.output << r.stderrText;
    EXPECT_EQ(Lines(r.output), c.lines);
  }
}

// -debugoutput turns the start-up lines on, and they go to the -output file
// (standard error only in a window); its own file gets the debug console's
// warnings, and no start-up line.
TEST_F(HeadlessEndAndLogFilesTest, StartUpLinesGoToTheOutputFileAndWarningsToTheDebugFile) {
  const fs::path package = BuildPackage(Game(false, 0, 1));
  const std::string warning = "runner options take one dash (-noaudio)";
  const RunResult plain = Run("-game '" + package.string() + "' --noaudio");
  const RunResult r = Run("-game '" + package.string() + "' --noaudio", true);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  for (const char* startUpLine : {"InitTSLFunctions", "RunnerLoadGame: "}) {
    SCOPED_TRACE(startUpLine);
    EXPECT_EQ(plain.output.find(startUpLine), std::string::npos) << plain.output;
    EXPECT_NE(r.output.find(startUpLine), std::string::npos) << r.output;
    EXPECT_EQ(r.debugOutput.find(startUpLine), std::string::npos) << r.debugOutput;
    EXPECT_EQ(r.stderrText.find(startUpLine), std::string::npos) << r.stderrText;
  }
  EXPECT_NE(r.debugOutput.find(warning), std::string::npos) << r.debugOutput;
  ASSERT_FALSE(Lines(r.output).empty());
  EXPECT_EQ(Lines(r.output).back(), "game end");
}

// Both files are appended to: a second run's lines follow the first run's.
TEST_F(HeadlessEndAndLogFilesTest, OutputAndDebugFilesKeepAnEarlierRunsLines) {
  const fs::path package = BuildPackage(Game(false, 0, 1));
  const fs::path out = root_ / "kept.txt";
  const fs::path dbg = root_ / "kept_debug.txt";
  std::ofstream(out) << "earlier\n";
  std::ofstream(dbg) << "earlier\n";
  for (int run = 0; run < 2; ++run) {
    const std::string cmd = RunnerCommand("-game '" + package.string() + "' --noaudio", root_ / "data", out, &dbg,
                                          kRunPrefix, root_ / "stdout.txt", root_ / "stderr.txt");
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(root_ / "stderr.txt");
  }
  for (const fs::path& file : {out, dbg}) {
    SCOPED_TRACE(file.filename().string());
    const std::string text = ReadFile(file);
    EXPECT_EQ(text.rfind("earlier\n", 0), 0u) << text;
    const std::string marker = file == out ? "game end" : "runner options take one dash";
    const size_t first = text.find(marker);
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_NE(text.find(marker, first + 1), std::string::npos) << "the second run's lines are missing\n" << text;
  }
}

}  // namespace
