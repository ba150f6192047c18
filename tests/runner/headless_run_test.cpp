// Whole runs of the runner executable under -headless on packages written with
// pkgtool: exit codes, the lines the game printed, the end of the game, and
// the private temporary folder left behind by none of them.
#include "headless_process.h"
#include "package_code_text.h"

namespace fs = std::filesystem;

namespace {

using headless::Lines;
using headless::ReadFile;
using headless::RunResult;

class HeadlessRunTest : public headless::HeadlessProcessTest {};

// How many times the piece occurs in the text.
int Count(const std::string& text, const std::string& piece) {
  int count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++count;
  return count;
}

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
  const RunResult r = RunPackage(package);
  EXPECT_EQ(r.exitCode, 0) << r.debugOutput;
  const std::vector<std::string> expected = {"global init", "20.50", "create", "placed", "create",
                                             "room creation code", "12"};
  EXPECT_EQ(Lines(r.output), expected) << r.debugOutput;
  // Nothing reaches the standard output under -headless.
  EXPECT_EQ(r.stdoutText, "");
  EXPECT_TRUE(LeftoverTempFolders().empty());
}

// A headless run plays on no audio device: start-up chooses the loopback
// audio form, rendered by the frame clock, without a word about a missing
// device, and names every back end it chose (physics runs on its linked
// library, and the system's sockets are there even without a device).
TEST_F(HeadlessRunTest, StartUpChoosesAndNamesTheBackEnds) {
  const RunResult r = RunPackage(BuildPackage(kGameSource), true);
  EXPECT_EQ(r.exitCode, 0) << r.debugOutput;
  EXPECT_EQ(r.output.find("No audio"), std::string::npos) << r.output;
  for (const char* line : {"Audio back end: loopback", "Physics back end: box2d", "HTTP back end: curl",
                           "Network back end: sockets", "Services back end: null", "Extensions back end: shared libraries"}) {
    EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
  }
}

TEST_F(HeadlessRunTest, RelativePackagePathAndTheDemoLayout) {
  BuildPackage(kGameSource, "game.win");
  const RunResult r = Run("-game game.win");
  EXPECT_EQ(r.exitCode, 0) << r.debugOutput;
  ASSERT_FALSE(Lines(r.output).empty());
  EXPECT_EQ(Lines(r.output).back(), "12");
}

