// The service family's own built-ins: the operating-system and device
// queries, the pause event, achievements and scores, the older
// social-challenge names, cloud saves, URLs, analytics and the extension
// stubs; and the registrar that registers the family in its fixed order.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/console.h"
#include "core/file_layer.h"
#include "core/memory_manager.h"
#include "data/ds_services.h"
#include "input/input_state.h"
#include "input/shell_builtins.h"
#include "io/async_requests.h"
#include "platform/event_pump.h"
#include "platform/game_window.h"
#include "platform/system_info.h"
#include "script/builtin_table.h"
#include "script/error_report.h"
#include "services/achievement_cache.h"
#include "services/digest_builtins.h"
#include "services/iap_layer.h"
#include "services/platform_constants.h"
#include "services/script_callbacks.h"
#include "services/service_registrar.h"
#include "services/unsupported_builtins.h"

namespace {

// The group slots are read only while Services_InitFunctions runs, so they must be filled before
// it. configName is different: it is asked each time a game reads the configuration name.
ServiceRegistrarHooks s_hooks;

// A request is kept apart from the state that scripts see, so losing the focus in the middle of a
// step does not change the answer of os_is_paused until PauseEvent_Step runs.
struct PauseState {
  bool requested = false;
  bool active = false;
};
PauseState s_pause;

// Only web and mail addresses reach the desktop's opener: a file, a custom
// scheme or an option never does.
UrlOpener s_urlOpener = Shell_StartUrlOpener;

void SetReal(RValue& result, double v) { result = RValue_MakeReal(v); }
// Releases what the result held before the new text goes in. A null text becomes the empty text,
// so callers may pass one on without testing it.
void SetText(RValue& result, const char* text) {
  RValue_Free(&result);
  RValue_InitString(&result, text ? text : "");
}
// Leaves the result as the caller set it, unlike F_Zero, which writes 0. Swapping one for the
// other in a table can change what a script gets back.
void F_Nothing(RValue&, CInstance*, CInstance*, int, RValue*) {}
void F_Zero(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, 0); }

// ---- timer, platform, configuration and system queries ----

void F_GetTimer(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, (double)Timing_Time()); }
void F_GetDevice(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, -1); }
void F_GetConfig(RValue& result, CInstance*, CInstance*, int, RValue*) {
  // A missing hook and a hook that answers null both end as the empty text.
  const char* name = s_hooks.configName ? s_hooks.configName() : nullptr;
  SetText(result, name ? name : "");
}
// The language and region of the user's locale.
void F_OsGetLanguage(RValue& result, CInstance*, CInstance*, int, RValue*) {
  SetText(result, SystemInfo_Language().c_str());
}
void F_OsGetRegion(RValue& result, CInstance*, CInstance*, int, RValue*) {
  SetText(result, SystemInfo_Region().c_str());
}

// A function listed under two names serves both, so a change to it shows under each of them.
const BuiltinDef kQueryFunctions[] = {
    {"get_timer", F_GetTimer, 0, 0},
    {"Kavo_GetTimer", F_GetTimer, 0, 0},
    {"Kavo_GetPlatform", F_Zero, 0, 0},
    {"Kavo_GetDevice", F_GetDevice, 0, 0},
    {"Kavo_GetCPUDetails", F_Zero, 0, 0},
    {"os_get_config", F_GetConfig, 0, 0},
    {"Kavo_GetConfig", F_GetConfig, 0, 0},
};
// After os_get_info, which the shell's system information registers.
const BuiltinDef kLocaleFunctions[] = {
    {"os_get_language", F_OsGetLanguage, 0, 0},
    {"os_get_region", F_OsGetRegion, 0, 0},
    {"os_request_permission", F_Zero, 1, 1},
    {"os_check_permission", F_Zero, 1, 1},
    {"code_is_compiled", F_Zero, 0, 0},
};

// ---- device mouse, tilt and keypad ----

