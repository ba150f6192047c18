/*
 * Keeps the named constants that scripts can use in one growing table, and resolves a name either
 * to a resource index or to a constant's value. Built-in entries come from a static list plus the
 * tables of registered subsystems, filtered by the package format and Steam flags; package entries
 * carry the number of the load they belong to. Code_Constant_Prepare ties a load together: it
 * drops entries of earlier loads, rebuilds the built-ins if the flags changed, defines the
 * package's names and then advances the load number. Searches run from the newest entry to the
 * oldest, so a later definition hides an earlier one of the same name.
 */
#include "script/constants.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/show_message.h"
#include "core/package_image.h"
#include "core/run_settings.h"

namespace {

// Where an entry came from. Built-in entries are rebuilt when the package's
// format asks for another set; package entries (the package's own constants
// and its extensions') belong to one load.
// kBuiltinTableName: a built-in entry whose name is a static table's own text
// (not copied, never freed).
enum Origin : uint8_t { kBuiltin = 0, kPackage = 1, kBuiltinTableName = 2 };

// Two parallel tables in registration order, plus each entry's origin and, for
// package entries, the load they belong to.
char** s_names = nullptr;
// Slots from s_count up to s_capacity hold no live value. An array value points back at its slot,
// so any code that moves a slot must also correct that pointer, and a slot address must not be
// kept across an append.
RValue* s_values = nullptr;
// Decides two things for each entry: whether FreeEntry may release the name, and whether the entry
// survives RebuildBuiltins.
uint8_t* s_origins = nullptr;
// AppendEntry stamps built-in entries as well, but the number is only compared for kPackage
// entries.
uint32_t* s_loads = nullptr;
// Also the position the next entry is written to; the four tables are valid for indexes 0 to
// s_count - 1.
int32_t s_count = 0;
int32_t s_capacity = 0;  // entries the four tables have room for

// True only while RegisterBuiltinTable runs. It is how the add functions tell a built-in constant
// from one of the package, since both arrive through the same calls.
bool s_registeringBuiltins = false;
// Chooses between a first registration and a rebuild; Constant_FreeAll clears it because the table
// is then empty.
bool s_builtinsRegistered = false;
uint8_t s_builtinsPackageV2 = 0;  // the format flag the built-in set was registered for
// The Steam flag the built-in set was registered for; a change in it forces a rebuild just as a
// change of format does.
uint8_t s_builtinsSteam = 0;
uint32_t s_load = 0;              // current package load; advanced by Code_Constant_Prepare

// The resource finders, one slot per kind in search order, and the subsystems'
// constant tables in the order they were added.
ResourceNameFinder s_finders[(size_t)ConstantResourceKind::Count] = {};
// Constant_FreeAll leaves this list alone, so a later registration runs the same registrars again.
std::vector<ConstantTableRegistrar> s_tables;

// Condition under which a built-in is registered: kNewerOnly needs g_PackageV2 set, kNoSteam needs
// g_SteamEnabled clear. A further group that depends on another flag also needs that flag
// remembered and compared in MatchBuiltinsToPackage, or the set would go stale.
enum Group : uint8_t { kAlways, kNewerOnly, kNoSteam };

// One row of the static list. The name is put into the table without a copy, so it has to be text
// that lives as long as the program, as a string literal does. Several names may share a value:
// c_ltgray and c_silver are both 12632256.
struct BuiltinConstant {
  const char* name;
  double value;
  Group group;
};

// The built-in constants in registration order.
const BuiltinConstant kBuiltins[] = {
    // Scopes and logic.
    {"self", -1, kAlways},
    {"other", -2, kAlways},
    {"all", -3, kAlways},
    {"noone", -4, kAlways},
    {"global", -5, kAlways},
    {"local", -7, kAlways},
    {"true", 1, kAlways},
    {"false", 0, kAlways},
    {"pi", (double)3.14159265358979323846f, kAlways},
    // Primitive kinds.
    {"pr_pointlist", 1, kAlways},
    {"pr_linelist", 2, kAlways},
    {"pr_linestrip", 3, kAlways},
    {"pr_trianglelist", 4, kAlways},
    {"pr_trianglestrip", 5, kAlways},
    {"pr_trianglefan", 6, kAlways},
    // Colours.
    {"c_aqua", 16776960, kAlways},
    {"c_black", 0, kAlways},
    {"c_blue", 16711680, kAlways},
    {"c_dkgray", 4210752, kAlways},
    {"c_fuchsia", 16711935, kAlways},
    {"c_gray", 8421504, kAlways},
    {"c_green", 32768, kAlways},
    {"c_lime", 65280, kAlways},
    {"c_ltgray", 12632256, kAlways},
    {"c_maroon", 128, kAlways},
    {"c_navy", 8388608, kAlways},
    {"c_olive", 32896, kAlways},
    {"c_purple", 8388736, kAlways},
    {"c_red", 255, kAlways},
    {"c_silver", 12632256, kAlways},
    {"c_teal", 8421376, kAlways},
    {"c_white", 16777215, kAlways},
    {"c_yellow", 65535, kAlways},
    {"c_orange", 4235519, kAlways},
    // Blend modes and factors.
    {"bm_normal", 0, kAlways},
    {"bm_add", 1, kAlways},
    {"bm_max", 2, kAlways},
    {"bm_subtract", 3, kAlways},
    {"bm_zero", 1, kAlways},
    {"bm_one", 2, kAlways},
    {"bm_src_color", 3, kAlways},
    {"bm_src_colour", 3, kAlways},
    {"bm_inv_src_color", 4, kAlways},
    {"bm_inv_src_colour", 4, kAlways},
    {"bm_src_alpha", 5, kAlways},
    {"bm_inv_src_alpha", 6, kAlways},
    {"bm_dest_alpha", 7, kAlways},
    {"bm_inv_dest_alpha", 8, kAlways},
    {"bm_dest_color", 9, kAlways},
    {"bm_dest_colour", 9, kAlways},
    {"bm_inv_dest_colour", 10, kAlways},
    {"bm_src_alpha_sat", 11, kAlways},
    // Texture filters.
    {"tf_point", 0, kNewerOnly},
    {"tf_linear", 1, kNewerOnly},
    {"tf_anisotropic", 2, kNewerOnly},
    // Mip-map modes.
    {"mip_off", 0, kNewerOnly},
    {"mip_on", 1, kNewerOnly},
    {"mip_markedonly", 2, kNewerOnly},
    // Sound effects.
    {"se_none", 0, kAlways},
    {"se_chorus", 1, kAlways},
    {"se_echo", 2, kAlways},
    {"se_flanger", 4, kAlways},
    {"se_gargle", 8, kAlways},
    {"se_reverb", 16, kAlways},
    {"se_compressor", 32, kAlways},
    {"se_equalizer", 64, kAlways},
    // Text alignment.
    {"fa_left", 0, kAlways},
    {"fa_center", 1, kAlways},
    {"fa_right", 2, kAlways},
    {"fa_top", 0, kAlways},
    {"fa_middle", 1, kAlways},
    {"fa_bottom", 2, kAlways},
    // Mouse buttons.
    {"mb_any", -1, kAlways},
    {"mb_none", 0, kAlways},
    {"mb_left", 1, kAlways},
    {"mb_right", 2, kAlways},
    {"mb_middle", 3, kAlways},
    // Keys.
    {"vk_nokey", 0, kAlways},
    {"vk_anykey", 1, kAlways},
    {"vk_enter", 13, kAlways},
    {"vk_return", 13, kAlways},
    {"vk_shift", 16, kAlways},
    {"vk_control", 17, kAlways},
    {"vk_alt", 18, kAlways},
    {"vk_escape", 27, kAlways},
    {"vk_space", 32, kAlways},
    {"vk_backspace", 8, kAlways},
    {"vk_tab", 9, kAlways},
    {"vk_pause", 19, kAlways},
    {"vk_printscreen", 44, kAlways},
    {"vk_left", 37, kAlways},
    {"vk_right", 39, kAlways},
    {"vk_up", 38, kAlways},
    {"vk_down", 40, kAlways},
    {"vk_home", 36, kAlways},
    {"vk_end", 35, kAlways},
    {"vk_delete", 46, kAlways},
    {"vk_insert", 45, kAlways},
    {"vk_pageup", 33, kAlways},
    {"vk_pagedown", 34, kAlways},
    {"vk_f1", 112, kAlways},
    {"vk_f2", 113, kAlways},
    {"vk_f3", 114, kAlways},
    {"vk_f4", 115, kAlways},
    {"vk_f5", 116, kAlways},
    {"vk_f6", 117, kAlways},
    {"vk_f7", 118, kAlways},
    {"vk_f8", 119, kAlways},
    {"vk_f9", 120, kAlways},
    {"vk_f10", 121, kAlways},
    {"vk_f11", 122, kAlways},
    {"vk_f12", 123, kAlways},
    {"vk_numpad0", 96, kAlways},
    {"vk_numpad1", 97, kAlways},
    {"vk_numpad2", 98, kAlways},
    {"vk_numpad3", 99, kAlways},
    {"vk_numpad4", 100, kAlways},
    {"vk_numpad5", 101, kAlways},
    {"vk_numpad6", 102, kAlways},
    {"vk_numpad7", 103, kAlways},
    {"vk_numpad8", 104, kAlways},
    {"vk_numpad9", 105, kAlways},
    {"vk_divide", 111, kAlways},
    {"vk_multiply", 106, kAlways},
    {"vk_subtract", 109, kAlways},
    {"vk_add", 107, kAlways},
    {"vk_decimal", 110, kAlways},
    {"vk_lshift", 160, kAlways},
    {"vk_lcontrol", 162, kAlways},
    {"vk_lalt", 164, kAlways},
    {"vk_rshift", 161, kAlways},
    {"vk_rcontrol", 163, kAlways},
    {"vk_ralt", 165, kAlways},
    // Gamepad buttons and axes.
    {"gp_face1", 32769, kAlways},
    {"gp_face2", 32770, kAlways},
    {"gp_face3", 32771, kAlways},
    {"gp_face4", 32772, kAlways},
    {"gp_shoulderl", 32773, kAlways},
    {"gp_shoulderr", 32774, kAlways},
    {"gp_shoulderlb", 32775, kAlways},
    {"gp_shoulderrb", 32776, kAlways},
    {"gp_select", 32777, kAlways},
    {"gp_start", 32778, kAlways},
    {"gp_stickl", 32779, kAlways},
    {"gp_stickr", 32780, kAlways},
    {"gp_padu", 32781, kAlways},
    {"gp_padd", 32782, kAlways},
    {"gp_padl", 32783, kAlways},
    {"gp_padr", 32784, kAlways},
    {"gp_axislh", 32785, kAlways},
    {"gp_axislv", 32786, kAlways},
    {"gp_axisrh", 32787, kAlways},
    {"gp_axisrv", 32788, kAlways},
    // Events.
    {"ev_create", 0, kAlways},
    {"ev_destroy", 1, kAlways},
    {"ev_clean_up", 12, kAlways},
    {"ev_step", 3, kAlways},
    {"ev_alarm", 2, kAlways},
    {"ev_keyboard", 5, kAlways},
    {"ev_mouse", 6, kAlways},
    {"ev_collision", 4, kAlways},
    {"ev_other", 7, kAlways},
    {"ev_draw", 8, kAlways},
    {"ev_keypress", 9, kAlways},
    {"ev_keyrelease", 10, kAlways},
    {"ev_cleanup", 12, kNewerOnly},
    {"ev_gesture", 13, kNewerOnly},
    {"ev_left_button", 0, kAlways},
    {"ev_right_button", 1, kAlways},
    {"ev_middle_button", 2, kAlways},
    {"ev_no_button", 3, kAlways},
    {"ev_left_press", 4, kAlways},
    {"ev_right_press", 5, kAlways},
    {"ev_middle_press", 6, kAlways},
    {"ev_left_release", 7, kAlways},
    {"ev_right_release", 8, kAlways},
    {"ev_middle_release", 9, kAlways},
    {"ev_mouse_enter", 10, kAlways},
    {"ev_mouse_leave", 11, kAlways},
    {"ev_global_press", 12, kAlways},
    {"ev_global_release", 13, kAlways},
    {"ev_joystick1_left", 16, kAlways},
    {"ev_joystick1_right", 17, kAlways},
    {"ev_joystick1_up", 18, kAlways},
    {"ev_joystick1_down", 19, kAlways},
    {"ev_joystick1_button1", 21, kAlways},
    {"ev_joystick1_button2", 22, kAlways},
    {"ev_joystick1_button3", 23, kAlways},
    {"ev_joystick1_button4", 24, kAlways},
    {"ev_joystick1_button5", 25, kAlways},
    {"ev_joystick1_button6", 26, kAlways},
    {"ev_joystick1_button7", 27, kAlways},
    {"ev_joystick1_button8", 28, kAlways},
    {"ev_joystick2_left", 31, kAlways},
    {"ev_joystick2_right", 32, kAlways},
    {"ev_joystick2_up", 33, kAlways},
    {"ev_joystick2_down", 34, kAlways},
    {"ev_joystick2_button1", 36, kAlways},
    {"ev_joystick2_button2", 37, kAlways},
    {"ev_joystick2_button3", 38, kAlways},
    {"ev_joystick2_button4", 39, kAlways},
    {"ev_joystick2_button5", 40, kAlways},
    {"ev_joystick2_button6", 41, kAlways},
    {"ev_joystick2_button7", 42, kAlways},
    {"ev_joystick2_button8", 43, kAlways},
    {"ev_global_left_button", 50, kAlways},
    {"ev_global_right_button", 51, kAlways},
    {"ev_global_middle_button", 52, kAlways},
    {"ev_global_left_press", 53, kAlways},
    {"ev_global_right_press", 54, kAlways},
    {"ev_global_middle_press", 55, kAlways},
    {"ev_global_left_release", 56, kAlways},
    {"ev_global_right_release", 57, kAlways},
    {"ev_global_middle_release", 58, kAlways},
    {"ev_mouse_wheel_up", 60, kAlways},
    {"ev_mouse_wheel_down", 61, kAlways},
    {"ev_outside", 0, kAlways},
    {"ev_boundary", 1, kAlways},
    {"ev_game_start", 2, kAlways},
    {"ev_game_end", 3, kAlways},
    {"ev_room_start", 4, kAlways},
    {"ev_room_end", 5, kAlways},
    {"ev_no_more_lives", 6, kAlways},
    {"ev_animation_end", 7, kAlways},
    {"ev_end_of_path", 8, kAlways},
    {"ev_no_more_health", 9, kAlways},
    {"ev_user0", 10, kAlways},
    {"ev_user1", 11, kAlways},
    {"ev_user2", 12, kAlways},
    {"ev_user3", 13, kAlways},
    {"ev_user4", 14, kAlways},
    {"ev_user5", 15, kAlways},
    {"ev_user6", 16, kAlways},
    {"ev_user7", 17, kAlways},
    {"ev_user8", 18, kAlways},
    {"ev_user9", 19, kAlways},
    {"ev_user10", 20, kAlways},
    {"ev_user11", 21, kAlways},
    {"ev_user12", 22, kAlways},
    {"ev_user13", 23, kAlways},
    {"ev_user14", 24, kAlways},
    {"ev_user15", 25, kAlways},
    {"ev_close_button", 30, kAlways},
    {"ev_step_normal", 0, kAlways},
    {"ev_step_begin", 1, kAlways},
    {"ev_step_end", 2, kAlways},
    {"ev_gesture_tap", 0, kNewerOnly},
    {"ev_gesture_double_tap", 1, kNewerOnly},
    {"ev_gesture_drag_start", 2, kNewerOnly},
    {"ev_gesture_dragging", 3, kNewerOnly},
    {"ev_gesture_drag_end", 4, kNewerOnly},
    {"ev_gesture_flick", 5, kNewerOnly},
    {"ev_gesture_pinch_start", 6, kNewerOnly},
    {"ev_gesture_pinch_in", 7, kNewerOnly},
    {"ev_gesture_pinch_out", 8, kNewerOnly},
    {"ev_gesture_pinch_end", 9, kNewerOnly},
    {"ev_gesture_rotate_start", 10, kNewerOnly},
    {"ev_gesture_rotating", 11, kNewerOnly},
    {"ev_gesture_rotate_end", 12, kNewerOnly},
    {"ev_global_gesture_tap", 64, kNewerOnly},
    {"ev_global_gesture_double_tap", 65, kNewerOnly},
    {"ev_global_gesture_drag_start", 66, kNewerOnly},
    {"ev_global_gesture_dragging", 67, kNewerOnly},
    {"ev_global_gesture_drag_end", 68, kNewerOnly},
    {"ev_global_gesture_flick", 69, kNewerOnly},
    {"ev_global_gesture_pinch_start", 70, kNewerOnly},
    {"ev_global_gesture_pinch_in", 71, kNewerOnly},
    {"ev_global_gesture_pinch_out", 72, kNewerOnly},
    {"ev_global_gesture_pinch_end", 73, kNewerOnly},
    {"ev_global_gesture_rotate_start", 74, kNewerOnly},
    {"ev_global_gesture_rotating", 75, kNewerOnly},
    {"ev_global_gesture_rotate_end", 76, kNewerOnly},
    {"ev_async", 62, kAlways},
    {"ev_dialog", 63, kAlways},
    {"ev_gui", 64, kAlways},
    {"ev_iap", 66, kAlways},
    {"ev_cloud", 67, kAlways},
    {"ev_networking", 68, kAlways},
    {"ev_steam", 69, kAlways},
    {"ev_social", 70, kAlways},
    {"ev_push_notification", 71, kAlways},
    {"ev_save_load", 72, kAlways},
    {"ev_audio_recording", 73, kAlways},
    {"ev_audio_playback", 74, kAlways},
    {"ev_system_event", 75, kAlways},
    // Extension value types.
    {"ty_real", 0, kAlways},
    {"ty_string", 1, kAlways},
    // Extension calling conventions.
    {"dll_cdecl", 0, kNoSteam},
    {"dll_stdcall", 1, kNoSteam},
    // File attributes.
    {"fa_readonly", 1, kAlways},
    {"fa_hidden", 2, kAlways},
    {"fa_sysfile", 4, kAlways},
    {"fa_volumeid", 8, kAlways},
    {"fa_directory", 16, kAlways},
    {"fa_archive", 32, kAlways},
    // Cursors.
    {"cr_default", 0, kAlways},
    {"cr_none", -1, kAlways},
    {"cr_arrow", -2, kAlways},
    {"cr_cross", -3, kAlways},
    {"cr_beam", -4, kAlways},
    {"cr_size_nesw", -6, kAlways},
    {"cr_size_ns", -7, kAlways},
    {"cr_size_nwse", -8, kAlways},
    {"cr_size_we", -9, kAlways},
    {"cr_uparrow", -10, kAlways},
    {"cr_hourglass", -11, kAlways},
    {"cr_drag", -12, kAlways},
    {"cr_nodrop", -13, kAlways},
    {"cr_hsplit", -14, kAlways},
    {"cr_vsplit", -15, kAlways},
    {"cr_multidrag", -16, kAlways},
    {"cr_sqlwait", -17, kAlways},
    {"cr_no", -18, kAlways},
    {"cr_appstart", -19, kAlways},
    {"cr_help", -20, kAlways},
    {"cr_handpoint", -21, kAlways},
    {"cr_size_all", -22, kAlways},
    // Particle shapes.
    {"pt_shape_pixel", 0, kAlways},
    {"pt_shape_disk", 1, kAlways},
    {"pt_shape_square", 2, kAlways},
    {"pt_shape_line", 3, kAlways},
    {"pt_shape_star", 4, kAlways},
    {"pt_shape_circle", 5, kAlways},
    {"pt_shape_ring", 6, kAlways},
    {"pt_shape_sphere", 7, kAlways},
    {"pt_shape_flare", 8, kAlways},
    {"pt_shape_spark", 9, kAlways},
    {"pt_shape_explosion", 10, kAlways},
    {"pt_shape_cloud", 11, kAlways},
    {"pt_shape_smoke", 12, kAlways},
    {"pt_shape_snow", 13, kAlways},
    // Particle system settings.
    {"ps_distr_linear", 0, kAlways},
    {"ps_distr_gaussian", 1, kAlways},
    {"ps_distr_invgaussian", 2, kAlways},
    {"ps_shape_rectangle", 0, kAlways},
    {"ps_shape_ellipse", 1, kAlways},
    {"ps_shape_diamond", 2, kAlways},
    {"ps_shape_line", 3, kAlways},
    {"ps_force_constant", 0, kAlways},
    {"ps_force_linear", 1, kAlways},
    {"ps_force_quadratic", 2, kAlways},
    {"ps_deflect_vertical", 0, kAlways},
    {"ps_deflect_horizontal", 1, kAlways},
    {"ps_change_all", 0, kAlways},
    {"ps_change_shape", 1, kAlways},
    {"ps_change_motion", 2, kAlways},
    // Effects.
    {"ef_explosion", 0, kAlways},
    {"ef_ring", 1, kAlways},
    {"ef_ellipse", 2, kAlways},
    {"ef_firework", 3, kAlways},
    {"ef_smoke", 4, kAlways},
    {"ef_smokeup", 5, kAlways},
    {"ef_star", 6, kAlways},
    {"ef_spark", 7, kAlways},
    {"ef_flare", 8, kAlways},
    {"ef_cloud", 9, kAlways},
    {"ef_rain", 10, kAlways},
    {"ef_snow", 11, kAlways},
    // Display orientation.
    {"display_landscape", 0, kAlways},
    {"display_portrait", 1, kAlways},
    {"display_landscape_flipped", 2, kAlways},
    {"display_portrait_flipped", 3, kAlways},
    // Physics joint properties.
    {"phy_joint_anchor_1_x", 0, kAlways},
    {"phy_joint_anchor_1_y", 1, kAlways},
    {"phy_joint_anchor_2_x", 2, kAlways},
    {"phy_joint_anchor_2_y", 3, kAlways},
    {"phy_joint_reaction_force_x", 4, kAlways},
    {"phy_joint_reaction_force_y", 5, kAlways},
    {"phy_joint_reaction_torque", 6, kAlways},
    {"phy_joint_angle", 8, kAlways},
    {"phy_joint_motor_speed", 7, kAlways},
    {"phy_joint_motor_torque", 9, kAlways},
    {"phy_joint_max_motor_torque", 10, kAlways},
    {"phy_joint_translation", 11, kAlways},
    {"phy_joint_speed", 12, kAlways},
    {"phy_joint_motor_force", 13, kAlways},
    {"phy_joint_max_motor_force", 14, kAlways},
    {"phy_joint_length_1", 15, kAlways},
    {"phy_joint_length_2", 16, kAlways},
    {"phy_joint_damping_ratio", 17, kAlways},
    {"phy_joint_frequency", 18, kAlways},
    // Physics debug drawing.
    {"phy_debug_render_shapes", 1, kAlways},
    {"phy_debug_render_joints", 2, kAlways},
    {"phy_debug_render_coms", 4, kAlways},
    {"phy_debug_render_aabb", 8, kAlways},
    {"phy_debug_render_obb", 16, kAlways},
    {"phy_debug_render_core_shapes", 32, kAlways},
    {"phy_debug_render_collision_pairs", 64, kAlways},
    // Audio falloff models.
    {"audio_falloff_none", 0, kAlways},
    {"audio_falloff_inverse_distance", 1, kAlways},
    {"audio_falloff_inverse_distance_clamped", 2, kAlways},
    {"audio_falloff_linear_distance", 3, kAlways},
    {"audio_falloff_linear_distance_clamped", 4, kAlways},
    {"audio_falloff_exponent_distance", 5, kAlways},
    {"audio_falloff_exponent_distance_clamped", 6, kAlways},
    // Audio system and channels.
    {"audio_old_system", 0, kAlways},
    {"audio_new_system", 1, kAlways},
    {"audio_mono", 0, kAlways},
    {"audio_stereo", 1, kAlways},
    {"audio_3d", 2, kAlways},
    // Overlay pages.
    {"ov_friends", 0, kAlways},
    {"ov_community", 1, kAlways},
    {"ov_players", 2, kAlways},
    {"ov_settings", 3, kAlways},
    {"ov_gamegroup", 4, kAlways},
    {"ov_achievements", 5, kAlways},
    // Leaderboards.
    {"lb_sort_none", 0, kAlways},
    {"lb_sort_ascending", 1, kAlways},
    {"lb_sort_descending", 2, kAlways},
    {"lb_disp_none", 0, kAlways},
    {"lb_disp_numeric", 1, kAlways},
    {"lb_disp_time_sec", 2, kAlways},
    {"lb_disp_time_ms", 3, kAlways},
    // Workshop items.
    {"ugc_result_success", 1, kAlways},
    {"ugc_filetype_community", 0, kAlways},
    {"ugc_filetype_microtrans", 1, kAlways},
    {"ugc_visibility_public", 0, kAlways},
    {"ugc_visibility_friends_only", 1, kAlways},
    {"ugc_visibility_private", 2, kAlways},
    {"ugc_query_RankedByVote", 0, kAlways},
    {"ugc_query_RankedByPublicationDate", 1, kAlways},
    {"ugc_query_AcceptedForGameRankedByAcceptanceDate", 2, kAlways},
    {"ugc_query_RankedByTrend", 3, kAlways},
    {"ugc_query_FavoritedByFriendsRankedByPublicationDate", 4, kAlways},
    {"ugc_query_CreatedByFriendsRankedByPublicationDate", 5, kAlways},
    {"ugc_query_RankedByNumTimesReported", 6, kAlways},
    {"ugc_query_CreatedByFollowedUsersRankedByPublicationDate", 7, kAlways},
    {"ugc_query_NotYetRated", 8, kAlways},
    {"ugc_query_RankedByTotalVotesAsc", 9, kAlways},
    {"ugc_query_RankedByVotesUp", 10, kAlways},
    {"ugc_query_RankedByTextSearch", 11, kAlways},
    {"ugc_sortorder_CreationOrderDesc", 0, kAlways},
    {"ugc_sortorder_CreationOrderAsc", 1, kAlways},
    {"ugc_sortorder_TitleAsc", 2, kAlways},
    {"ugc_sortorder_LastUpdatedDesc", 3, kAlways},
    {"ugc_sortorder_SubscriptionDateDesc", 4, kAlways},
    {"ugc_sortorder_VoteScoreDesc", 5, kAlways},
    {"ugc_sortorder_ForModeration", 6, kAlways},
    {"ugc_list_Published", 0, kAlways},
    {"ugc_list_VotedOn", 1, kAlways},
    {"ugc_list_VotedUp", 2, kAlways},
    {"ugc_list_VotedDown", 3, kAlways},
    {"ugc_list_WillVoteLater", 4, kAlways},
    {"ugc_list_Favorited", 5, kAlways},
    {"ugc_list_Subscribed", 6, kAlways},
    {"ugc_list_UsedOrPlayed", 7, kAlways},
    {"ugc_list_Followed", 8, kAlways},
    {"ugc_match_Items", 0, kAlways},
    {"ugc_match_Items_Mtx", 1, kAlways},
    {"ugc_match_Items_ReadyToUse", 2, kAlways},
    {"ugc_match_Collections", 3, kAlways},
    {"ugc_match_Artwork", 4, kAlways},
    {"ugc_match_Videos", 5, kAlways},
    {"ugc_match_Screenshots", 6, kAlways},
    {"ugc_match_AllGuides", 7, kAlways},
    {"ugc_match_WebGuides", 8, kAlways},
    {"ugc_match_IntegratedGuides", 9, kAlways},
    {"ugc_match_UsableInGame", 10, kAlways},
    {"ugc_match_ControllerBindings", 11, kAlways},
    // Time zones.
    {"timezone_local", 0, kAlways},
    {"timezone_utc", 1, kAlways},
};

// Releases what entry i owns but leaves the slot as it was, so the caller must then overwrite it,
// drop it from the count or free the tables. The origin is read here, so s_origins has to be
// intact until the last entry is freed.
void FreeEntry(int32_t i) {
  if (s_origins[i] != kBuiltinTableName) MM_Free(s_names[i]);
  RValue_Free(&s_values[i]);
}

// Gives the four tables room for n entries. Array values record their table
// entry as owner, so that record follows a move.
void ReserveTables(size_t n) {
  // Kept as an integer because the old block may be gone after MM_Grow; from here on the address
  // serves only for comparison and arithmetic.
  const uintptr_t oldValues = (uintptr_t)s_values;
  // Only the entries in use are kept; every new entry is written whole.
  const size_t used = (size_t)s_count;
  // The four tables grow together, since one index and one capacity serve them all. n must not be
  // below s_count, or entries in use would be cut off.
  s_names = (char**)MM_Grow(s_names, n * sizeof(char*), used * sizeof(char*));
  s_values = (RValue*)MM_Grow(s_values, n * sizeof(RValue), used * sizeof(RValue));
  s_origins = (uint8_t*)MM_Grow(s_origins, n * sizeof(uint8_t), used * sizeof(uint8_t));
  s_loads = (uint32_t*)MM_Grow(s_loads, n * sizeof(uint32_t), used * sizeof(uint32_t));
  s_capacity = (int32_t)n;
  // If the block grew in place, every owner pointer still holds and the walk is skipped.
  if (oldValues != (uintptr_t)s_values) {
    for (int32_t i = 0; i < s_count; ++i) {
      RValue* v = &s_values[i];
      // The old address of entry i is rebuilt from the old base: entry 3 was at oldValues + 3 *
      // sizeof(RValue). Only an array whose owner was exactly that slot is redirected; one owned
      // elsewhere keeps its owner.
      if (v->Kind() == KIND_ARRAY && v->arr && (uintptr_t)v->arr->owner == oldValues + i * sizeof(RValue))
        v->arr->owner = v;
    }
  }
}

// Makes room for one more entry, doubling the tables when full.
void GrowTables() {
  // Returns at once while a slot is free. Starting from empty tables, one-by-one appends give
  // capacities of 64, 128, 256 and so on, which keeps the number of moves low.
  if (s_count < s_capacity) return;
  ReserveTables(s_capacity < 64 ? 64 : (size_t)s_capacity * 2);
}

// Appends an entry with its name, origin and load; the caller writes its
// value into the slot returned.
RValue* AppendEntry(char* name, Origin origin) {
  // Must come before any slot is written, because it may replace all four tables.
  GrowTables();
  // The table takes over the name pointer. Unless the origin is kBuiltinTableName it must come
  // from the memory manager, since FreeEntry hands it back with MM_Free.
  s_names[s_count] = name;
  s_origins[s_count] = origin;
  s_loads[s_count] = s_load;
  // The entry is counted before its value exists, so the caller has to fill the slot before
  // anything else searches, grows or frees the table. The returned address holds only until the
  // next growth.
  return &s_values[s_count++];
}

// Frees the contents of the entries first, because FreeEntry reads s_names, s_values and
// s_origins. Afterwards the state equals that at program start, and the next append allocates
// afresh.
void FreeTables() {
  for (int32_t i = 0; i < s_count; ++i) FreeEntry(i);
  if (s_names) MM_Free(s_names);
  if (s_values) MM_Free(s_values);
  if (s_origins) MM_Free(s_origins);
  if (s_loads) MM_Free(s_loads);
  s_names = nullptr;
  s_values = nullptr;
  s_origins = nullptr;
  s_loads = nullptr;
  s_count = 0;
  s_capacity = 0;
}

// Keeps the entries for which keep(i) holds, in order, and frees the others.
template <typename Keep>
void RemoveEntriesUnless(Keep keep) {
  // out is the next position to fill and never passes i, so an entry is read before anything
  // overwrites it. With entries 0 to 3 and only 1 rejected, entry 2 moves to 1, entry 3 moves to
  // 2, and the count becomes 3.
  int32_t out = 0;
  for (int32_t i = 0; i < s_count; ++i) {
    // keep gets the entry's original index, and the entry still stands there unmoved when it is
    // asked.
    if (keep(i)) {
      if (out != i) {
        s_names[out] = s_names[i];
        s_origins[out] = s_origins[i];
        s_loads[out] = s_loads[i];
        s_values[out] = s_values[i];
        RValue* v = &s_values[out];
        // The block itself does not move here, so the old slot address can be compared directly.
        // Without this step the array would name a slot that another entry takes over or that
        // falls out of use.
        if (v->Kind() == KIND_ARRAY && v->arr && v->arr->owner == &s_values[i]) v->arr->owner = v;
      }
      ++out;
    } else {
      FreeEntry(i);
    }
  }
  // Slots beyond the new count may still hold the bits of moved entries. They are not freed,
  // because their names and values now belong to the lower slots; the capacity stays.
  s_count = out;
}

// Appends the whole built-in set after whatever the table holds and records the flags it was
// chosen for. It does not remove an earlier set, so it runs only when none is registered or after
// RebuildBuiltins has emptied the table.
void RegisterBuiltinTable() {
  s_registeringBuiltins = true;
  // Room for the table and the subsystems' tables at once rather than
  // doubling through the sizes below.
  if ((size_t)s_capacity < s_count + std::size(kBuiltins) + 256) ReserveTables(s_count + std::size(kBuiltins) + 256);
  for (const BuiltinConstant& c : kBuiltins) {
    // A skipped constant is simply absent: looking it up fails just as for an unknown name.
    if (c.group == kNewerOnly && !g_PackageV2) continue;
    if (c.group == kNoSteam && g_SteamEnabled) continue;
    Constant_AddStaticReal(c.name, c.value);
  }
  // Runs while s_registeringBuiltins is still set, so whatever the subsystems add counts as
  // built-in and is replaced on a rebuild. A registrar must not add another registrar, because
  // that could reallocate s_tables during this loop.
  for (ConstantTableRegistrar registerTable : s_tables) registerTable();
  s_registeringBuiltins = false;
  s_builtinsRegistered = true;
  // Stored only once the set is complete; MatchBuiltinsToPackage compares these two values with
  // the flags of the next package.
  s_builtinsPackageV2 = g_PackageV2;
  s_builtinsSteam = g_SteamEnabled;
}

// Registers the built-in set again, in its order, for the current flags; the
// package entries keep their order after it.
void RebuildBuiltins() {
  // Package entries are packed to the front of the old tables in place. From built-in a, package
  // x, built-in b, package y, the names x and y end up at 0 and 1 and kept is 2. Array owners are
  // left alone for now, since the values move once more below.
  int32_t kept = 0;
  for (int32_t i = 0; i < s_count; ++i) {
    if (s_origins[i] == kPackage) {
      s_names[kept] = s_names[i];
      s_values[kept] = s_values[i];
      s_loads[kept] = s_loads[i];
      ++kept;
    } else {
      FreeEntry(i);
    }
  }
  // Move the package entries aside while the table is built anew.
  char** names = s_names;
  RValue* values = s_values;
  uint32_t* loads = s_loads;
  // Need not be set aside like the other three tables: all the entries that were kept have origin
  // kPackage.
  if (s_origins) MM_Free(s_origins);
  s_names = nullptr;
  s_values = nullptr;
  s_origins = nullptr;
  s_loads = nullptr;
  // With empty tables and zero counts, RegisterBuiltinTable allocates new blocks and its entries
  // start at position 0, in front of the package's.
  s_count = 0;
  s_capacity = 0;
  RegisterBuiltinTable();
  for (int32_t i = 0; i < kept; ++i) {
    // The package entries may outnumber the spare room that RegisterBuiltinTable reserved. Growing
    // may move the new tables, but not names, values and loads, which are separate blocks.
    GrowTables();
    s_names[s_count] = names[i];
    s_values[s_count] = values[i];
    RValue* v = &s_values[s_count];
    // Set without comparing the old owner, unlike in the other moves: after the packing above, the
    // owner may still name the slot the value had before it.
    if (v->Kind() == KIND_ARRAY && v->arr) v->arr->owner = v;
    s_origins[s_count] = kPackage;
    // The original load number is carried over instead of the current s_load, so
    // Code_Constant_Prepare can still tell old entries from new ones.
    s_loads[s_count] = loads[i];
    ++s_count;
  }
  // Only the blocks are freed, not the names and values in them, which the new tables own now.
  if (names) MM_Free(names);
  if (values) MM_Free(values);
  if (loads) MM_Free(loads);
}

// Rebuilds the built-in set when the loaded package asks for another one than
// the set registered.
void MatchBuiltinsToPackage() {
  // Without a registered set there is nothing to compare; Constants_RegisterBuiltins reads the
  // flags itself when it runs.
  if (!s_builtinsRegistered) return;
  if (s_builtinsPackageV2 == g_PackageV2 && s_builtinsSteam == g_SteamEnabled) return;
  RebuildBuiltins();
}

// Compares plain ASCII ranges, so the result does not depend on the locale, and bytes above 127
// are no part of a name.
bool IsNameStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
// Digits are accepted from the second character on: x2 is a name, 2x is not.
bool IsNameChar(unsigned char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

// Folds A to Z only: P (80) becomes 112 and equals p. The end of the shorter text differs from the
// other's character there, so ab against abc stops at the third position and neither text is read
// beyond its end.
bool EqualsNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char ca = (unsigned char)*a, cb = (unsigned char)*b;
    if (ca >= 'A' && ca <= 'Z') ca += 'a' - 'A';
    if (cb >= 'A' && cb <= 'Z') cb += 'a' - 'A';
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
}

// Constant_Define passes the trimmed copy, so the message shows exactly the text that was tested.
// name must not be null, because it is appended to a std::string.
void ShowInvalidName(const char* name) {
  const std::string message = std::string("Constant name ") + name + "  is not valid.";
  // Without a display the reason still reaches the log.
  if (Common_ShowMessage(message.c_str()) == MESSAGE_RESULT_NOT_SHOWN)
    g_DebugConsole->Output("%s\n", message.c_str());
}

}  // namespace

