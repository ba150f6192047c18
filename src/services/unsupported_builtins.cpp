// The built-in families of services this platform does not have: advertising
// and clickable banners, rating, the social network, phone live tiles,
// desktop live tiles and charms, and the console and store services. Games
// call these names whatever platform they run on, so every one is registered
// with its argument count and answers a fixed value: at most it reads its
// arguments (a wrong type is the getter's error) and logs that the feature is
// not supported.
#include "services/unsupported_builtins.h"

#include "core/console.h"
#include "script/builtin_table.h"
#include "script/error_report.h"

namespace {

using Routine = BuiltinRoutine;

// For a number the whole value is replaced by assignment. Every built-in here that answers a
// number goes through this helper, so the kind of the result is set together with its value.
void SetReal(RValue& result, double value) { result = RValue_MakeReal(value); }
void SetText(RValue& result, const char* text) {
  // The order matters: whatever the result held is released first, then the new string is built in
  // its place. The other way round, the free would destroy the text just stored.
  RValue_Free(&result);
  RValue_InitString(&result, text);
}

// ---- advertising, clickables and rating ----

// Advertising slots are 0 to 4; a slot outside them reports the error and
// the built-in goes no further.
bool SlotValid(int32_t slot) {
  // Both ends count as valid, so 0 and 4 pass while -1 and 5 go to the error. The error call may
  // return, so the false below is what actually stops the caller; each caller has to test it.
  if (slot >= 0 && slot <= 4) return true;
  Error_ShowRuntime("Illegal advertising slot number", false);
  return false;
}

void F_AdsEnable(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  // The values read are thrown away; the getters are called only so that a wrong type is reported
  // as it would be by a working built-in. The comma operator runs them left to right, so argument
  // 0 is looked at first.
  Arg_Int32(args, 0), Arg_Int32(args, 1), Arg_Int32(args, 2);
  SetReal(result, 0);
}
void F_KavoEnableAds(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  // The table registers this name with five arguments, but only the first two are read, so the
  // types of the other three have no effect.
  Arg_Int32(args, 0), Arg_Int32(args, 1);
  SetReal(result, 0);
}
// Registered under its older name with no argument; that form then takes
// slot 0, the first one.
void F_AdsDisable(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  // The count is tested before args is touched because Kavo_DisableAds may be called with nothing,
  // and then there is no args[0] to read. If that form is given one argument, it is used as the
  // slot just as in ads_disable.
  const int32_t slot = argc >= 1 ? Arg_Int32(args, 0) : 0;
  // After an illegal slot the result is not written here; it keeps what it held when the routine
  // was called.
  if (!SlotValid(slot)) return;
  SetReal(result, 0);
}
void F_ReadText(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  // Used by ads_event and ads_event_preload, and by ads_setup, which takes two arguments but has
  // only its first one read as text.
  Arg_Text(args, 0);
  SetReal(result, 0);
}
void F_AdsDisplaySize(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  // Width and height share this routine, since both answer 0 for a legal slot.
  if (!SlotValid(Arg_Int32(args, 0))) return;
  SetReal(result, 0);
}
void F_AdsMove(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  // The slot is the third argument here, and it is checked before the position is read. With
  // ads_move(10, 20, 5) the slot error is raised and arguments 0 and 1 are never fetched, so a
  // wrong type in them would go unreported.
  if (!SlotValid(Arg_Int32(args, 2))) return;
  Arg_Int32(args, 0), Arg_Int32(args, 1);
  SetReal(result, 0);
}
// Does not look at its arguments, so wrong types pass silently. The 0 also serves as a "no" for
// questions such as ads_interstitial_available and clickable_exists.
void F_Zero(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, 0); }
// Answer of the whole console and store table; the other tables use 0 or a text.
void F_MinusOne(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, -1); }
// Keeps the result a string for names whose callers handle text, such as facebook_user_id, where a
// number would change the kind the script receives.
void F_EmptyText(RValue& result, CInstance*, CInstance*, int, RValue*) { SetText(result, ""); }
void F_FourTexts(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  // The bound has to stay equal to the count registered for shop_leave_rating and
  // Kavo_LeaveRating, both 4; a larger bound would read past the arguments passed.
  for (int i = 0; i < 4; i++) Arg_Text(args, i);
  SetReal(result, 0);
}

