// The usage text, the version and the options table they share with the
// parser: every option the parser takes has its line in `runner --help` and
// its row in the README's table of options (so an option added later
// without them fails here), what -h, --help, --version and a run without a
// package print and exit with, and the warning for a runner option written
// with two dashes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runner/command_line.h"
#include "headless_process.h"
#include "run_harness.h"
#include "run_settings_builder.h"
#include "string_console.h"

namespace {

namespace fs = std::filesystem;

using headless::Lines;
using headless::ReadFile;

std::string Trim(const std::string& text) {
  const size_t a = text.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return text.substr(a, text.find_last_not_of(' ') - a + 1);
}

// The rows of the README's table of options ("### Options" up to the next
// heading): the first cell without its backquotes -> the second cell.
std::vector<std::pair<std::string, std::string>> ReadmeOptionRows() {
  const std::string readme = ReadFile(fs::path(RUNNER_TEST_SOURCE_DIR) / ".." / "README.md");
  std::vector<std::pair<std::string, std::string>> rows;
  bool inSection = false;
  for (const std::string& line : Lines(readme)) {
    if (line.rfind("#", 0) == 0) {
      inSection = line == "### Options";
      continue;
    }
    if (!inSection || line.rfind("| `", 0) != 0) continue;
    std::vector<std::string> cells;
    std::stringstream s(line.substr(1));
    std::string cell;
    while (std::getline(s, cell, '|')) cells.push_back(Trim(cell));
    if (cells.size() < 4 || cells[0].size() < 3 || cells[0].front() != '`' || cells[0].back() != '`') continue;
    rows.emplace_back(cells[0].substr(1, cells[0].size() - 2), cells[1]);
  }
  return rows;
}

// An option's words as the usage text and the README write them.
std::string Head(const CommandLineOption& option) {
  if (option.prefix) return std::string(option.name) + option.argument;
  return option.argument[0] ? std::string(option.name) + " " + option.argument : std::string(option.name);
}

TEST(UsageTextTest, EveryOptionOfTheParserHasItsLineAndItsReadmeRow) {
  const std::vector<std::string> usage = Lines(Runner_UsageText());
  const auto rows = ReadmeOptionRows();
  ASSERT_FALSE(rows.empty()) << "README.md has no \"### Options\" table";
  std::set<std::string> names;
  for (const CommandLineOption& option : Runner_CommandLineOptions()) {
    SCOPED_TRACE(option.name);
    EXPECT_TRUE(names.insert(option.name).second) << "the table holds the option twice";
    // The usage line: two blanks, the option and its argument, blanks, the summary.
    bool listed = false;
    for (const std::string& line : usage) {
      const std::string start = "  " + Head(option) + " ";
      if (line.rfind(start, 0) == 0 && Trim(line.substr(start.size())) == option.summary) listed = true;
    }
    EXPECT_TRUE(listed) << "no line for it in the usage text";
    // The README's row, with the same argument names.
    bool inReadme = false;
    for (const auto& [name, argument] : rows) {
      if (name != option.name) continue;
      inReadme = true;
      if (!option.prefix) {
        EXPECT_EQ(argument, option.argument);
      }
    }
    EXPECT_TRUE(inReadme) << "no row for it in README.md's table of options";
  }
  // And no row names an option the parser does not take.
  for (const auto& row : rows) EXPECT_TRUE(names.count(row.first)) << row.first << " is in README.md only";
}

// What the parser does with each option follows the table: an option takes
// as many words as its argument names, so the word after them is read as an
// option again; a request option is not a run switch.
TEST(UsageTextTest, EachOptionTakesTheWordsItsArgumentNames) {
  harness::ResetCommandLine();
  for (const CommandLineOption& option : Runner_CommandLineOptions()) {
    if (option.prefix) continue;
    SCOPED_TRACE(option.name);
    // Its values are option words: read as options they would set -inawindow.
    const int32_t values = Runner_OptionValueCount(option);
    std::vector<std::string> words = {"runner", option.name};
    for (int32_t i = 0; i < values; ++i) words.push_back("-inawindow");
    words.push_back("-ext");
    harness::ResetCommandLine();
    Runner_ParseCommandLine(&words);
    EXPECT_EQ(g_ExtDebug, 1) << "the word after its values was taken as a value";
    if (values > 0) {
      EXPECT_EQ(g_ForceWindowed, 0) << "a value was read as an option";
    }
  }
  harness::ResetCommandLine();
  // The argument names give the counts.
  EXPECT_EQ(Runner_OptionValueCount(*Runner_FindCommandLineOption("-profiledump")), 2);
  EXPECT_EQ(Runner_OptionValueCount(*Runner_FindCommandLineOption("-game")), 1);
  EXPECT_EQ(Runner_OptionValueCount(*Runner_FindCommandLineOption("-headless")), 0);
  EXPECT_EQ(Runner_OptionValueCount(*Runner_FindCommandLineOption("tesslink:level/2")), 0);
  harness::ResetCommandLine();
  struct Case {
    std::vector<std::string> words;
    CommandLineRequest request;
  };
  const Case cases[] = {
      {{"runner"}, CommandLineRequest::Run},
      {{"runner", "-h"}, CommandLineRequest::Help},
      {{"runner", "-game", "x.win", "--help"}, CommandLineRequest::Help},
      {{"runner", "--version", "-h"}, CommandLineRequest::Version},
      // A value is not an option, whatever it looks like.
      {{"runner", "-output", "--help"}, CommandLineRequest::Run},
      {{"runner", "-profiledump", "p.txt", "-h"}, CommandLineRequest::Run},
      {{"runner", "-profiledump", "p.txt", "5", "-h"}, CommandLineRequest::Help},
      // The program's own name is never read as an option.
      {{"--help"}, CommandLineRequest::Run},
      {{"runner", "-help", "--Help", "-version", "---help"}, CommandLineRequest::Run},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& w : c.words) line += w + " ";
    SCOPED_TRACE(line);
    EXPECT_EQ(Runner_CommandLineRequest(c.words), c.request);
  }
}