// Adds an entry even if the name exists already; the older one stays in the table, hidden from
// searches by the newer. The name is copied, so the caller may free its own text afterwards, as
// Constant_Define does.
void Constant_Add(const char* name, const RValue* value) {
  RValue* slot = AppendEntry(MM_CopyText(name), s_registeringBuiltins ? kBuiltin : kPackage);
  // The new slot holds no defined value yet, so it is put into a known state before RValue_Copy
  // works on it.
  RValue_SetReleased(slot);
  RValue_Copy(slot, value);
  // The table entry becomes the owner of an array value.
  if (slot->Kind() == KIND_ARRAY && slot->arr) slot->arr->owner = slot;
}

void Constant_AddStaticReal(const char* name, double value) {
  // Outside built-in registration the call turns into an ordinary add with a copied name and
  // origin kPackage. During registration the text is used as it is and has to outlive the table;
  // the origin kBuiltinTableName keeps FreeEntry from freeing it.
  if (!s_registeringBuiltins) return Constant_AddReal(name, value);
  *AppendEntry(const_cast<char*>(name), kBuiltinTableName) = RValue_MakeReal(value);
}

void Constant_AddReal(const char* name, double value) {
  const RValue v = RValue_MakeReal(value);
  Constant_Add(name, &v);
}