// Each row gives the script name, the routine and the lowest and highest argument count; two equal
// numbers demand exactly that count. The routines index args without checking the count
// themselves, apart from F_AdsDisable, so a row must not allow fewer arguments than its routine
// reads: ads_move needs 3 because F_AdsMove reads index 2.
const BuiltinDef kAdvertising[] = {
    {"ads_enable", F_AdsEnable, 3, 3},
    {"Kavo_EnableAds", F_KavoEnableAds, 5, 5},
    {"ads_disable", F_AdsDisable, 1, 1},
    {"Kavo_DisableAds", F_AdsDisable, 0, 1, BUILTIN_FLAG_NONE, 0},
    {"ads_event", F_ReadText, 1, 1},
    {"ads_event_preload", F_ReadText, 1, 1},
    {"ads_get_display_width", F_AdsDisplaySize, 1, 1},
    {"ads_get_display_height", F_AdsDisplaySize, 1, 1},
    {"ads_move", F_AdsMove, 3, 3},
    {"ads_interstitial_available", F_Zero, 0, 0},
    {"ads_interstitial_display", F_Zero, 0, 0},
    {"ads_engagement_available", F_Zero, 1, 1},
    {"ads_engagement_launch", F_Zero, 1, 1},
    {"ads_engagement_active", F_Zero, 1, 1},
    {"ads_setup", F_ReadText, 2, 2},
    {"ads_set_reward_callback", F_Zero, 1, 1},
    {"clickable_add", F_Zero, 6, 6},
    {"clickable_add_ext", F_Zero, 8, 8},
    {"clickable_change", F_Zero, 4, 4},
    {"clickable_change_ext", F_Zero, 5, 5},
    {"clickable_delete", F_Zero, 1, 1},
    {"clickable_exists", F_Zero, 1, 1},
    {"clickable_set_style", F_Zero, 2, 2},
    {"shop_leave_rating", F_FourTexts, 4, 4},
    {"Kavo_LeaveRating", F_FourTexts, 4, 4},
};

// ---- social network ----

void F_FbLogin(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  Arg_Int32(args, 0), Arg_Int32(args, 1);
  SetReal(result, 0);
}
// The status is a constant: facebook_login only reads its arguments and changes no state, so a
// script that polls after logging in keeps seeing the same text.
void F_FbStatus(RValue& result, CInstance*, CInstance*, int, RValue*) { SetText(result, "IDLE"); }
void F_FbGraphRequest(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  // Two texts, then two numbers, fetched in script order, so with several wrong types the leftmost
  // is met first.
  Arg_Text(args, 0), Arg_Text(args, 1), Arg_Int32(args, 2), Arg_Int32(args, 3);
  SetReal(result, 0);
}
void F_FbDialog(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  Arg_Text(args, 0), Arg_Int32(args, 1), Arg_Int32(args, 2);
  SetReal(result, 0);
}
void F_FbPostMessage(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  // Seven texts, matching the 7 registered for facebook_post_message; change the two together.
  for (int i = 0; i < 7; i++) Arg_Text(args, i);
  SetReal(result, 0);
}
void F_FbSendInvite(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  // Indexes 0 to 3 are texts and index 4, read after the loop, is a number, which makes up the 5
  // arguments registered for facebook_send_invite.
  for (int i = 0; i < 4; i++) Arg_Text(args, i);
  Arg_Int32(args, 4);
  SetReal(result, 0);
}

// Same row layout as the advertising table. Names that need no type check share F_Zero, and the
// two that must answer text without a status share F_EmptyText.
const BuiltinDef kSocialNetwork[] = {
    {"facebook_init", F_Zero, 0, 0},
    {"facebook_login", F_FbLogin, 2, 2},
    {"facebook_status", F_FbStatus, 0, 0},
    {"facebook_graph_request", F_FbGraphRequest, 4, 4},
    {"facebook_dialog", F_FbDialog, 3, 3},
    {"facebook_logout", F_Zero, 0, 0},
    {"facebook_user_id", F_EmptyText, 0, 0},
    {"facebook_accesstoken", F_EmptyText, 0, 0},
    {"facebook_launch_offerwall", F_Zero, 1, 1},
    {"facebook_post_message", F_FbPostMessage, 7, 7},
    {"facebook_send_invite", F_FbSendInvite, 5, 5},
    {"facebook_check_permission", F_Zero, 1, 1},
    {"facebook_request_read_permissions", F_Zero, 1, 1},
    {"facebook_request_publish_permissions", F_Zero, 1, 1},
};

