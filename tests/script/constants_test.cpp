/*
 * Exercises the script constant registry: the built-in groups picked by the run flags, constants
 * defined by name or taken from a package, and name lookup that asks the resource finders before
 * the constants. The registry and the resource tables are global, so the fixture clears them
 * around each test and wires the services again. Registration reads the flags at the moment it is
 * called, so a test sets its flags first and registers afterwards. Package tests hand over a list,
 * run Code_Constant_Prepare, and then check what was added, what was dropped and in which order.
 */
#include "script/constants.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/sound_tables.h"
#include "core/console.h"
#include "resources/font_table.h"
#include "resources/resource_tables.h"
#include "game/object.h"
#include "runner/wiring.h"
#include "core/package_image.h"
#include "core/run_settings.h"
#include "script/script_names.h"
#include "services/platform_constants.h"
#include "interpreter_fakes.h"
#include "run_harness.h"

namespace {

// Each test starts from a fresh registry built for the flags it sets.
class ConstantsTest : public testing::Test {
 protected:
  void SetUp() override {
    // Invalid names would otherwise open a message box on a desktop.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // Emptied here as well as in TearDown, so entries left by code outside this fixture cannot
    // reach the test.
    Constant_FreeAll();
    // The resource finders and subsystem tables the runner wires at start-up.
    Runner_WireServices();
    // The flags that decide which built-in groups are registered get a known value; a test then
    // overrides just the one it is about.
    settings_.PackageV2(false).Steam(false).ErrorDialogs(false).NoDialogs(true);
  }
  // Besides emptying the shared tables, this takes the package list back, because it points into
  // package_, which is destroyed with the fixture.
  void TearDown() override {
    Constant_FreeAll();
    ResourceTables_Clear();
    SoundTables_Clear();
    Object_FreeTable();
    ScriptNames_FreeAll();
    constants_.Set(nullptr, 0);
  }
  // Hands the package constants to the registry as the package loader does.
  void LoadPackage(uint8_t newer, std::vector<PackageConstant> constants) {
    // The list moves into a member so that the storage behind data() lives as long as the registry
    // may read it. A second load replaces that storage, so Set has to run again after each move.
    package_ = std::move(constants);
    settings_.PackageV2(newer != 0);
    constants_.Set(package_.data(), (int32_t)package_.size());
  }
  // Uses EXPECT because the ASSERT macros need a function returning void. When the name is missing
  // it returns -12345, a number none of the tests expect, so the caller's comparison fails too
  // instead of reading through a null pointer.
  static double Value(const char* name) {
    const RValue* v = Constant_Find(name);
    EXPECT_NE(v, nullptr) << name;
    if (!v) return -12345;
    EXPECT_EQ(v->Kind(), KIND_NUMBER) << name;
    return v->val;
  }
  // Walks the table by index with an exact comparison, so it sees duplicates that Constant_Find
  // would hide behind a single result.
  static int32_t CountNamed(const char* name) {
    int32_t n = 0;
    for (int32_t i = 0; i < Constant_Count(); ++i) n += std::strcmp(Constant_GetName(i), name) == 0;
    return n;
  }
  std::vector<PackageConstant> package_;
  harness::RunSettings settings_;
  harness::PackageConstants constants_{g_PackageConstantNames, g_PackageConstantCount};
};

TEST_F(ConstantsTest, BuiltinValues) {
  Constants_RegisterBuiltins();
  struct Case {
    const char* name;
    double value;
  } cases[] = {
      {"self", -1}, {"noone", -4}, {"local", -7}, {"true", 1},
      {"pi", 3.1415927410125732}, {"pr_trianglefan", 6}, {"c_orange", 4235519},
      {"c_ltgray", 12632256}, {"c_silver", 12632256}, {"bm_inv_dest_colour", 10},
      {"bm_src_alpha_sat", 11}, {"se_equalizer", 64}, {"vk_left", 37}, {"vk_ralt", 165},
      {"gp_axisrv", 32788}, {"ev_clean_up", 12}, {"ev_outside", 0},
      {"ev_close_button", 30}, {"ev_system_event", 75}, {"dll_stdcall", 1},
      {"fa_archive", 32}, {"cr_size_all", -22}, {"cr_size_nesw", -6}, {"pt_shape_snow", 13},
      {"phy_joint_angle", 8}, {"phy_joint_motor_speed", 7},
      {"phy_debug_render_collision_pairs", 64}, {"audio_3d", 2}, {"ov_achievements", 5},
      {"lb_disp_time_ms", 3}, {"ugc_query_RankedByTextSearch", 11},
      {"ugc_match_ControllerBindings", 11}, {"timezone_utc", 1},
      // Platform constants come last.
      {"os_windows", 0}, {"os_win32", 0}, {"os_psp", 2}, {"os_llvm_winphone", 65543},
      {"device_tablet", 2}, {"browser_not_a_browser", -1}, {"asset_timeline", 8},
      {"ds_type_priority", 6}, {"fb_login_forcing_safari", 5},
  };
  // Values are compared exactly as doubles. That is why pi is listed as 3.1415927410125732, the
  // single-precision pi widened to double, and not as 3.14159265358979.
  for (const Case& c : cases) EXPECT_EQ(Value(c.name), c.value) << c.name;
  // The blend mode is registered with the "colour" spelling alone; the other spelling must stay
  // unknown.
  EXPECT_EQ(Constant_Find("bm_inv_dest_color"), nullptr);
  EXPECT_EQ(Constant_GetName(0), std::string("self"));
  EXPECT_EQ(Constant_GetName(Constant_Count() - 1), std::string("fb_login_forcing_safari"));
  // The platform's own answer must match a registered constant, so this line holds on Linux.
  EXPECT_EQ(Platform_GetOSType(), (int32_t)Value("os_linux"));
}

// Runs with the flags from SetUp. Note the two spellings: ev_clean_up belongs to the base set,
// while ev_cleanup comes with the newer groups.
TEST_F(ConstantsTest, FirstStartLeavesOutTheNewerGroups) {
  Constants_RegisterBuiltins();
  for (const char* name : {"ev_gesture", "ev_cleanup", "tf_point", "mip_markedonly", "ev_gesture_tap",
                           "ev_global_gesture_rotate_end"}) {
    EXPECT_EQ(Constant_Find(name), nullptr) << name;
  }
  EXPECT_EQ(Value("ev_clean_up"), 12);
  EXPECT_NE(Constant_Find("dll_cdecl"), nullptr);
}

TEST_F(ConstantsTest, NewerFlagAddsTheGroupsInPlace) {
  settings_.PackageV2();
  Constants_RegisterBuiltins();
  EXPECT_EQ(Value("ev_gesture"), 13);
  EXPECT_EQ(Value("ev_cleanup"), 12);
  EXPECT_EQ(Value("tf_anisotropic"), 2);
  EXPECT_EQ(Value("mip_markedonly"), 2);
  EXPECT_EQ(Value("ev_gesture_rotate_end"), 12);
  EXPECT_EQ(Value("ev_global_gesture_tap"), 64);
  // The newer flag also takes constants away, so the two tables differ in both directions.
  EXPECT_EQ(Constant_Find("os_psp"), nullptr);
  // Registration order: the texture filters follow the blend modes.
  int32_t blend = -1, filter = -1;
  // Both positions start at -1, so if neither name were found the check would compare -1 with 0
  // and fail.
  for (int32_t i = 0; i < Constant_Count(); ++i) {
    if (std::strcmp(Constant_GetName(i), "bm_src_alpha_sat") == 0) blend = i;
    if (std::strcmp(Constant_GetName(i), "tf_point") == 0) filter = i;
  }
  EXPECT_EQ(filter, blend + 1);
}

TEST_F(ConstantsTest, SteamLeavesOutTheCallingConventions) {
  settings_.Steam();
  Constants_RegisterBuiltins();
  EXPECT_EQ(Constant_Find("dll_cdecl"), nullptr);
  EXPECT_EQ(Constant_Find("dll_stdcall"), nullptr);
  // A neighbouring constant is still there, which shows that the flag did not stop registration
  // altogether.
  EXPECT_EQ(Value("ty_string"), 1);
}

// Compares the total as well as one name, so a second pass that appended even a single group would
// be noticed.
TEST_F(ConstantsTest, RegisteringTwiceDoesNotDoubleTheTable) {
  Constants_RegisterBuiltins();
  const int32_t count = Constant_Count();
  Constants_RegisterBuiltins();
  EXPECT_EQ(Constant_Count(), count);
  EXPECT_EQ(CountNamed("vk_left"), 1);
}

TEST_F(ConstantsTest, FindIgnoresCaseAndTheNewestWins) {
  Constants_RegisterBuiltins();
  EXPECT_EQ(Value("VK_LEFT"), 37);
  EXPECT_EQ(Constant_Find("no_such_constant"), nullptr);
  // A null name is a plain miss for Constant_Find, just like an unknown one.
  EXPECT_EQ(Constant_Find(nullptr), nullptr);
  Constant_AddReal("vk_left", 99);
  EXPECT_EQ(Value("Vk_Left"), 99);
}

TEST_F(ConstantsTest, AddCopiesTheValue) {
  RValue text;
  RValue_InitString(&text, "hello");
  Constant_Add("greeting", &text);
  // The source is released before the lookup, so the entry must hold its own reference to the text
  // to still read "hello".
  RValue_Release(&text);
  const RValue* v = Constant_Find("greeting");
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->Kind(), KIND_STRING);
  EXPECT_STREQ(RValue_GetStringPointer(v), "hello");
}