// A runner option written with two dashes stays a word for the game, as any
// unknown word does, but the debug console names the one-dash form: the run
// would otherwise go on without it (a window instead of -headless).
TEST(UsageTextTest, TwoDashSpellingOfARunnerOptionIsNamedAndLeftToTheGame) {
  harness::ResetCommandLine();
  testsupport::StringConsole console;
  harness::RunSettings settings;
  settings.DebugConsole(&console);
  const std::vector<std::string> words = {"runner", "--headless", "--trace", "--frames", "-frames",
                                          "--game",  "level.win",  "--tesslink:x"};
  Runner_ParseCommandLine(&words);
  EXPECT_EQ(g_Headless, 0);
  EXPECT_EQ(g_TraceScriptCalls, 0);
  EXPECT_EQ(g_GameFilePath, nullptr);
  EXPECT_EQ(g_LaunchUrl, nullptr);
  EXPECT_EQ(g_CmdParams, words);
  EXPECT_EQ(console.text,
            "Unknown option --headless: runner options take one dash (-headless); it is left to the game\n"
            "Unknown option --trace: runner options take one dash (-trace); it is left to the game\n"
            "Unknown option --game: runner options take one dash (-game); it is left to the game\n");

  // Headless, where the debug console reaches no terminal, the warning is
  // reported as a problem too (standard error and the -output file), also
  // when -headless comes after the word.
  harness::ResetCommandLine();
  console.text.clear();
  testsupport::StringConsole problems;
  settings.ReleaseConsole(&problems);
  const std::vector<std::string> headless = {"runner", "--trace", "-headless"};
  Runner_ParseCommandLine(&headless);
  const std::string warning = "Unknown option --trace: runner options take one dash (-trace); it is left to the game\n";
  EXPECT_EQ(console.text, warning);
  EXPECT_EQ(problems.text, warning);
  harness::ResetCommandLine();
}

// ---- the runner process ----

struct Answer {
  int exitCode = -1;
  std::string out, err;
};