template <bool Y>
void F_DeviceMouseRaw(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const int32_t device = Arg_Int32(args, 0);
  // The index comes straight from the script and must stay within the pointer arrays. A negative
  // device, or one equal to IO_POINTER_DEVICES or above, answers 0 without touching them. Y picks
  // the axis at compile time, so both names share this check.
  if (device < 0 || device >= IO_POINTER_DEVICES) return SetReal(result, 0);
  SetReal(result, Y ? g_InputState.pointerY[device] : g_InputState.pointerX[device]);
}

const BuiltinDef kDeviceRawFunctions[] = {
    {"device_mouse_raw_x", F_DeviceMouseRaw<false>, 1, 1},
    {"Kavo_MouseXRaw", F_DeviceMouseRaw<false>, 1, 1},
    {"device_mouse_raw_y", F_DeviceMouseRaw<true>, 1, 1},
    {"Kavo_MouseYRaw", F_DeviceMouseRaw<true>, 1, 1},
};
// This platform has no tilt sensor and no slide-out keypad: the readings
// stay 0.
const BuiltinDef kTiltFunctions[] = {
    {"device_get_tilt_x", F_Zero, 0, 0}, {"Kavo_GetTiltX", F_Zero, 0, 0},
    {"device_get_tilt_y", F_Zero, 0, 0}, {"Kavo_GetTiltY", F_Zero, 0, 0},
    {"device_get_tilt_z", F_Zero, 0, 0}, {"Kavo_GetTiltZ", F_Zero, 0, 0},
    {"device_is_keypad_open", F_Zero, 0, 0}, {"Kavo_IsKeypadOpen", F_Zero, 0, 0},
};

// ---- pause event and focus ----

void F_OsIsPaused(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, s_pause.active ? 1 : 0); }
void F_WindowHasFocus(RValue& result, CInstance*, CInstance*, int, RValue*) {
  // Without a window (headless, no display) nothing of the game has the focus.
  SetReal(result, GameWindow_Get() != nullptr && EventPump_AppActive() ? 1 : 0);
}
const BuiltinDef kPauseFunctions[] = {
    {"os_is_paused", F_OsIsPaused, 0, 0},
    {"Kavo_OSPauseEvent", F_OsIsPaused, 0, 0},
    {"window_has_focus", F_WindowHasFocus, 0, 0},
};

// ---- network state, power save, orientation ----

void F_OsIsNetworkConnected(RValue& result, CInstance*, CInstance*, int, RValue*) {
  SetReal(result, SystemInfo_NetworkConnected() ? 1 : 0);
}
// A desktop keeps its power settings and has no orientation to lock: the
// arguments are read and nothing changes.
void F_OsPowersaveEnable(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  Arg_Bool(args, 0);
  SetReal(result, 0);
}
void F_OsLockOrientation(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  Arg_Int32(args, 0);
  SetReal(result, 0);
}
const BuiltinDef kNetworkFunctions[] = {
    {"os_is_network_connected", F_OsIsNetworkConnected, 0, 0},
    {"os_powersave_enable", F_OsPowersaveEnable, 1, 1},
    {"os_lock_orientation", F_OsLockOrientation, 1, 1},
};

// ---- achievements and scores ----