// An array points back at the RValue that owns it. Adding must make the entry the owner, and
// growing the tables must renew that pointer, because the entry then sits at another address.
TEST_F(ConstantsTest, ArrayValueIsOwnedByItsEntryAcrossGrowth) {
  RValue array = RValue_MakeUndefined();
  array.kind = KIND_ARRAY;
  array.arr = RefArray_Create(&array);
  Constant_Add("table", &array);
  RValue_Release(&array);
  for (int i = 0; i < 50; ++i) Constant_AddReal("filler", i);  // moves the tables
  RValue* v = Constant_Find("table");
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->Kind(), KIND_ARRAY);
  // Compared with the address the entry has now, after the growth; a pointer kept from before the
  // move would differ.
  EXPECT_EQ(v->arr->owner, v);
  EXPECT_EQ(v->arr->count, 1);
}

// A name is made of ASCII letters, digits and underscores and does not start with a digit. Empty
// and null names are refused, and so are bytes above 127, here the two UTF-8 bytes of an accented
// letter.
TEST_F(ConstantsTest, ValidNames) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"a", true}, {"_", true}, {"Max_Speed2", true}, {"", false}, {"2fast", false},
      {"has space", false}, {"dash-ed", false}, {"caf\xC3\xA9", false}, {nullptr, false},
  };
  for (const Case& c : cases) EXPECT_EQ(Constant_IsValidName(c.text), c.valid) << (c.text ? c.text : "null");
}

