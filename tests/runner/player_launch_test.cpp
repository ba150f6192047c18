// Player launch: only a package among the game's own files is queued to run
// next, never one from the save area; the save prefix is a folder of the
// save area.
#include <string>

#include "run_harness.h"
#include "runner/command_line.h"
#include "runner/player_launch_builtins.h"
#include "save_area_fixture.h"
#include "script/function_registry.h"

namespace {

class PlayerLaunch : public SaveAreaFixture {
 protected:
  harness::ErrorCapture capture_;
  void SetUp() override {
    harness::ResetRun();
    SaveAreaFixture::SetUp();
    Runner_RegisterPlayerLaunchFunctions();
  }
  void TearDown() override {
    harness::ResetCommandLine();
    harness::ResetRun();
    SaveAreaFixture::TearDown();
  }
  static void Run(const char* game, const char* prefix) {
    int32_t id = -1;
    ASSERT_TRUE(Function_Find("kvg_player_run", &id));
    RValue args[4] = {RValue_MakeUndefined(), RValue_MakeUndefined(), RValue_MakeReal(0), RValue_MakeReal(0)};
    RValue_InitString(&args[0], game);
    RValue_InitString(&args[1], prefix);
    RValue result = RValue_MakeReal(0);
    Builtin_Invoke(&g_BuiltinFunctions[id], result, nullptr, nullptr, 4, args);
    RValue_Free(&args[0]);
    RValue_Free(&args[1]);
  }
};

TEST_F(PlayerLaunch, OnlyTheGamesOwnPackagesAreQueued) {
  WriteFile(save + "/downloaded.win", "package");
  Run("downloaded.win", "slot");
  EXPECT_EQ(g_PlayerRunGame, nullptr);
  // The same name among the game's files is taken from there, even with a
  // save-area copy beside it.
  WriteFile(game + "/downloaded.win", "package");
  WriteFile(game + "/second.win", "package");
  Run("second.win", "slot");
  ASSERT_NE(g_PlayerRunGame, nullptr);
  EXPECT_EQ(std::string(g_PlayerRunGame), Resolve(false, "second.win"));
  ASSERT_NE(g_PlayerRunSavePrePend, nullptr);
  EXPECT_EQ(std::string(g_PlayerRunSavePrePend), Resolve(true, "slot"));
  Run("downloaded.win", "slot");
  EXPECT_EQ(std::string(g_PlayerRunGame), Resolve(false, "downloaded.win"));
}

}  // namespace
