// Creation of the folders of a file path.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "io/file_paths.h"

namespace {

namespace fs = std::filesystem;

// Exercises File_CreatePathDirectories on real folders. SetUp gives each test an empty folder
// under the system's temporary folder, named by the process id so that two runs at once keep
// apart, and TearDown removes it.
class FilePathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("file_paths_test_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(FilePathsTest, CreatesEveryMissingFolderOfTheFolderPart) {
  std::string path = (root_ / "a" / "b" / "c" / "file.txt").string();
  EXPECT_TRUE(File_CreatePathDirectories(path.c_str()));
  EXPECT_TRUE(fs::is_directory(root_ / "a" / "b" / "c"));
  EXPECT_FALSE(fs::exists(root_ / "a" / "b" / "c" / "file.txt"));
  // Existing folders are fine.
  EXPECT_TRUE(File_CreatePathDirectories(path.c_str()));
}

TEST_F(FilePathsTest, BackslashesSeparateFoldersToo) {
  // On Linux a backslash is an ordinary name character, so without splitting on it no folder x
  // with y inside would appear.
  std::string path = root_.string() + "\\x\\y\\save.dat";
  EXPECT_TRUE(File_CreatePathDirectories(path.c_str()));
  EXPECT_TRUE(fs::is_directory(root_ / "x" / "y"));
}

// False here means there was no folder part to create.
TEST_F(FilePathsTest, NameWithoutFolderCreatesNothing) {
  EXPECT_FALSE(File_CreatePathDirectories("plain.txt"));
  EXPECT_FALSE(File_CreatePathDirectories(nullptr));
}

}  // namespace
