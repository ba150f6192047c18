// The game-wide built-in variables: their ids after the argument set, the
// read-only names refusing writes, the conversion, rounding, flag and index
// rules on the room, background and view records, lives and health running
// out, the instance list positions, the room request and the room speed, the
// texts (a non-string written to a caption or error_last is kept as its
// text), the input state kept until devices are read, and the current date
// against Python's datetime under a chosen time zone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/run_settings.h"
#include "data/date_builtins.h"
#include "object_world.h"
#include "python_oracle.h"
#include "vm_program.h"
#include "game/builtin_var_rules.h"
#include "runner/entry.h"
#include "runner/frame_tick.h"
#include "game/global_variables.h"
#include "game/instance_variables.h"
#include "resources/font_table.h"
#include "runner/startup.h"
#include "script/variables.h"
#include "script/interpreter/vm_error.h"
#include "script/interpreter/vm_exec.h"

namespace {

class GlobalVariablesTest : public objtest::World {
 protected:
  void SetUp() override {
    World::SetUp();
    Variable_InitBuiltIns();
    AddObject(0, -1, "obj");
    settings_.Lives(-1).Health(100.0).PackageV2(false).DateLocalTime(true);
  }
  void TearDown() override {
    Variable_FreeBuiltIns();
    harness::ReleaseStringVars();
    g_FrameTimer.SetFPS(0.0);
    World::TearDown();
  }
  static int32_t Id(const char* name) {
    const int32_t id = Variable_FindBuiltIn(name);
    EXPECT_GE(id, 0) << name;
    return id;
  }
  // Global variables ignore the instance: the interpreter's push passes none.
  static RValue Get(const char* name, int32_t index = ARRAY_INDEX_NONE) {
    RValue r = RValue_MakeUndefined();
    EXPECT_TRUE(g_BuiltinVars[Id(name)].getter(nullptr, index, &r)) << name;
    return r;
  }
  static double Num(const char* name, int32_t index = ARRAY_INDEX_NONE) {
    RValue r = Get(name, index);
    EXPECT_EQ(r.Kind(), (uint32_t)KIND_NUMBER) << name;
    return r.val;
  }
  static std::string Text(const char* name) {
    RValue r = Get(name);
    EXPECT_EQ(r.Kind(), (uint32_t)KIND_STRING) << name;
    std::string s = RValue_GetStringPointer(&r) ? RValue_GetStringPointer(&r) : "";
    RValue_Free(&r);
    return s;
  }
  // As the interpreter's built-in pop: a read-only entry is refused, else
  // the setter's answer.
  static bool Set(const char* name, RValue v, int32_t index = ARRAY_INDEX_NONE) {
    const BuiltinVariable& entry = g_BuiltinVars[Id(name)];
    return entry.canSet && entry.setter != nullptr && entry.setter(nullptr, index, &v);
  }
  static bool Set(const char* name, double v, int32_t index = ARRAY_INDEX_NONE) {
    return Set(name, RValue_MakeReal(v), index);
  }
  static bool SetText(const char* name, const std::string& text) {
    RValue v = RValue_MakeUndefined();
    RValue_InitString(&v, text.c_str());
    const bool ok = Set(name, v);
    RValue_Free(&v);
    return ok;
  }
};

TEST_F(GlobalVariablesTest, IdsFollowTheArgumentSetInOrder) {
  const char* const order[] = {
      "room", "room_first", "room_last", "transition_kind", "transition_steps", "score", "lives", "health",
      "game_id", "game_guid", "game_display_name", "game_project_name", "game_save_id", "working_directory",
      "temp_directory", "program_directory", "instance_count", "instance_id", "room_width", "room_height",
      "room_caption", "room_speed", "room_persistent", "background_color", "background_showcolor",
      "background_colour", "background_showcolour", "background_visible", "background_foreground",
      "background_index", "background_x", "background_y", "background_width", "background_height",
      "background_htiled", "background_vtiled", "background_xscale", "background_yscale", "background_hspeed",
      "background_vspeed", "background_blend", "background_alpha", "view_enabled", "view_current",
      "view_visible", "view_xview", "view_yview", "view_wview", "view_hview", "view_xport", "view_yport",
      "view_wport", "view_hport", "view_angle", "view_hborder", "view_vborder", "view_hspeed", "view_vspeed",
      "view_object", "view_surface_id", "view_camera", "mouse_x", "mouse_y", "mouse_button",
      "mouse_lastbutton", "keyboard_key", "keyboard_lastkey", "keyboard_lastchar", "keyboard_string",
      "cursor_sprite", "show_score", "show_lives", "show_health", "caption_score", "caption_lives",
      "caption_health", "fps", "fps_real", "current_time", "current_year", "current_month", "current_day",
      "current_weekday", "current_hour", "current_minute", "current_second", "event_type", "event_number",
      "event_object", "event_action", "secure_mode", "error_occurred", "error_last", "application_surface",
      "font_texture_page_size"};
  EXPECT_EQ(g_FirstGlobalBuiltinVar, 86);
  int32_t id = 109;
  for (const char* name : order) EXPECT_EQ(Variable_FindBuiltIn(name), id++) << name;
  EXPECT_EQ(g_BuiltinVarCount, 204);
  Variable_InitBuiltIns();
  EXPECT_EQ(g_BuiltinVarCount, 204);
}

// The input variables, the real frame rate, the event data map and the
// physics variables have their subsystems: they are not registered as
// stand-ins.
TEST_F(GlobalVariablesTest, VariablesWithTheirSubsystemAreNotMarkedNotBuilt) {
  for (const char* name : {"mouse_x", "mouse_y", "mouse_button", "mouse_lastbutton", "keyboard_key",
                           "keyboard_lastkey", "keyboard_lastchar", "keyboard_string", "fps_real", "event_data"}) {
    EXPECT_FALSE(Variable_BuiltInNotBuilt(Id(name))) << name;
  }
  EXPECT_FALSE(Variable_BuiltInNotBuilt(Id("phy_mass")));
  EXPECT_FALSE(Variable_BuiltInNotBuilt(-1));
  EXPECT_FALSE(Variable_BuiltInNotBuilt(g_BuiltinVarCount));
}

// A write of game code reaches a read-only name through the interpreter's
// pop of a built-in variable: refused with the interpreter's report naming
// the variable, and the value stays.
TEST_F(GlobalVariablesTest, ReadOnlyNamesRefuseWrites) {
  settings_.Score(0).Fps(30);
  CInstance* self = Create(0);
  std::vector<std::string>& errors = capture_.Fatal();
  auto shown = [](const char* name) {
    RValue v = Get(name);
    const std::string text = v.Kind() == KIND_STRING ? std::string(RValue_GetStringPointer(&v))
                                                     : std::to_string(RValue_ToReal(&v));
    RValue_Free(&v);
    return text;
  };
  for (const char* name :
       {"room_first", "room_last", "game_id", "game_guid", "game_display_name", "game_project_name",
        "game_save_id", "working_directory", "temp_directory", "program_directory", "instance_count",
        "instance_id", "background_width", "background_height", "view_current", "mouse_x", "mouse_y", "fps",
        "fps_real", "current_time", "current_year", "current_month", "current_day", "current_weekday",
        "current_hour", "current_minute", "current_second", "event_type", "event_number", "event_object",
        "event_action", "secure_mode", "application_surface"}) {
    // The clock and the frame rate move on by themselves.
    const bool steady = std::string(name).rfind("current_", 0) != 0 && std::string(name) != "fps_real";
    const std::string before = shown(name);
    errors.clear();
    vmtest::Program write("push.d 5\nconv.d.v\npop.v.v builtin.#" + std::to_string(Id(name)) + "\nexit.i\n");
    RValue result = RValue_MakeUndefined();
    VM_ExecuteBuffer(write.buffer.get(), "write", 0, self, self, &result, nullptr, 0, nullptr, nullptr);
    RValue_Free(&result);
    ASSERT_EQ(errors.size(), 1u) << name;
    EXPECT_EQ(errors[0].find(std::string("Pop :: Execution Error - Variable set failed ") + name +
                             " - read only variable?"),
              0u)
        << errors[0];
    if (steady) {
      EXPECT_EQ(shown(name), before) << name;
    }
  }
  EXPECT_DOUBLE_EQ(Num("fps"), 30);
  EXPECT_DOUBLE_EQ(Num("secure_mode"), 0);
  EXPECT_DOUBLE_EQ(g_Score, 0);
}

// Writes and what reads back, by the rules of each record field.
TEST_F(GlobalVariablesTest, WrittenValuesReadBackByTheirRules) {
  struct Case {
    const char* name;
    double written;
    int32_t index;
    const char* readName;
    int32_t readIndex;
    double read;
  } cases[] = {
      {"room_width", 10.5, ARRAY_INDEX_NONE, "room_width", ARRAY_INDEX_NONE, 10},  // halves to even
      {"room_height", 11.5, ARRAY_INDEX_NONE, "room_height", ARRAY_INDEX_NONE, 12},
      {"background_colour", -1, ARRAY_INDEX_NONE, "background_color", ARRAY_INDEX_NONE, 4294967295.0},
      {"background_blend", -1, 2, "background_blend", 2, -1},  // signed
      {"background_x", 2.5, 9, "background_x", 0, 2.5},        // outside 0..7: element 0
      {"background_y", 0.1, 7, "background_y", 7, (double)0.1f},
      {"background_index", 2.5, 3, "background_index", 3, 2},
      {"background_visible", 0.5, 1, "background_visible", 1, 0},  // rounded flag rule
      {"background_visible", 0.51, 1, "background_visible", 1, 1},
      {"background_showcolour", 0, ARRAY_INDEX_NONE, "background_showcolor", ARRAY_INDEX_NONE, 0},
      {"view_xview", 10.7, ARRAY_INDEX_NONE, "view_xview", 0, (double)10.7f},  // a float
      {"view_xport", 10.7, 5, "view_xport", 5, 11},                            // an integer
      {"view_visible", 1, ARRAY_INDEX_NONE, "view_visible", 0, 1},
      {"view_visible", 1, -3, "view_visible", 8, 1},
      {"view_enabled", -1, ARRAY_INDEX_NONE, "view_enabled", ARRAY_INDEX_NONE, 0},
      {"view_enabled", 0.51, ARRAY_INDEX_NONE, "view_enabled", ARRAY_INDEX_NONE, 1},
      {"view_enabled", 0.5, ARRAY_INDEX_NONE, "view_enabled", ARRAY_INDEX_NONE, 0},
      {"view_angle", 33.3, 1, "view_angle", 1, (double)33.3f},
      {"view_object", 4.5, 1, "view_object", 1, 4},
      {"room_persistent", 2.5, ARRAY_INDEX_NONE, "room_persistent", ARRAY_INDEX_NONE, 1},
      {"score", 2.5, ARRAY_INDEX_NONE, "score", ARRAY_INDEX_NONE, 2},
      {"cursor_sprite", 3.5, ARRAY_INDEX_NONE, "cursor_sprite", ARRAY_INDEX_NONE, 4},
      {"show_lives", 0.6, ARRAY_INDEX_NONE, "show_lives", ARRAY_INDEX_NONE, 1},
      {"transition_kind", 7, ARRAY_INDEX_NONE, "transition_kind", ARRAY_INDEX_NONE, 0},
      {"transition_steps", 7, ARRAY_INDEX_NONE, "transition_steps", ARRAY_INDEX_NONE, 0},
      {"error_occurred", 0.5, ARRAY_INDEX_NONE, "error_occurred", ARRAY_INDEX_NONE, 1},  // not rounded
      {"error_occurred", 0.49, ARRAY_INDEX_NONE, "error_occurred", ARRAY_INDEX_NONE, 0},
      {"mouse_button", 2, ARRAY_INDEX_NONE, "mouse_button", ARRAY_INDEX_NONE, 2},
      {"mouse_button", 4, ARRAY_INDEX_NONE, "mouse_button", ARRAY_INDEX_NONE, 2},  // only 1..3
      {"mouse_lastbutton", 0, ARRAY_INDEX_NONE, "mouse_lastbutton", ARRAY_INDEX_NONE, 0},
      {"keyboard_key", 65, ARRAY_INDEX_NONE, "keyboard_key", ARRAY_INDEX_NONE, 65},
      {"keyboard_key", 256, ARRAY_INDEX_NONE, "keyboard_key", ARRAY_INDEX_NONE, 65},  // below 256 only
      {"keyboard_lastkey", 300, ARRAY_INDEX_NONE, "keyboard_lastkey", ARRAY_INDEX_NONE, 300},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Set(c.name, c.written, c.index)) << c.name;
    EXPECT_DOUBLE_EQ(Num(c.readName, c.readIndex), c.read) << c.name << " = " << c.written;
  }
  EXPECT_EQ(room.backgrounds[0].x, 2.5f);
  EXPECT_EQ(room.views[0].visible, 1);
  EXPECT_EQ(room.views[5].xport, 11);
  // A string is parsed; show_score marks the caption as the game's.
  settings_.CaptionSetByScript(false);
  RValue text = RValue_MakeUndefined();
  RValue_InitString(&text, "0");
  ASSERT_TRUE(Set("show_score", text));
  RValue_Free(&text);
  EXPECT_DOUBLE_EQ(Num("show_score"), 0);
  EXPECT_EQ(g_CaptionSetByScript, 1);
  // The page size reads back as a 64-bit integer. It is the one the fonts
  // are made with and the font built-ins set and read, both ways.
  settings_.FontTexturePageSize(512);
  EXPECT_EQ(Get("font_texture_page_size").v64, 512);
  ASSERT_TRUE(Set("font_texture_page_size", 2048.7));
  RValue size = Get("font_texture_page_size");
  EXPECT_EQ(size.Kind(), (uint32_t)KIND_INT64);
  EXPECT_EQ(size.v64, 2048);
  EXPECT_EQ(g_FontTexturePageSize, 2048);
}

