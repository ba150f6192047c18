// Damaged packages: each fault ends the load with a message that names it,
// never with a signal or a read outside the image.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "package_fixture.h"

namespace {

using pkgtest::ChunkData;
using pkgtest::LoaderTest;
using pkgtest::PutU32;
using pkgtest::U32;

// A game whose chunks every case below damages in one place.
std::vector<uint8_t> Game(const std::function<void(tools::GamePackageBuilder&)>& extra = nullptr) {
  tools::GamePackageBuilder b(15);
  b.general().room_order = {0};
  // The first variable record belongs to this global. The cases that edit the words from `VARI` +
  // 12 on change its slot, its reference count or its first reference, so it needs the real
  // reference that the script below gives it.
  b.declare_variable("score", tools::VarScope::Global);
  b.add_code("code_Script_go", R"(
      push.i.e 1
      conv.i.v
      pop.v.v global.score
      push.s "hi"
      conv.s.v
      call.i show_debug_message, 1
      ret.v
  )");
  b.add_script("go", "code_Script_go");
  // The same code entry runs twice in an undamaged run, once as global initialiser and once as the
  // create event of the room's instance, which is why a whole run prints "hi" two times.
  b.add_global_init("code_Script_go");
  tools::ObjectDef o;
  o.name = "obj";
  o.events.push_back({tools::kEventCreate, 0, "code_Script_go"});
  b.add_object(o);
  // Under -headless the run ends once the first room's creation code has run.
  b.add_code("code_Room_rm_Create", "exit.i\n");
  tools::RoomDef r;
  r.name = "rm";
  r.code = "code_Room_rm_Create";
  r.instances.push_back({.x = 1, .y = 2, .object = "obj"});
  b.add_room(r);
  // The extra step runs last, so it can refer to `code_Script_go` and `global.score`, which exist
  // by then, and what it adds comes after the base game's own records.
  if (extra) extra(b);
  return b.build();
}

// Sets the size of the first chunk with the tag.
void SetChunkSize(std::vector<uint8_t>& b, const char* tag, uint32_t size) { PutU32(b, ChunkData(b, tag) - 4, size); }

// googletest calls SetUp and TearDown once around a whole test. Tests here that load a second
// package therefore call TearDown and SetUp themselves between loads, and end with the fixture set
// up for the framework's own TearDown.
class DamagedPackage : public LoaderTest {};

// Applies one edit at a time to a fresh image and looks for a part of the message that belongs to
// that edit, so a load refused for some unrelated reason does not pass where the text is specific.
TEST_F(DamagedPackage, EachFaultFailsTheLoadWithAMessage) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* message;
  };
  // Offsets count from a chunk's data: its tag lies 8 bytes before, its size 4 bytes before. The
  // word at offset 4 of the file is the file size less 8, so the header case, 9 bytes long with
  // the word set to 1, passes that check and fails on the chunk header. Numbers in the messages
  // are the damaged words in decimal: 0x10000000 is 268435456, 0x7FFFFFF0 is 2147483632.
  const Case cases[] = {
      {"truncated", [](auto& b) { b.resize(b.size() - 10); }, "size word"},
      {"size word one too many", [](auto& b) { PutU32(b, 4, U32(b, 4) + 1); }, "size word"},
      {"size word zero", [](auto& b) { PutU32(b, 4, 0); }, "size word"},
      {"only the header", [](auto& b) { b.resize(8); PutU32(b, 4, 0); b.push_back('X'); PutU32(b, 4, 1); },
       "chunk header"},
      {"chunk size past the end", [](auto& b) { SetChunkSize(b, "CODE", 0xFFFFFF00u); }, "more than the file holds"},
      {"no general chunk", [](auto& b) { std::memcpy(b.data() + 8, "GENX", 4); }, "no general chunk before"},
      {"general chunk too short", [](auto& b) { SetChunkSize(b, "GEN8", 16); }, "too few"},
      {"general text outside", [](auto& b) { PutU32(b, ChunkData(b, "GEN8") + 0x08, 0x7FFFFFF0u); },
       "text outside the file"},
      {"room order past the chunk", [](auto& b) { PutU32(b, ChunkData(b, "GEN8") + 0x80, 0x10000000u); },
       "room order"},
      {"code table past its chunk", [](auto& b) { PutU32(b, ChunkData(b, "CODE"), 0x40000000u); },
       "code entry table"},
      {"string table past its chunk", [](auto& b) { PutU32(b, ChunkData(b, "STRG"), 0x40000000u); },
       "string table"},
      {"variable chain outside the file", [](auto& b) { PutU32(b, ChunkData(b, "VARI") + 12 + 16, 0x7FFFFF00u); },
       "outside the game package"},
      {"variable chain distance outside the file",
       [](auto& b) {
         // The last word of the variable record is the file offset of its first reference, and the
         // word 4 bytes after that offset holds the distance to the next one.
         uint32_t first = U32(b, ChunkData(b, "VARI") + 12 + 16);
         PutU32(b, ChunkData(b, "VARI") + 12 + 12, 2);  // two references, the second far away
         // Keeps the top four bits of the word and replaces the low 28 with a distance of
         // 134217712 bytes, far more than the image holds, so the fault lies in the distance
         // alone.
         PutU32(b, first + 4, (U32(b, first + 4) & 0xF0000000u) | 0x07FFFFF0u);
       },
       "outside the game package"},
      {"code entry outside the file", [](auto& b) { PutU32(b, ChunkData(b, "CODE") + 4, 0x7FFFFF00u); },
       "outside the game package"},
      {"function chain outside the file", [](auto& b) { PutU32(b, ChunkData(b, "FUNC") + 4 + 8, 0x7FFFFF00u); },
       "outside the game package"},
      {"object record outside the file", [](auto& b) { PutU32(b, ChunkData(b, "OBJT") + 4, 0x7FFFFF00u); },
       "Object 0"},
      {"room record outside the file", [](auto& b) { PutU32(b, ChunkData(b, "ROOM") + 4, 0x7FFFFF00u); }, ""},
      {"script record outside the file", [](auto& b) { PutU32(b, ChunkData(b, "SCPT") + 4, 0x7FFFFF00u); }, ""},
      {"global count beyond the variable records", [](auto& b) { PutU32(b, ChunkData(b, "VARI"), 0x10000000u); },
       "counts 268435456 global variables"},
      {"instance count beyond the variable records",
       [](auto& b) { PutU32(b, ChunkData(b, "VARI") + 4, 0x08000000u); }, "counts 134217728 instance variables"},
      {"variable slot near the top of the range",
       [](auto& b) { PutU32(b, ChunkData(b, "VARI") + 12 + 8, 0x7FFFFFF0u); }, "the slot 2147483632"},
      {"negative variable slot", [](auto& b) { PutU32(b, ChunkData(b, "VARI") + 12 + 8, (uint32_t)-100); },
       "the slot -100"},
      {"room gravity beyond the whole numbers",
       [](auto& b) { PutU32(b, U32(b, ChunkData(b, "ROOM") + 4) + 76, 0x7F800000u); },  // +infinity
       "gravity outside the whole-number range"},
      {"global list past its chunk", [](auto& b) { PutU32(b, ChunkData(b, "GLOB"), 0x40000000u); },
       "global-initialiser list"},
      {"unknown chunk", [](auto& b) { std::memcpy(b.data() + ChunkData(b, "ROOM") - 8, "RUMO", 4); },
       "unknown chunk RUMO"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case, because the edits are made in place and would otherwise pile up.
    auto bytes = Game();
    c.damage(bytes);
    std::string error;
    EXPECT_FALSE(Load(bytes, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    // Puts the fixture back to its starting state, so that nothing a refused load left behind can
    // affect the next case.
    TearDown();
    SetUp();
  }
}

// With 100000 slots to a list, 170 objects ask for 17,000,000 slots and 10 ask for 1,000,000. The
// second load must succeed, which shows that the total is refused and not the large event number
// itself.
TEST_F(DamagedPackage, ObjectsThatWouldAllocateMoreThanAPackageMayAreRefused) {
  // Each object is small in the file, but an event list holds a slot for
  // every number up to its largest: 170 lists up to 99999 pass the limit.
  auto objects = [](int n) {
    // The count is captured by value; the builder is finished inside this call, before the image
    // is returned.
    return Game([n](auto& b) {
      for (int i = 0; i < n; ++i) {
        tools::ObjectDef o;
        o.name = "obj_many" + std::to_string(i);
        o.events.push_back({tools::kEventOther, 99999, "code_Script_go"});
        b.add_object(o);
      }
    });
  };
  std::string error;
  EXPECT_FALSE(Load(objects(170), &error));
  EXPECT_NE(error.find("physics points and event slots"), std::string::npos) << error;
  TearDown();
  SetUp();
  EXPECT_TRUE(Load(objects(10), &error)) << error;
}

TEST_F(DamagedPackage, NamesThatCannotBeLinkedAreReported) {
  std::string error;
  auto unknownBuiltin = Game([](auto& b) {
    // Declaring the name lets the package be built with a reference to it; the failure then comes
    // when the loader looks the name up.
    b.declare_variable("no_such_builtin", tools::VarScope::Builtin);
    b.add_code("reads", "push.v builtin.no_such_builtin\npop.v.v global.score\nexit.i\n");
  });
  EXPECT_FALSE(Load(unknownBuiltin, &error));
  EXPECT_NE(error.find("Unable to find variable no_such_builtin"), std::string::npos) << error;
  // This must be an ASSERT: the next line reads the first element, which an empty list does not
  // have.
  ASSERT_FALSE(errors_.empty());
  EXPECT_NE(errors_[0].find("no_such_builtin"), std::string::npos);
  TearDown();
  SetUp();

  auto unknownFunction = Game([](auto& b) { b.add_code("calls", "call.i no_such_function, 0\npopz.v\nexit.i\n"); });
  EXPECT_FALSE(Load(unknownFunction, &error));
  EXPECT_NE(error.find("Unable to find function no_such_function"), std::string::npos) << error;
}

// The control for the damage cases: if the base game did not load by itself, their refusals would
// prove nothing about the damage.
TEST_F(DamagedPackage, TheUndamagedGameLoads) {
  std::string error;
  EXPECT_TRUE(Load(Game(), &error)) << error;
  EXPECT_TRUE(errors_.empty());
}

// ---- Through the runner executable ----

struct RunResult {
  // Stays -1 when the command could not be started, a value that no finished run yields.
  int exitCode = -1;
  std::string output;
};

// Runs the real executable as a child process in a temporary folder made for each test. The folder
// is the working directory, holds the package and the save data, and is deleted afterwards.
class RunnerProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // `mkdtemp` writes the chosen name over the X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/pkgdamaged-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Replaces an earlier file of the same name. The stream is closed when the function returns, so
  // the bytes are on disk before a run opens the path.
  std::string Write(const char* name, const std::vector<uint8_t>& bytes) {
    std::string path = folder_ + "/" + name;
    std::ofstream f(path, std::ios::binary);
    f.write((const char*)bytes.data(), (std::streamsize)bytes.size());
    return path;
  }

  // Runs the runner on a package; standard output and error together.
  RunResult Run(const std::string& package, bool headless, const std::string& extraArguments = "") {
    // A run that hangs ends after two minutes (exit code 124) instead of
    // holding the test up.
    std::string command = "cd '" + folder_ + "' && XDG_DATA_HOME='" + folder_ + "/save' timeout 120 '" +
                          RUNNER_BINARY + "' -game '" + package + "'" + (headless ? " -headless" : "") + extraArguments + " 2>&1";
    RunResult r;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) r.output.append(buffer, n);
    // Called once the output has been read to its end; a child with much to print could otherwise
    // block on a full pipe while this side waits for it.
    int status = pclose(p);
    // A death by signal becomes 128 plus the signal number, so a segmentation fault (11) gives 139
    // and cannot be mistaken for the exit code 1 of a refused load.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return r;
  }

  std::string folder_;
};