// Ignores letter case and does not ask the resource finders, unlike Constant_Lookup. The result
// points into the table, so writing through it changes the constant, and it must not be used after
// an entry has been added or removed.
RValue* Constant_Find(const char* name) {
  if (!name) return nullptr;
  for (int32_t i = s_count - 1; i >= 0; --i) {
    if (EqualsNoCase(s_names[i], name)) return &s_values[i];
  }
  return nullptr;
}

bool Constant_IsValidName(const char* text) {
  // Empty text fails here, since its first byte is the terminator. That also makes it valid for
  // the loop to start at text + 1.
  if (!text || !IsNameStart((unsigned char)text[0])) return false;
  for (const char* p = text + 1; *p; ++p) {
    if (!IsNameChar((unsigned char)*p)) return false;
  }
  return true;
}

// Trims the name, checks it and adds it with the value 0.0. Null counts as empty text, which is
// not a valid name, so it is reported and gives false. A name that exists already is accepted and
// gets a second entry.
bool Constant_Define(const char* name) {
  if (!name) name = "";
  const char* start = name;
  // Both ends are compared as signed characters, so besides spaces and control characters, bytes
  // from 128 up count as blank too, being negative. Such bytes inside the name are not trimmed and
  // make it invalid.
  const char* end = name + std::strlen(name);
  while (start < end && (signed char)*start <= 32) ++start;
  while (end > start && (signed char)end[-1] <= 32) --end;
  char* trimmed = MM_CopyTextLength(start, (size_t)(end - start));
  bool ok = Constant_IsValidName(trimmed);
  if (ok) {
    Constant_AddReal(trimmed, 0.0);
  } else {
    ShowInvalidName(trimmed);
  }
  // Can go on both paths: the entry has its own copy of the name and the message has already been
  // built.
  MM_Free(trimmed);
  return ok;
}

