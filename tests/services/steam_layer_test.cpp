// The Steam layer against the stand-in library: the start-up decision from
// the app id, the app-id file beside the game, the interfaces asked for,
// failures that leave Steam off, shutdown, and the overlay, user, persona
// and app queries with their event.
#include <filesystem>

#include "services/service_updates.h"
#include "services/services_back_end.h"
#include "steam_fixture.h"

namespace {

class SteamLayer : public SteamTest {
 protected:
  void ExpectOffValues();
};

const std::vector<std::string> kInterfaceOrder = {
    "GetInterface SteamUser018",
    "GetInterface SteamFriends015",
    "GetInterface SteamUtils007",
    "GetInterface SteamMatchMaking009",
    "GetInterface SteamMatchMakingServers002",
    "GetInterface STEAMUSERSTATS_INTERFACE_VERSION011",
    "GetInterface STEAMAPPS_INTERFACE_VERSION007",
    "GetInterface SteamNetworking005",
    "GetInterface STEAMREMOTESTORAGE_INTERFACE_VERSION013",
    "GetInterface STEAMSCREENSHOTS_INTERFACE_VERSION002",
    "GetInterface STEAMHTTP_INTERFACE_VERSION002",
    "GetInterface STEAMUNIFIEDMESSAGES_INTERFACE_VERSION001",
    "GetInterface SteamController003",
    "GetInterface STEAMUGC_INTERFACE_VERSION007",
    "GetInterface STEAMAPPLIST_INTERFACE_VERSION001",
    "GetInterface STEAMMUSIC_INTERFACE_VERSION001",
    "GetInterface STEAMMUSICREMOTE_INTERFACE_VERSION001",
    "GetInterface STEAMHTMLSURFACE_INTERFACE_VERSION_003",
    "GetInterface STEAMINVENTORY_INTERFACE_V001",
    "GetInterface STEAMVIDEO_INTERFACE_V001",
};

// A positive app id: the digits go beside the game before the library is
// opened, the API starts, the twenty interfaces are asked for in order, the
// parts start (stats requested, screenshots hooked) and the layer runs.
TEST_F(SteamLayer, StartsFromTheLibraryBesideTheGame) {
  Start("app_id 480\n", 480);
  EXPECT_TRUE(Steam_IsInitialised());
  EXPECT_EQ(ReadFile(game + "/steam_appid.txt"), "480");
  std::vector<std::string> expected = {"SteamAPI_InitSafe"};
  expected.insert(expected.end(), kInterfaceOrder.begin(), kInterfaceOrder.end());
  expected.insert(expected.end(), {"SetWarningMessageHook", "RequestCurrentStats", "HookScreenshots 1",
                                   "BLoggedOn", "GetSteamID"});
  EXPECT_EQ(TakeCalls(), expected);
  const std::string out = TakeOutput();
  EXPECT_NE(out.find("LoadSteamLib and _steamInit both ok\n"), std::string::npos);
  EXPECT_NE(out.find("g_bSteamInitialised being set to true"), std::string::npos);
  // The library's warnings reach the debug console unchanged.
  EXPECT_NE(out.find("stand-in warning hook installed\n"), std::string::npos);
  EXPECT_EQ(CallReal("steam_initialised"), 1);
  // Start-up's choice of the services form takes the Steam row, whose step
  // runs the library's callbacks.
  EXPECT_STREQ(Services_BackEnds().Choose(false), "steam");
  Post(steamapi::kScreenshotRequested, steamapi::ScreenshotRequested_t{0});
  Steam_Update();
  EXPECT_EQ(CallReal("steam_is_screenshot_requested"), 1);
  EXPECT_STREQ(Services_BackEnds().Choose(true), "null");
  // A second start-up attempt only says so.
  Steam_Init(480);
  EXPECT_NE(TakeOutput().find("Steam already initialised\n"), std::string::npos);
  EXPECT_TRUE(TakeCalls().empty());
}

// The app-id file is written beside the game, never over a file that holds
// something else; a negative id starts Steam with its magnitude and writes
// nothing.
TEST_F(SteamLayer, AppIdFileKeepsAnExistingOtherText) {
  WriteFile(game + "/steam_appid.txt", "12345\n# the developer's own id\n");
  Start("", 480);
  EXPECT_TRUE(Steam_IsInitialised());
  EXPECT_EQ(ReadFile(game + "/steam_appid.txt"), "12345\n# the developer's own id\n");
  EXPECT_NE(TakeOutput().find("steam_appid.txt holds another text: left as it is\n"), std::string::npos);
  EXPECT_FALSE(Exists(std::filesystem::path(RUNNER_BINARY).parent_path().string() + "/steam_appid.txt"));
}

TEST_F(SteamLayer, NegativeAppIdWritesNoFile) {
  Start("", -480);
  EXPECT_TRUE(Steam_IsInitialised());
  EXPECT_FALSE(Exists(game + "/steam_appid.txt"));
  EXPECT_NE(TakeOutput().find("Steam being initialised with appId 480\n"), std::string::npos);
}

// The off value of every built-in (NaN marks "no result": undefined).
struct OffCase {
  const char* name;
  int args;
  double value;  // for reals and 64-bit integers
  enum { kReal, kText, kInt64, kNone } kind;
};
const OffCase kOffCases[] = {
    {"steam_initialised", 0, 0, OffCase::kReal},
    {"steam_activate_overlay", 1, -1, OffCase::kReal},
    {"steam_activate_overlay_browser", 1, 0, OffCase::kReal},
    {"steam_activate_overlay_user", 2, 0, OffCase::kReal},
    {"steam_activate_overlay_store", 1, 0, OffCase::kReal},
    {"steam_is_overlay_enabled", 0, -1, OffCase::kReal},
    {"steam_is_overlay_activated", 0, -1, OffCase::kReal},
    {"steam_get_persona_name", 0, 0, OffCase::kText},
    {"steam_get_user_persona_name", 1, 0, OffCase::kReal},
    {"steam_is_user_logged_on", 0, -1, OffCase::kReal},
    {"steam_get_user_steam_id", 0, -1, OffCase::kInt64},
    {"steam_get_user_account_id", 0, -1, OffCase::kReal},
    {"steam_get_app_id", 0, -1, OffCase::kReal},
    {"steam_current_game_language", 1, 0, OffCase::kText},
    {"steam_available_languages", 1, 0, OffCase::kText},
    {"steam_file_exists", 1, -1, OffCase::kReal},
    {"steam_file_read", 1, 0, OffCase::kText},
    {"steam_file_write", 3, -1, OffCase::kReal},
    {"steam_is_screenshot_requested", 0, -1, OffCase::kReal},
    {"steam_send_screenshot", 3, -1, OffCase::kReal},
    {"steam_stats_ready", 0, -1, OffCase::kReal},
    {"steam_set_achievement", 1, -1, OffCase::kReal},
    {"steam_set_stat_float", 2, -1, OffCase::kReal},
    {"steam_reset_all_stats", 0, 0, OffCase::kNone},
    {"steam_reset_all_stats_achievements", 0, 0, OffCase::kNone},
    {"steam_create_leaderboard", 3, -1, OffCase::kReal},
    {"steam_upload_score", 2, -1, OffCase::kReal},
    {"steam_download_friends_scores", 1, -1, OffCase::kReal},
    {"steam_ugc_create_item", 2, -1, OffCase::kReal},
    {"steam_ugc_start_item_update", 2, 0, OffCase::kNone},
    {"steam_ugc_set_item_tags", 2, -1, OffCase::kReal},
    {"steam_ugc_create_query_user", 4, -1, OffCase::kInt64},
    {"steam_ugc_create_query_user_ex", 7, -1, OffCase::kInt64},
    {"steam_ugc_create_query_all", 3, -1, OffCase::kInt64},
    {"steam_ugc_create_query_all_ex", 5, -1, OffCase::kInt64},
    {"steam_ugc_query_set_search_text", 2, -1, OffCase::kReal},
    {"steam_ugc_send_query", 1, -1, OffCase::kReal},
};

void SteamLayer::ExpectOffValues() {
  for (const OffCase& c : kOffCases) {
    SCOPED_TRACE(c.name);
    std::vector<RValue> args;
    for (int i = 0; i < c.args; i++) args.push_back(i == 0 ? Str("x") : Num(1));
    RValue r = Call(c.name, std::move(args));
    switch (c.kind) {
      case OffCase::kReal:
        EXPECT_EQ(r.Kind(), (uint32_t)KIND_NUMBER);
        EXPECT_EQ(r.val, c.value);
        break;
      case OffCase::kText:
        ASSERT_EQ(r.Kind(), (uint32_t)KIND_STRING);
        EXPECT_EQ(r.str->length, 0);
        break;
      case OffCase::kInt64:
        EXPECT_EQ(r.Kind(), (uint32_t)KIND_INT64);
        EXPECT_EQ(r.v64, (int64_t)c.value);
        break;
      case OffCase::kNone:
        // The value preset before the call stays: nothing is set.
        EXPECT_EQ(r.Kind(), (uint32_t)KIND_NUMBER);
        EXPECT_EQ(r.val, 0);
        break;
    }
    RValue_Release(&r);
  }
}

// No app id: no file, no library, not a word about Steam, every built-in
// off.
TEST_F(SteamLayer, WithoutAppIdEveryBuiltinIsOff) {
  Start("", 0);
  EXPECT_FALSE(Steam_IsInitialised());
  EXPECT_FALSE(Exists(game + "/steam_appid.txt"));
  EXPECT_TRUE(TakeCalls().empty());
  EXPECT_EQ(TakeOutput().find("Steam"), std::string::npos);
  EXPECT_STREQ(Services_BackEnds().Choose(false), "null");
  ExpectOffValues();
  EXPECT_TRUE(TakeCalls().empty());
}

// An app id without the library: the file is still written first, the
// failure is logged with its reason, every built-in is off, and a later
// attempt only says Steam was tried.
TEST_F(SteamLayer, WithoutTheLibraryEveryBuiltinIsOff) {
  Start("", 480, false);
  EXPECT_FALSE(Steam_IsInitialised());
  EXPECT_EQ(ReadFile(game + "/steam_appid.txt"), "480");
  const std::string out = TakeOutput();
  EXPECT_NE(out.find("ERROR: Failed to load libsteam_api.so error"), std::string::npos);
  EXPECT_NE(out.find("Failed LoadSteamLib() call: Error loading libsteam_api.so\n"), std::string::npos);
  EXPECT_NE(out.find("SteamInit failed: Error loading libsteam_api.so\n"), std::string::npos);
  ExpectOffValues();
  Steam_Init(480);
  EXPECT_EQ(TakeOutput(), "Steam already initialised\n");
}

// Steam not running (the API refuses to start): the library is let go and
// Steam is off.
TEST_F(SteamLayer, RefusedStartLeavesSteamOff) {
  Start("init_safe 0\n", 480);
  EXPECT_FALSE(Steam_IsInitialised());
  EXPECT_EQ(TakeCalls(), std::vector<std::string>{"SteamAPI_InitSafe"});
  EXPECT_NE(TakeOutput().find("SteamInit failed: Steam must be running to play this game (SteamAPI_InitSafe() failed)\n"),
            std::string::npos);
  EXPECT_EQ(dlopen((game + "/libsteam_api.so").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
  ExpectOffValues();
}

// A library without the entry points (some other shared library under the
// name): each missing name is reported and Steam stays off.
TEST_F(SteamLayer, LibraryWithoutTheEntryPointsIsRefused) {
  std::string other;
  for (const char* candidate : {"/lib/x86_64-linux-gnu/libz.so.1", "/usr/lib/x86_64-linux-gnu/libz.so.1"})
    if (Exists(candidate)) other = candidate;
  ASSERT_FALSE(other.empty());
  std::filesystem::copy_file(other, game + "/libsteam_api.so");
  Start("", 480, false);
  EXPECT_FALSE(Steam_IsInitialised());
  const std::string out = TakeOutput();
  for (const char* name : {"SteamAPI_Init", "SteamAPI_InitSafe", "SteamClient", "SteamAPI_RunCallbacks",
                           "SteamAPI_Shutdown", "SteamAPI_GetHSteamUser", "SteamAPI_GetHSteamPipe",
                           "SteamAPI_RegisterCallback", "SteamAPI_UnregisterCallback", "SteamAPI_RegisterCallResult",
                           "SteamAPI_UnregisterCallResult"})
    EXPECT_NE(out.find(std::string("ERROR: Failed to find function ") + name + " error"), std::string::npos) << name;
  EXPECT_NE(out.find("SteamInit failed: Failed to find steam api functions\n"), std::string::npos);
}

// Shutdown lets go of every callback and every call still waiting, then of
// the library; the layer is off afterwards.
TEST_F(SteamLayer, ShutdownUnregistersEverything) {
  Start("", 480);
  // A reference of the test's own keeps the library loaded to ask it.
  void* keep = dlopen((game + "/libsteam_api.so").c_str(), RTLD_NOW);
  ASSERT_NE(keep, nullptr);
  auto registered = reinterpret_cast<int32_t (*)()>(dlsym(keep, "standin_registered"));
  // Overlay, screenshot, three stats and three workshop callbacks.
  EXPECT_EQ(registered(), 8);
  // A lookup whose answer never comes holds a binding.
  CallReal("steam_upload_score", {Str("never"), Num(1)});
  EXPECT_EQ(registered(), 9);
  TakeCalls();
  Steam_Shutdown();
  EXPECT_EQ(registered(), 0);
  EXPECT_EQ(TakeCalls(), std::vector<std::string>{"SteamAPI_Shutdown"});
  EXPECT_FALSE(Steam_IsInitialised());
  EXPECT_EQ(CallReal("steam_initialised"), 0);
  Steam_Shutdown();  // a second time does nothing
  EXPECT_TRUE(TakeCalls().empty());
  dlclose(keep);
}

// Overlay dialogs by index (outside 0..5 nothing is opened), the overlay
// flag from Steam's callback, and the user and app queries.
TEST_F(SteamLayer, OverlayUserAndAppQueries) {
  Start("steam_id 76561197960287930\napp_id 480\npersona Zoë \"Z\"\nlanguage german\n", 480);
  TakeCalls();
  EXPECT_EQ(CallReal("steam_activate_overlay", {Num(5)}), 1);
  EXPECT_EQ(CallReal("steam_activate_overlay", {Num(6)}), 0);
  EXPECT_EQ(CallReal("steam_activate_overlay", {Num(-1)}), 0);
  EXPECT_EQ(CallReal("steam_activate_overlay", {Num(0)}), 1);
  EXPECT_EQ(CallReal("steam_activate_overlay_store", {Num(440.9)}), 1);
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"ActivateGameOverlay Achievements", "ActivateGameOverlay Friends",
                                                   "ActivateGameOverlayToStore 440 0"}));
  EXPECT_EQ(CallReal("steam_is_overlay_activated"), 0);
  Post(steamapi::kGameOverlayActivated, steamapi::GameOverlayActivated_t{1});
  Step();
  EXPECT_EQ(CallReal("steam_is_overlay_activated"), 1);
  EXPECT_NE(TakeOutput().find("Steam overlay now active\n"), std::string::npos);
  Post(steamapi::kGameOverlayActivated, steamapi::GameOverlayActivated_t{0});
  Step();
  EXPECT_EQ(CallReal("steam_is_overlay_activated"), 0);