// ---- phone live tiles ----

constexpr const char kPhoneNotSupported[] = "Windows Phone functionality not supported on this platform\n";

// A tile setter takes exactly one text; any other call logs its own usage line.
template <const char* Usage>
void F_PhoneTileText(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  // The kind is tested by hand instead of through Arg_Text, so a wrong type gives the usage line
  // and not the getter's error. The count comes first in the condition because this routine can be
  // reached with no arguments, when args[0] must not be read.
  if (argc == 1 && args[0].Kind() == KIND_STRING) {
    // The message is passed as the format string itself, so its text has to stay free of percent
    // signs.
    g_DebugConsole->Output(kPhoneNotSupported);
  } else {
    // The usage text goes in as data for "%s", so a percent sign in it would be printed as it
    // stands.
    g_DebugConsole->Output("%s", Usage);
  }
  // Both branches answer 0; a script cannot tell a bad call from an unsupported one, only the
  // console output differs.
  SetReal(result, 0);
}
void F_PhoneNotSupported(RValue& result, CInstance*, CInstance*, int, RValue*) {
  // The count is fixed by the table rows that use this routine, so unlike the tile setters it
  // needs no usage line and ignores its arguments.
  g_DebugConsole->Output(kPhoneNotSupported);
  SetReal(result, 0);
}
void F_PhoneCycleImages(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  // Set before the checks so that the early return and the error path both leave 0 behind.
  SetReal(result, 0);
  // The table lets any count through, so the range is enforced here: 1 to 9 names give the
  // not-supported line, while 0 or 10 fall through to the usage line and the error. Only the kind
  // of the first argument is tested, and testing argc first keeps args[0] from being read on an
  // empty call.
  if (argc >= 1 && argc <= 9 && args[0].Kind() == KIND_STRING) {
    g_DebugConsole->Output(kPhoneNotSupported);
    return;
  }
  g_DebugConsole->Output("incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to filename9 )\n");
  // Here a bad call also raises a runtime error, where the single-text tile setters only log their
  // usage.
  Error_ShowRuntime("Illegal argument count", false);
}

// These are named arrays because a string literal cannot be a template argument. Each one makes
// its own F_PhoneTileText with the plain routine signature, so the table needs no extra field for
// the text. Nothing ties a text to its row: when a built-in is renamed or added, the name inside
// the string has to be kept in step by hand.
constexpr char kUseTitle[] = "incorrect arguments to winphone_tile_title( title )\n";
constexpr char kUseBackTitle[] = "incorrect arguments to winphone_tile_back_title( title )\n";
constexpr char kUseBackContent[] = "incorrect arguments to winphone_tile_back_content( content )\n";
constexpr char kUseBackContentWide[] = "incorrect arguments to winphone_tile_back_content_wide( content )\n";
constexpr char kUseFrontImage[] = "incorrect arguments to winphone_tile_front_image( filename )\n";
constexpr char kUseFrontImageSmall[] = "incorrect arguments to winphone_tile_front_image_small( filename )\n";
constexpr char kUseFrontImageWide[] = "incorrect arguments to winphone_tile_front_image_wide( filename )\n";
constexpr char kUseBackImage[] = "incorrect arguments to winphone_tile_back_image( filename )\n";
constexpr char kUseBackImageWide[] = "incorrect arguments to winphone_tile_back_image_wide( filename )\n";
constexpr char kUseIconImage[] = "incorrect arguments to winphone_tile_icon_image( filename )\n";
constexpr char kUseSmallIconImage[] = "incorrect arguments to winphone_tile_small_icon_image( filename )\n";
constexpr char kUseSmallBackground[] = "incorrect arguments to winphone_tile_small_background_image( filename )\n";

