#include "core/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "core/run_settings.h"

namespace {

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
    char dir[] = "/tmp/console_test_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    outPath_ = dir_ + "/output.log";
    debugPath_ = dir_ + "/debug.log";
    stdout_ = std::tmpfile();
    ASSERT_NE(stdout_, nullptr);
    previous_ = Console_SetStandardOutput(stdout_);
    g_Headless = 0;
    g_PackageV2 = 0;
    g_OutputToFile = 0;
    g_DebugOutputToFile = 0;
    g_OutputFile = outPath_.data();
    g_DebugOutputFile = debugPath_.data();
  }
  void TearDown() override {
    Console_SetStandardOutput(previous_);
    Console_SetVerboseOutput(false);
    std::fclose(stdout_);
    g_Headless = 0;
    g_PackageV2 = 0;
    g_OutputToFile = 0;
    g_DebugOutputToFile = 0;
    g_OutputFile = nullptr;
    g_DebugOutputFile = nullptr;
    std::remove(outPath_.c_str());
    std::remove(debugPath_.c_str());
    rmdir(dir_.c_str());
  }
  std::string Stdout() {
    std::fflush(stdout_);
    std::rewind(stdout_);
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, stdout_)) > 0) text.append(buf, n);
    std::fseek(stdout_, 0, SEEK_END);
    return text;
  }

  std::string dir_, outPath_, debugPath_;
  FILE* stdout_ = nullptr;
  FILE* previous_ = nullptr;
};

TEST_F(ConsoleTest, OutputFileTakesReleaseLinesOnly) {
  g_OutputToFile = 1;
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

  g_OutputToFile = 1;
  g_DebugOutputToFile = 1;
  Console_SetVerboseOutput(true);
  g_VerboseConsole->Output("verbose\n");
  g_DebugConsole->Output("debug\n");
  EXPECT_EQ(Stdout(), "verbose\ndebug\n");
  EXPECT_EQ(ReadFile(outPath_), "verbose\n");
  EXPECT_EQ(ReadFile(debugPath_), "debug\n");
}

TEST_F(ConsoleTest, HeadlessWritesFilesButNotStandardOutput) {
  g_Headless = 1;
  g_OutputToFile = 1;
  g_DebugOutputToFile = 1;
  for (uint8_t v2 : {0, 1}) {
    g_PackageV2 = v2;
    g_ReleaseConsole->Output("r%d\n", v2);
    g_DebugConsole->Output("d%d\n", v2);
  }
  EXPECT_EQ(Stdout(), "");
  EXPECT_EQ(ReadFile(outPath_), "r0\nr1\n");
  EXPECT_EQ(ReadFile(debugPath_), "d0\nd1\n");
}

TEST_F(ConsoleTest, NewerPackageEchoesEachTextAsOneWholeLine) {
  g_PackageV2 = 1;
  g_OutputToFile = 1;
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
  g_OutputToFile = 1;
  const std::string big(5000, 'x');
  g_ReleaseConsole->Output("%s", big.c_str());
  EXPECT_EQ(ReadFile(outPath_), std::string(4095, 'x'));
  EXPECT_EQ(Stdout(), big);

  g_PackageV2 = 1;
  g_ReleaseConsole->Output("%s", big.c_str());
  EXPECT_EQ(Stdout(), big + std::string(4095, 'x') + "\n");
}

TEST_F(ConsoleTest, NullFormatAndUnopenableFileAreSkipped) {
  g_OutputToFile = 1;
  std::string missing = dir_ + "/no/such/dir/out.log";
  g_OutputFile = missing.data();
  g_ReleaseConsole->Output(nullptr);
  g_ReleaseConsole->Output("still printed\n");
  EXPECT_EQ(Stdout(), "still printed\n");
}

TEST_F(ConsoleTest, NumbersAreFormattedAsTheWindowsRuntimeDoes) {
  g_OutputToFile = 1;
  g_ReleaseConsole->Output("%e|%g\n", 100000.0, 1e-5);
  EXPECT_EQ(ReadFile(outPath_), "1.000000e+005|1e-005\n");
  EXPECT_EQ(Stdout(), "1.000000e+005|1e-005\n");
  TErrStreamConsole err;
  err.Output("%E", 2.5);
  EXPECT_STREQ(err.text, "2.500000E+000");
}

TEST(ErrStreamConsole, GrowsByThePieceAndKeepsEverything) {
  TErrStreamConsole console;
  EXPECT_EQ(console.capacity, 102400);
  EXPECT_EQ(console.text, nullptr);
  const std::string piece(1000, 'p');
  std::string expected;
  int32_t lastCapacity = console.capacity;
  for (int i = 0; i < 200; ++i) {
    console.Output("%s%c", piece.c_str(), 'a' + i % 26);
    expected += piece;
    expected += (char)('a' + i % 26);
    if (console.capacity != lastCapacity) {
      EXPECT_EQ(console.capacity, lastCapacity + 1001 + 1024);
      lastCapacity = console.capacity;
    }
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
  EXPECT_EQ(std::string(console.text), std::string(16383, 'b') + "end");
}

}  // namespace