// Run once per package load, after the extension constants are added and after the package flags
// are set. With s_load at 4, entries stamped 4 stay, older package entries go, the package's names
// are stamped 4 as well, and the counter moves to 5.
bool Code_Constant_Prepare() {
  // Entries of earlier loads go; this load's extension constants, defined
  // just before, stay.
  RemoveEntriesUnless([](int32_t i) { return s_origins[i] != kPackage || s_loads[i] == s_load; });
  // Comes after the removal, so a rebuild does not carry old entries along, and before the
  // definitions below, so these are appended behind the right built-in set.
  MatchBuiltinsToPackage();
  bool ok = true;
  // Stops at the first invalid name. The names before it stay defined, and the load number still
  // advances, so the next call removes them.
  for (int32_t i = 0; i < g_PackageConstantCount && g_PackageConstantNames; ++i) {
    if (!Constant_Define(g_PackageConstantNames[i].name)) {
      ok = false;
      break;
    }
  }
  // Whatever is defined from now on belongs to the next load.
  ++s_load;
  return ok;
}

// Asks the resource finders first, so a resource hides a constant of the same name. Constants are
// then compared with exact case, newest first. result holds -1 whenever the answer is false, for a
// null name too.
bool Constant_Lookup(const char* name, RValue* result) {
  *result = RValue_MakeReal(-1.0);
  if (!name) return false;
  int32_t index = -1;
  for (ResourceNameFinder find : s_finders) {
    // A negative answer means the finder does not know the name, and an empty slot is skipped. If
    // the first finder gives -1 and the second gives 5, the result is 5 and the later ones are not
    // asked.
    if (find && (index = find(name)) >= 0) break;
  }
  if (index >= 0) {
    *result = RValue_MakeReal((double)index);
    return true;
  }
  for (int32_t i = s_count - 1; i >= 0; --i) {
    if (std::strcmp(s_names[i], name) == 0) {
      RValue_Copy(result, &s_values[i]);
      return true;
    }
  }
  return false;
}

