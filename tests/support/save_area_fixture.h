// A throw-away world for tests of the file layer: a temporary root holding a
// game folder (the current folder during the test) and a data home for the
// save area, all removed afterwards.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/file_layer.h"
#include "core/file_system.h"
#include "core/save_area.h"

class SaveAreaFixture : public ::testing::Test {
 protected:
  std::string root, game, dataHome, save, oldCwd;

  void SetUp() override {
    char tmpl[] = "/tmp/runner-files-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    game = root + "/game";
    dataHome = root + "/data";
    ASSERT_EQ(mkdir(game.c_str(), 0777), 0);
    char* cwd = getcwd(nullptr, 0);
    oldCwd = cwd;
    std::free(cwd);
    ASSERT_EQ(chdir(game.c_str()), 0);
    SaveArea_SetDataHome(dataHome.c_str());
    SaveArea_SetProjectName("TestGame");
    SaveArea_SetRoaming(false);
    SaveArea_SetGameDirectory(game.c_str());
    SaveArea_SetWorkingDirectory(nullptr);
    save = dataHome + "/runner/local/TestGame";
  }

  void TearDown() override {
    LoadSave_ClearAllowedPaths(&g_OpenDialogFiles);
    LoadSave_ClearAllowedPaths(&g_SaveDialogFiles);
    SaveArea_SetWorkingDirectory(nullptr);
    SaveArea_SetDataHome(nullptr);
    if (!oldCwd.empty()) (void)chdir(oldCwd.c_str());
    chmod(root.c_str(), 0700);
    Support_DeleteDirectory(root.c_str());
  }

  static void WriteFile(const std::string& path, const std::string& bytes) {
    std::string dir = path.substr(0, path.find_last_of('/'));
    for (size_t i = 1; i <= dir.size(); ++i)
      if (i == dir.size() || dir[i] == '/') mkdir(dir.substr(0, i).c_str(), 0777);
    std::ofstream(path, std::ios::binary) << bytes;
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  static bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
  }

  static std::string Resolve(bool forSave, const char* name) {
    char buf[LOADSAVE_PATH_MAX];
    if (forSave)
      LoadSave_ResolveSavePath(buf, name);
    else
      LoadSave_ResolveGamePath(buf, name);
    return buf;
  }
};

// The same world for a test whose fixture is another's (a device's): Open
// and Close stand for the fixture's SetUp and TearDown.
class SaveAreaScope : public SaveAreaFixture {
 public:
  void Open() { SetUp(); }
  void Close() { TearDown(); }
  void TestBody() override {}
  // The save area's folder, with a trailing separator, and the whole world's.
  std::string Folder() const { return save + "/"; }
  const std::string& Root() const { return root; }
};