TEST_F(ConstantsTest, DefineTrimsAndRegistersZero) {
  EXPECT_TRUE(Constant_Define("  MAX_LIVES  "));
  // Trimming takes off more than blanks: tabs, line ends, the control byte 01 and the byte A0 all
  // go, which leaves "speed".
  EXPECT_TRUE(Constant_Define("\t\r\nspeed\x01\xA0"));
  EXPECT_EQ(Value("MAX_LIVES"), 0);
  EXPECT_EQ(Value("speed"), 0);
  EXPECT_EQ(CountNamed("MAX_LIVES"), 1);
  EXPECT_EQ(CountNamed("speed"), 1);

  const int32_t count = Constant_Count();
  std::string log;
  {
    // Collects the error output of the three refused names. The text is copied out before the
    // scope closes, since the capture ends with it.
    harness::ErrorCapture captured(harness::FatalErrors::Report);
    EXPECT_FALSE(Constant_Define(" 9lives "));
    EXPECT_FALSE(Constant_Define("   "));
    EXPECT_FALSE(Constant_Define("two words"));
    log = captured.Reports();
  }
  EXPECT_EQ(Constant_Count(), count);
  // With no display for the box, the message reaches the log.
  ASSERT_NE(log.find('\n'), std::string::npos);
  // Only the first line is compared, so this pins the message for " 9lives ", including its two
  // blanks before "is".
  EXPECT_EQ(log.substr(0, log.find('\n') + 1), "Constant name 9lives  is not valid.\n");
}