  EXPECT_EQ(CallText("steam_get_persona_name"), "Zoë \"Z\"");
  EXPECT_EQ(CallText("steam_current_game_language", {Num(0)}), "german");
  RValue id = Call("steam_get_user_steam_id");
  EXPECT_EQ(id.Kind(), (uint32_t)KIND_INT64);
  EXPECT_EQ(id.v64, 76561197960287930ll);
  EXPECT_EQ(CallReal("steam_get_user_account_id"), 76561197960287930ull & 0xFFFFFFFFull);
  EXPECT_EQ(CallReal("steam_get_app_id"), 480);
  EXPECT_EQ(CallReal("steam_is_user_logged_on"), 1);
}

// A persona name Steam knows comes as an event with the returned id; one it
// must fetch gives an id and no event.
TEST_F(SteamLayer, PersonaNameEvent) {
  Start("friend 76561197960265730 1 Known One\nfriend 76561197960265731 0 Far Away\n", 480);
  Step();
  RValue known = RValue_MakeInt64(76561197960265730ll);
  RValue far = RValue_MakeInt64(76561197960265731ll);
  const double first = CallReal("steam_get_user_persona_name", {known});
  const double second = CallReal("steam_get_user_persona_name", {far});
  // Each call takes an id of its own.
  EXPECT_GT(second, first);
  const auto events = Step();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].number, 69);
  EXPECT_EQ(Fields(events[0].json, {"event_type", "id", "persona_name", "steamid"}),
            "event_type 'user_persona_name'\nid " + std::to_string((int)first) + "\npersona_name 'Known One'\nsteamid 76561197960265730");
}

}  // namespace