TEST_F(HeadlessRunTest, MissingPackageEndsWithExitCodeOne) {
  const RunResult r = RunPackage(root_ / "nowhere" / "data.win", true);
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
  struct Case {
    const char* what;
    std::string bytes;  // written as bad.win
    bool folder;        // bad.win is a folder instead
    const char* reason;
  };
  const Case cases[] = {
      {"empty file", std::string(), false, "too short to hold a package header (0 bytes)"},
      {"not a package", std::string("this is not a game package at all"), false,
       "The file is not a game package: it does not begin with the package tag FORM"},
      {"framing size wrong", std::string("FORM\xff\xff\x00\x00GEN8", 12), false,
       "its size word is 65535 but the file holds 4 bytes after the header"},
      {"a folder", std::string(), true, "bad.win (a folder, not a game package)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path package = root_ / "bad.win";
    fs::remove_all(package);
    if (c.folder) {
      fs::create_directories(package);
    } else {
      std::ofstream(package, std::ios::binary) << c.bytes;
    }
    const RunResult r = RunPackage(package, true);
    EXPECT_EQ(r.exitCode, 1) << r.debugOutput;
    // The reason is logged, and the game never started.
    EXPECT_FALSE(r.debugOutput.empty());
    EXPECT_EQ(r.output.find("Run_Start"), std::string::npos) << r.output;
    EXPECT_EQ(r.stdoutText, "");
    EXPECT_TRUE(LeftoverTempFolders().empty());
    // A problem that ends the run: on standard error and in the -output
    // file, once each.
    EXPECT_EQ(Count(r.stderrText, c.reason), 1) << r.stderrText;
    EXPECT_EQ(Count(r.output, c.reason), 1) << r.output;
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
  const RunResult r = RunPackage(package, true);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.output.find("must not print"), std::string::npos) << r.output;
  EXPECT_NE(r.debugOutput.find("Failed to load the game"), std::string::npos) << r.debugOutput;
  EXPECT_EQ(r.stdoutText, "");
}

TEST_F(HeadlessRunTest, GameRunsFramesUntilAFatalErrorEndsTheProcess) {
  // No creation code in the first room: the main loop runs steps until the
  // third step reads a variable that was never set. That fatal error of game
  // code ends the process at once with exit code 1: no game-end event runs,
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
  const RunResult r = RunPackage(package);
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

// Every run opens the audio device; one left open when the process ends makes
// the sound library complain on standard error. Whichever way the run ends
// (a fatal error of game code, the end after the first room's creation code,
// game_end, a package without a room to start), the device is closed.
TEST_F(HeadlessRunTest, EveryWayOutOfARunClosesTheAudioDevice) {
  using pkgcode::CallAndDrop;
  using pkgcode::Code;
  using pkgcode::Print;
  const std::string head = "format 15\ngeneral\n  rooms 0\nend\n";
  struct Case {
    const char* what;
    std::string source;
    int exitCode;
  };
  const Case cases[] = {
      {"a fatal error", head + Code("start", "    push.v self.never_set\n    popz.v\n") +
                            "object obj_a\n  event create 0 start\nend\nroom rm_first\n  instance 0 0 obj_a\nend\n",
       1},
      {"the first room's creation code", head + Code("made", Print("\"made\"")) + "room rm_first code=made\nend\n", 0},
      {"game_end", head + Code("stop", CallAndDrop("game_end")) +
                       "object obj_a\n  event step 0 stop\nend\nroom rm_first\n  instance 0 0 obj_a\nend\n",
       0},
      {"no room", "format 15\ngeneral\n  rooms\nend\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = RunPackage(BuildPackage(c.source));
    EXPECT_EQ(r.exitCode, c.exitCode) << r.stderrText;
    EXPECT_EQ(r.stderrText.find("device not closed"), std::string::npos) << r.stderrText;
  }
}

// A package with the script-object model: closures that outlive their
// creating call, try/catch/finally across script calls and nested handlers,
// new and instanceof, typeof, and an exception thrown by a valueOf that a
// comparison operator called from native code. The try sequence is the one
// the assembler documents.
const char kObjectModelSource[] = R"(
format 15
general
  object_model
  rooms 0
end
global g
global o
global F
global x
code code_lib
    exit.i
.local arguments 0
.local n 1
.entry fn_adder args=1
    push.v argscope.#0
    pop.v.v local.n
    push.i 100002
    conv.i.v
    call.i @@script_ref@@, 1
    ret.v
.entry fn_inner args=1
    push.v closure.#100001
    push.v argscope.#0
    add.v.v
    ret.v
.entry fn_thrower args=1
    push.v argscope.#0
    call.i @@throw@@, 1
    popz.v
    exit.i
.entry fn_ctor
    exit.i
.entry fn_valueof
    push.s "from valueOf"
    conv.s.v
    call.i @@throw@@, 1
    popz.v
    push.i.e 0
    conv.i.v
    ret.v
end
script lib code_lib
script adder fn_adder
script inner fn_inner
script thrower fn_thrower
script ctor fn_ctor
script valueof fn_valueof
code init
.local arguments 0
.local e 1
    push.i.e 10
    conv.i.v
    call.i @@This@@, 0
    push.i 100001
    conv.i.v
    call.i @@script_ref@@, 1
    call.v 1
    pop.v.v global.g
    push.i.e 5
    conv.i.v
    call.i @@This@@, 0
    push.v global.g
    call.v 1
    call.i show_debug_message, 1
    popz.v
    push.v global.g
    call.i @@typeof@@, 1
    call.i show_debug_message, 1
    popz.v
    call.i @@Null@@, 0
    call.i @@typeof@@, 1
    call.i show_debug_message, 1
    popz.v
    push.s "s"
    conv.s.v
    call.i @@typeof@@, 1
    call.i show_debug_message, 1
    popz.v
; try { thrower("boom") } catch (e) { print(e) } finally { print("fin") }
    push.i @t1_fin_throw
    conv.i.v
    push.i @t1_catch
    conv.i.v
    call.i @@try_hook@@, 2
    popz.v
    push.s "boom"
    conv.s.v
    call.i @@This@@, 0
    push.i 100003
    conv.i.v
    call.i @@script_ref@@, 1
    call.v 1
    popz.v
    call.i @@try_unhook@@, 0
    popz.v
    b t1_fin
t1_catch:
    pop.v.v local.e
    call.i @@try_unhook@@, 0
    popz.v
    call.i @@finish_catch@@, 0
    popz.v
    push.i @t1_fin_throw
    conv.i.v
    push.i -1
    conv.i.v
    call.i @@try_hook@@, 2
    popz.v
    push.l.v local.e
    call.i show_debug_message, 1
    popz.v
    call.i @@try_unhook@@, 0
    popz.v
    b t1_fin
t1_fin_throw:
    popz.v
    call.i @@try_unhook@@, 0
    popz.v
t1_fin:
    push.s "fin"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    call.i @@finish_finally@@, 0
    popz.v
; try { try { throw "inner" } finally { print("inner finally") } } catch (e) { print("outer " + e) }
    push.i -1
    conv.i.v
    push.i @t2_catch
    conv.i.v
    call.i @@try_hook@@, 2
    popz.v
    push.i @t3_fin_throw
    conv.i.v
    push.i -1
    conv.i.v
    call.i @@try_hook@@, 2
    popz.v
    push.s "inner"
    conv.s.v
    call.i @@throw@@, 1
    popz.v
    call.i @@try_unhook@@, 0
    popz.v
    b t3_fin
t3_fin_throw:
    popz.v
    call.i @@try_unhook@@, 0
    popz.v
t3_fin:
    push.s "inner finally"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    call.i @@finish_finally@@, 0
    popz.v
    call.i @@try_unhook@@, 0
    popz.v
    b t2_end
t2_catch:
    pop.v.v local.e
    call.i @@try_unhook@@, 0
    popz.v
    call.i @@finish_catch@@, 0
    popz.v
    push.s "outer "
    conv.s.v
    push.l.v local.e
    add.v.v
    call.i show_debug_message, 1
    popz.v
t2_end:
; F = ctor; x = new F(); print(x instanceof F)
    push.i 100004
    conv.i.v
    call.i @@script_ref@@, 1
    pop.v.v global.F
    push.v global.F
    call.i @@new@@, 1
    pop.v.v global.x
    push.v global.x
    push.v global.F
    call.i @@instanceof@@, 2
    call.i show_debug_message, 1
    popz.v
    push.v global.x
    call.i @@typeof@@, 1
    call.i show_debug_message, 1
    popz.v
; o = {valueOf: valueof}; try { o < 1 } catch (e) { print(e) }
    push.i 100005
    conv.i.v
    call.i @@script_ref@@, 1
    push.s "valueOf"
    conv.s.v
    call.i @@NewObject@@, 2
    pop.v.v global.o
    push.i -1
    conv.i.v
    push.i @t4_catch
    conv.i.v
    call.i @@try_hook@@, 2
    popz.v
    push.v global.o
    push.i.e 1
    conv.i.v
    set.v.v obj_lt
    popz.b
    push.s "not reached"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    call.i @@try_unhook@@, 0
    popz.v
    b t4_end
t4_catch:
    pop.v.v local.e
    call.i @@try_unhook@@, 0
    popz.v
    call.i @@finish_catch@@, 0
    popz.v
    push.l.v local.e
    call.i show_debug_message, 1
    popz.v
t4_end:
    push.s "end"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    exit.i
end
globinit init
)";

TEST_F(HeadlessRunTest, ObjectModelPackageRunsClosuresExceptionsAndConstruction) {
  const fs::path package = BuildPackage(kObjectModelSource);
  const RunResult r = RunPackage(package);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  const std::vector<std::string> expected = {"15", "function", "object", "string", "boom", "fin", "inner finally",
                                             "outer inner", "1", "object", "from valueOf", "end"};
  EXPECT_EQ(Lines(r.output), expected) << r.output;
}

TEST_F(HeadlessRunTest, AnUncaughtExceptionEndsTheGameWithItsText) {
  const fs::path package = BuildPackage(R"(
format 15
general
  object_model
  rooms 0
end
code init
    push.s "bad"
    conv.s.v
    call.i @@This@@, 0
    push.v global.TypeError
    call.v 1
    call.i @@throw@@, 1
    popz.v
    push.s "not reached"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    exit.i
end
globinit init
)");
  const RunResult r = RunPackage(package);
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.output.find("Unable to find a handler for exception TypeError: bad"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("not reached"), std::string::npos);
}

TEST_F(HeadlessRunTest, TheResourceObjectMapsAssetNamesToIndexes) {
  // An object and a script share a name: the script comes later in the
  // kinds' order, so its index wins.
  const fs::path package = BuildPackage(R"(
format 15
general
  object_model
  rooms 0
end
code code_Script_first
    exit.i
end
code code_Script_shared
    exit.i
end
script first code_Script_first
script shared code_Script_shared
code init
    push.v global.resource
    push.v stackobj.obj_wall
    call.i show_debug_message, 1
    popz.v
    push.v global.resource
    push.v stackobj.shared
    call.i show_debug_message, 1
    popz.v
    exit.i
end
globinit init
object shared
end
object obj_wall
end
)");
  const RunResult r = RunPackage(package);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Lines(r.output), (std::vector<std::string>{"1", "1"})) << r.output;
}

// A getter made as a closure writes a local of its own: it runs with a fresh
// locals object whose outer scope is the closure's, so the variable it shares
// with another closure of the same call keeps its value.
TEST_F(HeadlessRunTest, AGetterDoesNotWriteIntoTheScopeItCaptured) {
  const fs::path package = BuildPackage(R"(
format 15
general
  object_model
  rooms 0
end
global o
code code_lib
    exit.i
.local arguments 0
.local n 1
.entry fn_make args=1
    push.v argscope.#0
    pop.v.v local.n
    push.i 100003
    conv.i.v
    call.i @@script_ref@@, 1
    push.s "read"
    conv.s.v
    push.i 100002
    conv.i.v
    call.i @@script_ref@@, 1
    call.i @@Null@@, 0
    call.i @@NewProperty@@, 2
    push.s "v"
    conv.s.v
    call.i @@NewObject@@, 4
    ret.v
.entry fn_get
    push.d 99
    conv.d.v
    pop.v.v local.n
    push.s "got"
    conv.s.v
    ret.v
.entry fn_read
    push.v closure.#100001
    ret.v
end
script lib code_lib
script make fn_make
script get fn_get
script read fn_read
code init
.local arguments 0
    push.d 10
    conv.d.v
    call.i @@This@@, 0
    push.i 100001
    conv.i.v
    call.i @@script_ref@@, 1
    call.v 1
    pop.v.v global.o
    push.v global.o
    push.v stackobj.v
    call.i show_debug_message, 1
    popz.v
    push.v global.o
    push.v global.o
    push.v stackobj.read
    call.v 0
    call.i show_debug_message, 1
    popz.v
    exit.i
end
globinit init
)");
  const RunResult r = RunPackage(package);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Lines(r.output), (std::vector<std::string>{"got", "10"})) << r.output;
}

