/*
 * Makes the Steam layer callable from scripts. Each routine turns its script arguments into C++
 * values, passes them to a Steam_ function of the layer, statistics, storage or workshop code, and
 * writes the answer into result. The query setters near the end are different: they call the
 * workshop interface directly. Steam_InitFunctions starts the layer and then registers the table
 * whatever came of the start, so the routines themselves must cope with a layer that is not
 * running.
 */
#include "services/steam_builtins.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/rvalue.h"
#include "script/builtin_table.h"
#include "services/steam_layer.h"
#include "services/steam_stats.h"
#include "services/steam_storage.h"
#include "services/steam_workshop.h"

namespace {

void SetReal(RValue& result, double v) { result = RValue_MakeReal(v); }
// Ids and handles use this instead of a real because a double holds whole numbers exactly only up
// to 2^53: 9007199254740993 would come back as 9007199254740992 and name something else.
void SetInt64(RValue& result, int64_t v) {
  RValue_Free(&result);
  result = RValue_MakeInt64(v);
}
// Passes a plain C string on, so the script receives the text up to its first zero byte.
void SetText(RValue& result, const std::string& text) {
  RValue_Free(&result);
  RValue_InitString(&result, text.c_str());
}
// Turns a null text into an empty one, so the layer functions and the strlen in F_FileWrite get a
// real pointer in every case.
const char* Text(RValue* args, int i) {
  const char* text = Arg_Text(args, i);
  return text ? text : "";
}
// The cast keeps all 64 bits, so an id with its top bit set, which a script sees as negative,
// returns unchanged. The off value -1 of the query creators becomes 0xFFFFFFFFFFFFFFFF here, which
// Steam treats as an invalid query handle.
uint64_t Id64(RValue* args, int i) { return (uint64_t)Arg_Int64(args, i); }

// Every built-in first asks whether the layer runs; its off value otherwise.
#define STEAM_OFF_REAL(value)          \
  if (!Steam_IsInitialised()) {        \
    SetReal(result, value);            \
    return;                            \
  }
// These macros return from the routine they stand in and rely on its parameter being called
// result. They come first in a body, so that no argument is converted and no layer function is
// called while the layer is off.
#define STEAM_OFF_TEXT()               \
  if (!Steam_IsInitialised()) {        \
    SetText(result, "");               \
    return;                            \
  }
// For routines whose normal answer is a 64-bit id or handle; the off value has the same kind, so
// scripts see one type in both cases.
#define STEAM_OFF_INT64()              \
  if (!Steam_IsInitialised()) {        \
    SetInt64(result, -1);              \
    return;                            \
  }
// For routines that give no answer of their own: result stays as the caller passed it.
#define STEAM_OFF_NONE()               \
  if (!Steam_IsInitialised()) return;
// Gives each routine the signature the table expects. The argument count is left unnamed, so a
// routine cannot tell how many values it got; the minimum and maximum in its table row are what
// make args[i] valid. A routine that starts reading another argument needs its row changed too.
#define ROUTINE(name) void name(RValue& result, CInstance*, CInstance*, int, RValue* args)

// ---- Overlay, user and app ----

ROUTINE(F_Initialised) { SetReal(result, Steam_IsInitialised() ? 1 : 0); (void)args; }
ROUTINE(F_ActivateOverlay) { STEAM_OFF_REAL(-1) SetReal(result, Steam_ActivateOverlay(Arg_Int32(args, 0))); }
// The off value is 0 here and in the user and store variants, while F_ActivateOverlay uses -1.
// Scripts can see the difference, so keep each value as it is.
ROUTINE(F_ActivateOverlayBrowser) { STEAM_OFF_REAL(0) SetReal(result, Steam_ActivateOverlayBrowser(Text(args, 0))); }
ROUTINE(F_ActivateOverlayUser) {
  STEAM_OFF_REAL(0) SetReal(result, Steam_ActivateOverlayUser(Text(args, 0), Id64(args, 1)));
}
ROUTINE(F_ActivateOverlayStore) { STEAM_OFF_REAL(0) SetReal(result, Steam_ActivateOverlayStore(Arg_Real(args, 0))); }
// The off value -1 lets a script tell a layer that is not running from an overlay that is merely
// disabled, which a plain 0 would not.
ROUTINE(F_IsOverlayEnabled) { STEAM_OFF_REAL(-1) SetReal(result, Steam_IsOverlayEnabled()); }
ROUTINE(F_IsOverlayActivated) { STEAM_OFF_REAL(-1) SetReal(result, Steam_IsOverlayActivated()); }
ROUTINE(F_GetPersonaName) { STEAM_OFF_TEXT() SetText(result, Steam_GetPersonaName()); }
// The answer is a number from the request, not the name itself, which explains the real off value
// where F_GetPersonaName has an empty text.
ROUTINE(F_GetUserPersonaName) { STEAM_OFF_REAL(0) SetReal(result, Steam_RequestUserPersonaName(Id64(args, 0))); }
ROUTINE(F_IsUserLoggedOn) { STEAM_OFF_REAL(-1) SetReal(result, Steam_IsUserLoggedOn()); }
// Reinterprets the unsigned id as signed, the form script integers have; Id64 undoes this when the
// script hands the id back.
ROUTINE(F_GetUserSteamId) { STEAM_OFF_INT64() SetInt64(result, (int64_t)Steam_GetUserSteamId()); }
// Cutting the id to uint32_t keeps the account number in its low half: 0x0110000100000005 gives 5.
// Any 32-bit value fits a double exactly, so a real is enough here.
ROUTINE(F_GetUserAccountId) { STEAM_OFF_REAL(-1) SetReal(result, (double)(uint32_t)Steam_GetUserSteamId()); }
ROUTINE(F_GetAppId) { STEAM_OFF_REAL(-1) SetReal(result, (double)Steam_GetAppId()); }
ROUTINE(F_CurrentGameLanguage) { STEAM_OFF_TEXT() SetText(result, Steam_CurrentGameLanguage()); }
ROUTINE(F_AvailableLanguages) { STEAM_OFF_TEXT() SetText(result, Steam_AvailableGameLanguages()); }

// ---- Cloud files and screenshots ----

ROUTINE(F_CloudForApp) { STEAM_OFF_REAL(-1) SetReal(result, Steam_IsCloudEnabledForApp()); }
ROUTINE(F_CloudForAccount) { STEAM_OFF_REAL(-1) SetReal(result, Steam_IsCloudEnabledForAccount()); }
ROUTINE(F_FilePersisted) { STEAM_OFF_REAL(-1) SetReal(result, Steam_FilePersisted(Text(args, 0))); }
ROUTINE(F_QuotaTotal) { STEAM_OFF_REAL(-1) SetReal(result, Steam_GetQuotaTotal()); }
ROUTINE(F_QuotaFree) { STEAM_OFF_REAL(-1) SetReal(result, Steam_GetQuotaFree()); }
ROUTINE(F_FileWrite) {
  STEAM_OFF_REAL(-1)
  const char* name = Text(args, 0);
  // The untouched value is kept beside its converted text because only the string record knows its
  // own length.
  const RValue& data = args[1];
  const char* text = Text(args, 1);
  // A string reports its stored length, as strlen would stop at a zero byte within the data. Any
  // other value has only its converted text to measure, and that is never null thanks to Text.
  const int32_t available = data.Kind() == KIND_STRING && data.str ? (int32_t)data.str->length : (int32_t)strlen(text);
  // Passes the size the script asked for and the number of characters really there as separate
  // values. Writing "hello" with a size of 10 hands over 10 and 5, so the callee can see that the
  // request reaches past the data.
  SetReal(result, Steam_FileWrite(name, text, Arg_Int32(args, 2), available));
}
ROUTINE(F_FileWriteFile) { STEAM_OFF_REAL(-1) SetReal(result, Steam_FileWriteFile(Text(args, 0), Text(args, 1))); }
// An empty answer is also the off value, so a script that must tell the two apart has to ask
// steam_initialised or steam_file_exists.
ROUTINE(F_FileRead) { STEAM_OFF_TEXT() SetText(result, Steam_FileRead(Text(args, 0))); }
ROUTINE(F_FileDelete) { STEAM_OFF_REAL(-1) SetReal(result, Steam_FileDelete(Text(args, 0))); }
ROUTINE(F_FileExists) { STEAM_OFF_REAL(-1) SetReal(result, Steam_FileExists(Text(args, 0))); }
ROUTINE(F_FileSize) { STEAM_OFF_REAL(-1) SetReal(result, Steam_FileSize(Text(args, 0))); }
ROUTINE(F_FileShare) { STEAM_OFF_REAL(-1) SetReal(result, Steam_FileShare(Text(args, 0))); }
ROUTINE(F_PublishWorkshopFile) {
  STEAM_OFF_REAL(-1)
  SetReal(result, Steam_PublishWorkshopFile(Text(args, 0), Text(args, 1), Text(args, 2), Text(args, 3)));
}
ROUTINE(F_IsScreenshotRequested) { STEAM_OFF_REAL(-1) SetReal(result, Steam_IsScreenshotRequested()); }
// The two integers after the file name are passed on in script order, matching the width and
// height that AddScreenshotToLibrary takes after its file texts.
ROUTINE(F_SendScreenshot) {
  STEAM_OFF_REAL(-1) SetReal(result, Steam_SendScreenshot(Text(args, 0), Arg_Int32(args, 1), Arg_Int32(args, 2)));
}

// ---- Statistics and achievements ----

ROUTINE(F_StatsReady) { STEAM_OFF_REAL(-1) SetReal(result, Steam_StatsReady()); }
ROUTINE(F_SetAchievement) { STEAM_OFF_REAL(-1) SetReal(result, Steam_SetAchievement(Text(args, 0))); }
ROUTINE(F_GetAchievement) { STEAM_OFF_REAL(-1) SetReal(result, Steam_GetAchievement(Text(args, 0))); }
ROUTINE(F_ClearAchievement) { STEAM_OFF_REAL(-1) SetReal(result, Steam_ClearAchievement(Text(args, 0))); }
// The value goes through Arg_Int32, so this routine is for whole numbers; the float variant below
// takes the other path down to the library.
ROUTINE(F_SetStatInt) { STEAM_OFF_REAL(-1) SetReal(result, Steam_SetStatInt(Text(args, 0), Arg_Int32(args, 1))); }
// A float stat keeps its fraction.
ROUTINE(F_SetStatFloat) {
  // Script numbers are doubles and are narrowed here. A value such as 0.1 is stored as the nearest
  // float and reads back as about 0.10000000149, so scripts should not compare it for equality.
  STEAM_OFF_REAL(-1) SetReal(result, Steam_SetStatFloat(Text(args, 0), (float)Arg_Real(args, 1)));
}
ROUTINE(F_SetStatAvgRate) {
  // Both numbers go down as doubles: first the amount counted, then the length of time it was
  // counted over, in the order of UpdateAvgRateStat.
  STEAM_OFF_REAL(-1) SetReal(result, Steam_SetStatAvgRate(Text(args, 0), Arg_Real(args, 1), Arg_Real(args, 2)));
}
ROUTINE(F_GetStatInt) { STEAM_OFF_REAL(-1) SetReal(result, Steam_GetStatInt(Text(args, 0))); }
// Serves two names in the table, steam_get_stat_float and steam_get_stat_avg_rate, because an
// average rate is read back as an ordinary float. A change here affects both.
ROUTINE(F_GetStatFloat) { STEAM_OFF_REAL(-1) SetReal(result, Steam_GetStatFloat(Text(args, 0))); }
// The flag is the only difference from the routine below: false leaves achievements alone, true
// resets them along with the statistics.
ROUTINE(F_ResetAllStats) { STEAM_OFF_NONE() Steam_ResetAllStats(false); (void)args; }
ROUTINE(F_ResetAllStatsAchievements) { STEAM_OFF_NONE() Steam_ResetAllStats(true); (void)args; }

// ---- Leaderboards ----

ROUTINE(F_CreateLeaderboard) {
  STEAM_OFF_REAL(-1)
  SetReal(result, Steam_CreateLeaderboard(Text(args, 0), Arg_Int32(args, 1), Arg_Int32(args, 2)));
}
// All four upload routines end in Steam_UploadScore. Here -1 fills the place of the buffer number,
// as the script supplied none, and false fills the place of the flag that the Ext variants take
// from the script.
ROUTINE(F_UploadScore) { STEAM_OFF_REAL(-1) SetReal(result, Steam_UploadScore(Text(args, 0), Arg_Int32(args, 1), -1, false)); }
ROUTINE(F_UploadScoreExt) {
  // The flag is the third script argument here but the fourth in F_UploadScoreBufferExt, where the
  // buffer number comes before it.
  STEAM_OFF_REAL(-1) SetReal(result, Steam_UploadScore(Text(args, 0), Arg_Int32(args, 1), -1, Arg_Bool(args, 2)));
}
ROUTINE(F_UploadScoreBuffer) {
  // Takes a real buffer number where the plain variant passes -1, and keeps the flag false.
  STEAM_OFF_REAL(-1)
  SetReal(result, Steam_UploadScore(Text(args, 0), Arg_Int32(args, 1), Arg_Int32(args, 2), false));
}
ROUTINE(F_UploadScoreBufferExt) {
  STEAM_OFF_REAL(-1)
  SetReal(result, Steam_UploadScore(Text(args, 0), Arg_Int32(args, 1), Arg_Int32(args, 2), Arg_Bool(args, 3)));
}
ROUTINE(F_DownloadScores) {
  // The second value selects the kind of request and follows Steam's own numbering: 0 for the
  // global table, 1 for the rows around the user, 2 for friends. The two script numbers are the
  // start and end of the range.
  STEAM_OFF_REAL(-1)
  SetReal(result, Steam_DownloadScores(Text(args, 0), 0, Arg_Int32(args, 1), Arg_Int32(args, 2)));
}
ROUTINE(F_DownloadScoresAroundUser) {
  // For this kind Steam counts the range from the user's own row, so the start may be negative: -4
  // to 5 asks for ten rows, the user's among them.
  STEAM_OFF_REAL(-1)
  SetReal(result, Steam_DownloadScores(Text(args, 0), 1, Arg_Int32(args, 1), Arg_Int32(args, 2)));
}
// A friends request has no range, so the script gives just the board name and zeros fill both
// places.
ROUTINE(F_DownloadFriendsScores) { STEAM_OFF_REAL(-1) SetReal(result, Steam_DownloadScores(Text(args, 0), 2, 0, 0)); }

// ---- Workshop items ----

ROUTINE(F_UGCDownload) { STEAM_OFF_REAL(-1) SetReal(result, Steam_UGCDownload(Id64(args, 0), Text(args, 1))); }
ROUTINE(F_UGCCreateItem) {
  STEAM_OFF_REAL(-1) SetReal(result, Steam_UGCCreateItem(Arg_UInt32(args, 0), Arg_Int32(args, 1)));
}
ROUTINE(F_UGCStartItemUpdate) {
  // The handle goes back as a 64-bit integer, and the script passes it as first argument to the
  // item setters and then to F_UGCSubmitItemUpdate.
  STEAM_OFF_NONE() SetInt64(result, (int64_t)Steam_UGCStartItemUpdate(Arg_UInt32(args, 0), Id64(args, 1)));
}
ROUTINE(F_UGCSetItemTitle) { STEAM_OFF_REAL(-1) SetReal(result, Steam_UGCSetItemTitle(Id64(args, 0), Text(args, 1))); }
ROUTINE(F_UGCSetItemDescription) {
  STEAM_OFF_REAL(-1) SetReal(result, Steam_UGCSetItemDescription(Id64(args, 0), Text(args, 1)));
}
ROUTINE(F_UGCSetItemVisibility) {
  STEAM_OFF_REAL(-1) SetReal(result, Steam_UGCSetItemVisibility(Id64(args, 0), Arg_Int32(args, 1)));
}
// The texts of the array's first row, in order; other values are skipped,
// and a value that is no array gives no tags.
ROUTINE(F_UGCSetItemTags) {
  STEAM_OFF_REAL(-1)
  const uint64_t handle = Id64(args, 0);
  // Holds pointers into the script's own strings, without copies. They are good while the argument
  // array is alive, that is for the call below, and must not be stored beyond it.
  std::vector<const char*> tags;
  const RValue& array = args[1];
  // The kind is tested first because arr means something only for an array; the row count comes
  // before rows[0] because an array may have no rows at all.
  if (array.Kind() == KIND_ARRAY && array.arr && array.arr->rowCount > 0) {
    const ArrayRow& row = array.arr->rows[0];
    for (int32_t i = 0; i < row.length; i++) {
      const RValue& e = row.elements[i];
      // The kind is checked before str is read, as another kind keeps different data there. An
      // array of "a", 3 and "b" gives the two tags "a" and "b".
      if (e.Kind() == KIND_STRING && e.str && e.str->text) tags.push_back(e.str->text);
    }
  }
  // Called with an empty list too, so the layer decides what no tags means and its answer still
  // reaches the script.
  SetReal(result, Steam_UGCSetItemTags(handle, tags));
}
ROUTINE(F_UGCSetItemContent) { STEAM_OFF_REAL(-1) SetReal(result, Steam_UGCSetItemContent(Id64(args, 0), Text(args, 1))); }
ROUTINE(F_UGCSetItemPreview) { STEAM_OFF_REAL(-1) SetReal(result, Steam_UGCSetItemPreview(Id64(args, 0), Text(args, 1))); }
ROUTINE(F_UGCSubmitItemUpdate) {
  // The last step of an update: the handle from F_UGCStartItemUpdate and the change note. Title,
  // description, tags and the rest have to be set before this.
  STEAM_OFF_REAL(-1) SetReal(result, Steam_UGCSubmitItemUpdate(Id64(args, 0), Text(args, 1)));
}
ROUTINE(F_UGCGetItemUpdateProgress) {
  STEAM_OFF_REAL(-1) SetReal(result, Steam_UGCGetItemUpdateProgress(Id64(args, 0), Arg_Int32(args, 1)));
}
ROUTINE(F_UGCSubscribeItem) { STEAM_OFF_REAL(-1) SetReal(result, Steam_UGCSubscribeItem(Id64(args, 0))); }
ROUTINE(F_UGCUnsubscribeItem) { STEAM_OFF_REAL(-1) SetReal(result, Steam_UGCUnsubscribeItem(Id64(args, 0))); }
ROUTINE(F_UGCNumSubscribedItems) { STEAM_OFF_REAL(-1) SetReal(result, Steam_UGCNumSubscribedItems()); }
// The integer comes straight from the script and is not checked here; the ids do not travel in
// result, which holds a single real.
ROUTINE(F_UGCGetSubscribedItems) { STEAM_OFF_REAL(-1) SetReal(result, Steam_UGCGetSubscribedItems(Arg_Int32(args, 0))); }
ROUTINE(F_UGCGetItemInstallInfo) {
  STEAM_OFF_REAL(-1) SetReal(result, Steam_UGCGetItemInstallInfo(Id64(args, 0), Arg_Int32(args, 1)));
}
ROUTINE(F_UGCGetItemUpdateInfo) {
  STEAM_OFF_REAL(-1) SetReal(result, Steam_UGCGetItemUpdateInfo(Id64(args, 0), Arg_Int32(args, 1)));
}
ROUTINE(F_UGCRequestItemDetails) {
  STEAM_OFF_REAL(-1) SetReal(result, Steam_UGCRequestItemDetails(Id64(args, 0), Arg_UInt32(args, 1)));
}
// The short form for the player's own items. It takes the account from the low half of the current
// user's id, passes 0 as the creator application and this application as the consumer, and leaves
// the script to give list, match, sort and page.
ROUTINE(F_UGCCreateQueryUser) {
  STEAM_OFF_INT64()
  const uint32_t account = (uint32_t)Steam_GetUserSteamId();
  SetInt64(result, (int64_t)Steam_UGCCreateQueryUser(account, Arg_Int32(args, 0), Arg_Int32(args, 1),
                                                      Arg_Int32(args, 2), 0, Steam_GetAppId(),
                                                      Arg_UInt32(args, 3)));
}
// The script's order differs from the callee's: list, match, sort, page, account, creator,
// consumer arrive as 0 to 6 and are passed as 4, 0, 1, 2, 5, 6, 3. The page stays fourth for
// scripts, as in the short form, but goes last in the call.
ROUTINE(F_UGCCreateQueryUserEx) {
  STEAM_OFF_INT64()
  SetInt64(result, (int64_t)Steam_UGCCreateQueryUser(Arg_UInt32(args, 4), Arg_Int32(args, 0),
                                                      Arg_Int32(args, 1), Arg_Int32(args, 2),
                                                      Arg_UInt32(args, 5), Arg_UInt32(args, 6),
                                                      Arg_UInt32(args, 3)));
}
// Queries over all users need no account, so the logged-in user's id is not read. The creator
// application is 0 and the consumer is this application, as in the short user query.
ROUTINE(F_UGCCreateQueryAll) {
  STEAM_OFF_INT64()
  SetInt64(result, (int64_t)Steam_UGCCreateQueryAll(Arg_Int32(args, 0), Arg_Int32(args, 1), 0, Steam_GetAppId(),
                                                     Arg_UInt32(args, 2)));
}
// Here too the page is the third script argument but the last one passed on: 0, 1, 3, 4, 2.
ROUTINE(F_UGCCreateQueryAllEx) {
  STEAM_OFF_INT64()
  SetInt64(result, (int64_t)Steam_UGCCreateQueryAll(Arg_Int32(args, 0), Arg_Int32(args, 1),
                                                     Arg_UInt32(args, 3), Arg_UInt32(args, 4),
                                                     Arg_UInt32(args, 2)));
}

// Looked up again on every use instead of being kept, so a setter sees the current pointer. It can
// be null even while the layer runs, which is why the macro below tests it.
steamapi::ISteamUGC* UGC() { return Steam_Interfaces().ugc; }
// The second macro argument is pasted behind UGC()->, so it is a method call written in terms of
// handle and args from the body around it. The answers are -1 with the layer off, 0 when the
// interface is absent or refuses the setting, and 1 when it accepts.
#define QUERY_SETTER(name, call)                                   \
  ROUTINE(name) {                                                  \
    STEAM_OFF_REAL(-1)                                             \
    const uint64_t handle = Id64(args, 0);                         \
    SetReal(result, UGC() && UGC()->call ? 1 : 0);                 \
  }
// These setters belong between creating a query and sending it, since they shape the request that
// goes out. The ones that switch something on test the number against zero, so 0.5 and -1 both
// count as on.
QUERY_SETTER(F_QueryCloudFilter, SetCloudFileNameFilter(handle, Text(args, 1)))
QUERY_SETTER(F_QueryMatchAnyTag, SetMatchAnyTag(handle, Arg_Real(args, 1) != 0))
QUERY_SETTER(F_QuerySearchText, SetSearchText(handle, Text(args, 1)))
QUERY_SETTER(F_QueryTrendDays, SetRankedByTrendDays(handle, Arg_UInt32(args, 1)))
QUERY_SETTER(F_QueryRequiredTag, AddRequiredTag(handle, Text(args, 1)))
QUERY_SETTER(F_QueryExcludedTag, AddExcludedTag(handle, Text(args, 1)))
QUERY_SETTER(F_QueryLongDescription, SetReturnLongDescription(handle, Arg_Real(args, 1) != 0))
QUERY_SETTER(F_QueryTotalOnly, SetReturnTotalOnly(handle, Arg_Real(args, 1) != 0))
QUERY_SETTER(F_QueryCachedResponse, SetAllowCachedResponse(handle, Arg_UInt32(args, 1)))
ROUTINE(F_UGCSendQuery) { STEAM_OFF_REAL(-1) SetReal(result, Steam_UGCSendQuery(Id64(args, 0))); }

// The names in the order they are registered; each with its one argument
// count.
const BuiltinDef kSteamFunctions[] = {
    {"steam_activate_overlay", F_ActivateOverlay, 1, 1},
    {"steam_is_overlay_enabled", F_IsOverlayEnabled, 0, 0},
    {"steam_is_overlay_activated", F_IsOverlayActivated, 0, 0},
    {"steam_get_persona_name", F_GetPersonaName, 0, 0},
    {"steam_initialised", F_Initialised, 0, 0},
    {"steam_is_cloud_enabled_for_app", F_CloudForApp, 0, 0},
    {"steam_is_cloud_enabled_for_account", F_CloudForAccount, 0, 0},
    {"steam_file_persisted", F_FilePersisted, 1, 1},
    {"steam_get_quota_total", F_QuotaTotal, 0, 0},
    {"steam_get_quota_free", F_QuotaFree, 0, 0},
    {"steam_file_write", F_FileWrite, 3, 3},
    {"steam_file_write_file", F_FileWriteFile, 2, 2},
    {"steam_file_read", F_FileRead, 1, 1},
    {"steam_file_delete", F_FileDelete, 1, 1},
    {"steam_file_exists", F_FileExists, 1, 1},
    {"steam_file_size", F_FileSize, 1, 1},
    {"steam_file_share", F_FileShare, 1, 1},
    {"steam_publish_workshop_file", F_PublishWorkshopFile, 4, 4},
    {"steam_is_screenshot_requested", F_IsScreenshotRequested, 0, 0},
    {"steam_send_screenshot", F_SendScreenshot, 3, 3},
    {"steam_is_user_logged_on", F_IsUserLoggedOn, 0, 0},
    {"steam_get_user_steam_id", F_GetUserSteamId, 0, 0},
    {"steam_current_game_language", F_CurrentGameLanguage, 1, 1},
    {"steam_available_languages", F_AvailableLanguages, 1, 1},
    {"steam_activate_overlay_browser", F_ActivateOverlayBrowser, 1, 1},
    {"steam_activate_overlay_user", F_ActivateOverlayUser, 2, 2},
    {"steam_activate_overlay_store", F_ActivateOverlayStore, 1, 1},
    {"steam_get_user_persona_name", F_GetUserPersonaName, 1, 1},
    {"steam_set_achievement", F_SetAchievement, 1, 1},
    {"steam_get_achievement", F_GetAchievement, 1, 1},
    {"steam_clear_achievement", F_ClearAchievement, 1, 1},
    {"steam_set_stat_int", F_SetStatInt, 2, 2},
    {"steam_set_stat_float", F_SetStatFloat, 2, 2},
    {"steam_set_stat_avg_rate", F_SetStatAvgRate, 3, 3},
    {"steam_get_stat_int", F_GetStatInt, 1, 1},
    {"steam_get_stat_float", F_GetStatFloat, 1, 1},
    {"steam_get_stat_avg_rate", F_GetStatFloat, 1, 1},
    {"steam_reset_all_stats", F_ResetAllStats, 0, 0},
    {"steam_reset_all_stats_achievements", F_ResetAllStatsAchievements, 0, 0},
    {"steam_stats_ready", F_StatsReady, 0, 0},
    {"steam_create_leaderboard", F_CreateLeaderboard, 3, 3},
    {"steam_upload_score", F_UploadScore, 2, 2},
    {"steam_download_scores_around_user", F_DownloadScoresAroundUser, 3, 3},
    {"steam_download_scores", F_DownloadScores, 3, 3},
    {"steam_download_friends_scores", F_DownloadFriendsScores, 1, 1},
    {"steam_upload_score_buffer", F_UploadScoreBuffer, 3, 3},
    {"steam_upload_score_ext", F_UploadScoreExt, 3, 3},
    {"steam_upload_score_buffer_ext", F_UploadScoreBufferExt, 4, 4},
    {"steam_get_app_id", F_GetAppId, 0, 0},
    {"steam_get_user_account_id", F_GetUserAccountId, 0, 0},
    {"steam_ugc_download", F_UGCDownload, 2, 2},
    {"steam_ugc_create_item", F_UGCCreateItem, 2, 2},
    {"steam_ugc_start_item_update", F_UGCStartItemUpdate, 2, 2},
    {"steam_ugc_set_item_title", F_UGCSetItemTitle, 2, 2},
    {"steam_ugc_set_item_description", F_UGCSetItemDescription, 2, 2},
    {"steam_ugc_set_item_visibility", F_UGCSetItemVisibility, 2, 2},
    {"steam_ugc_set_item_tags", F_UGCSetItemTags, 2, 2},
    {"steam_ugc_set_item_content", F_UGCSetItemContent, 2, 2},
    {"steam_ugc_set_item_preview", F_UGCSetItemPreview, 2, 2},
    {"steam_ugc_submit_item_update", F_UGCSubmitItemUpdate, 2, 2},
    {"steam_ugc_get_item_update_progress", F_UGCGetItemUpdateProgress, 2, 2},
    {"steam_ugc_subscribe_item", F_UGCSubscribeItem, 1, 1},
    {"steam_ugc_unsubscribe_item", F_UGCUnsubscribeItem, 1, 1},
    {"steam_ugc_num_subscribed_items", F_UGCNumSubscribedItems, 0, 0},
    {"steam_ugc_get_subscribed_items", F_UGCGetSubscribedItems, 1, 1},
    {"steam_ugc_get_item_install_info", F_UGCGetItemInstallInfo, 2, 2},
    {"steam_ugc_get_item_update_info", F_UGCGetItemUpdateInfo, 2, 2},
    {"steam_ugc_request_item_details", F_UGCRequestItemDetails, 2, 2},
    {"steam_ugc_create_query_user", F_UGCCreateQueryUser, 4, 4},
    {"steam_ugc_create_query_user_ex", F_UGCCreateQueryUserEx, 7, 7},
    {"steam_ugc_create_query_all", F_UGCCreateQueryAll, 3, 3},
    {"steam_ugc_create_query_all_ex", F_UGCCreateQueryAllEx, 5, 5},
    {"steam_ugc_query_set_cloud_filename_filter", F_QueryCloudFilter, 2, 2},
    {"steam_ugc_query_set_match_any_tag", F_QueryMatchAnyTag, 2, 2},
    {"steam_ugc_query_set_search_text", F_QuerySearchText, 2, 2},
    {"steam_ugc_query_set_ranked_by_trend_days", F_QueryTrendDays, 2, 2},
    {"steam_ugc_query_add_required_tag", F_QueryRequiredTag, 2, 2},
    {"steam_ugc_query_add_excluded_tag", F_QueryExcludedTag, 2, 2},
    {"steam_ugc_query_set_return_long_description", F_QueryLongDescription, 2, 2},
    {"steam_ugc_query_set_return_total_only", F_QueryTotalOnly, 2, 2},
    {"steam_ugc_query_set_allow_cached_response", F_QueryCachedResponse, 2, 2},
    {"steam_ugc_send_query", F_UGCSendQuery, 1, 1},
};

}  // namespace

// Run once at startup. The layer is started before its names are registered, and the outcome is
// not looked at: scripts that mention these functions still find them when Steam is absent and
// receive the off values.
void Steam_InitFunctions(int32_t appId) {
  Steam_Init(appId);
  // Neither a count nor an end marker goes with the table, so its length comes from the array
  // type. Passing it through a plain pointer would lose that.
  Builtins_Register(kSteamFunctions);
}
