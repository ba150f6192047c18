// The command line of one run: every option as a table, the word splitting,
// the options that survive into the next pass, and the game switch.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/memory_manager.h"
#include "runner/command_line.h"
#include "runner/entry.h"
#include "core/run_settings.h"
#include "script/error_report.h"
#include "interpreter_fakes.h"
#include "command_line_words.h"
#include "run_harness.h"

namespace {

// Returns a block from MM_Alloc sized for the text and its terminating zero, so the tests can hand
// settings_ a path that is a block of its own and not a string literal.
char* Copy(const char* text) {
  char* out = (char*)MM_Alloc(std::strlen(text) + 1);
  std::strcpy(out, text);
  return out;
}

// Building a std::string from a null pointer is undefined, so an option that was never given is
// turned into "<null>". A failed comparison then prints that word instead of crashing the test.
std::string Text(const char* text) { return text ? std::string(text) : std::string("<null>"); }

void ResetOptions() { harness::ResetCommandLine(); }

// Parses a command line written as one text (split into its words).
void Parse(const char* line) {
  // The parser takes a pointer to the words because null is a case of its own: no command line at
  // all, which OnlySomeSwitchesResetBetweenPasses passes directly.
  const std::vector<std::string> words = harness::SplitCommandLine(line);
  Runner_ParseCommandLine(&words);
}

using Words = std::vector<std::string>;

// The options are globals shared by every test in the process, so they are cleared both before and
// after each test. A new test that sets such globals should do it through Parse, settings_ or
// state_, not by plain assignment.
class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetOptions();
    // Runner_SwitchGame sets it; it goes back to this after the test.
    settings_.RestartRunner(false);
  }
  void TearDown() override { ResetOptions(); }
  harness::RunSettings settings_;
  harness::FakeState state_;
};

struct OptionCase {
  const char* line;
  // Runs after the parse and reads the globals at that moment; the lambdas capture nothing.
  std::function<void()> check;
};