// The global initialiser runs with the global object as self: a script it
// calls with arguments reads them through argumentN, and the game's
// variables (room, score) are read and written there as anywhere.
TEST_F(HeadlessRunTest, AGlobalInitialiserReadsArgumentsAndGameVariables) {
  const fs::path package = BuildPackage(R"(
format 15
general
  rooms 0
end
builtins auto
builtin room
builtin score
code code_Script_show args=2
    push.v self.argument1
    call.i show_debug_message, 1
    popz.v
    push.v self.argument0
    call.i show_debug_message, 1
    popz.v
    push.v self.argument_count
    call.i show_debug_message, 1
    popz.v
    exit.i
end
script show code_Script_show
code init
    push.i.e 7
    conv.i.v
    push.s "hello"
    conv.s.v
    call.i show, 2
    popz.v
    push.i.e 42
    conv.i.v
    pop.v.v self.score
    push.v self.score
    call.i show_debug_message, 1
    popz.v
    push.v self.room
    call.i show_debug_message, 1
    popz.v
    exit.i
end
globinit init
code room_create
    push.v self.room
    call.i show_debug_message, 1
    popz.v
    exit.i
end
room rm_first code=room_create
end
)");
  const RunResult r = RunPackage(package);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Lines(r.output), (std::vector<std::string>{"7", "hello", "2", "42", "-1", "0"})) << r.output;
}

}  // namespace