// name (text) and value (number): the count and the kinds are checked with
// their own messages; the post goes to the service only while the cache is on.
bool CheckNameValue(int argc, RValue* args) {
  // The count is tested before the kinds because args[0] and args[1] may be read only when two
  // arguments were passed. The caller must return on false, as the error has been shown by then.
  if (argc != 2) {
    Error_ShowRuntime("Illegal argument count", false);
    return false;
  }
  if (args[0].Kind() != KIND_STRING || args[1].Kind() != KIND_NUMBER) {
    Error_ShowRuntime("Illegal argument type", false);
    return false;
  }
  return true;
}
// The result is set first, so a failed check still leaves 0 behind. The arguments are then read
// and their values dropped, which means that a good call and a refused one both answer 0 and
// differ only in the error shown.
void F_AchievementPost(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  SetReal(result, 0);
  if (!CheckNameValue(argc, args)) return;
  Arg_Text(args, 0), Arg_Float(args, 1);
}
// Works like F_AchievementPost, but the value is read as an integer instead of a float.
void F_AchievementPostScore(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  SetReal(result, 0);
  if (!CheckNameValue(argc, args)) return;
  Arg_Text(args, 0), Arg_Int32(args, 1);
}
// Follows the cache's switch, which Services_InitFunctions turns off, so the answer is 0 until
// something turns the cache on.
void F_AchievementAvailable(RValue& result, CInstance*, CInstance*, int, RValue*) {
  SetReal(result, AchievementCache_IsEnabled() ? 1 : 0);
}
void F_AchievementEvent(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  g_ReleaseConsole->Output("Calling F_Kavo_AchievementEvent\n");
  Arg_Text(args, 0);
  SetReal(result, 0);
}
// Sets no result. It is shared by achievement_show and the two names that send a challenge result,
// which take the same number and text.
void F_IntText(RValue&, CInstance*, CInstance*, int, RValue* args) { Arg_Int32(args, 0), Arg_Text(args, 1); }
void F_ReadText(RValue&, CInstance*, CInstance*, int, RValue* args) { Arg_Text(args, 0); }
void F_LoadLeaderboard(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  Arg_Text(args, 0), Arg_Int32(args, 1), Arg_Int32(args, 2), Arg_Int32(args, 3);
  SetReal(result, 0);
}
void F_GetInfo(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  Arg_Text(args, 0);
  SetReal(result, 0);
}
void F_SendChallenge(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  Arg_Text(args, 0), Arg_Text(args, 1), Arg_Int32(args, 2), Arg_Int32(args, 3), Arg_Text(args, 4);
  SetReal(result, 0);
}
void F_ThreeInts(RValue&, CInstance*, CInstance*, int, RValue* args) {
  Arg_Int32(args, 0), Arg_Int32(args, 1), Arg_Int32(args, 2);
}

// The SelfChecked rows lead to functions that test the argument count and kinds themselves and
// show their own messages. A function put in a plain row, such as F_LoadLeaderboard, reads its
// arguments without looking at argc, so the row's counts must match what it reads.
const BuiltinDef kAchievementFunctions[] = {
    {"achievement_login", F_Nothing, 0, 0},
    {"Kavo_LoginAchievements", F_Nothing, 0, 0},
    {"achievement_logout", F_Nothing, 0, 0},
    {"Kavo_LogoutAchievements", F_Nothing, 0, 0},
    SelfChecked("achievement_post", F_AchievementPost, 2),
    SelfChecked("Kavo_PostAchievement", F_AchievementPost, 2),
    SelfChecked("achievement_increment", F_AchievementPost, 2),
    SelfChecked("achievement_post_score", F_AchievementPostScore, 2),
    SelfChecked("Kavo_PostScore", F_AchievementPostScore, 2),
    {"achievement_available", F_AchievementAvailable, 0, 0},
    {"Kavo_AchievementsAvailable", F_AchievementAvailable, 0, 0},
    {"achievement_event", F_AchievementEvent, 1, 1},
    {"achievement_reset", F_Nothing, 0, 0},
    {"achievement_show_achievements", F_Nothing, 0, 0},
    {"achievement_show", F_IntText, 2, 2},
    {"achievement_show_leaderboards", F_Nothing, 0, 0},
    {"achievement_load_friends", F_Nothing, 0, 0},
    {"achievement_load_leaderboard", F_LoadLeaderboard, 4, 4},
    {"achievement_get_pic", F_ReadText, 1, 1},
    {"achievement_get_info", F_GetInfo, 1, 1},
    {"achievement_load_progress", F_Zero, 0, 0},
    {"achievement_send_challenge", F_SendChallenge, 5, 5},
    {"achievement_get_challenges", F_Nothing, 0, 0},
    {"achievement_show_challenge_notifications", F_ThreeInts, 3, 3},
};

// ---- the older social-challenge names ----