TEST_F(RunnerProcess, AFailedLoadEndsTheRunWithExitCodeOneAndAMessage) {
  struct Case {
    const char* what;
    // Null marks the case in which no package is written at all.
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* message;
  };
  const Case cases[] = {
      {"missing package", nullptr, "Unable to find game!!: "},
      {"truncated", [](auto& b) { b.resize(b.size() / 2); }, "size word"},
      {"wrong size word", [](auto& b) { PutU32(b, 4, U32(b, 4) - 4); }, "size word"},
      {"chunk past the end", [](auto& b) { SetChunkSize(b, "OBJT", 0x7FFFFFF0u); }, "chunk OBJT"},
      {"variable chain outside the file", [](auto& b) { PutU32(b, ChunkData(b, "VARI") + 12 + 16, 0x7FFFFF00u); },
       "outside the game package"},
      {"code entry outside the file", [](auto& b) { PutU32(b, ChunkData(b, "CODE") + 4, 0x7FFFFF00u); },
       "outside the game package"},
      {"unknown chunk", [](auto& b) { std::memcpy(b.data() + ChunkData(b, "ROOM") - 8, "RUMO", 4); },
       "unknown chunk RUMO"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Nothing creates this file, so the path stays that of a missing package unless the case has
    // damage to apply.
    std::string path = folder_ + "/absent.win";
    if (c.damage) {
      auto bytes = Game();
      c.damage(bytes);
      path = Write("data.win", bytes);
    }
    RunResult shown = Run(path, false);
    EXPECT_EQ(shown.exitCode, 1) << shown.output;
    EXPECT_NE(shown.output.find(c.message), std::string::npos) << shown.output;
    // AddressSanitizer also exits with 1 by default, so the exit code alone would not tell its
    // report from an orderly refusal.
    EXPECT_EQ(shown.output.find("ERROR: AddressSanitizer"), std::string::npos) << shown.output;
    // The headless run must end with the same code; the message is looked for in the run above.
    RunResult headless = Run(path, true);
    EXPECT_EQ(headless.exitCode, 1) << headless.output;
  }
}

TEST_F(RunnerProcess, NamesThatCannotBeLinkedEndTheRunWithExitCodeOne) {
  const std::vector<uint8_t> packages[] = {
      Game([](auto& b) {
        b.declare_variable("no_such_builtin", tools::VarScope::Builtin);
        b.add_code("reads", "push.v builtin.no_such_builtin\npop.v.v global.score\nexit.i\n");
      }),
      Game([](auto& b) { b.add_code("calls", "call.i no_such_function, 0\npopz.v\nexit.i\n"); }),
  };
  // Runs parallel to `packages`: the text at an index is what the package at that index must
  // report.
  const char* names[] = {"Unable to find variable no_such_builtin", "Unable to find function no_such_function"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(names[i]);
    std::string path = Write("data.win", packages[i]);
    RunResult shown = Run(path, false);
    EXPECT_EQ(shown.exitCode, 1) << shown.output;
    EXPECT_NE(shown.output.find(names[i]), std::string::npos) << shown.output;
    // Nothing of the game ran: its global initialiser would have printed "hi".
    EXPECT_EQ(shown.output.find("hi\n"), std::string::npos) << shown.output;
    EXPECT_EQ(Run(path, true).exitCode, 1);
  }
}

TEST_F(RunnerProcess, TheUndamagedGameRunsToItsEnd) {
  std::string path = Write("data.win", Game());
  // The output name is relative, and Run changes into the test's folder first, so the file is read
  // back from there below.
  RunResult r = Run(path, true, " -output out.txt");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // The global initialiser and the room's one instance each printed their
  // line before the first room's creation code ended the headless run.
  std::ifstream log(folder_ + "/out.txt");
  // The extra parentheses around the first iterator keep this a variable; without them the line
  // would declare a function.
  std::string printed((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_EQ(printed, "hi\nhi\n");
}

}  // namespace