TEST_F(CommandLineTest, EveryOptionSetsItsSwitches) {
  const std::vector<OptionCase> cases = {
      {"runner -trace", [] { EXPECT_EQ(g_TraceScriptCalls, 1); }},
      {"runner -ext", [] { EXPECT_EQ(g_ExtDebug, 1); }},
      {"runner -noerrors", [] { EXPECT_EQ(g_ShowErrorDialogs, 0); }},
      {"runner -oldexec", [] { EXPECT_EQ(g_UseNewVMExec, 0); }},
      {"runner -noaudio", [] { EXPECT_EQ(g_NoAudio, 1); }},
      {"runner -inawindow", [] { EXPECT_EQ(g_ForceWindowed, 1); }},
      {"runner -game pack.win", [] { EXPECT_EQ(Text(g_GameFilePath), "pack.win"); }},
      {"runner -exit back.win", [] { EXPECT_EQ(Text(g_ExitGamePath), "back.win"); }},
      {"runner -dir /some/where", [] { EXPECT_EQ(Text(g_CmdDir), "/some/where"); }},
      {"runner -record in.rec",
       [] {
         // Recording and playback share g_InputRecordFile, so the two flags alone tell which way
         // the file is used; exactly one of them may be set.
         EXPECT_EQ(g_InputRecord, 1);
         EXPECT_EQ(g_InputPlayback, 0);
         EXPECT_EQ(Text(g_InputRecordFile), "in.rec");
       }},
      {"runner -playback in.rec",
       [] {
         EXPECT_EQ(g_InputPlayback, 1);
         EXPECT_EQ(g_InputRecord, 0);
         EXPECT_EQ(Text(g_InputRecordFile), "in.rec");
       }},
      {"runner -steam", [] { EXPECT_EQ(g_SteamEnabled, 1); }},
      {"runner -software", [] { EXPECT_EQ(g_SoftwareVertexProcessing, 1); }},
      {"runner -intel",
       [] {
         EXPECT_EQ(g_IntelWorkaround, 1);
         EXPECT_EQ(g_IntelWorkaroundTextures, 1);
       }},
      {"runner -audiodebug", [] { EXPECT_EQ(g_DebugOverlayFlags, 0x10); }},
      {"runner -networkdebug", [] { EXPECT_EQ(g_NetworkDebug, 1); }},
      {"runner -vanillaGFX", [] { EXPECT_EQ(g_VanillaGfx, 1); }},
      {"runner -output out.txt",
       [] {
         EXPECT_EQ(g_OutputToFile, 1);
         EXPECT_EQ(Text(g_OutputFile), "out.txt");
       }},
      {"runner -debugoutput dbg.txt",
       [] {
         EXPECT_EQ(g_DebugOutputToFile, 1);
         EXPECT_EQ(Text(g_DebugOutputFile), "dbg.txt");
       }},
      {"runner -headless",
       [] {
         EXPECT_EQ(g_Headless, 1);
         EXPECT_EQ(g_HeadlessNoDialogs, 1);
         EXPECT_EQ(g_HeadlessCrashHandler, 1);
         EXPECT_EQ(g_HeadlessNoRoomStart, 1);
         EXPECT_EQ(g_HeadlessStartup, 1);
       }},
      {"runner -profiledump prof.txt 30",
       [] {
         // This option takes two words, first the file and then the number of frames.
         EXPECT_EQ(Text(g_ProfileDumpFile), "prof.txt");
         EXPECT_EQ(g_ProfileDumpFrames, 30);
       }},
      {"runner tesslink://level/3/", [] { EXPECT_EQ(Text(g_LaunchUrl), "level/3"); }},
      {"runner tesslink:start", [] { EXPECT_EQ(Text(g_LaunchUrl), "start"); }},
      {"runner -sleepmargin 4",
       [] {
         EXPECT_EQ(g_SleepMargin, 4);
         EXPECT_EQ(g_SleepMarginSet, 1);
       }},
      {"runner -multivb",
       [] {
         EXPECT_EQ(g_VertexBufferMethodSet, 1);
         EXPECT_EQ(g_SingleVertexBuffer, 0);
         EXPECT_EQ(g_NoVertexBuffer, 0);
       }},
      {"runner -novb",
       [] {
         EXPECT_EQ(g_VertexBufferMethodSet, 1);
         EXPECT_EQ(g_NoVertexBuffer, 1);
       }},
      {"runner -compresstextures", [] { EXPECT_EQ(g_CompressTextures, 1); }},
      {"runner -manualvsync", [] { EXPECT_EQ(g_ManualVSync, 1); }},
      {"runner -nodirectinput", [] { EXPECT_EQ(g_NoDirectInput, 1); }},
      // Options are compared exactly, with their case.
      {"runner -HEADLESS -Trace -game2 x",
       [] {
         // -game2 must not match as a longer form of -game, so its x is not taken for a path and
         // the path stays null.
         EXPECT_EQ(g_Headless, 0);
         EXPECT_EQ(g_TraceScriptCalls, 0);
         EXPECT_EQ(g_GameFilePath, nullptr);
       }},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.line);
    // Some switches survive a new parse. Without this, the -trace of the first case would still be
    // set when the last case expects 0.
    ResetOptions();
    Parse(c.line);
    c.check();
  }
}

TEST_F(CommandLineTest, WordsAreSplitAtBlanksAndQuotesGroupThem) {
  // The double blank, the tab and the trailing blank must not produce empty words. Quotes may also
  // open in the middle of a word: they vanish and only keep the blank inside, so word"with quote"s
  // becomes one word.
  Parse("runner  -game \"/tmp/my game/data.win\"\t-output out.txt word\"with quote\"s ");
  EXPECT_EQ(Text(g_GameFilePath), "/tmp/my game/data.win");
  EXPECT_EQ(Text(g_OutputFile), "out.txt");
  // Every word is a parameter, option values included, in order.
  const std::vector<std::string> expected = {"runner", "-game", "/tmp/my game/data.win", "-output", "out.txt",
                                             "wordwith quotes"};
  EXPECT_EQ(g_CmdParams, expected);
}

TEST_F(CommandLineTest, OptionValueMissingAtTheEnd) {
  Parse("runner -output out.txt -game");
  // A missing text value gives an empty string, not null, so a test for null does not tell that
  // the value was absent.
  EXPECT_EQ(Text(g_GameFilePath), "");
  // The four are runner, -output, out.txt and -game; no parameter is made up for the missing
  // value.
  EXPECT_EQ(g_CmdParams.size(), 4u);
  Parse("runner -sleepmargin");
  EXPECT_EQ(g_SleepMargin, 0);
}

TEST_F(CommandLineTest, LaterGameReplacesEarlier) {
  Parse("runner -game a.win -game b.win");
  EXPECT_EQ(Text(g_GameFilePath), "b.win");
}

