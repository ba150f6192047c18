// The families this platform does not support: their fixed answers, log
// lines and argument errors, and the names and counts games rely on.
#include <cmath>

#include "service_fixture.h"

namespace {

using UnsupportedBuiltins = ServiceTest;

struct Case {
  const char* name;
  std::vector<std::string> texts;  // text arguments first
  std::vector<double> numbers;     // then numbers
  double result;                   // a number result, or NAN for a text one
  std::string resultText;
  std::string logged;  // a line the call writes ("" for none)
};

TEST_F(UnsupportedBuiltins, AnswerTheirFixedValuesAndLines) {
  const std::vector<Case> cases = {
      {"ads_disable", {}, {5}, 0, "", "Illegal advertising slot number"},
      {"ads_disable", {}, {-1}, 0, "", "Illegal advertising slot number"},
      {"ads_move", {}, {10, 20, 7}, 0, "", "Illegal advertising slot number"},
      {"winphone_tile_title", {}, {3}, 0, "", "incorrect arguments to winphone_tile_title( title )\n"},
      {"winphone_tile_back_image", {"a.png"}, {}, 0, "",
       "Windows Phone functionality not supported on this platform\n"},
      {"win8_share_text", {"a", "b", "c"}, {}, 0, "", "Windows8 functionality not supported\n"},
      {"xboxone_get_user_count", {}, {}, -1, "", ""},
      {"psn_tick", {}, {}, -1, "", ""},
      {"video_open", {"movie.mp4"}, {}, -1, "", ""},
      {"push_local_notification", {"t", "m", "d"}, {1}, 0, "",
       "Push notification functionality not supported on this platform\n"},
      {"push_get_first_local_notification", {}, {4}, -1, "", ""},
      {"facebook_status", {}, {}, NAN, "IDLE", ""},
      {"facebook_user_id", {}, {}, NAN, "", ""},
      {"url_get_domain", {"anything"}, {}, NAN, "localhost", ""},
      {"code_is_compiled", {}, {}, 0, "", ""},
      {"device_get_tilt_x", {}, {}, 0, "", ""},
      {"achievement_available", {}, {}, 0, "", ""},
      {"achievement_post", {"ach"}, {50}, 0, "", ""},
      {"analytics_event", {"started"}, {}, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RValue> args;
    for (const std::string& t : c.texts) args.push_back(Str(t));
    for (double n : c.numbers) args.push_back(Num(n));
    TakeOutput();
    RValue r = Call(c.name, args);
    if (std::isnan(c.result)) {
      ASSERT_EQ(r.Kind(), KIND_STRING);
      EXPECT_EQ(std::string(r.str->text), c.resultText);
    } else {
      ASSERT_EQ(r.Kind(), KIND_NUMBER);
      EXPECT_EQ(r.val, c.result);
    }
    RValue_Release(&r);
    const std::string out = TakeOutput();
    if (c.logged.empty()) {
      EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
    } else {
      EXPECT_NE(out.find(c.logged), std::string::npos) << out;
    }
  }
}

TEST_F(UnsupportedBuiltins, ArgumentChecksReportTheirOwnMessages) {
  // Ten file names are more than the cycling tile takes.
  std::vector<RValue> ten;
  for (int i = 0; i < 10; i++) ten.push_back(Str("f" + std::to_string(i)));
  TakeOutput();
  EXPECT_EQ(CallReal("winphone_tile_cycle_images", ten), 0);
  std::string out = TakeOutput();
  EXPECT_NE(out.find("incorrect arguments to winphone_tile_cycle_images"), std::string::npos) << out;
  EXPECT_NE(out.find("Illegal argument count"), std::string::npos) << out;
  // The achievement posts check the count and the kinds themselves.
  EXPECT_EQ(CallReal("achievement_post", {Num(1), Num(50)}), 0);
  EXPECT_NE(TakeOutput().find("Illegal argument type"), std::string::npos);
  EXPECT_EQ(CallReal("achievement_post", {Str("a"), Num(1), Num(2)}), 0);
  EXPECT_NE(TakeOutput().find("Illegal argument count"), std::string::npos);
  // Analytics pairs must be a key text and a number; a last unpaired key is
  // left out.
  EXPECT_EQ(CallReal("analytics_event_ext", {Str("e"), Str("k"), Num(1), Str("last")}), 0);
  EXPECT_EQ(TakeOutput().find("malformed analytics parameter"), std::string::npos);
  CallReal("analytics_event_ext", {Str("e"), Num(1), Str("k")});
  EXPECT_NE(TakeOutput().find("malformed analytics parameter must be string, number pair"), std::string::npos);
}

// The names games call and the counts they are registered with: a
// sample across every family, each of which must resolve for a package
// calling it to load.
TEST_F(UnsupportedBuiltins, EveryFamilyResolvesWithItsCount) {
  const std::vector<std::pair<const char*, int>> names = {
      {"ads_enable", 3}, {"Kavo_EnableAds", 5}, {"Kavo_DisableAds", 0}, {"clickable_add_ext", 8},
      {"shop_leave_rating", 4}, {"facebook_post_message", 7}, {"winphone_tile_wide_content", 2},
      {"win8_secondarytile_pin", 8}, {"win8_livetile_notification_end", 0}, {"xboxlive_chat_set_muted", 2},
      {"xboxone_chat_set_muted", 1}, {"uwp_check_privilege", 3}, {"psn_check_free_space", 2},
      {"matchmaking_join_invite", 1}, {"video_set_volume", 1}, {"iap_activate", 1}, {"iap_files_purchased", 0},
      {"achievement_send_challenge", 5}, {"Kavo_OF_AddLeaderboard", 3}, {"cloud_synchronise", 0},
      {"url_open_full", 3}, {"os_get_config", 0}, {"get_timer", 0}, {"display_set_gui_size", 2},
      {"device_mouse_raw_y", 1}, {"device_mouse_x_to_gui", 1}, {"os_is_paused", 0}, {"sha1_file", 1},
      {"os_lock_orientation", 1}, {"analytics_event_ext", -1}, {"application_surface_enable", 1},
      {"tsl_release_mode", 1}, {"kvg_player_run", 4}, {"extension_stubfunc_string", 0},
      {"virtual_key_add", 5}, {"Kavo_HideVirtualKey", 1}, {"push_cancel_local_notification", 1},
  };
  for (const auto& [name, count] : names) {
    SCOPED_TRACE(name);
    int32_t id = -1;
    ASSERT_TRUE(Function_Find(name, &id));
    EXPECT_EQ(g_BuiltinFunctions[id].argCount, count);
  }
  // The console and store names carry the flag byte 1.
  int32_t id = -1;
  ASSERT_TRUE(Function_Find("psn_tick", &id));
  EXPECT_EQ(g_BuiltinFunctions[id].flag, 1);
}

}  // namespace
