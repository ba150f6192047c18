// Game save and load in whole headless runs: what game_save writes (read back
// by a Python struct reader of the file), a load that restores the globals,
// the room and its instances, and saves damaged on purpose, which are refused
// while the game runs on unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>

#include "headless_process.h"
#include "package_code_text.h"
#include "python_oracle.h"
#include "save_file_fields.h"

namespace {

namespace fs = std::filesystem;
using pkgcode::Call;
using pkgcode::CallAndDrop;
using pkgcode::Code;
using pkgcode::Print;
using pkgcode::Push;
using pkgcode::Store;
using pkgcode::UnlessEqual;

// The two objects of the run games: obj_a and obj_b, each with its create
// and step event code (a_create, a_step, b_create, b_step).
const char kObjectsAB[] = R"(
object obj_a
  event create 0 a_create
  event step 0 a_step
end
object obj_b
  event create 0 b_create
  event step 0 b_step
end
)";

// obj_a's create event: hp 5, g 7, no step yet.
const std::string kCreateA = Store("self.hp", "5") + Store("global.g", "7") + Store("global.step", "0");

// The step counter of obj_a: global.step goes up by one, and the code goes on
// at `label` from the second step on.
std::string CountStepFirstOrGoTo(const std::string& label) {
  return Push("global.step") + Push("1") + "    add.v.v\n    pop.v.v global.step\n" +
         UnlessEqual("global.step", 1, label);
}

// Room 0, which has no caption, holds obj_a. In its first step obj_a saves
// the game to "s.dat" (unless the file is there already), changes a global,
// its own variable and its position, and goes to room 1, whose obj_b asks to
// load "s.dat". A load that works brings back room 0 as saved, and obj_a's
// second step prints the room's caption and the restored values; a refused
// load leaves the game in room 1, where obj_b prints that it runs on with
// the changed global.
const std::string kGame =
    R"(
format 15
general
  rooms 0 1
end
builtins auto
global g
global step
instance hp
builtin room_caption
)" + Code("a_create", kCreateA) +
    Code("a_step", CountStepFirstOrGoTo("later") + Push("\"s.dat\"") +
                       "    call.i file_exists, 1\n    conv.v.b\n    bt saved\n" +
                       CallAndDrop("game_save", {"\"s.dat\""}) + "saved:\n" + Store("global.g", "99") +
                       Store("self.hp", "0") + Store("self.x", "500") + CallAndDrop("room_goto", {"1"}) +
                       "    exit.i\nlater:\n" + Print("self.room_caption") + Print("global.g") + Print("self.hp") +
                       Print("self.x") + CallAndDrop("game_end")) +
    Code("b_create", CallAndDrop("game_load", {"\"s.dat\""})) +
    Code("b_step", Print("\"in room 1\"") + Print("global.g") + CallAndDrop("game_end")) + kObjectsAB + R"(
room rm_first
  instance 32 64 obj_a
end
room rm_second
  instance 0 0 obj_b
end
)";

using savefile::Fields;

class GameSaveRunTest : public headless::HeadlessProcessTest {
 protected:
  // Runs the package with the debug console's file.
  headless::RunResult RunGame(const fs::path& package) { return RunPackage(package, true); }

  // The save file of that name a run wrote, wherever the save area put it.
  fs::path SaveFile(const std::string& name) {
    for (const auto& e : fs::recursive_directory_iterator(root_ / "data"))
      if (e.path().filename() == name) return e.path();
    return {};
  }

  Fields ReadSave(const fs::path& file) { return savefile::Read(file.string()); }
};

std::vector<std::string> Tail(const std::string& output, size_t n) {
  const auto lines = headless::Lines(output);
  return std::vector<std::string>(lines.end() - (long)std::min(n, lines.size()), lines.end());
}

// A room saved without a caption comes back with the text for none as its
// caption, as saved files expect.
const std::vector<std::string> kRestored = {"\x04", "7", "5", "32"};
const std::vector<std::string> kRanOn = {"in room 1", "99"};