void F_TwoTexts(RValue&, CInstance*, CInstance*, int, RValue* args) { Arg_Text(args, 0), Arg_Text(args, 1); }
void F_MapLeaderboard(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
  Arg_Text(args, 0), Arg_Text(args, 1);
  // The table allows two or three arguments, so the third is read only when it was passed; with
  // two, args[2] would lie past the end.
  if (argc == 3) Arg_Int32(args, 2);
}
void F_ThreeTexts(RValue&, CInstance*, CInstance*, int, RValue* args) {
  Arg_Text(args, 0), Arg_Text(args, 1), Arg_Text(args, 2);
}
void F_EmptyText(RValue& result, CInstance*, CInstance*, int, RValue*) { SetText(result, ""); }

const BuiltinDef kChallengeFunctions[] = {
    {"openfeint_start", F_Nothing, 0, 0},
    {"Kavo_OF_StartDashboard", F_Nothing, 0, 0},
    {"achievement_map_achievement", F_TwoTexts, 2, 2},
    {"Kavo_OF_AddAchievement", F_TwoTexts, 2, 2},
    {"achievement_map_leaderboard", F_MapLeaderboard, 2, 3, BUILTIN_FLAG_NONE, 3},
    {"Kavo_OF_AddLeaderboard", F_MapLeaderboard, 2, 3, BUILTIN_FLAG_NONE, 3},
    {"openfeint_send_challenge", F_ThreeTexts, 3, 3},
    {"Kavo_OF_SendChallenge", F_ThreeTexts, 3, 3},
    {"openfeint_send_invite", F_ReadText, 1, 1},
    {"Kavo_OF_SendInvite", F_ReadText, 1, 1},
    {"openfeint_send_social", F_ThreeTexts, 3, 3},
    {"Kavo_OF_SendSocial", F_ThreeTexts, 3, 3},
    {"openfeint_set_url", F_ReadText, 1, 1},
    {"Kavo_OF_SetURL", F_ReadText, 1, 1},
    {"openfeint_accept_challenge", F_EmptyText, 0, 0},
    {"Kavo_OF_AcceptChallenge", F_EmptyText, 0, 0},
    {"achievement_login_status", F_Zero, 0, 0},
    {"Kavo_OF_IsOnline", F_Zero, 0, 0},
    {"openfeint_send_result", F_IntText, 2, 2},
    {"Kavo_OF_SendChallengeResult", F_IntText, 2, 2},
};

// ---- cloud saves ----

// Each cloud request takes an id of its own from the one counter of
// asynchronous requests, so two requests never share an id.
int32_t TakeRequestId() {
  // The lock covers both the read and the increment. The old value is what the caller gets: with
  // the counter at 5 this request is 5 and the next one 6.
  CDsLock hold;
  return g_NextAsyncId++;
}

// The counterpart of CheckNameValue for two texts, with the same order of tests and the same
// messages.
bool CheckTwoTexts(int argc, RValue* args) {
  if (argc != 2) {
    Error_ShowRuntime("Illegal argument count", false);
    return false;
  }
  if (args[0].Kind() != KIND_STRING || args[1].Kind() != KIND_STRING) {
    Error_ShowRuntime("Illegal argument type", false);
    return false;
  }
  return true;
}

// Answers a request id when the named file could be read, and 0 when the arguments are wrong or
// the file is missing or unreadable. The second text is checked for its kind but not used.
void F_CloudFileSave(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  SetReal(result, 0);
  if (!CheckTwoTexts(argc, args)) return;
  const char* name = Arg_Text(args, 0);
  char path[LOADSAVE_PATH_MAX] = {};
  // The save area is tried first, so a file the game has saved hides an included file of the same
  // name.
  if (LoadSave_SaveFileExists(name)) {
    LoadSave_ResolveSavePath(path, name);
  } else if (LoadSave_GameFileExists(name)) {
    LoadSave_ResolveGamePath(path, name);
  } else {
    g_DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", name);
    return;
  }
  size_t size = 0;
  // The buffer belongs to this function and must go back through MM_Free. It is read only to find
  // out whether the file can be read.
  uint8_t* bytes = LoadSave_ReadWholeFile(path, &size);
  if (bytes == nullptr) {
    g_DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", path);
    return;
  }
  // No cloud service here: the contents go nowhere and no event follows.
  MM_Free(bytes);
  // The id is taken last, so a save that failed uses up no number.
  SetReal(result, TakeRequestId());
}
// Neither text is used beyond the check of its kind; a valid call just takes an id.
void F_CloudStringSave(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  SetReal(result, 0);
  if (!CheckTwoTexts(argc, args)) return;
  SetReal(result, TakeRequestId());
}
void F_CloudSynchronise(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, TakeRequestId()); }

