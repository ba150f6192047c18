// Reproductions of hostile packages, each a package source beside this file
// (hostile_packages/), built with pkgtool and run by the runner under
// -headless: the run ends with the expected exit code and a message on
// standard error, and never with a sanitizer report.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct RunResult {
  int exitCode = -1;
  std::string stdoutText;
  std::string stderrText;
  std::string output;  // the -output file
};

class HostilePackage : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("hostile_package_test_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "tmp");
    fs::create_directories(root_ / "data");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Builds one reproduction source into a package; its path.
  fs::path Build(const std::string& name) {
    const fs::path source = fs::path(RUNNER_TEST_SOURCE_DIR) / "runner" / "hostile_packages" / (name + ".txt");
    const fs::path out = root_ / (name + ".win");
    const std::string cmd = std::string("'") + RUNNER_PKGTOOL + "' build '" + source.string() + "' -o '" +
                            out.string() + "' 2>'" + (root_ / "pkgtool.err").string() + "'";
    const int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(root_ / "pkgtool.err");
    return out;
  }

  // Runs the package headless; `prefix` goes before the runner (a timeout
  // that sends a signal, for instance).
  RunResult Run(const fs::path& package, const std::string& prefix = "timeout -s KILL 60") {
    const fs::path out = root_ / "out.txt";
    fs::remove(out);
    const std::string cmd = "cd '" + root_.string() + "' && TMPDIR='" + (root_ / "tmp").string() +
                            "' XDG_DATA_HOME='" + (root_ / "data").string() + "' " + prefix + " '" +
                            RUNNER_BINARY + "' -game '" + package.string() + "' -headless -output '" +
                            out.string() + "' >'" + (root_ / "stdout.txt").string() + "' 2>'" +
                            (root_ / "stderr.txt").string() + "'";
    const int status = std::system(cmd.c_str());
    RunResult r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.stdoutText = ReadFile(root_ / "stdout.txt");
    r.stderrText = ReadFile(root_ / "stderr.txt");
    r.output = ReadFile(out);
    return r;
  }

  fs::path root_;
};

bool HasSanitizerReport(const std::string& text) {
  return text.find("Sanitizer") != std::string::npos || text.find("runtime error:") != std::string::npos;
}

TEST_F(HostilePackage, EachReproductionEndsCleanlyWithItsMessage) {
  struct Case {
    const char* source;
    int exitCode;
    const char* message;  // on standard error
  };
  const Case cases[] = {
      // A call with fewer arguments than the built-in takes is refused and
      // reported; the report is not fatal, so the game goes on to its first
      // room and the headless run ends there.
      {"builtin_too_few_arguments", 0, "math_set_epsilon() - wrong number of arguments"},
      {"function_record_without_references", 0, ""},
      {"variable_counts_2_28", 1, "counts 268435456 global variables"},
      {"variable_counts_2_27", 1, "counts 134217728 global variables"},
      {"variable_slot_overflow", 1, "the slot 2147483632"},
      {"room_gravity_out_of_range", 1, "gravity outside the whole-number range"},
      {"room_gravity_not_a_number", 1, "gravity outside the whole-number range"},
      {"game_speed_out_of_range", 1, "game speed is not a number of frames a second"},
      {"damaged_bytecode_is_fatal", 1, "FATAL ERROR in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const RunResult r = Run(Build(c.source));
    EXPECT_EQ(r.exitCode, c.exitCode) << r.stderrText;
    EXPECT_NE(r.stderrText.find(c.message), std::string::npos) << r.stderrText;
    EXPECT_FALSE(HasSanitizerReport(r.stderrText)) << r.stderrText;
    EXPECT_FALSE(HasSanitizerReport(r.stdoutText)) << r.stdoutText;
  }
}

TEST_F(HostilePackage, AFatalErrorReachesStandardErrorAndTheOutputFile) {
  const RunResult r = Run(Build("damaged_bytecode_is_fatal"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.stderrText.find("ERROR!!! :: "), std::string::npos) << r.stderrText;
  EXPECT_NE(r.stderrText.find("Damaged bytecode in room_start"), std::string::npos) << r.stderrText;
  EXPECT_NE(r.output.find("Damaged bytecode in room_start"), std::string::npos) << r.output;
  // -headless keeps standard output quiet.
  EXPECT_EQ(r.stdoutText, "");
}

TEST_F(HostilePackage, TheCrashHandlersLineReachesStandardError) {
  // A room without creation code: the headless run does not end by itself;
  // a fault signal stands in for a crash.
  const fs::path source = root_ / "idle.txt";
  std::ofstream(source) << "format 15\ngeneral\n  rooms 0\nend\nroom rm\nend\n";
  const fs::path package = root_ / "idle.win";
  const std::string build = std::string("'") + RUNNER_PKGTOOL + "' build '" + source.string() + "' -o '" +
                            package.string() + "'";
  ASSERT_EQ(std::system(build.c_str()), 0);
  const RunResult r = Run(package, "timeout --preserve-status -s SEGV 3");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.stderrText, "Exception detected during the unit tests!\n");
  EXPECT_EQ(r.stdoutText, "Exception detected during the unit tests!\n");
}

}  // namespace