// The setters check their own count (their usage line in place of the
// generic error), so every count reaches them.
const BuiltinDef kPhoneTiles[] = {
    SelfChecked("winphone_tile_title", F_PhoneTileText<kUseTitle>, 1),
    SelfChecked("winphone_tile_back_title", F_PhoneTileText<kUseBackTitle>, 1),
    SelfChecked("winphone_tile_back_content", F_PhoneTileText<kUseBackContent>, 1),
    SelfChecked("winphone_tile_back_content_wide", F_PhoneTileText<kUseBackContentWide>, 1),
    SelfChecked("winphone_tile_front_image", F_PhoneTileText<kUseFrontImage>, 1),
    SelfChecked("winphone_tile_front_image_small", F_PhoneTileText<kUseFrontImageSmall>, 1),
    SelfChecked("winphone_tile_front_image_wide", F_PhoneTileText<kUseFrontImageWide>, 1),
    SelfChecked("winphone_tile_back_image", F_PhoneTileText<kUseBackImage>, 1),
    SelfChecked("winphone_tile_back_image_wide", F_PhoneTileText<kUseBackImageWide>, 1),
    SelfChecked("winphone_tile_icon_image", F_PhoneTileText<kUseIconImage>, 1),
    SelfChecked("winphone_tile_small_icon_image", F_PhoneTileText<kUseSmallIconImage>, 1),
    SelfChecked("winphone_tile_small_background_image", F_PhoneTileText<kUseSmallBackground>, 1),
    {"winphone_tile_count", F_PhoneNotSupported, 1, 1},
    {"winphone_tile_background_color", F_PhoneNotSupported, 1, 1},
    {"winphone_tile_background_colour", F_PhoneNotSupported, 1, 1},
    {"winphone_tile_wide_content", F_PhoneNotSupported, 2, 2},
    {"winphone_tile_cycle_images", F_PhoneCycleImages, 0, BUILTIN_ARGS_ANY},
};

// ---- desktop live tiles, app bar, sharing, charms, search ----

void F_Win8NotSupported(RValue& result, CInstance*, CInstance*, int, RValue*) {
  // One fixed message for the whole family, so the log does not show which built-in was called.
  g_DebugConsole->Output("Windows8 functionality not supported\n");
  SetReal(result, 0);
}

// One number fills both the lowest and the highest count: W8("win8_share_url", 3) becomes
// {"win8_share_url", F_Win8NotSupported, 3, 3}. The macro is undefined right after the table so
// that the short name does not leak further.
#define W8(name, n) {name, F_Win8NotSupported, n, n}
// The arguments are never read, so the counts matter only for the check on the number of
// arguments; types are not checked for this family.
const BuiltinDef kWin8[] = {
    W8("win8_livetile_tile_notification", 4), W8("win8_livetile_tile_clear", 0),
    W8("win8_livetile_badge_notification", 1), W8("win8_livetile_badge_clear", 0),
    W8("win8_livetile_queue_enable", 1), W8("win8_appbar_enable", 1), W8("win8_appbar_add_element", 6),
    W8("win8_appbar_remove_element", 1), W8("win8_share_image", 3), W8("win8_share_screenshot", 2),
    W8("win8_share_file", 3), W8("win8_share_url", 3), W8("win8_share_text", 3),
    W8("win8_settingscharm_add_entry", 2), W8("win8_settingscharm_add_html_entry", 3),
    W8("win8_settingscharm_add_xaml_entry", 4), W8("win8_settingscharm_set_xaml_property", 4),
    W8("win8_settingscharm_get_xaml_property", 3), W8("win8_settingscharm_remove_entry", 1),
    W8("win8_search_enable", 1), W8("win8_search_disable", 0), W8("win8_search_add_suggestions", 1),
    W8("win8_device_touchscreen_available", 0), W8("win8_secondarytile_pin", 8),
    W8("win8_secondarytile_delete", 1), W8("win8_secondarytile_badge_notification", 2),
    W8("win8_livetile_notification_begin", 1), W8("win8_livetile_notification_secondary_begin", 2),
    W8("win8_livetile_notification_expiry", 1), W8("win8_livetile_notification_tag", 1),
    W8("win8_livetile_notification_text_add", 1), W8("win8_livetile_notification_image_add", 1),
    W8("win8_livetile_notification_end", 0),
};
#undef W8

// ---- console and store services: -1 without reading the arguments ----

