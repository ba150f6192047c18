// The interaction family as the registrar lays it down, checked against the
// names written out here with their argument counts and flags: splash and
// show, messages and dialogs, high scores, keyboard and mouse, the legacy
// joysticks (older packages only), file names, the rows that do nothing, and
// for newer packages the gesture settings after the last row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/graphics_services.h"
#include "registration_runs.h"
#include "run_settings_builder.h"
#include "runner/builtin_groups.h"
#include "script/function_registry.h"

namespace {

using registration::Entry;
using registration::IdOf;

// These rows are the only ones in the family with flag 1; every other list goes through Flag0. The
// order matters as much as the names, because ExpectBlock compares place by place.
std::vector<Entry> Splash() {
  std::vector<Entry> names = {
      {"splash_set_caption", 1},    {"splash_set_fullscreen", 1}, {"splash_set_border", 1},
      {"splash_set_size", 2},       {"splash_set_adapt", 1},      {"splash_set_top", 1},
      {"splash_set_color", 1},      {"splash_set_main", 1},       {"splash_set_scale", 1},
      {"splash_set_cursor", 1},     {"splash_set_interrupt", 1},  {"splash_set_stop_key", 1},
      {"splash_set_stop_mouse", 1}, {"splash_show_video", 2},     {"splash_show_image", 2},
      {"splash_show_text", 2},      {"show_image", 3},            {"show_video", 3},
      {"show_text", 4}};
  // The rows above give just a name and an argument count, so the flag is filled in here for all
  // nineteen.
  for (Entry& e : names) e.flag = 1;
  return names;
}

// Takes the list by value, so the copy can be changed and handed back to initialise a const
// vector. It is defined above the lists because they call it while they are being initialised,
// before any test runs.
std::vector<Entry> Flag0(std::vector<Entry> names) {
  for (Entry& e : names) e.flag = 0;
  return names;
}

// A new row belongs at the place where the registrar adds it: one put in the wrong place shifts
// the comparison of every name after it.
const std::vector<Entry> kMessages = Flag0({
    {"show_message", 1},        {"show_question", 1},       {"show_message_async", 1},   {"show_question_async", 1},
    {"show_error", 2},          {"show_info", 0},           {"load_info", 1},            {"get_integer", 2},
    {"get_integer_async", 2},   {"get_string", 2},          {"get_string_async", 2},     {"get_login_async", 2},
    {"show_message_ext", 4},    {"message_background", 1},  {"message_button", 1},       {"message_alpha", 1},
    {"message_text_font", 4},   {"message_button_font", 4}, {"message_input_font", 4},   {"message_mouse_color", 1},
    {"message_input_color", 1}, {"message_position", 2},    {"message_size", 2},         {"message_caption", 2},
    {"show_menu", 2},           {"show_menu_pos", 4},       {"get_color", 1},            {"get_directory", 1},
    {"get_directory_alt", 2}});

const std::vector<Entry> kHighScores = Flag0({
    {"highscore_show", 1},         {"highscore_set_background", 1}, {"highscore_set_border", 1},
    {"highscore_set_font", 3},     {"highscore_set_strings", 3},    {"highscore_set_colors", 3},
    {"highscore_show_ext", 7},     {"highscore_clear", 0},          {"highscore_add", 2},
    {"highscore_add_current", 0},  {"highscore_value", 1},          {"highscore_name", 1},
    {"draw_highscore", 4}});

// device_mouse_dbclick_enable takes its one argument, which a call may leave
// out.
const std::vector<Entry> kKeyboardMouse = Flag0({
    {"keyboard_get_numlock", 0},    {"keyboard_set_numlock", 1},        {"keyboard_key_press", 1},
    {"keyboard_key_release", 1},    {"keyboard_check_direct", 1},       {"mouse_check_button", 1},
    {"mouse_check_button_pressed", 1}, {"mouse_check_button_released", 1}, {"keyboard_set_map", 2},
    {"keyboard_get_map", 1},        {"keyboard_unset_map", 0},          {"keyboard_check", 1},
    {"keyboard_check_pressed", 1},  {"keyboard_check_released", 1},     {"mouse_wheel_up", 0},
    {"mouse_wheel_down", 0},        {"keyboard_clear", 1},              {"mouse_clear", 1},
    {"io_clear", 0},                {"io_handle", 0},                   {"device_mouse_dbclick_enable", 1},
    {"keyboard_wait", 0},           {"mouse_wait", 0}});

// Goes into the older block only. There it fills places 84 to 97, after 19 + 29 + 13 + 23 names;
// without it the file names move up to place 84.
const std::vector<Entry> kJoysticks = Flag0({
    {"joystick_exists", 1},  {"joystick_direction", 1}, {"joystick_name", 1}, {"joystick_axes", 1},
    {"joystick_buttons", 1}, {"joystick_has_pov", 1},   {"joystick_check_button", 2}, {"joystick_xpos", 1},
    {"joystick_ypos", 1},    {"joystick_zpos", 1},      {"joystick_rpos", 1}, {"joystick_upos", 1},
    {"joystick_vpos", 1},    {"joystick_pov", 1}});

const std::vector<Entry> kFileNames = Flag0({
    {"get_open_filename", 2}, {"get_save_filename", 2}, {"get_open_filename_ext", 4}, {"get_save_filename_ext", 4}});

// The comparison is case-sensitive, so the mixed-case name has to stay exactly as it is
// registered.
const std::vector<Entry> kInert = Flag0({{"browser_input_capture", 1}, {"gpio_set", 2}, {"gpio_clear", 1},
                                         {"gpio_get", 1}, {"gpio_set_mode", 2}, {"F_GPIO_Set_Function", 2}});

// Ten pairs, each a setter with one argument followed directly by its getter with none.
const std::vector<Entry> kGestures = Flag0({
    {"gesture_drag_time", 1},            {"gesture_get_drag_time", 0},
    {"gesture_drag_distance", 1},        {"gesture_get_drag_distance", 0},
    {"gesture_flick_speed", 1},          {"gesture_get_flick_speed", 0},
    {"gesture_double_tap_time", 1},      {"gesture_get_double_tap_time", 0},
    {"gesture_double_tap_distance", 1},  {"gesture_get_double_tap_distance", 0},
    {"gesture_pinch_distance", 1},       {"gesture_get_pinch_distance", 0},
    {"gesture_pinch_angle_towards", 1},  {"gesture_get_pinch_angle_towards", 0},
    {"gesture_pinch_angle_away", 1},     {"gesture_get_pinch_angle_away", 0},
    {"gesture_rotate_time", 1},          {"gesture_get_rotate_time", 0},
    {"gesture_rotate_angle", 1},         {"gesture_get_rotate_angle", 0}});

// Fills the function table afresh for one kind of package. The tests share the global table, and
// each looks for names that the other kind must not have, so names left from an earlier run would
// spoil the -1 checks.
void RegisterAll(bool packageV2) {
  Function_FreeAll();
  InitTSLFunctions({17, packageV2});
}

// The names of the runs, one after the other, as one block.
std::vector<Entry> Block(const std::vector<std::vector<Entry>>& runs) {
  std::vector<Entry> all;
  for (const auto& run : runs) all.insert(all.end(), run.begin(), run.end());
  return all;
}

// Finds the first name by lookup and the others by counting on from it, so the block may start at
// any id but must have no gap or swap inside. The list must not be empty.
void ExpectBlock(const std::vector<Entry>& names) {
  const int32_t first = IdOf(names[0].name);
  // A name that is not registered gives -1, which must not be used as an index below. A failed
  // ASSERT leaves only this helper; the calling test goes on.
  ASSERT_GE(first, 0);
  for (size_t i = 0; i < names.size(); i++) {
    // Stops before reading past the registered rows when the table ends sooner than the list.
    ASSERT_LT(first + (int32_t)i, g_BuiltinFunctionCount);
    const BuiltinFunction& f = g_BuiltinFunctions[first + i];
    // The place is printed because one missing row makes all later names differ; the first place
    // reported is where to look.
    EXPECT_STREQ(f.name, names[i].name.c_str()) << "at place " << i;
    EXPECT_EQ(f.argCount, names[i].count) << names[i].name;
    EXPECT_EQ(f.flag, names[i].flag) << names[i].name;
  }
}

TEST(InteractionRegistration, OlderPackagesGetAllHundredAndEightNamesInOrder) {
  RegisterAll(false);
  const auto block = Block({Splash(), kMessages, kHighScores, kKeyboardMouse, kJoysticks, kFileNames, kInert});
  // Checks the lists in this file, not the registrar: 19 + 29 + 13 + 23 + 14 + 4 + 6 = 108. A row
  // lost here is caught before the comparison.
  ASSERT_EQ(block.size(), 108u);
  ExpectBlock(block);
  // ExpectBlock cannot notice extra names outside the block, so absence needs its own lookup.
  EXPECT_EQ(IdOf("gesture_drag_time"), -1);
}

TEST(InteractionRegistration, NewerPackagesHaveNoJoysticksAndTheGestureSettingsLast) {
  RegisterAll(true);
  // Without the 14 joystick names and with 20 gesture names the block has 114 entries, the
  // gestures at places 94 to 113.
  const auto block = Block({Splash(), kMessages, kHighScores, kKeyboardMouse, kFileNames, kInert, kGestures});
  ExpectBlock(block);
  EXPECT_EQ(IdOf("joystick_exists"), -1);
}

// Registering the family titles message boxes and dialogs with the game's
// display name (none: an empty title), until the game sets a caption.
TEST(InteractionRegistration, DialogsAreTitledWithTheDisplayName) {
  harness::RunSettings settings;
  char name[] = "Numbers in the Garden";
  // The display name has to be set before RegisterAll, since registering is what copies it into
  // the title.
  settings.KeepWindowCaption().DisplayName(name);
  RegisterAll(true);
  EXPECT_STREQ(g_WindowCaption, "Numbers in the Garden");
  // The second registration must replace the earlier title, not keep it. With no display name the
  // caption is still a real empty string: EXPECT_STREQ would fail on a null pointer.
  settings.DisplayName(nullptr);
  RegisterAll(false);
  EXPECT_STREQ(g_WindowCaption, "");
}

}  // namespace
