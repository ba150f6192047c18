// Reproductions of hostile packages, each a package source beside this file
// (hostile_packages/), built with pkgtool and run by the runner under
// -headless: the run ends with the expected exit code and a message on
// standard error, and never with a sanitizer report.
#include "headless_process.h"

namespace fs = std::filesystem;

namespace {

using headless::RunResult;

class HostilePackage : public headless::HeadlessProcessTest {
 protected:
  // Builds one reproduction source into a package; its path.
  fs::path Build(const std::string& name) {
    return BuildPackageFile(fs::path(RUNNER_TEST_SOURCE_DIR) / "runner" / "hostile_packages" / (name + ".txt"),
                            name + ".win");
  }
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
      {"texture_page_16384_gif", 1, "texture page 0 at offset"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const RunResult r = RunPackage(Build(c.source));
    EXPECT_EQ(r.exitCode, c.exitCode) << r.stderrText;
    EXPECT_NE(r.stderrText.find(c.message), std::string::npos) << r.stderrText;
    EXPECT_FALSE(HasSanitizerReport(r.stderrText)) << r.stderrText;
    EXPECT_FALSE(HasSanitizerReport(r.stdoutText)) << r.stdoutText;
  }
}

TEST_F(HostilePackage, AFatalErrorReachesStandardErrorAndTheOutputFile) {
  const RunResult r = RunPackage(Build("damaged_bytecode_is_fatal"));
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
  const fs::path package = BuildPackage("format 15\ngeneral\n  rooms 0\nend\nroom rm\nend\n", "idle.win");
  const RunResult r = RunPackage(package, false, "timeout --preserve-status -s SEGV 3");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.stderrText, "Exception detected during the unit tests!\n");
  EXPECT_EQ(r.stdoutText, "Exception detected during the unit tests!\n");
}

}  // namespace
