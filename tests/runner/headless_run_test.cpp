// Whole runs of the runner executable under -headless on packages written with
// pkgtool: exit codes, the lines the game printed, the end of the game, and
// the private temporary folder left behind by none of them.
#include "headless_process.h"

namespace fs = std::filesystem;

namespace {

using headless::Lines;
using headless::ReadFile;
using headless::RunResult;

class HeadlessRunTest : public headless::HeadlessProcessTest {};

// A global initialiser, a script call, create events, instance creation codes
// and the first room's creation code, in the order a run performs them.
const char kGameSource[] = R"(
format 15
general
  name "HeadlessTest"
  rooms 0
end
code code_Script_twice
    push.g.v value
    push.i.e 2
    conv.i.v
    mul.v.v
    ret.v
end
script twice code_Script_twice
code init
    push.s "global init"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    push.d 10.25
    conv.d.v
    pop.v.v global.value
    call.i twice, 0
    call.i show_debug_message, 1
    popz.v
    exit.i
end
globinit init
code crate_create
    push.s "create"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    exit.i
end
code placed
    push.s "placed"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    exit.i
end
code room_create
    push.s "room creation code"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    push.i.e 12
    conv.i.v
    call.i show_debug_message, 1
    popz.v
    exit.i
end
code never
    push.s "after the creation code"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    exit.i
end
object obj_crate
  event create 0 crate_create
  event step 0 never
  event other 3 never
end
room rm_first code=room_create
  instance 10 10 obj_crate code=placed
  instance 20 10 obj_crate
end
)";

TEST_F(HeadlessRunTest, RunEndsAfterTheFirstRoomsCreationCode) {
  const fs::path package = BuildPackage(kGameSource);
  const RunResult r = Run("-game '" + package.string() + "'");
  EXPECT_EQ(r.exitCode, 0) << r.debugOutput;
  const std::vector<std::string> expected = {"global init", "20.50", "create", "placed", "create",
                                             "room creation code", "12"};
  EXPECT_EQ(Lines(r.output), expected) << r.debugOutput;
  // Nothing reaches the standard output under -headless.
  EXPECT_EQ(r.stdoutText, "");
  EXPECT_TRUE(LeftoverTempFolders().empty());
}

TEST_F(HeadlessRunTest, RelativePackagePathAndTheDemoLayout) {
  BuildPackage(kGameSource, "game.win");
  const RunResult r = Run("-game game.win");
  EXPECT_EQ(r.exitCode, 0) << r.debugOutput;
  ASSERT_FALSE(Lines(r.output).empty());
  EXPECT_EQ(Lines(r.output).back(), "12");
}

TEST_F(HeadlessRunTest, MissingPackageEndsWithExitCodeOne) {
  const RunResult r = Run("-game '" + (root_ / "nowhere" / "data.win").string() + "'", true);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("FAILED to load File"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Do The Work"), std::string::npos) << r.output;
  EXPECT_EQ(r.stdoutText, "");
  EXPECT_NE(r.debugOutput.find("Unable to find game!!"), std::string::npos) << r.debugOutput;
  EXPECT_TRUE(LeftoverTempFolders().empty());
}

TEST_F(HeadlessRunTest, FilesWithAtSignsAreUnpackedIntoFoldersAtStart) {
  std::ofstream(root_ / "a@b.txt") << "b";
  std::ofstream(root_ / "levels@world1@map.txt") << "map";
  std::ofstream(root_ / ".hidden@c.txt") << "hidden";
  std::ofstream(root_ / "plain.txt") << "plain";
  std::ofstream(root_ / "locked@d.txt") << "locked";
  fs::permissions(root_ / "locked@d.txt", fs::perms::owner_write, fs::perm_options::remove);
  // Names whose parts would lead out of the game folder.
  const char* escaping[] = {"up@..@..@escape.txt", "@root_escape.txt", "a@@gap.txt", "dot@.@x.txt"};
  for (const char* name : escaping) std::ofstream(root_ / name) << "stay";
  // The unpacking happens before any package is looked for.
  Run("-game missing.win");
  EXPECT_EQ(ReadFile(root_ / "a" / "b.txt"), "b");
  EXPECT_EQ(ReadFile(root_ / "levels" / "world1" / "map.txt"), "map");
  EXPECT_FALSE(fs::exists(root_ / "a@b.txt"));
  // Hidden files, files without the sign and files the user may not change
  // stay where they are.
  EXPECT_TRUE(fs::exists(root_ / ".hidden@c.txt"));
  EXPECT_TRUE(fs::exists(root_ / "plain.txt"));
  EXPECT_TRUE(fs::exists(root_ / "locked@d.txt"));
  for (const char* name : escaping) EXPECT_TRUE(fs::exists(root_ / name)) << name;
  EXPECT_FALSE(fs::exists(root_.parent_path() / "escape.txt"));
  EXPECT_FALSE(fs::exists(root_.parent_path().parent_path() / "escape.txt"));
  EXPECT_FALSE(fs::exists("/root_escape.txt"));
}

TEST_F(HeadlessRunTest, DamagedPackagesEndWithExitCodeOne) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty file", std::string()},
      {"not a package", std::string("this is not a game package at all")},
      {"framing size wrong", std::string("FORM\xff\xff\x00\x00GEN8", 12)},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    const fs::path package = root_ / "bad.win";
    std::ofstream(package, std::ios::binary) << bytes;
    const RunResult r = Run("-game '" + package.string() + "'", true);
    EXPECT_EQ(r.exitCode, 1) << r.debugOutput;
    // The reason is logged, and the game never started.
    EXPECT_FALSE(r.debugOutput.empty());
    EXPECT_EQ(r.output.find("Run_Start"), std::string::npos) << r.output;
    EXPECT_EQ(r.stdoutText, "");
    EXPECT_TRUE(LeftoverTempFolders().empty());
  }
}

