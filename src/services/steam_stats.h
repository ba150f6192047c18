// Steam user statistics, achievements and leaderboards: the stats of the
// running app (sent to Steam at the step after a change), boards found or
// created by name, score uploads with up to 256 bytes of attached data, and
// downloads of score ranges, whose entries reach the game as JSON text in a
// "leaderboard_download" event.
#pragma once
#include <cstdint>
#include <string>

#include "services/steam_api_abi.h"

// Sub-start, sub-shutdown and the per-step store (called by the layer).
void Steam_UserStats_Init();
void Steam_UserStats_Shutdown();
void Steam_UserStats_Process();

// Each answers 0 and calls nothing until Steam delivered the user's stats.
int32_t Steam_StatsReady();
int32_t Steam_SetAchievement(const char* name);
int32_t Steam_GetAchievement(const char* name);
int32_t Steam_ClearAchievement(const char* name);
int32_t Steam_SetStatInt(const char* name, int32_t value);
int32_t Steam_SetStatFloat(const char* name, float value);
int32_t Steam_SetStatAvgRate(const char* name, double count, double length);
int32_t Steam_GetStatInt(const char* name);
double Steam_GetStatFloat(const char* name);
int32_t Steam_ResetAllStats(bool achievementsToo);

// Leaderboards. Uploads answer the post id, downloads the request id; both
// -1 when the user is not logged on. A buffer id below 0 attaches nothing.
int32_t Steam_CreateLeaderboard(const char* name, int32_t sortMethod, int32_t displayType);
int32_t Steam_UploadScore(const char* name, int32_t score, int32_t bufferId, bool force);
int32_t Steam_DownloadScores(const char* name, int32_t kind, int32_t start, int32_t end);

// The JSON text of a board's downloaded entries: names escaped as JSON
// requires (quotation mark, backslash and every control character; a byte
// that is not UTF-8 becomes U+FFFD), the attached words as Base64.
struct SteamLeaderboardEntryText {
  std::string name;
  int32_t score;
  int32_t rank;
  const int32_t* details;
  int32_t detailCount;
};
std::string Steam_LeaderboardEntriesJson(const SteamLeaderboardEntryText* entries, int32_t count);
