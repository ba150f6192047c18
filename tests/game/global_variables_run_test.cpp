// Whole headless runs of a package that reads and writes the game-wide
// built-in variables from its events and room code: score, lives (with the
// event when they run out), health, captions, the room speed, the plain
// state kept for input, and a room change through room that the next room's
// code sees; then the fatal ends: a write to a read-only variable and a
// change to a room that does not exist.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "headless_process.h"

namespace {

using headless::HeadlessProcessTest;
using headless::Lines;
namespace fs = std::filesystem;

// Assembly of `name = value` (a number or, quoted, a text) and of printing
// a variable or a text with show_debug_message.
std::string Assign(const std::string& name, const std::string& value) {
  const std::string push = value[0] == '"' ? "    push.s " + value + "\n    conv.s.v\n"
                                            : "    push.d " + value + "\n    conv.d.v\n";
  return push + "    pop.v.v self." + name + "\n";
}
std::string Print(const std::string& what) {
  const std::string push = what[0] == '"' ? "    push.s " + what + "\n    conv.s.v\n" : "    push.v self." + what + "\n";
  return push + "    call.i show_debug_message, 1\n    pop.v.v global.sink\n";
}

// The first room's instance writes and reads the state, then asks for the
// second room, whose code reads it there and ends with `bad`.
std::string Game(const std::string& bad) {
  std::string s = R"(
format 15
general
  name "Globals"
  game_id 77
  rooms 0 1
end
builtins auto
)";
  for (const char* name : {"room", "score", "lives", "health", "caption_score", "room_speed", "room_width",
                           "room_caption", "keyboard_string", "mouse_button", "background_colour",
                           "background_color", "instance_count", "fps", "game_id", "game_project_name",
                           "game_guid", "working_directory", "program_directory", "temp_directory"})
    s += std::string("builtin ") + name + "\n";
  s += "options flags=0x10\n  constant \"@@SleepMargin\" \"0\"\nend\n";
  s += "code first_create\n" + Assign("score", "7.5") + Print("score") + Assign("lives", "2") +
       Assign("lives", "0") + Assign("health", "0.25") + Print("health") + Assign("caption_score", "5") +
       Print("caption_score") + Assign("room_speed", "3.5") + Print("room_speed") +
       Assign("keyboard_string", "\"typed\"") + Assign("mouse_button", "4") + Print("mouse_button") +
       Assign("background_colour", "-1") + Print("background_color") + Print("instance_count") +
       Assign("room", "1") + "    exit.i\nend\n";
  s += "code no_more_lives\n" + Print("\"no more lives\"") + "    exit.i\nend\n";
  s += "code second_room\n" + Print("room") + Print("score") + Print("lives") + Print("room_width") +
       Print("room_caption") + Print("keyboard_string") + bad + "    exit.i\nend\n";
  s += R"(
object obj_counter
  event create 0 first_create
  event other 6 no_more_lives
end
room rm_first speed=30
  instance 10 20 obj_counter
end
room rm_second width=320 speed=30 code=second_room
  caption "Second"
end
)";
  return s;
}

class GlobalVariablesRunTest : public HeadlessProcessTest {};

TEST_F(GlobalVariablesRunTest, EventsAndRoomCodeReadAndWriteTheGameState) {
  BuildPackage(Game(""));
  const headless::RunResult r = Run("-game data.win");
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  const std::vector<std::string> expected = {
      "8",              // score 7.5 rounds to even
      "no more lives",  // lives 2 -> 0, once for the one instance
      "0.25",           // health is not rounded
      "5",              // caption_score keeps the text of a number
      "3",              // an older package truncates the room speed
      "0",              // mouse_button takes 1..3 only
      "4294967295",     // the room colour reads back unsigned, through either name
      "1",              // instance_count
      "1",              // the next room's code sees room 1
      "8",              // score carries over
      "0",
      "320",
      "Second",
      "typed",
  };
  EXPECT_EQ(Lines(r.output), expected) << r.output;
}