TEST_F(HeadlessRunTest, FailedLoadRunsNoGameCode) {
  // The global initialiser would print, but a call that names no function
  // cannot be linked: nothing of the game may run.
  const fs::path package = BuildPackage(R"(
format 15
general
  rooms 0
end
code init
    push.s "must not print"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    call.i no_such_function_anywhere, 0
    popz.v
    exit.i
end
globinit init
room rm_first code=init
end
)");
  const RunResult r = Run("-game '" + package.string() + "'", true);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.output.find("must not print"), std::string::npos) << r.output;
  EXPECT_NE(r.debugOutput.find("Failed to load the game"), std::string::npos) << r.debugOutput;
  EXPECT_EQ(r.stdoutText, "");
}

TEST_F(HeadlessRunTest, GameRunsFramesUntilAFatalErrorEndsTheProcess) {
  // No creation code in the first room: the main loop runs steps until the
  // third step reads a variable that was never set. That fatal error of game
  // code ends the process at once with exit code -1: no game-end event runs,
  // but the private temporary folder still goes.
  const fs::path package = BuildPackage(R"(
format 15
general
  rooms 0
end
code crate_create
    push.i.e 0
    conv.i.v
    pop.v.v self.steps
    exit.i
end
code crate_step
    push.v self.steps
    push.i.e 1
    conv.i.v
    add.v.v
    pop.v.v self.steps
    push.v self.steps
    call.i show_debug_message, 1
    popz.v
    push.v self.steps
    push.i.e 3
    conv.i.v
    set.v.v lt
    bt fine
    push.v self.never_set
    popz.v
fine:
    exit.i
end
code crate_game_end
    push.s "game end"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    exit.i
end
object obj_crate
  event create 0 crate_create
  event step 0 crate_step
  event other 3 crate_game_end
end
room rm_first speed=60
  instance 0 0 obj_crate
end
)");
  const RunResult r = Run("-game '" + package.string() + "'");
  // An unattended run ends with exit code 1 and the report on standard error.
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.stderrText.find("ERROR!!! :: "), std::string::npos) << r.stderrText;
  const std::vector<std::string> lines = Lines(r.output);
  ASSERT_GE(lines.size(), 4u) << r.output;
  EXPECT_EQ(lines[0], "1");
  EXPECT_EQ(lines[1], "2");
  EXPECT_EQ(lines[2], "3");
  EXPECT_EQ(lines[3].rfind("ERROR!!! :: ", 0), 0u) << r.output;
  EXPECT_NE(r.output.find("not set before reading it"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("game end"), std::string::npos) << r.output;
  EXPECT_EQ(r.stdoutText, "");
  EXPECT_TRUE(LeftoverTempFolders().empty());
}

}  // namespace