const BuiltinDef kCloudFunctions[] = {
    SelfChecked("cloud_file_save", F_CloudFileSave, 2, BUILTIN_FLAG_1),
    SelfChecked("cloud_string_save", F_CloudStringSave, 2, BUILTIN_FLAG_1),
    {"cloud_synchronise", F_CloudSynchronise, 0, 0, BUILTIN_FLAG_1},
};

// ---- URLs ----

// 0 when the opener started, else 1 with the run-time error.
double OpenUrl(const char* url) {
  // The sense is turned round here: the opener answers true on success, while scripts get 0 for
  // success and 1 for failure.
  if (s_urlOpener(url)) return 0;
  Error_ShowRuntime("Could not launch openUrl", false);
  return 1;
}

// A text without a scheme names one of the game's own included files, which
// goes to the opener as a file address; a file of the save area (written or
// downloaded while playing) is never handed on. The desktop's opener takes
// web and mail addresses only.
void F_UrlOpen(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  SetReal(result, 0);
  if (argc != 1) {
    Error_ShowRuntime("Illegal argument count", false);
    return;
  }
  if (args[0].Kind() != KIND_STRING) {
    Error_ShowRuntime("Illegal argument type", false);
    return;
  }
  const char* text = RValue_GetStringPointer(&args[0]);
  // strchr and strncasecmp need a real string, so a null one is treated as empty. The empty text
  // has no colon and takes the included-file branch below.
  if (text == nullptr) text = "";
  const char* colon = std::strchr(text, ':');
  if (colon == nullptr || colon == text + 1) {
    if (!LoadSave_GameFileExists(text)) {
      Error_ShowRuntime("Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or "
                        "included file.",
                        false);
      return;
    }
    char path[LOADSAVE_PATH_MAX] = {};
    LoadSave_ResolveGamePath(path, text);
    // When the path comes back empty, control falls through and the text itself goes on to the
    // opener.
    if (path[0] != '\0') {
      const std::string address = std::string("file:/") + path;
      SetReal(result, OpenUrl(address.c_str()));
      return;
    }
  }
  // The comparison ignores case, so "FILE:/x" is refused as well. Only an address written by the
  // script gets here; the one built above for an included file has returned already. The result
  // stays 0.
  if (strncasecmp(text, "file:/", 6) == 0) {
    Error_ShowRuntime("file URI protocol not support.", false);
    return;
  }
  SetReal(result, OpenUrl(text));
}
void F_UrlOpenMore(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
  // Passes on only the address: three arguments become a count of 1, and the options after it are
  // ignored. A count of 0 stays 0, so F_UrlOpen still reports the wrong count.
  F_UrlOpen(result, self, other, argc >= 1 ? 1 : argc, args);
}
void F_UrlGetDomain(RValue& result, CInstance*, CInstance*, int, RValue*) { SetText(result, "localhost"); }

const BuiltinDef kUrlFunctions[] = {
    SelfChecked("url_open", F_UrlOpen, 1),
    SelfChecked("Kavo_OpenURL", F_UrlOpen, 1),
    SelfChecked("url_open_ext", F_UrlOpenMore, 2),
    SelfChecked("Kavo_OpenURL_ext", F_UrlOpenMore, 2),
    SelfChecked("url_open_full", F_UrlOpenMore, 3),
    SelfChecked("Kavo_OpenURL_full", F_UrlOpenMore, 3),
    {"url_get_domain", F_UrlGetDomain, 1, 1},
};