TEST_F(CommandLineTest, DebugOnlyBeforeAPackageIsKnown) {
  Parse("runner -debug -game x.win");
  // Words are read from left to right, so what counts is whether a path is known when -debug is
  // reached. Here it comes before -game and takes effect; in the next parse the same two options
  // are swapped and it does not.
  EXPECT_EQ(g_DebugMode, 1);
  EXPECT_EQ(g_DebugOverlayFlags, 2);

  ResetOptions();
  Parse("runner -game x.win -debug");
  EXPECT_EQ(g_DebugMode, 0);
  EXPECT_EQ(g_DebugOverlayFlags, 0);

  // A package found beside the program counts as known.
  ResetOptions();
  settings_.GamePath(Copy("/games/data.win"));
  Parse("runner -debug");
  EXPECT_EQ(g_DebugMode, 0);
}

TEST_F(CommandLineTest, OnlySomeSwitchesResetBetweenPasses) {
  Parse("runner -noaudio -inawindow -ext -oldexec -audiodebug -trace -steam");
  Parse("runner");
  EXPECT_EQ(g_NoAudio, 0);
  EXPECT_EQ(g_ForceWindowed, 0);
  EXPECT_EQ(g_ExtDebug, 0);
  // This switch rests at 1 and -oldexec clears it, so resetting it means going back to 1, not to
  // 0.
  EXPECT_EQ(g_UseNewVMExec, 1);
  EXPECT_EQ(g_DebugOverlayFlags, 0);
  // The others keep what an earlier pass gave them.
  EXPECT_EQ(g_TraceScriptCalls, 1);
  EXPECT_EQ(g_SteamEnabled, 1);
  // No command line at all resets and keeps the parameter list.
  EXPECT_EQ(g_CmdParams.size(), 1u);
  // Puts the switch on again, so that the pass without a command line has something to reset.
  settings_.NoAudio();
  Runner_ParseCommandLine(nullptr);
  EXPECT_EQ(g_NoAudio, 0);
  EXPECT_EQ(g_CmdParams.size(), 1u);
}

TEST_F(CommandLineTest, OverlongLinesAreCut) {
  std::string line = "runner";
  for (int i = 0; i < 120; ++i) line += " w" + std::to_string(i);
  line += " -noaudio";  // past the hundredth word: still an option
  Parse(line.c_str());
  ASSERT_EQ(g_CmdParams.size(), (size_t)CMD_MAX_PARAMS);
  // The program name takes index 0 and word wN index N + 1, so the last one kept, w98, sits at
  // index 99. The limit cuts only the parameter list; the scan for options goes on to the end of
  // the line.
  EXPECT_EQ(g_CmdParams[CMD_MAX_PARAMS - 1], "w98");
  EXPECT_EQ(g_NoAudio, 1);

  const std::string longWord(5000, 'x');
  Parse(("runner -game " + longWord + " -trace").c_str());
  // One byte of the buffer is left for the terminating zero. The rest of the long word is dropped
  // and does not become a word of its own, so the -trace behind it is still found.
  EXPECT_EQ(std::strlen(g_GameFilePath), (size_t)CMD_ARG_BUFFER_SIZE - 1);
  EXPECT_EQ(g_TraceScriptCalls, 1);
  // A program argument is cut the same way.
  const Words arguments = {"runner", "-game", longWord, "-trace"};
  Runner_ParseCommandLine(&arguments);
  EXPECT_EQ(std::strlen(g_GameFilePath), (size_t)CMD_ARG_BUFFER_SIZE - 1);
  EXPECT_EQ(g_CmdParams[2].size(), (size_t)CMD_ARG_BUFFER_SIZE - 1);
}

TEST_F(CommandLineTest, ProgramArgumentsStayWholeWords) {
  const char* argv[] = {"/opt/runner", "-game", "/tmp/a b/data.win", "", nullptr, "-headless", "say \"hi\""};
  // Of the seven entries the null one is skipped without ending the list, so -headless behind it
  // still counts. The empty string is a real argument and keeps its place at index 3, which leaves
  // six words.
  const Words words = Runner_ArgumentWords(7, (char**)argv);
  Runner_ParseCommandLine(&words);
  EXPECT_EQ(Text(g_GameFilePath), "/tmp/a b/data.win");
  EXPECT_EQ(g_Headless, 1);
  ASSERT_EQ(g_CmdParams.size(), 6u);
  EXPECT_EQ(g_CmdParams[3], "");
  // Quotes inside an argument are its own characters.
  EXPECT_EQ(g_CmdParams[5], "say \"hi\"");
}

