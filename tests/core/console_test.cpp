/*
 * Checks where console text ends up: standard output, the diagnostic stream, the two log files or
 * the memory of a TErrStreamConsole. The fixture gives each test its own directory and captures
 * the printed text. A test then switches settings, prints through the shared global consoles and
 * compares the capture with the files read back. Both the capture and the files accumulate, so
 * expected texts hold everything printed so far. The capture includes diagnostics too, unless a
 * test redirects them with Console_SetDiagnosticOutput.
 */
#include "core/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "core/run_settings.h"
#include "run_harness.h"

namespace {

// Returns an empty string for a file that does not exist, so comparing with "" also passes when
// the file was never created. Binary mode keeps line ends as they were written.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Routes the consoles' standard output to a temporary file and gives each test
// its own -output and -debugoutput files; restores every setting afterwards.
class ConsoleTest : public testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to the literal, because mkdtemp replaces the X characters in
    // place.
    char dir[] = "/tmp/console_test_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    outPath_ = dir_ + "/output.log";
    debugPath_ = dir_ + "/debug.log";
    settings_.Headless(false).PackageV2(false).OutputToFile(false).DebugOutputToFile(false);
    settings_.OutputPath(outPath_.data()).DebugOutputPath(debugPath_.data());
  }
  void TearDown() override {
    Console_SetVerboseOutput(false);
    std::remove(outPath_.c_str());
    std::remove(debugPath_.c_str());
    // rmdir removes only an empty directory, so both files have to go first. Removing one that was
    // never created does no harm.
    rmdir(dir_.c_str());
  }
  std::string Stdout() { return stdout_.Reports(); }

  // Declared before settings_ and so destroyed after it, which keeps the path pointers handed to
  // settings_ valid for its whole life.
  std::string dir_, outPath_, debugPath_;
  // The consoles' standard output (no report is fatal here).
  harness::ErrorCapture stdout_{harness::FatalErrors::Report};
  harness::RunSettings settings_;
};

TEST_F(ConsoleTest, OutputFileTakesReleaseLinesOnly) {
  settings_.OutputToFile(true);
  g_ReleaseConsole->Output("release %d\n", 1);
  g_DebugConsole->Output("debug %d\n", 2);
  g_ReleaseConsole->Output("release %d\n", 3);
  EXPECT_EQ(ReadFile(outPath_), "release 1\nrelease 3\n");
  EXPECT_EQ(ReadFile(debugPath_), "");
  EXPECT_EQ(Stdout(), "release 1\ndebug 2\nrelease 3\n");
}

TEST_F(ConsoleTest, DebugOutputSwitchesVerboseConsoleOn) {
  g_VerboseConsole->Output("before\n");
  EXPECT_EQ(Stdout(), "");

  settings_.OutputToFile(true);
  settings_.DebugOutputToFile(true);
  Console_SetVerboseOutput(true);
  g_VerboseConsole->Output("verbose\n");
  g_DebugConsole->Output("debug\n");
  EXPECT_EQ(Stdout(), "verbose\ndebug\n");
  // Verbose lines share the release console's file, while debug lines go only to their own.
  EXPECT_EQ(ReadFile(outPath_), "verbose\n");
  EXPECT_EQ(ReadFile(debugPath_), "debug\n");
}

TEST_F(ConsoleTest, HeadlessWritesFilesButNotStandardOutput) {
  settings_.Headless(true);
  settings_.OutputToFile(true);
  settings_.DebugOutputToFile(true);
  for (uint8_t v2 : {0, 1}) {
    settings_.PackageV2(v2);
    g_ReleaseConsole->Output("r%d\n", v2);
    g_DebugConsole->Output("d%d\n", v2);
  }
  EXPECT_EQ(Stdout(), "");
  EXPECT_EQ(ReadFile(outPath_), "r0\nr1\n");
  EXPECT_EQ(ReadFile(debugPath_), "d0\nd1\n");
}

// Standard output carries what the game prints (the release console); the
// runtime's own diagnostics and problems go to standard error.
TEST_F(ConsoleTest, DiagnosticsGoToStandardErrorAndOnlyReleaseLinesToStandardOutput) {
  settings_.OutputToFile(true).DebugOutputToFile(true);
  Console_SetVerboseOutput(true);
  for (const bool headless : {false, true}) {
    SCOPED_TRACE(headless ? "headless" : "in a window");
    settings_.Headless(headless);
    // Lines are added to an existing file, so the second pass needs both files gone to compare
    // only its own output.
    std::remove(outPath_.c_str());
    std::remove(debugPath_.c_str());
    // The capture runs on through both passes. Its earlier text is remembered so that only the new
    // part is compared.
    const std::string before = Stdout();
    FILE* errors = std::tmpfile();
    FILE* previous = Console_SetDiagnosticOutput(errors);
    g_ReleaseConsole->Output("game line\n");
    g_DebugConsole->Output("warning\n");
    g_VerboseConsole->Output("chatter\n");
    Console_ReportProblem("problem %d\n", 7);
    // The previous stream goes back before errors is closed, so the consoles are not left with a
    // closed file.
    Console_SetDiagnosticOutput(previous);
    // Needed between writing and reading the same stream, and it makes the reading start at the
    // first byte.
    std::rewind(errors);
    std::string diagnostics;
    char buffer[256];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, errors)) > 0;) diagnostics.append(buffer, n);
    std::fclose(errors);
    EXPECT_EQ(Stdout().substr(before.size()), headless ? "" : "game line\n");
    // Headless, only a problem reaches a terminal.
    EXPECT_EQ(diagnostics, headless ? "problem 7\n" : "warning\nchatter\nproblem 7\n");
    EXPECT_EQ(ReadFile(outPath_), "game line\nchatter\nproblem 7\n");
    EXPECT_EQ(ReadFile(debugPath_), "warning\n");
  }
}