// ---- analytics: no analytics service here, so events go nowhere ----

void F_AnalyticsEvent(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  Arg_Text(args, 0);
  SetReal(result, 0);
}
void F_AnalyticsEventExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  SetReal(result, 0);
  if (argc < 1) return;
  Arg_Text(args, 0);
  // The first argument is the event's name and the rest are pairs. Five arguments give (5 - 1) / 2
  // = 2 pairs, in args[1] to args[4]. Four give one pair, and the odd last argument is left
  // unchecked.
  const int pairs = (argc - 1) / 2;
  for (int k = 0; k < pairs; k++) {
    // For k = 1 these are args[3] and args[4]. The first bad pair ends the check, so one call
    // shows at most one error.
    if (args[2 * k + 1].Kind() != KIND_STRING || args[2 * k + 2].Kind() != KIND_NUMBER) {
      Error_Show("malformed analytics parameter must be string, number pair", false);
      return;
    }
  }
}
const BuiltinDef kAnalyticsFunctions[] = {
    {"analytics_event", F_AnalyticsEvent, 1, 1},
    {"analytics_event_ext", F_AnalyticsEventExt, 0, BUILTIN_ARGS_ANY},
};

// ---- extension stubs ----

const BuiltinDef kExtensionStubs[] = {
    {"extension_stubfunc_real", F_Zero, 0, 0},
    {"extension_stubfunc_string", F_EmptyText, 0, 0},
};

void Call(void (*group)()) {
  if (group != nullptr) group();
}

// ---- variables ----

void SetVar(RValue* result, double v) {
  // The old value is released first because the assignment below overwrites it, and a text held
  // there would otherwise be lost.
  RValue_Free(result);
  *result = RValue_MakeReal(v);
}
// This runner is a Linux program: os_linux.
bool GV_OsType(CInstance*, int32_t, RValue* result) { return SetVar(result, Platform_GetOSType()), true; }
bool GV_OsDevice(CInstance*, int32_t, RValue* result) { return SetVar(result, -1), true; }
// The kernel's version as major * 65536 + minor.
bool GV_OsVersion(CInstance*, int32_t, RValue* result) { return SetVar(result, SystemInfo_OSVersion()), true; }
bool GV_OsBrowser(CInstance*, int32_t, RValue* result) { return SetVar(result, -1), true; }

const BuiltinVarDef kServiceVariables[] = {
    {"os_type", GV_OsType, nullptr},
    {"os_device", GV_OsDevice, nullptr},
    {"os_version", GV_OsVersion, nullptr},
    {"os_browser", GV_OsBrowser, nullptr},
};

}  // namespace

// The whole struct is copied, so the caller's own may go away afterwards. A second call replaces
// every slot, including those left null in the new struct.
void Services_SetRegistrarHooks(const ServiceRegistrarHooks& hooks) { s_hooks = hooks; }
const ServiceRegistrarHooks& Services_RegistrarHooks() { return s_hooks; }

// Runs the set-up in a fixed sequence: the cache is made before it is loaded, and the
// registrations follow one another in the family's order. The hook groups are called in between so
// that their names land in the right places; a new group must not disturb that sequence. An
// unfilled slot is passed over and the following groups still register.
void Services_InitFunctions() {
  AchievementCache_Init();
  ScriptCallbacks_Pending();  // makes the callback lock
  AchievementCache_Load();
  IAP_InitFunctions();
  // No achievement service on this platform: the cache stays off.
  AchievementCache_SetEnabled(false);
  Call(s_hooks.virtualKeys);
  Builtins_Register(kAchievementFunctions);
  Builtins_Register(kCloudFunctions);
  Builtins_Register(kUrlFunctions);
  Services_RegisterAdvertising();
  Builtins_Register(kQueryFunctions);
  Call(s_hooks.osInfo);
  Builtins_Register(kLocaleFunctions);
  Call(s_hooks.display);
  Builtins_Register(kChallengeFunctions);
  Call(s_hooks.deviceMouse);
  Builtins_Register(kDeviceRawFunctions);
  Call(s_hooks.deviceMouseToGui);
  Builtins_Register(kTiltFunctions);
  Services_RegisterSocialNetwork();
  Builtins_Register(kPauseFunctions);
  Services_RegisterDigestFunctions();
  Builtins_Register(kNetworkFunctions);
  Builtins_Register(kAnalyticsFunctions);
  Services_RegisterPhoneTiles();
  Call(s_hooks.runModeAndSurface);
  Call(s_hooks.playerLaunch);
  Builtins_Register(kExtensionStubs);
  Services_RegisterPlatformStubs();
  Call(s_hooks.vmSupport);
}