// The test's own folder (with its temporary and data folders) as the
// headless runs have it; the runner is started here without -headless.
class UsageProcessTest : public headless::HeadlessProcessTest {
 protected:
  // Runs the runner with `args` in the test's folder (a copy of the runner
  // there would find no data.win beside it either: the build folder has none).
  Answer Run(const std::string& args) {
    const std::string cmd = "cd '" + root_.string() + "' && TMPDIR='" + (root_ / "tmp").string() +
                            "' XDG_DATA_HOME='" + (root_ / "data").string() + "' timeout -s KILL 60 '" +
                            RUNNER_BINARY + "' " + args + " >'" + (root_ / "out.txt").string() + "' 2>'" +
                            (root_ / "err.txt").string() + "'";
    const int status = std::system(cmd.c_str());
    Answer a;
    a.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    a.out = ReadFile(root_ / "out.txt");
    a.err = ReadFile(root_ / "err.txt");
    return a;
  }
};

TEST_F(UsageProcessTest, HelpAndVersionPrintTheirTextAndExitWithZero) {
  ASSERT_FALSE(fs::exists(fs::path(RUNNER_BINARY).parent_path() / "data.win"));
  const std::string usage = Runner_UsageText();
  for (const char* args : {"-h", "--help", "-headless --help", "-game nowhere.win -h"}) {
    SCOPED_TRACE(args);
    const Answer a = Run(args);
    EXPECT_EQ(a.exitCode, 0);
    EXPECT_EQ(a.out, usage);
    EXPECT_EQ(a.err, "");
  }
  // Each option's line is in what the process printed.
  const Answer help = Run("--help");
  for (const CommandLineOption& option : Runner_CommandLineOptions()) {
    EXPECT_NE(help.out.find("\n  " + Head(option) + " "), std::string::npos) << option.name;
  }
  EXPECT_EQ(help.out.rfind("Usage: runner [-game FILE] [options]", 0), 0u);

  const Answer version = Run("--version");
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.err, "");
  EXPECT_EQ(version.out,
            "runner 1.0.999 (build 32908)\n"
            "Game packages read: the general chunk GEN8, GEN7, GENL;\n"
            "  format versions 0 to 14 (the older code, variable and function records and opcode numbering)\n"
            "  and 15 to 255 (the current ones);\n"
            "  version major below 2 (the older built-in set) or 2 and above (the newer one).\n");
}

// No package, nothing beside the runner: the reason on standard error, the
// usage text on standard output, exit code 1, and nothing after them (no
// frame-rate table of a game that never ran), in a window or headless.
TEST_F(UsageProcessTest, NoPackagePrintsTheUsageAndExitsWithOne) {
  const std::string usage = Runner_UsageText();
  for (const char* args : {"", "-headless", "-noaudio -frames", "-output --help"}) {
    SCOPED_TRACE(args);
    const Answer a = Run(args);
    EXPECT_EQ(a.exitCode, 1);
    EXPECT_EQ(a.out, usage);
    EXPECT_EQ(a.err, "No game package was given and none was found beside the runner\n");
  }
  // -output's value was "--help": the problem went to that file too.
  EXPECT_EQ(ReadFile(root_ / "--help"), "No game package was given and none was found beside the runner\n");

  // A package named but missing fails to load: exit code 1, and no table of
  // frame rates, since no frame ran.
  for (const char* args : {"-game nowhere.win", "-headless -game nowhere.win"}) {
    SCOPED_TRACE(args);
    const Answer a = Run(args);
    EXPECT_EQ(a.exitCode, 1);
    EXPECT_NE(a.err.find("nowhere.win"), std::string::npos);
    EXPECT_EQ(a.err.find("FPS"), std::string::npos);
    EXPECT_EQ(a.out.find("FPS"), std::string::npos);
  }
  // The process names a runner option written with two dashes on standard
  // error (here in a window's run: the option did not make it headless).
  const Answer dashes = Run("--headless -game nowhere.win");
  EXPECT_EQ(dashes.exitCode, 1);
  EXPECT_NE(dashes.err.find("Unknown option --headless: runner options take one dash (-headless)"),
            std::string::npos)
      << dashes.err;
}

}  // namespace