TEST_F(CommandLineTest, PlayerRunGameWithExitGameSwitchesTwice) {
  settings_.PlayerRunGame(Copy("/games/next.win")).PlayerRunExitGame(Copy("/games/hub.win"));
  testing::internal::CaptureStdout();
  Runner_SwitchGame();
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(g_CommandLine, (Words{"-game", "/games/next.win", "-exit", "/games/hub.win"}));
  // The quotes are only in the printed line; the words in g_CommandLine hold the bare paths, since
  // they are parsed again without being split.
  EXPECT_EQ(printed, "-game \"/games/next.win\" -exit \"/games/hub.win\"\n");
  EXPECT_EQ(g_RestartRunner, 1);
  EXPECT_EQ(g_LaunchedWithExit, 1);
  // Both queued paths are cleared once they are in the command line, otherwise the next switch
  // would start the same game again.
  EXPECT_EQ(g_PlayerRunGame, nullptr);
  EXPECT_EQ(g_PlayerRunExitGame, nullptr);

  // The next pass runs the queued game; when it ends the exit game follows.
  settings_.RestartRunner(false);
  // These words have no program name in front, so the parser must treat the very first word as an
  // option too.
  Runner_ParseCommandLine(&g_CommandLine);
  EXPECT_EQ(Text(g_GameFilePath), "/games/next.win");
  EXPECT_EQ(Text(g_ExitGamePath), "/games/hub.win");
  // Set by hand to show that switching clears it: an error in one game must not count against the
  // next.
  state_.ErrorShown(true);
  Runner_SwitchGame();
  // With nothing queued by the game, the exit path is used up as the next game. No -exit is added
  // this time, which is what lets the chain end.
  EXPECT_EQ(g_CommandLine, (Words{"-game", "/games/hub.win"}));
  EXPECT_EQ(g_RestartRunner, 1);
  EXPECT_EQ(g_LaunchedWithExit, 0);
  EXPECT_EQ(g_ErrorShown, 0);
  EXPECT_EQ(g_ExitGamePath, nullptr);

  // Then nothing more is queued: the restart loop ends.
  settings_.RestartRunner(false);
  Runner_ParseCommandLine(&g_CommandLine);
  Runner_SwitchGame();
  // With neither a queued game nor an exit path the switch asks for no restart and leaves the old
  // words in g_CommandLine, so the restart flag, not an empty command line, tells that the loop is
  // over.
  EXPECT_EQ(g_RestartRunner, 0);
  EXPECT_EQ(g_CommandLine, (Words{"-game", "/games/hub.win"}));
}

TEST_F(CommandLineTest, PlayerRunGameAlone) {
  settings_.PlayerRunGame(Copy("/games/next.win"));
  Runner_SwitchGame();
  EXPECT_EQ(g_CommandLine, (Words{"-game", "/games/next.win"}));
  EXPECT_EQ(g_RestartRunner, 1);
  EXPECT_EQ(g_LaunchedWithExit, 0);
}

// -debugger asks for the debug server; -debuggerport takes a port written in
// decimal digits (0 to 65535), anything else leaves the package's port (-1).
TEST_F(CommandLineTest, DebuggerOptions) {
  struct Case {
    const char* line;
    uint8_t requested;
    int32_t port;
  };
  // A port alone does not request the server. The bounds are tried on both sides, 65535 and 65536,
  // and the whole word has to be digits, so 12a is not read as 12. The value is not all that
  // counts: 000000080 would be 80, yet its nine digits are refused.
  const Case cases[] = {
      {"runner", 0, -1},
      {"runner -debugger", 1, -1},
      {"runner -debugger -debuggerport 0", 1, 0},
      {"runner -debuggerport 7001", 0, 7001},
      {"runner -debuggerport 65535", 0, 65535},
      {"runner -debuggerport 65536", 0, -1},
      {"runner -debuggerport -1", 0, -1},
      {"runner -debuggerport 12a", 0, -1},
      {"runner -debuggerport 000000080", 0, -1},
      {"runner -debuggerport", 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ResetOptions();
    Parse(c.line);
    EXPECT_EQ(g_CommandLineOptions.debuggerRequested, c.requested);
    EXPECT_EQ(g_CommandLineOptions.debuggerPortOverride, c.port);
  }
}

}  // namespace