TEST_F(GameSaveRunTest, SaveWritesTheWholeGameAndALoadRestoresIt) {
  const fs::path package = BuildPackage(kGame);
  headless::RunResult r = RunGame(package);
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_EQ(Tail(r.output, 4), kRestored) << r.output;

  const fs::path file = SaveFile("s.dat");
  ASSERT_FALSE(file.empty());
  Fields f = ReadSave(file);
  const std::pair<const char*, const char*> expected[] = {
      {"header", "851"},
      {"room", "0"},
      {"new_room", "-1"},
      {"caption_health", "'Health: '"},
      {"globals", "2"},
      {"global.0", "7.0"},  // g before the change
      {"global.1", "1.0"},  // step
      {"cameras", "0"},
      {"rooms", "2"},
      {"room.0", "1"},
      {"room.0.caption", "'\\x04'"},  // none: the one-character text for no text
      {"room.0.width", "640"},
      {"room.0.layers", "0"},
      {"room.0.active", "1"},
      {"room.0.active.0.id", "100001"},
      {"room.0.active.0.object", "0"},
      {"room.0.active.0.x", "32.0"},
      {"room.0.active.0.y", "64.0"},
      {"room.0.active.0.slots", "1"},
      {"room.0.active.0.slot.0", "5.0"},  // hp
      {"room.0.deactivated", "0"},
      {"room.1", "0"},  // room 1 not visited yet
      {"virtual_keys", "851"},
      {"virtual_key_count", "0"},
  };
  for (const auto& [name, value] : expected) EXPECT_EQ(f[name].second, value) << name;
  EXPECT_EQ(f.count("error"), 0u) << f["error"].second;
  EXPECT_EQ(f["end"].first, f["size"].first) << "the file holds bytes after the save";

  // A second run finds the file, loads it instead of saving, and is
  // restored the same way.
  r = RunGame(package);
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_EQ(Tail(r.output, 4), kRestored) << r.output;

  // A save taken while a load was pending loads once: the stored load
  // request does not load the file again and again.
  std::string bytes = headless::ReadFile(file);
  const int32_t load = -300;
  std::memcpy(&bytes[(size_t)f["new_room"].first], &load, 4);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  r = RunGame(package);
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_EQ(Tail(r.output, 4), kRestored) << r.output;
}

TEST_F(GameSaveRunTest, ADamagedSaveIsRefusedAndTheGameRunsOnUnchanged) {
  const fs::path package = BuildPackage(kGame);
  headless::RunResult first = RunGame(package);
  ASSERT_EQ(first.exitCode, 0) << first.stderrText;
  const fs::path file = SaveFile("s.dat");
  ASSERT_FALSE(file.empty());
  const std::string good = headless::ReadFile(file);
  Fields f = ReadSave(file);
  ASSERT_EQ(f["end"].first, (long)good.size());

  auto at = [&](const char* name) {
    EXPECT_TRUE(f.count(name)) << name;
    return (size_t)f[name].first;
  };
  auto putS32 = [](std::string& bytes, size_t offset, int32_t v) { std::memcpy(&bytes[offset], &v, 4); };
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
  };
  const Case cases[] = {
      {"three bytes left", [&](std::string& b) { b.resize(3); }},
      {"cut inside the instance", [&](std::string& b) { b.resize(at("room.0.active.0.x")); }},
      {"cut inside a caption", [&](std::string& b) { b.resize(at("caption_health") + 3); }},
      {"the last value missing", [&](std::string& b) { b.resize(b.size() - 4); }},
      {"another header", [&](std::string& b) { putS32(b, at("header"), 852); }},
      {"an unknown room request", [&](std::string& b) { putS32(b, at("new_room"), 55); }},
      {"a global more", [&](std::string& b) { putS32(b, at("globals"), 3); }},
      {"a flag count past the end", [&](std::string& b) { putS32(b, at("global_flags"), 0x7FFFFFFF); }},
      {"more rooms than the game", [&](std::string& b) { putS32(b, at("rooms"), 5); }},
      {"a current room without a record", [&](std::string& b) { putS32(b, at("room"), 1); }},
      {"a current room out of range", [&](std::string& b) { putS32(b, at("room"), 7); }},
      {"a huge instance count", [&](std::string& b) { putS32(b, at("room.0.active"), 1000000); }},
      {"a negative instance count", [&](std::string& b) { putS32(b, at("room.0.active"), -1); }},
      {"an object out of range", [&](std::string& b) { putS32(b, at("room.0.active.0.object"), 9); }},
      {"an instance id of 0", [&](std::string& b) { putS32(b, at("room.0.active.0.id"), 0); }},
      {"an unknown path", [&](std::string& b) { putS32(b, at("room.0.active.0.path"), 4); }},
      {"a room with layers", [&](std::string& b) { putS32(b, at("room.0.layers"), 1); }},
      {"a damaged virtual-key header", [&](std::string& b) { putS32(b, at("virtual_keys"), 850); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bad = good;
    c.damage(bad);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bad;
    const headless::RunResult r = RunGame(package);
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(Tail(r.output, 2), kRanOn) << r.output;
    EXPECT_NE(r.debugOutput.find("Game load refused"), std::string::npos) << r.debugOutput;
    // Where an unattended run's error reports go too.
    EXPECT_NE(r.stderrText.find("Game load refused"), std::string::npos) << r.stderrText;
    EXPECT_NE(r.output.find("Game load refused"), std::string::npos) << r.output;
  }
}

// The buffer forms: saved into a buffer of game code, loaded from it at the
// start of the next step; a second load asked for in the same step is
// refused and the first still applies.
const std::string kBufferGame =
    R"(
format 15
general
  rooms 0
end
builtins auto
global g
global step
global buf
instance hp
)" + Code("a_create", kCreateA + Call("buffer_create", {"1024", "1", "1"}) + "    pop.v.v global.buf\n") +
    Code("a_step", CountStepFirstOrGoTo("later") + CallAndDrop("game_save_buffer", {"global.buf"}) +
                       Store("global.g", "99") + Store("self.hp", "0") +
                       CallAndDrop("buffer_seek", {"global.buf", "0", "0"}) +
                       CallAndDrop("game_load_buffer", {"global.buf"}) +
                       CallAndDrop("game_load_buffer", {"global.buf"}) + "    exit.i\nlater:\n" +
                       Print("global.g") + Print("self.hp") + CallAndDrop("game_end")) +
    R"(