// Must run once a step and no more. Each call moves the pause state on, so a second call in the
// same step would end the pause event before scripts had a full step to see it.
void Services_Tick() {
  AchievementCache_Step();
  PauseEvent_Step();
}

// Only leaves a mark for the next PauseEvent_Step. Several requests before that step count as one.
void PauseEvent_Request() { s_pause.requested = true; }
// A request made during step 1 turns the event on at the next call, and the call after that turns
// it off unless a new request has come in. The request is tested first, so a fresh one in each
// step keeps the event on without a gap.
void PauseEvent_Step() {
  if (s_pause.requested) {
    g_DebugConsole->Output("Pause event has been registered for this frame\n");
    s_pause.active = true;
    s_pause.requested = false;
  } else if (s_pause.active) {
    g_DebugConsole->Output("Pause event has been unregistered\n");
    s_pause.active = false;
  }
}
bool PauseEvent_Active() { return s_pause.active; }
// Drops a waiting request along with the active state, and writes no console line.
void PauseEvent_Reset() { s_pause = PauseState(); }

void Services_InitVariables() { Builtins_RegisterVariables(kServiceVariables); }

// Passing null puts the desktop's opener back, so s_urlOpener can be called without a null test.
void Services_SetUrlOpener(UrlOpener opener) { s_urlOpener = opener ? opener : Shell_StartUrlOpener; }
// Unlike OpenUrl, this keeps the opener's own sense, true for success, and shows no run-time
// error.
bool Services_OpenUrl(const char* url) { return s_urlOpener(url); }

int32_t Cloud_BuildEventMap(int32_t id, int32_t status, const uint8_t* data, size_t size) {
  // The two extra zero bytes end both texts whatever was received. For the two bytes "ok" the copy
  // is 'o', 'k', 0, 0: the first text is "ok" and the second starts at index 3 and is empty.
  std::vector<char> copy(size + 2, '\0');
  // With nothing received the copy is skipped, so data may be null when size is 0.
  if (size > 0) std::memcpy(copy.data(), data, size);
  const char* first = copy.data();
  // The status decides which key gets the received text: below zero it is the error, at zero a
  // description followed by the result, above zero the result alone. All five keys are passed in
  // each case, so a new key belongs in all three calls.
  if (status < 0) {
    return DsMap_CreateFromPairs(5, "id", (double)id, nullptr, "status", (double)status, nullptr, "errorString", 0.0,
                                 first, "resultString", 0.0, nullptr, "description", 0.0, nullptr);
  }
  if (status == 0) {
    // At status 0 the bytes hold two texts, one after the other. With "saved", a zero byte and
    // "data", the first has length 5 and the second starts at index 6. If there is no zero byte
    // between them, this points at the last padding byte and the second text is empty.
    const char* second = first + std::strlen(first) + 1;
    return DsMap_CreateFromPairs(5, "id", (double)id, nullptr, "status", (double)status, nullptr, "description", 0.0,
                                 first, "resultString", 0.0, second, "errorString", 0.0, nullptr);
  }
  return DsMap_CreateFromPairs(5, "id", (double)id, nullptr, "status", (double)status, nullptr, "resultString", 0.0,
                               first, "errorString", 0.0, nullptr, "description", 0.0, nullptr);
}