namespace {

// Files the runner refuses say so where the game's problems go: a skeleton
// sprite that does not load, and a save whose name lies outside the save
// area (nothing is written there).
TEST_F(HeadlessRunTest, RefusedFilesAreReportedInTheOutputFile) {
  // Outside the game's folder (the run's working folder) and the save area.
  const fs::path outside = fs::temp_directory_path() / ("refused_" + std::to_string(::getpid()) + ".bin");
  fs::create_directories(root_ / "elsewhere");
  std::ofstream(root_ / "elsewhere" / "broken.atlas") << "no page\n";
  std::ofstream(root_ / "elsewhere" / "broken.json") << "{ not a skeleton";
  const std::string source = R"(
format 15
general
  name "Refusals"
  rooms 0
end
code room_create
    push.i.e 0
    conv.i.v
    push.i.e 0
    conv.i.v
    push.i.e 0
    conv.i.v
    push.i.e 0
    conv.i.v
    push.i.e 1
    conv.i.v
    push.s "elsewhere/broken.json"
    conv.s.v
    call.i sprite_add, 6
    call.i show_debug_message, 1
    popz.v
    push.i.e 1
    conv.i.v
    push.i.e 0
    conv.i.v
    push.i.e 4
    conv.i.v
    call.i buffer_create, 3
    pop.v.v global.b
    push.s ")" + outside.string() + R"("
    conv.s.v
    push.v global.b
    call.i buffer_save, 2
    popz.v
    exit.i
end
room rm_first code=room_create
end
)";
  const RunResult r = RunPackage(BuildPackage(source));
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  const std::vector<std::string> lines = Lines(r.output);
  ASSERT_EQ(lines.size(), 3u) << r.output;
  EXPECT_EQ(lines[0].rfind("Error: the skeleton sprite elsewhere/broken.json was not loaded: ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "-1");
  EXPECT_EQ(lines[2], "Error! not allowing save with filename '" + outside.string() + "'");
  EXPECT_FALSE(fs::exists(outside));
}

// Other refusals reach the -output file too, one line each: a save, a
// delete and a folder removal through a link in the save area that leads
// outside it, a name longer than a path may be, each zip entry left out,
// and sounds that cannot be read (an Ogg decoded as the game starts that
// does not open, a damaged WAV when it is first played).
TEST_F(HeadlessRunTest, RefusalsOfLinksLongNamesZipEntriesAndSoundsReachTheOutputFile) {
  const fs::path save = root_ / "data" / "runner" / "local" / "RefusalLines";
  const fs::path outside = root_ / "outside";
  fs::create_directories(save);
  fs::create_directories(outside / "folder");
  std::ofstream(outside / "victim.txt") << "v";
  fs::create_directory_symlink(outside, save / "out");
  const std::string zip = (save / "pack.zip").string();
  ASSERT_EQ(std::system(("python3 -c \"import zipfile; z = zipfile.ZipFile('" + zip +
                         "', 'w'); z.writestr('../escape.txt', 'bad'); z.writestr('fine.txt', 'ok'); z.close()\"")
                            .c_str()),
            0);
  std::ofstream(root_ / "bad.wav") << "RIFF and then nothing of a sound";
  std::ofstream(root_ / "bad.ogg") << "OggS but nothing of a stream after it";
  const std::string longName(2100, 'n');
  const std::string linked = ": a link on its path leads outside '" + save.string() + "' or nowhere";
  struct Row {
    std::string code;     // one call in the room's creation code
    std::string line;     // the line it adds to the -output file
    bool start = false;   // the line starts so, and says more
  };
  using pkgcode::CallAndDrop;
  const std::vector<Row> rows = {
      {CallAndDrop("buffer_save", {"global.b", "\"out/new.bin\""}),
       "Error! not allowing save with filename '" + (save / "out" / "new.bin").string() + "'" + linked},
      {CallAndDrop("file_delete", {"\"out/victim.txt\""}),
       "Error! not allowing save with filename '" + (save / "out" / "victim.txt").string() + "'" + linked},
      {CallAndDrop("directory_destroy", {"\"out/folder\""}),
       "Error! not allowing save with filename '" + (save / "out" / "folder").string() + "'" + linked},
      {CallAndDrop("buffer_save", {"global.b", "\"" + longName + "\""}),
       "Error! not allowing save with filename '" + (save / longName).string() +
           "': its path is longer than 2047 bytes"},
      {CallAndDrop("zip_unzip", {"\"pack.zip\"", "\"unpacked\""}),
       "UNZIP: not writing entry '../escape.txt': its name leads outside the folder"},
      // The WAV sound's image is read when it is first played; the reason
      // is the sound library's.
      {CallAndDrop("audio_play_sound", {"0", "1", "0"}), "Sound \"bad.wav\" cannot be read: ", true},
  };
  std::string code = pkgcode::Call("buffer_create", {"4", "1", "1"}) + "    pop.v.v global.b\n";
  for (const Row& row : rows) code += row.code;
  const std::string source = "format 15\ngeneral\n  name \"RefusalLines\"\n  rooms 0\nend\n"
                             "options flags=0x4\nend\n"
                             "audio file \"bad.wav\"\naudio file \"bad.ogg\"\n"
                             "sound snd_wav kind=101 file=bad.wav audio=0\n"
                             "sound snd_ogg kind=103 file=bad.ogg audio=1\n" +
                             pkgcode::Code("room_create", code) + "room rm_first code=room_create\nend\n";
  const RunResult r = RunPackage(BuildPackage(source));
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  const std::vector<std::string> lines = Lines(r.output);
  ASSERT_EQ(lines.size(), rows.size() + 1) << r.output;
  // The Ogg sound as the game starts: the decoder's error code and the sound.
  EXPECT_EQ(lines[0].rfind("Error -", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(" opening ogg stream for bad.ogg"), std::string::npos) << lines[0];
  for (size_t i = 0; i < rows.size(); i++) {
    const std::string& line = lines[i + 1];
    if (rows[i].start) {
      EXPECT_EQ(line.rfind(rows[i].line, 0), 0u) << line;
      EXPECT_GT(line.size(), rows[i].line.size()) << line;
    } else {
      EXPECT_EQ(line, rows[i].line);
    }
  }
  EXPECT_EQ(ReadFile(outside / "victim.txt"), "v");
  EXPECT_TRUE(fs::exists(outside / "folder"));
  EXPECT_FALSE(fs::exists(outside / "new.bin"));
  EXPECT_TRUE(fs::exists(save / "unpacked" / "fine.txt"));
  EXPECT_FALSE(fs::exists(save / "escape.txt"));
}

}  // namespace