TEST_F(ConsoleTest, NewerPackageEchoesEachTextAsOneWholeLine) {
  settings_.PackageV2(true);
  settings_.OutputToFile(true);
  // The echo drops every carriage return and adds a newline only when the text does not already
  // end in one. "abc\r\n" becomes "abc\n", "two\n\n" keeps both newlines, and an empty text still
  // prints one.
  struct Case {
    const char* text;
    const char* echoed;
  } cases[] = {
      {"abc\r\n", "abc\n"},
      {"abc\n", "abc\n"},
      {"abc", "abc\n"},
      {"a\n\rb\r\nc", "a\nb\nc\n"},
      {"two\n\n", "two\n\n"},
      {"", "\n"},
  };
  std::string expectedStdout, expectedFile;
  for (const Case& c : cases) {
    g_ReleaseConsole->Output("%s", c.text);
    expectedStdout += c.echoed;
    expectedFile += c.text;
  }
  EXPECT_EQ(Stdout(), expectedStdout);
  // The file receives the text unchanged.
  EXPECT_EQ(ReadFile(outPath_), expectedFile);
}

TEST_F(ConsoleTest, LongLinesAreCutForFilesButNotForPlainStandardOutput) {
  settings_.OutputToFile(true);
  const std::string big(5000, 'x');
  g_ReleaseConsole->Output("%s", big.c_str());
  // The file gets at most 4095 characters of one call, while standard output receives all 5000.
  EXPECT_EQ(ReadFile(outPath_), std::string(4095, 'x'));
  EXPECT_EQ(Stdout(), big);

  settings_.PackageV2(true);
  g_ReleaseConsole->Output("%s", big.c_str());
  // With the newer package the echo is made from the cut text, so 4095 characters and a newline
  // follow the earlier full line.
  EXPECT_EQ(Stdout(), big + std::string(4095, 'x') + "\n");
}

TEST_F(ConsoleTest, NullFormatAndUnopenableFileAreSkipped) {
  settings_.OutputToFile(true);
  std::string missing = dir_ + "/no/such/dir/out.log";
  settings_.OutputPath(missing.data());
  // A null format prints nothing, and the next call must still reach standard output although its
  // log file cannot be opened.
  g_ReleaseConsole->Output(nullptr);
  g_ReleaseConsole->Output("still printed\n");
  EXPECT_EQ(Stdout(), "still printed\n");
}

TEST_F(ConsoleTest, NumbersAreFormattedAsTheWindowsRuntimeDoes) {
  settings_.OutputToFile(true);
  g_ReleaseConsole->Output("%e|%g\n", 100000.0, 1e-5);
  // The exponent has at least three digits, where the C library here would print 1.000000e+05 and
  // 1e-05.
  EXPECT_EQ(ReadFile(outPath_), "1.000000e+005|1e-005\n");
  EXPECT_EQ(Stdout(), "1.000000e+005|1e-005\n");
  TErrStreamConsole err;
  err.Output("%E", 2.5);
  EXPECT_STREQ(err.text, "2.500000E+000");
}

TEST(ErrStreamConsole, GrowsByThePieceAndKeepsEverything) {
  TErrStreamConsole console;
  EXPECT_EQ(console.capacity, 102400);
  // The capacity is already set, but no text exists until the first output, so a reader has to
  // allow for null.
  EXPECT_EQ(console.text, nullptr);
  const std::string piece(1000, 'p');
  std::string expected;
  int32_t lastCapacity = console.capacity;
  for (int i = 0; i < 200; ++i) {
    // Each round adds 1001 characters, so 200 rounds make 200200 and force the text past its first
    // capacity.
    console.Output("%s%c", piece.c_str(), 'a' + i % 26);
    expected += piece;
    expected += (char)('a' + i % 26);
    if (console.capacity != lastCapacity) {
      // Growth adds the piece and 1024 spare bytes: the first step goes from 102400 to 104425.
      EXPECT_EQ(console.capacity, lastCapacity + 1001 + 1024);
      lastCapacity = console.capacity;
    }
    // Leaves room for the terminator after the text.
    ASSERT_LT(console.length + 1, console.capacity);
  }
  EXPECT_GT(console.capacity, 102400);
  EXPECT_EQ(std::string(console.text), expected);
  EXPECT_EQ(console.length, (int32_t)expected.size());
}

TEST(ErrStreamConsole, PiecesAreCutAtTheScratchSize) {
  TErrStreamConsole console;
  const std::string big(20000, 'b');
  console.Output("%s", big.c_str());
  console.Output("%s", "end");
  // One call contributes at most 16383 characters. The cut affects that piece alone, and the next
  // one follows directly after it.
  EXPECT_EQ(std::string(console.text), std::string(16383, 'b') + "end");
}

}  // namespace