// Constants are registered in list order and a failure does not undo earlier ones: GOOD stays, and
// NEVER is not reached.
TEST_F(ConstantsTest, PrepareStopsAtTheFirstInvalidName) {
  Constants_RegisterBuiltins();
  LoadPackage(0, {{"GOOD", "1"}, {"1bad", "2"}, {"NEVER", "3"}});
  EXPECT_FALSE(Code_Constant_Prepare());
  EXPECT_NE(Constant_Find("GOOD"), nullptr);
  EXPECT_EQ(Constant_Find("NEVER"), nullptr);
}

// The groups that depend on the package's format follow the package now
// loaded, and the constants of the package run before are gone.
TEST_F(ConstantsTest, TwoPackagesInARow) {
  Constants_RegisterBuiltins();  // first start: before any package is read
  // The baseline for the older format. The second package uses that format again, so its total can
  // be checked against this number.
  const int32_t builtinsOld = Constant_Count();

  LoadPackage(1, {{"FIRST_ONLY", "1"}, {"SHARED", "2"}});
  Constant_Define("ext_first");  // an extension constant of this package
  ASSERT_TRUE(Code_Constant_Prepare());
  EXPECT_EQ(Value("ev_gesture"), 13);
  EXPECT_EQ(Value("tf_linear"), 1);
  EXPECT_EQ(Constant_Find("os_psp"), nullptr);
  EXPECT_NE(Constant_Find("FIRST_ONLY"), nullptr);
  EXPECT_NE(Constant_Find("ext_first"), nullptr);
  EXPECT_EQ(Constant_GetName(Constant_Count() - 1), std::string("SHARED"));

  // The extension constant is defined between loading and preparing. Prepare has to keep that one
  // while it drops ext_first, which belongs to the package before.
  LoadPackage(0, {{"SECOND_ONLY", "1"}, {"SHARED", "2"}});
  Constant_Define("ext_second");
  ASSERT_TRUE(Code_Constant_Prepare());
  EXPECT_EQ(Constant_Find("ev_gesture"), nullptr);
  EXPECT_EQ(Constant_Find("tf_linear"), nullptr);
  EXPECT_EQ(Value("os_psp"), 2);
  EXPECT_EQ(Constant_Find("FIRST_ONLY"), nullptr);
  EXPECT_EQ(Constant_Find("ext_first"), nullptr);
  EXPECT_NE(Constant_Find("SECOND_ONLY"), nullptr);
  EXPECT_NE(Constant_Find("ext_second"), nullptr);
  EXPECT_EQ(CountNamed("SHARED"), 1);
  // Built-ins, then this package's extension constant, then its constants.
  EXPECT_EQ(Constant_Count(), builtinsOld + 3);
  // Indices count from zero, so builtinsOld is the first slot after the built-ins. The three
  // additions are ext_second, SECOND_ONLY and SHARED.
  EXPECT_EQ(Constant_GetName(builtinsOld), std::string("ext_second"));

  // A newer package again brings the groups back, once.
  LoadPackage(1, {});
  // A package without constants is prepared successfully, and what the previous package left is
  // still removed.
  ASSERT_TRUE(Code_Constant_Prepare());
  EXPECT_EQ(CountNamed("ev_gesture"), 1);
  EXPECT_EQ(Constant_Find("SECOND_ONLY"), nullptr);
  EXPECT_EQ(Constant_Find("ext_second"), nullptr);
}

