// Packages whose bytecode would make the interpreter read raw stack items as
// values, run whole under -headless: the damaged code is refused before any
// of it runs, the run ends with an error, and no sanitizer report appears.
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

class BytecodeFaultsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("bytecode_faults_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "tmp");
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
};

TEST_F(BytecodeFaultsRun, RawItemsReadAsValuesAreRefusedBeforeTheCodeRuns) {
  struct Case {
    const char* source;  // in tests/runner/packages
    const char* message;
  };
  const Case cases[] = {
      {"raw_items_dropped_as_value.txt", "Damaged bytecode in init: stack item of another kind at position 52"},
      {"raw_items_passed_as_arguments.txt", "Damaged bytecode in init: stack item of another kind at position 48"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const fs::path package = root_ / "data.win";
    const std::string build = std::string("'") + RUNNER_PKGTOOL + "' build '" + RUNNER_TEST_SOURCE_DIR +
                              "/runner/packages/" + c.source + "' -o '" + package.string() + "'";
    ASSERT_EQ(std::system(build.c_str()), 0);
    const fs::path out = root_ / "out.txt";
    const fs::path err = root_ / "stderr.txt";
    fs::remove(out);
    const std::string run = "cd '" + root_.string() + "' && TMPDIR='" + (root_ / "tmp").string() +
                            "' timeout -s KILL 60 '" + RUNNER_BINARY + "' -headless -output '" + out.string() +
                            "' -game '" + package.string() + "' >/dev/null 2>'" + err.string() + "'";
    const int status = std::system(run.c_str());
    // The run ends by itself with the headless failure code (not by a signal).
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string output = ReadFile(out);
    EXPECT_NE(output.find(c.message), std::string::npos) << output;
    // Nothing of the refused block ran.
    EXPECT_EQ(output.find("before"), std::string::npos) << output;
    const std::string errText = ReadFile(err);
    EXPECT_EQ(errText.find("Sanitizer"), std::string::npos) << errText;
    EXPECT_NE(errText.find(c.message), std::string::npos) << errText;
    EXPECT_EQ(errText.find("runtime error"), std::string::npos) << errText;
  }
}

}  // namespace