object obj_a
  event create 0 a_create
  event step 0 a_step
end
room rm_first
  instance 32 64 obj_a
end
)";

TEST_F(GameSaveRunTest, ABufferSaveLoadsAtTheNextStep) {
  const headless::RunResult r = RunGame(BuildPackage(kBufferGame, "buffer.win"));
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_EQ(Tail(r.output, 2), (std::vector<std::string>{"7", "5"})) << r.output;
  EXPECT_NE(r.debugOutput.find("Load game being ignored due to load game already queued"), std::string::npos);
}

// A save taken in room 1 after the persistent room 0 was visited holds both
// rooms; the load brings back room 1, and going to room 0 finds its stored
// record (its instance keeps the value it had, no create event runs again).
const std::string kPersistentGame =
    R"(
format 15
general
  rooms 0 1
end
builtins auto
global phase
instance hp
)" + Code("a_create", Store("self.hp", "5") + Store("global.phase", "0")) +
    Code("a_step", UnlessEqual("global.phase", 0, "back") + Store("self.hp", "6") + Store("global.phase", "1") +
                       CallAndDrop("room_goto", {"1"}) + "    exit.i\nback:\n" +
                       UnlessEqual("global.phase", 2, "done") + Print("\"back in room 0\"") + Print("self.hp") +
                       CallAndDrop("game_end") + "done:\n") +
    Code("b_create", UnlessEqual("global.phase", 1, "none") + CallAndDrop("game_save", {"\"p.dat\""}) +
                         Store("global.phase", "3") + CallAndDrop("game_load", {"\"p.dat\""}) + "none:\n") +
    Code("b_step", UnlessEqual("global.phase", 1, "other") + Store("global.phase", "2") +
                       CallAndDrop("room_goto", {"0"}) + "    exit.i\nother:\n" +
                       UnlessEqual("global.phase", 3, "fine") + Print("\"not loaded\"") + CallAndDrop("game_end") +
                       "fine:\n") +
    kObjectsAB + R"(
room rm_0 persistent=1
  instance 32 64 obj_a
end
room rm_1
  instance 0 0 obj_b
end
)";

TEST_F(GameSaveRunTest, APersistentRoomVisitedBeforeTheSaveIsRestored) {
  const headless::RunResult r = RunGame(BuildPackage(kPersistentGame, "persistent.win"));
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_EQ(Tail(r.output, 2), (std::vector<std::string>{"back in room 0", "6"})) << r.output;

  const fs::path file = SaveFile("p.dat");
  ASSERT_FALSE(file.empty());
  Fields f = ReadSave(file);
  const std::pair<const char*, const char*> expected[] = {
      {"room", "1"},          {"rooms", "2"},         {"room.0", "1"},
      {"room.0.persistent", "1"}, {"room.0.active", "1"}, {"room.0.active.0.slot.0", "6.0"},
      {"room.1", "1"},        {"room.1.active", "1"},
  };
  for (const auto& [name, value] : expected) EXPECT_EQ(f[name].second, value) << name;
}

}  // namespace