// The fatal ends: the report reaches the output and the exit code is 1.
TEST_F(GlobalVariablesRunTest, ReadOnlyWritesAndMissingRoomsEndTheGame) {
  struct Case {
    const char* name;
    const char* value;
    const char* report;
  } cases[] = {
      {"fps", "5", "Variable set failed fps - read only variable?"},
      {"room", "99", "Unexisting room number: 99"},
  };
  for (const Case& c : cases) {
    BuildPackage(Game(Assign(c.name, c.value)));
    const headless::RunResult r = Run("-game data.win");
    EXPECT_EQ(r.exitCode, 1) << c.report;
    EXPECT_NE((r.output + r.stderrText).find(c.report), std::string::npos) << r.output << r.stderrText;
    // Everything before the fault ran.
    EXPECT_NE(r.output.find("typed"), std::string::npos) << c.report;
  }
}

// The game's identity and folders as the second room's code reads them.
TEST_F(GlobalVariablesRunTest, IdentityAndFoldersOfTheGame) {
  const fs::path package = BuildPackage(Game(Print("game_id") + Print("game_project_name") + Print("\"[\"") +
                                             Print("game_guid") + Print("working_directory") +
                                             Print("program_directory") + Print("temp_directory")));
  const headless::RunResult r = RunPackage(package);
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  const std::vector<std::string> lines = Lines(r.output);
  ASSERT_EQ(lines.size(), 21u) << r.output;
  EXPECT_EQ(lines[14], "77");
  EXPECT_EQ(lines[15], "Globals");
  EXPECT_EQ(lines[16], "[");
  EXPECT_EQ(lines[17], "");  // game_guid is always empty
  EXPECT_EQ(lines[18], root_.string() + "/");
  EXPECT_EQ(lines[19], fs::path(RUNNER_BINARY).parent_path().string());
  // The private temporary folder of the run lies in the TMPDIR it was given.
  EXPECT_EQ(lines[20].rfind((root_ / "tmp" / "runner-").string(), 0), 0u) << lines[20];
}

// Names the package never declared, made with variable_global_set while the
// game runs, are kept beside the declared globals however many of those the
// package has (the global object's slots were sized for the declared ones).
TEST_F(GlobalVariablesRunTest, NamesMadeAtRunTimeAreKeptBesideTheDeclaredGlobals) {
  const char* const newNames[] = {"made_a", "made_b", "made_c", "made_d"};
  for (int declared : {0, 1, 2, 8}) {
    SCOPED_TRACE("declared globals: " + std::to_string(declared));
    std::string s = "format 15\ngeneral\n  name \"NewGlobals\"\n  rooms 0\nend\n";
    for (int i = 0; i < declared; ++i) s += "global g" + std::to_string(i) + "\n";
    s += "code init\n";
    for (int i = 0; i < declared; ++i)
      s += "    push.d " + std::to_string(100 + i) + "\n    conv.d.v\n    pop.v.v global.g" + std::to_string(i) + "\n";
    int value = 1;
    for (const char* name : newNames) {
      s += "    push.d " + std::to_string(value++) + "\n    conv.d.v\n    push.s \"" + name +
           "\"\n    conv.s.v\n    call.i variable_global_set, 2\n    popz.v\n";
    }
    for (const char* name : newNames) {
      for (const char* read : {"variable_global_exists", "variable_global_get"}) {
        s += std::string("    push.s \"") + name + "\"\n    conv.s.v\n    call.i " + read +
             ", 1\n    call.i show_debug_message, 1\n    popz.v\n";
      }
    }
    for (int i = 0; i < declared; ++i)
      s += "    push.v global.g" + std::to_string(i) + "\n    call.i show_debug_message, 1\n    popz.v\n";
    s += "    exit.i\nend\nglobinit init\ncode room_done\n    exit.i\nend\nroom rm_first code=room_done\nend\n";
    BuildPackage(s);
    const headless::RunResult r = Run("-game data.win");
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    std::vector<std::string> expected = {"1", "1", "1", "2", "1", "3", "1", "4"};
    for (int i = 0; i < declared; ++i) expected.push_back(std::to_string(100 + i));
    EXPECT_EQ(Lines(r.output), expected) << r.output;
  }
}

}  // namespace
