/*
 * Supplies the platform number and the named constants that scripts compare it and other service
 * values with. PlatformConstants_Register only hands over a function; the names are added when the
 * constant system calls that function. Most entries come from two fixed tables, while the first
 * operating systems are added by hand because one of them depends on the package version.
 */
#include "services/platform_constants.h"

#include "script/constants.h"
#include "core/run_settings.h"

// Must equal the os_linux entry of the table below, or a script's test for this system fails.
int32_t Platform_GetOSType() { return 6; }  // os_linux

namespace {

struct NamedReal {
  const char* name;
  double value;
};

// Operating systems after os_psp (which older packages alone know).
constexpr NamedReal kOperatingSystems[] = {
    {"os_ios", 3}, {"os_android", 4}, {"os_symbian", 5}, {"os_linux", 6}, {"os_winphone", 7},
    {"os_tizen", 8}, {"os_win8native", 9}, {"os_wiiu", 10}, {"os_3ds", 11}, {"os_psvita", 12},
    {"os_bb10", 13}, {"os_ps4", 14}, {"os_xboxone", 15}, {"os_ps3", 16}, {"os_xbox360", 17},
    {"os_uwp", 18}, {"os_amazon", 19}, {"os_llvm_win32", 65536}, {"os_llvm_macosx", 65537},
    {"os_llvm_psp", 65538}, {"os_llvm_ios", 65539}, {"os_llvm_android", 65540},
    {"os_llvm_symbian", 65541}, {"os_llvm_linux", 65542}, {"os_llvm_winphone", 65543},
};

// Values are distinct only within a family, and not always there: device_tablet and
// device_ios_ipad are both 2. Scripts depend on the numbers, so add entries without renumbering
// old ones.
constexpr NamedReal kOthers[] = {
    // Devices.
    {"device_ios_unknown", -1}, {"device_ios_iphone", 0}, {"device_ios_iphone_retina", 1},
    {"device_ios_ipad", 2}, {"device_ios_ipad_retina", 3}, {"device_ios_iphone5", 4},
    {"device_emulator", 256}, {"device_tablet", 2},
    // Browsers.
    {"browser_not_a_browser", -1}, {"browser_unknown", 0}, {"browser_ie", 1}, {"browser_firefox", 2},
    {"browser_chrome", 3}, {"browser_safari", 4}, {"browser_safari_mobile", 5}, {"browser_opera", 6},
    {"browser_android_default", 7}, {"browser_windows_store", 8}, {"browser_tizen", 9},
    {"browser_ie_mobile", 10},
    // Social challenges.
    {"of_challenge_win", 0}, {"of_challenge_lose", 1}, {"of_challenge_tie", 2},
    // Leaderboards.
    {"leaderboard_type_number", 0}, {"leaderboard_type_time_mins_secs", 1},
    // Achievement events.
    {"achievement_our_info", 1002}, {"achievement_friends_info", 1003},
    {"achievement_leaderboard_info", 1004}, {"achievement_achievement_info", 1005},
    {"achievement_pic_loaded", 1006}, {"achievement_challenge_completed", 1007},
    {"achievement_challenge_completed_by_remote", 1008}, {"achievement_challenge_received", 1009},
    {"achievement_challenge_list_received", 1010}, {"achievement_challenge_launched", 1011},
    // Achievement filters and types.
    {"achievement_filter_all_players", 0}, {"achievement_filter_friends_only", 1},
    {"achievement_filter_favorites_only", 2}, {"achievement_filter_friends_alt", 3},
    {"achievement_type_achievement_challenge", 0}, {"achievement_type_achievement_score", 1},
    // Assets.
    {"asset_unknown", -1}, {"asset_object", 0}, {"asset_sprite", 1}, {"asset_sound", 2},
    {"asset_room", 3}, {"asset_background", 4}, {"asset_path", 5}, {"asset_script", 6},
    {"asset_font", 7}, {"asset_timeline", 8},
    // Data-structure types.
    {"ds_type_map", 1}, {"ds_type_list", 2}, {"ds_type_stack", 3}, {"ds_type_queue", 4},
    {"ds_type_grid", 5}, {"ds_type_priority", 6},
    // Social login modes.
    {"fb_login_default", 0}, {"fb_login_fallback_to_webview", 1},
    {"fb_login_no_fallback_to_webview", 2}, {"fb_login_forcing_webview", 3},
    {"fb_login_use_system_account", 4}, {"fb_login_forcing_safari", 5},
};

}  // namespace

// g_PackageV2 must already be set when this runs, since it decides whether os_psp exists. Without
// os_psp the value 2 is left unused and the later systems keep their numbers. os_win32 and
// os_windows are two names for 0.
void Constants_RegisterPlatform() {
  Constant_AddStaticReal("os_unknown", -1);
  Constant_AddStaticReal("os_win32", 0);
  Constant_AddStaticReal("os_windows", 0);
  Constant_AddStaticReal("os_macosx", 1);
  // Newer packages no longer know this system.
  if (!g_PackageV2) Constant_AddStaticReal("os_psp", 2);
  // The os_llvm_ values are 65536 plus the plain system number: os_llvm_linux is 65536 + 6 =
  // 65542.
  for (const NamedReal& c : kOperatingSystems) Constant_AddStaticReal(c.name, c.value);
  for (const NamedReal& c : kOthers) Constant_AddStaticReal(c.name, c.value);
}

// Call this before the subsystem tables are run, or these names will be missing from scripts.
void PlatformConstants_Register() { Constants_AddSubsystemTable(Constants_RegisterPlatform); }