TEST_F(ConstantsTest, LookupTriesResourcesInOrderThenExactConstants) {
  Constants_RegisterBuiltins();
  // Sprite 0 "spr_a", old sound 0 "snd_old", objects 0 "thing" and 1 "obj_b",
  // audio 0 "snd_old" and 1 "snd_new", background 0 "bg", font 0 "fnt",
  // scripts 0 "scr", 1 "thing".
  Sprite_AddNamed("spr_a");
  Sound_AddNamed("snd_old");
  Audio_AddNamed("snd_old");
  Audio_AddNamed("snd_new");
  Audio_AddNamed("snd_new");  // the last of equal audio names wins
  Background_AddNamed("bg");
  Font_AddNamed("fnt");
  Object_InitTable();
  for (int32_t i = 0; i < 2; ++i) {
    CObject* o = new CObject(i);
    o->SetName(i == 0 ? "thing" : "obj_b");
    Object_Insert(o);
  }
  ScriptNames_Resize(2);
  ScriptNames_Set(0, "scr");
  ScriptNames_Set(1, "thing");

  struct Case {
    const char* name;
    bool found;
    double value;
  } cases[] = {
      {"spr_a", true, 0},   {"snd_old", true, 0},  {"obj_b", true, 1},
      {"snd_new", true, 2}, {"bg", true, 0},       {"fnt", true, 0},
      {"scr", true, 0},     {"thing", true, 0},     // objects come before scripts
      {"vk_left", true, 37}, {"VK_LEFT", false, -1}, // exact comparison for constants
      {"nothing", false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts undefined on each pass, so a failed lookup has to write the number -1 itself for the
    // checks below to hold.
    RValue result = RValue_MakeUndefined();
    EXPECT_EQ(Constant_Lookup(c.name, &result), c.found);
    ASSERT_EQ(result.Kind(), KIND_NUMBER);
    EXPECT_EQ(result.val, c.value);
  }
  // A resource name shadows a constant of the same name.
  Sprite_AddNamed("c_red");
  RValue result = RValue_MakeUndefined();
  EXPECT_TRUE(Constant_Lookup("c_red", &result));
  // "spr_a" took index 0, so "c_red" is sprite 1, and that index is returned in place of the
  // colour.
  EXPECT_EQ(result.val, 1);
}

// The search order is that of the kinds, whatever order their owners fill
// the slots in; an empty slot is skipped.
TEST_F(ConstantsTest, LookupSearchesTheFinderSlotsInKindOrder) {
  // The Shader slot is filled before the Sprite slot on purpose. Both know "x", and the answer 5
  // shows that Sprite is asked first; "y" gets -1 from Sprite and goes on to Shader for 7.
  Constants_SetResourceFinder(ConstantResourceKind::Shader,
                              [](const char* n) { return std::strcmp(n, "x") == 0 || std::strcmp(n, "y") == 0 ? 7 : -1; });
  Constants_SetResourceFinder(ConstantResourceKind::Sprite, [](const char* n) { return std::strcmp(n, "x") == 0 ? 5 : -1; });
  RValue result = RValue_MakeUndefined();
  EXPECT_TRUE(Constant_Lookup("x", &result));
  EXPECT_EQ(result.val, 5);
  EXPECT_TRUE(Constant_Lookup("y", &result));
  EXPECT_EQ(result.val, 7);
  Constants_SetResourceFinder(ConstantResourceKind::Sprite, nullptr);
  EXPECT_TRUE(Constant_Lookup("x", &result));
  EXPECT_EQ(result.val, 7);
  Constants_SetResourceFinder(ConstantResourceKind::Shader, nullptr);
  // No built-ins were registered in this test, so with both slots empty nothing can match "x".
  EXPECT_FALSE(Constant_Lookup("x", &result));
  EXPECT_EQ(result.val, -1);
}

// Wiring again (a second wiring in the same process) adds the platform's
// table once.
TEST_F(ConstantsTest, SubsystemTablesAreAddedOnce) {
  // SetUp has already wired once, which makes this the second time.
  Runner_WireServices();
  Constants_RegisterBuiltins();
  EXPECT_EQ(CountNamed("os_windows"), 1);
  EXPECT_EQ(Constant_GetName(Constant_Count() - 1), std::string("fb_login_forcing_safari"));
}

TEST_F(ConstantsTest, FreeAllEmptiesTheRegistry) {
  Constants_RegisterBuiltins();
  Constant_Define("x");
  EXPECT_GT(Constant_Count(), 400);
  Constant_FreeAll();
  EXPECT_EQ(Constant_Count(), 0);
  EXPECT_EQ(Constant_Find("self"), nullptr);
  // Emptying must also forget that the built-ins were registered, or this call would be taken for
  // a repeat and add nothing.
  Constants_RegisterBuiltins();
  EXPECT_EQ(Value("self"), -1);
}

}  // namespace