#define P(name, n) {name, F_MinusOne, n, n, BUILTIN_FLAG_1}
// The form of P for names that take a variable number of arguments. F_MinusOne never touches args,
// so even an empty call is fine. It carries the same flag as P.
#define PANY(name) {name, F_MinusOne, 0, BUILTIN_ARGS_ANY, BUILTIN_FLAG_1}
// Each row answers the number -1, even where the name suggests text: psn_default_user_name gives
// -1, while facebook_user_id above stays a string. A name that must answer something else needs
// its own routine and a row written without these macros.
const BuiltinDef kPlatformStubs[] = {
    P("ps4_share_screenshot_enable", 1), P("ps4_share_video_enable", 1),
    P("xboxone_get_user_count", 0), P("xboxone_get_user", 1), P("xboxone_get_activating_user", 1),
    P("xboxone_user_is_active", 1), P("xboxone_user_is_guest", 1), P("xboxone_user_is_signed_in", 1),
    P("xboxone_user_is_remote", 1), P("xboxone_gamedisplayname_for_user", 1),
    P("xboxone_appdisplayname_for_user", 1), P("xboxone_user_id_for_user", 1),
    P("xboxone_agegroup_for_user", 1), P("xboxone_gamerscore_for_user", 1),
    P("xboxone_reputation_for_user", 1), P("xboxone_user_for_pad", 1), P("xboxone_pad_count_for_user", 1),
    P("xboxone_pad_for_user", 2), P("xboxone_sponsor_for_user", 2), P("xboxone_show_account_picker", 2),
    P("xboxone_sprite_add_from_gamerpicture", 4), P("xboxone_show_profile_card_for_user", 2),
    P("xboxone_generate_player_session_id", 0), P("xboxone_set_savedata_user", 1),
    P("xboxone_get_savedata_user", 0), P("xboxone_get_file_error", 0), P("xboxone_was_terminated", 0),
    P("xboxone_is_suspending", 0), P("xboxone_is_constrained", 0), P("xboxone_suspend", 0),
    P("xboxone_show_help", 1), P("xboxone_check_privilege", 3), PANY("xboxone_fire_event"),
    PANY("xboxone_get_stats_for_user"), P("xboxone_stats_setup", 2), P("xboxone_set_rich_presence", 3),
    P("xboxone_matchmaking_create", 4), P("xboxone_matchmaking_find", 3), P("xboxone_matchmaking_start", 1),
    P("xboxone_matchmaking_stop", 1), P("xboxone_matchmaking_session_get_users", 1),
    P("xboxone_matchmaking_session_leave", 1), P("xboxone_matchmaking_send_invites", 3),
    P("xboxone_matchmaking_set_joinable_session", 2), P("xboxone_matchmaking_join_invite", 4),
    P("xboxone_chat_add_user_to_channel", 2), P("xboxone_chat_remove_user_from_channel", 2),
    P("xboxone_chat_set_muted", 1), P("xboxone_set_service_configuration_id", 1),
    P("xboxone_read_player_leaderboard", 4),
    P("xboxlive_get_user_count", 0), P("xboxlive_get_user", 1), P("xboxlive_get_activating_user", 1),
    P("xboxlive_user_is_active", 1), P("xboxlive_user_is_guest", 1), P("xboxlive_user_is_signed_in", 1),
    P("xboxlive_user_is_remote", 1), P("xboxlive_gamedisplayname_for_user", 1),
    P("xboxlive_appdisplayname_for_user", 1), P("xboxlive_user_id_for_user", 1),
    P("xboxlive_agegroup_for_user", 1), P("xboxlive_gamerscore_for_user", 1),
    P("xboxlive_reputation_for_user", 1), P("xboxlive_user_for_pad", 1), P("xboxlive_pad_count_for_user", 1),
    P("xboxlive_pad_for_user", 2), P("xboxlive_sponsor_for_user", 2), P("xboxlive_show_account_picker", 2),
    P("xboxlive_sprite_add_from_gamerpicture", 4), P("xboxlive_show_profile_card_for_user", 2),
    P("xboxlive_generate_player_session_id", 0), P("xboxlive_read_player_leaderboard", 4),
    P("xboxlive_set_savedata_user", 1), P("xboxlive_get_savedata_user", 0), P("xboxlive_get_file_error", 0),
    PANY("xboxlive_fire_event"), PANY("xboxlive_get_stats_for_user"), P("xboxlive_stats_setup", 2),
    P("xboxlive_set_rich_presence", 3), P("xboxlive_matchmaking_create", 4), P("xboxlive_matchmaking_find", 3),
    P("xboxlive_matchmaking_start", 1), P("xboxlive_matchmaking_stop", 1),
    P("xboxlive_matchmaking_session_get_users", 1), P("xboxlive_matchmaking_session_leave", 1),
    P("xboxlive_matchmaking_send_invites", 3), P("xboxlive_matchmaking_set_joinable_session", 2),
    P("xboxlive_matchmaking_join_invite", 4), P("xboxlive_chat_add_user_to_channel", 2),
    P("xboxlive_chat_remove_user_from_channel", 2), P("xboxlive_chat_set_muted", 2),
    P("xboxlive_set_service_configuration_id", 1),
    P("uwp_was_terminated", 0), P("uwp_is_suspending", 0), P("uwp_is_constrained", 0), P("uwp_suspend", 0),
    P("uwp_show_help", 1), P("uwp_check_privilege", 3),
    P("psn_get_leaderboard_score_range", 4), P("psn_default_user_name", 0), P("psn_name_for_pad", 1),
    P("psn_unlock_trophy", 2), P("psn_init_np_libs", 3), P("psn_exit_np_libs", 0),
    P("psn_get_leaderboard_score", 2), P("psn_post_leaderboard_score", 3),
    P("psn_post_leaderboard_score_comment", 4), P("psn_check_np_availability", 2),
    P("psn_tick_error_dialog", 0), P("psn_get_friends_scores", 4), P("psn_name_for_user", 1),
    P("psn_default_user", 0), P("psn_user_for_pad", 1), P("psn_np_check_plus", 3),
    P("psn_np_commerce_dialog_open", 3), P("psn_np_commerce_dialog_tick", 0),
    P("psn_np_notify_plus_feature", 3), P("psn_set_content_restriction", 1), P("psn_load_modules", 0),
    P("psn_get_avatar_url", 1), P("psn_get_tus_data", 2), P("psn_set_tus_data", 4),
    P("psn_get_tus_variable", 2), P("psn_set_tus_variable", 3), P("psn_delete_tus_data", 2),
    P("psn_content_restriction_add", 2), P("psn_net_check", 1), P("psn_setup_trophies", 0), P("psn_tick", 0),
    P("psn_init_trophy", 1), P("psn_np_status", 1), P("psn_show_error_dialog", 1),
    P("psn_check_free_space", 2),
    P("matchmaking_reset_create_params", 0), P("matchmaking_add_create_param", 2),
    P("matchmaking_session_create", 2), P("matchmaking_session_get_users", 1),
    P("matchmaking_session_get_owner", 1), P("matchmaking_session_set_closed", 1),
    P("matchmaking_session_set_open", 1), P("matchmaking_reset_find_params", 0),
    P("matchmaking_add_find_param", 3), P("matchmaking_session_find", 0), P("matchmaking_session_join", 1),
    P("matchmaking_session_leave", 1), P("matchmaking_session_update", 1), P("matchmaking_start", 2),
    P("matchmaking_stop", 0), P("matchmaking_send_invites", 3), P("matchmaking_tick_invites", 0),
    P("matchmaking_join_invite", 1),
    P("video_open", 1), P("video_close", 0), P("video_draw", 0), P("video_set_volume", 1),
};
#undef P
#undef PANY
// The size is counted at compile time, so a row dropped or added by accident stops the build. A
// deliberate change to the table means changing this number as well. The advertising, social
// network and phone tables have no such check.
static_assert(std::size(kPlatformStubs) == 155, "the console and store names");
static_assert(std::size(kWin8) == 33, "the desktop tile names");

}  // namespace

// No count is passed and the tables have no end row, so the length has to come from the array
// itself; a bare pointer to the rows would lose it. The tables are constants that live for the
// whole run.
void Services_RegisterAdvertising() { Builtins_Register(kAdvertising); }
void Services_RegisterSocialNetwork() { Builtins_Register(kSocialNetwork); }
void Services_RegisterPhoneTiles() { Builtins_Register(kPhoneTiles); }
// The families are registered separately, so leaving out one of these calls leaves only that
// family's names unregistered.
void Services_RegisterPlatformStubs() { Builtins_Register(kPlatformStubs); }
// Does the same job as the Services_Register functions, for the desktop tile table.
void Win8_InitFunctions() { Builtins_Register(kWin8); }
