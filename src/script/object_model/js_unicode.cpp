// Character classes of the object model (the white space that number
// parsing trims, with Unicode categories above Latin-1) and the test that
// tells built-in global variables from built-in instance variables.
#include <utf8proc.h>

#include <cstring>

#include "script/object_model/js_object_model.h"

// Sorts code points and UTF-16 units into the classes that script parsing needs, and looks names
// up in a fixed list of built-in globals. JS_IsWhiteSpaceChar answers common characters from a
// switch and asks JS_GeneralCategory only about those above 0xA0; the line-or-space and digit
// tests need no Unicode data. A value outside 0 to 0x10FFFF gets category 0, utf8proc's
// "unassigned", so it never reaches the library. No function here keeps state, so calls may come
// in any order.
int32_t JS_GeneralCategory(int32_t cp) {
  if (cp < 0 || cp > 0x10FFFF) return 0;
  return (int32_t)utf8proc_category(cp);
}

bool JS_IsWhiteSpaceChar(int32_t cp) {
  switch (cp) {
    case 0x20: case 0x09: case 0x0A: case 0x0D: case 0x0B: case 0xA0: case 0x0C: case 0x2028:
      return true;
    default:
      break;
  }
  // Must come before the category test: the remaining controls up to 0xA0, such as 0x00 and 0x85,
  // have category CC and would pass the range below. Negative values leave here too.
  if (cp <= 0xA0) return false;
  int32_t category = JS_GeneralCategory(cp);
  // The range relies on utf8proc numbering ZS, ZL, ZP, CC, CF, CS and CO consecutively. U+2029
  // (ZP), which the switch does not list, and U+FEFF (CF) are accepted through it.
  return category == UTF8PROC_CATEGORY_MC || (category >= UTF8PROC_CATEGORY_ZS && category <= UTF8PROC_CATEGORY_CO);
}

// Not interchangeable with JS_IsWhiteSpaceChar: 0x0B and U+3000 pass there but not here.
bool JS_IsLineOrSpace(int32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x2028: case 0x2029:
      return true;
    default:
      return false;
  }
}

// The cast back to 16 bits makes one comparison enough. '/' minus '0' is -1 as an int, which would
// pass as less than 10; as uint16_t it is 0xFFFF and fails.
bool JS_IsDecimalDigit(uint16_t unit) { return (uint16_t)(unit - '0') < 10; }

namespace {
const char* const kBuiltinGlobalNames[] = {
    "application_surface", "argument", "argument0", "argument1", "argument10", "argument11", "argument12",
    "argument13", "argument14", "argument15", "argument2", "argument3", "argument4", "argument5", "argument6",
    "argument7", "argument8", "argument9", "argument_count", "argument_relative", "async_load", "background_alpha",
    "background_blend", "background_color", "background_colour", "background_foreground", "background_height",
    "background_hspeed", "background_htiled", "background_index", "background_showcolor", "background_showcolour",
    "background_visible", "background_vspeed", "background_vtiled", "background_width", "background_x",
    "background_xscale", "background_y", "background_yscale", "browser_height", "browser_width", "caption_health",
    "caption_lives", "caption_score", "current_day", "current_hour", "current_minute", "current_month",
    "current_second", "current_time", "current_weekday", "current_year", "cursor_sprite", "debug_mode", "delta_time",
    "display_aa", "error_last", "error_occurred", "event_action", "event_number", "event_object", "event_type", "fps",
    "fps_real", "game_display_name", "game_id", "game_project_name", "game_save_id", "tessellan_version", "health",
    "iap_data", "instance_count", "instance_id", "keyboard_key", "keyboard_lastchar", "keyboard_lastkey",
    "keyboard_string", "lives", "mouse_button", "mouse_lastbutton", "mouse_x", "mouse_y", "os_browser", "os_device",
    "os_type", "os_version", "pointer_invalid", "pointer_null", "program_directory", "room", "room_caption",
    "room_first", "room_height", "room_last", "room_persistent", "room_speed", "room_width", "score", "secure_mode",
    "show_health", "show_lives", "show_score", "temp_directory", "transition_color", "transition_kind",
    "transition_steps", "undefined", "view_angle", "view_current", "view_enabled", "view_hborder", "view_hport",
    "view_hspeed", "view_hview", "view_object", "view_surface_id", "view_camera", "view_vborder", "view_visible",
    "view_vspeed", "view_wport", "view_wview", "view_xport", "view_xview", "view_yport", "view_yview",
};
// Adding or removing a name stops the build until this count is changed with it.
static_assert(sizeof kBuiltinGlobalNames / sizeof kBuiltinGlobalNames[0] == 127, "the fixed list has 127 names");
}  // namespace

// A linear scan with an exact, case-sensitive match, so the order of the list does not matter.
bool Variable_IsBuiltinGlobalName(const char* name) {
  if (name == nullptr) return false;
  for (const char* n : kBuiltinGlobalNames)
    if (std::strcmp(n, name) == 0) return true;
  return false;
}