TEST_F(GlobalVariablesTest, LivesAndHealthRunningOutPerformTheirEventsOnce) {
  AddEvent(0, EV_OTHER, 6, 1);  // no more lives
  AddEvent(0, EV_OTHER, 9, 2);  // no more health
  Create(0);
  Create(0);
  struct Step {
    const char* name;
    double written;
    size_t eventsAfter;
  } steps[] = {
      {"lives", 3, 0}, {"lives", 2, 0}, {"lives", 0, 2}, {"lives", -1, 2}, {"lives", 1, 2}, {"lives", -2, 4},
      {"health", 10, 4}, {"health", 0.4, 4}, {"health", 0, 6}, {"health", -5, 6},
  };
  for (const Step& s : steps) {
    ASSERT_TRUE(Set(s.name, s.written)) << s.name;
    EXPECT_EQ(ran.size(), s.eventsAfter) << s.name << " = " << s.written;
  }
  EXPECT_EQ(Codes(), (std::vector<int32_t>{1, 1, 1, 1, 2, 2}));
  EXPECT_DOUBLE_EQ(Num("health"), -5);
  ASSERT_TRUE(Set("health", 0.4));
  EXPECT_DOUBLE_EQ(Num("health"), 0.4);  // a double, not rounded
}

TEST_F(GlobalVariablesTest, InstanceIdCountsPositionsFromTheHead) {
  CInstance* deep = Create(0, 10.0f);
  CInstance* shallow = Create(0, -10.0f);
  EXPECT_DOUBLE_EQ(Num("instance_count"), 2);
  struct Case {
    int32_t index;
    double id;
  } cases[] = {{0, (double)shallow->i_id}, {1, (double)deep->i_id}, {2, -4}, {-1, -4}, {ARRAY_INDEX_NONE, -4}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(Num("instance_id", c.index), c.id) << c.index;
  RValue r = RValue_MakeUndefined();
  ASSERT_TRUE(GV_InstanceId(nullptr, 1, &r));
  EXPECT_DOUBLE_EQ(r.val, deep->i_id);
}

TEST_F(GlobalVariablesTest, RoomRequestOfAMissingRoomIsFatal) {
  settings_.Transition(3);
  ASSERT_TRUE(Set("room", 6.5));
  EXPECT_EQ(g_NewRoom, RoomRequest_Abort);
  EXPECT_EQ(g_TransitionKind, 0);
  EXPECT_EQ(capture_.Fatal(), std::vector<std::string>{"Unexisting room number: 6"});
}

TEST_F(GlobalVariablesTest, RoomSpeedByPackageFormat) {
  // Older packages keep the speed in the room, truncated.
  struct Case {
    double written;
    bool accepted;
    double read;
  } older[] = {{3.5, true, 3}, {0.4, false, 3}, {0.6, true, 0}, {-2, false, 0}, {45, true, 45}};
  for (const Case& c : older) {
    ResetErrors();
    EXPECT_EQ(Set("room_speed", c.written), c.accepted) << c.written;
    EXPECT_DOUBLE_EQ(Num("room_speed"), c.read) << c.written;
    EXPECT_EQ(ErrorLast().find("Trying to set the room speed to a value <= 0.") != std::string::npos, !c.accepted);
  }
  // Newer packages set the frame timer's rate, unrounded.
  settings_.PackageV2(true);
  ASSERT_TRUE(Set("room_speed", 12.5));
  EXPECT_DOUBLE_EQ(Num("room_speed"), 12.5);
  EXPECT_EQ(room.speed, 45);
}

TEST_F(GlobalVariablesTest, TextsKeepStringsAndTheTextOfOtherValues) {
  // caption_* and error_last: a number is kept as the text it prints as.
  struct Case {
    const char* name;
    RValue written;
    const char* read;
  } cases[] = {
      {"caption_score", RValue_MakeReal(5), "5"},
      {"caption_lives", RValue_MakeReal(2.5), "2.50"},  // two decimals, as string() prints
      {"caption_health", RValue_MakeUndefined(), "undefined"},
      {"error_last", RValue_MakeReal(-1), "-1"},
  };
  for (Case& c : cases) {
    ASSERT_TRUE(Set(c.name, c.written)) << c.name;
    EXPECT_EQ(Text(c.name), c.read) << c.name;
  }
  ASSERT_TRUE(SetText("caption_score", "Points: "));
  EXPECT_EQ(Text("caption_score"), "Points: ");
  // room_caption: a string replaces it, anything else clears it.
  ASSERT_TRUE(SetText("room_caption", "Level 2"));
  EXPECT_STREQ(room.caption, "Level 2");
  EXPECT_EQ(Text("room_caption"), "Level 2");
  ASSERT_TRUE(Set("room_caption", 4));
  EXPECT_EQ(Text("room_caption"), "");
  EXPECT_EQ(Text("game_guid"), "");
}

TEST_F(GlobalVariablesTest, KeyboardTextsAreKeptAsCodeUnits) {
  // The first character whole, not its first byte.
  ASSERT_TRUE(SetText("keyboard_lastchar", "\xC3\xA9t"));
  EXPECT_EQ(Text("keyboard_lastchar"), "\xC3\xA9");
  ASSERT_TRUE(SetText("keyboard_lastchar", "Ab"));
  EXPECT_EQ(Text("keyboard_lastchar"), "A");
  ASSERT_TRUE(Set("keyboard_lastchar", 66));  // not a string: ignored
  EXPECT_EQ(Text("keyboard_lastchar"), "A");
  ASSERT_TRUE(SetText("keyboard_lastchar", ""));
  EXPECT_EQ(Text("keyboard_lastchar"), "");

  ASSERT_TRUE(SetText("keyboard_string", "h\xC3\xA9llo \xE2\x82\xAC"));
  EXPECT_EQ(Text("keyboard_string"), "h\xC3\xA9llo \xE2\x82\xAC");
  // A character above U+FFFF is kept as its two code units and read back whole.
  ASSERT_TRUE(SetText("keyboard_string", "a\xF0\x9F\x98\x80z"));
  EXPECT_EQ(Text("keyboard_string"), "a\xF0\x9F\x98\x80z");
  ASSERT_TRUE(SetText("keyboard_string", std::string(1023, 'a') + "\xF0\x9F\x98\x80"));
  EXPECT_EQ(Text("keyboard_string"), std::string(1023, 'a'));  // no room for both units: dropped whole
  // At most 1024 code units are kept.
  ASSERT_TRUE(SetText("keyboard_string", std::string(1000, 'a') + std::string(30, 'b')));
  EXPECT_EQ(Text("keyboard_string"), std::string(1000, 'a') + std::string(24, 'b'));
  ASSERT_TRUE(Set("keyboard_string", 5));  // not a string: emptied
  EXPECT_EQ(Text("keyboard_string"), "");
}

TEST_F(GlobalVariablesTest, VariablesWithoutARoomReadZeroAndIgnoreWrites) {
  room.width = 320;
  room.backgrounds[0].x = 3;
  room.views[0].xport = 4;
  room.viewsEnabled = 0;
  inRoom_.Set(nullptr);
  for (const char* name : {"room_width", "background_x", "view_xport", "view_enabled", "instance_count"}) {
    EXPECT_DOUBLE_EQ(Num(name), 0) << name;
    if (g_BuiltinVars[Id(name)].canSet) {
      EXPECT_TRUE(Set(name, 5)) << name;
      // Nothing took the value: it does not read back.
      EXPECT_DOUBLE_EQ(Num(name), 0) << name;
    }
  }
  EXPECT_DOUBLE_EQ(Num("instance_id", 0), -4);
  EXPECT_EQ(Text("room_caption"), "");
  EXPECT_TRUE(SetText("room_caption", "away"));
  EXPECT_EQ(Text("room_caption"), "");
  // Nor did the room that comes back.
  inRoom_.Set(&room);
  EXPECT_DOUBLE_EQ(Num("room_width"), 320);
  EXPECT_DOUBLE_EQ(Num("background_x"), 3);
  EXPECT_DOUBLE_EQ(Num("view_xport"), 4);
  EXPECT_DOUBLE_EQ(Num("view_enabled"), 0);
  EXPECT_EQ(Text("room_caption"), "");
}

// current_* against Python's datetime under the same time zone; a second
// may tick between the two samples, so either side's fields may match.
TEST_F(GlobalVariablesTest, CurrentDateMatchesPythonUnderTheTimeZone) {
  const char* names[] = {"current_year",    "current_month",  "current_day",   "current_weekday",
                         "current_hour",    "current_minute", "current_second"};
  const std::string program = R"(
import sys, datetime
for line in sys.stdin:
    t, utc = line.split()
    tz = datetime.timezone.utc if utc == '1' else None
    d = datetime.datetime.fromtimestamp(int(t), tz)
    print(d.year, d.month, d.day, d.isoweekday() % 7, d.hour, d.minute, d.second)
)";
  const char* saved = std::getenv("TZ");
  const std::string savedTz = saved ? saved : "";
  for (const char* zone : {"<+1345>-13:45", "<-0930>+09:30", "UTC0"}) {
    setenv("TZ", zone, 1);
    tzset();
    for (int utc : {0, 1}) {
      settings_.DateLocalTime(utc == 0);
      const long before = (long)std::time(nullptr);
      std::string fields;
      for (const char* name : names) fields += (fields.empty() ? "" : " ") + std::to_string((int)Num(name));
      const long after = (long)std::time(nullptr);
      const std::string input = std::to_string(before) + " " + std::to_string(utc) + "\n" +
                                std::to_string(after) + " " + std::to_string(utc) + "\n";
      // Python reads TZ from its environment, which setenv changed.
      const std::vector<std::string> expected = oracle::RunPython(program, input);
      ASSERT_EQ(expected.size(), 2u);
      EXPECT_TRUE(fields == expected[0] || fields == expected[1])
          << zone << " utc=" << utc << ": " << fields << " vs " << expected[0];
    }
  }
  if (saved) {
    setenv("TZ", savedTz.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  // Milliseconds of the runtime's clock.
  const double before = (double)(Timing_Time() / 1000);
  const double now = Num("current_time");
  EXPECT_GE(now, before);
  EXPECT_LE(now, (double)(Timing_Time() / 1000));
}

}  // namespace