// Frees built-in and package entries alike. The finders, the subsystem registrars and the load
// number remain, so Constants_RegisterBuiltins can fill the table again.
void Constant_FreeAll() {
  FreeTables();
  s_builtinsRegistered = false;
}

void Constants_RegisterBuiltins() {
  // A second registration (a new start of the runner in the same process)
  // replaces the first instead of doubling it.
  if (s_builtinsRegistered) {
    // Package entries survive this, placed after the new set in their old order.
    RebuildBuiltins();
  } else {
    RegisterBuiltinTable();
  }
}

int32_t Constant_Count() { return s_count; }

// index is the position in registration order, from 0 to Constant_Count() - 1; any other gives
// null. A position may mean another constant once Code_Constant_Prepare or a rebuild has run, and
// the text may have been freed by then.
const char* Constant_GetName(int32_t index) {
  return index >= 0 && index < s_count ? s_names[index] : nullptr;
}

// Same range and lifetime as for the name; growth of the table can also move the value, so the
// pointer should be used at once.
const RValue* Constant_GetValue(int32_t index) {
  return index >= 0 && index < s_count ? &s_values[index] : nullptr;
}

// Replaces the finder set before for that kind. Null empties the slot, which Constant_Lookup then
// passes over; a kind outside the range is ignored.
void Constants_SetResourceFinder(ConstantResourceKind kind, ResourceNameFinder finder) {
  if ((size_t)kind < (size_t)ConstantResourceKind::Count) s_finders[(size_t)kind] = finder;
}

ResourceNameFinder Constants_ResourceFinder(ConstantResourceKind kind) {
  return (size_t)kind < (size_t)ConstantResourceKind::Count ? s_finders[(size_t)kind] : nullptr;
}

// Only remembers the registrar; its constants appear when the built-in set is next registered or
// rebuilt. Null is ignored, and so is a registrar already in the list, which would otherwise add
// its constants twice.
void Constants_AddSubsystemTable(ConstantTableRegistrar registrar) {
  if (!registrar || std::find(s_tables.begin(), s_tables.end(), registrar) != s_tables.end()) return;
  s_tables.push_back(registrar);
}
