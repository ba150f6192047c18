// A stand-in for the Steam client library, built as libsteam_api.so for the
// tests: it exports the entry points the runtime looks up and answers the
// interfaces of services/steam_api_abi.h from a script, a text file named
// by STEAM_STANDIN_SCRIPT (one "key values..." per line, "#" comments; in
// texts "\xHH" stands for a byte). Every call the runtime makes is written,
// one line each, to the file named by STEAM_STANDIN_LOG, so a test compares
// the calls with the ones it expects. Results of asynchronous calls and
// callbacks are delivered in SteamAPI_RunCallbacks, as the library does.
//
// Script keys (defaults in brackets):
//   init_safe 0|1 [1]           missing_interface VERSION
//   logged_on 0|1 [1]           steam_id N [76561197960265729]
//   app_id N [480]              persona TEXT [Player]
//   overlay_enabled 0|1 [1]     language TEXT [english]  languages TEXT
//   friend STEAMID CACHED NAME  (GetFriendPersonaName; CACHED 0: still asked)
//   stats_result N [1]          stats_game_id N [the app id]
//   stat_int NAME V             stat_float NAME V          achievement NAME 0|1
//   store_ok 0|1 [1]            cloud_app 0|1 [1]          cloud_account 0|1 [1]
//   quota TOTAL FREE            share_result N [1]         publish_result N [1]
//   leaderboard NAME HANDLE     (a board Steam knows)
//   find_io_failures N          (lookups that fail with an I/O failure first)
//   entry HANDLE STEAMID RANK SCORE [WORDS...]   (a downloaded entry)
//   entries HANDLE COUNT        (COUNT made-up entries of that board)
//   item ID STATE FOLDER        (a workshop item and its install folder)
//   subscribed ID...            query_result N [1]        query_refuse INDEX
//   screenshot_handle N [77]
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <deque>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "services/steam_api_abi.h"

using namespace steamapi;

// Plays the client library from one global Script: the start-up entry points parse it once, and
// the interface objects read it and in places change it, so a stat the runtime sets can be read
// back. Asynchronous calls store a copy of their result in s_finished under a new call number, and
// callbacks wait in s_posted. SteamAPI_RunCallbacks empties both queues into the objects held in
// s_callbacks and s_bound. A caller must bind its call number before the pass that takes the
// result, or the result is dropped. EXPORT gives entry points the unmangled, visible names that
// dlsym needs.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// One leaderboard row. The words are the extra details of the score, and
// GetDownloadedLeaderboardEntry reports their full number even when the caller has room for fewer.
struct Entry {
  uint64_t user;
  int32_t rank, score;
  std::vector<int32_t> words;
};
// The state is handed out by GetItemState as written in the script. An empty folder makes
// GetItemInstallInfo fail, which is how a script describes an item that is not installed.
struct Item {
  uint32_t state;
  std::string folder;
};

// Holds the defaults for keys the script leaves out, and is also live state: stats, achievements,
// boards and the failure counter change as the runtime makes calls.
struct Script {
  bool initSafe = true;
  // Interface version strings for which Offer returns null.
  std::set<std::string> missing;
  bool loggedOn = true;
  uint64_t steamId = 76561197960265729ull;
  uint32_t appId = 480;
  std::string persona = "Player";
  bool overlayEnabled = true;
  std::string language = "english", languages = "english,german";
  // Keyed by user id. The flag says whether the name is already known: when false,
  // RequestUserInformation returns true, meaning it has to be fetched.
  std::map<uint64_t, std::pair<bool, std::string>> friends;
  int32_t statsResult = 1;
  // A negative value stands for the app id. It is resolved when stats are requested and not while
  // parsing, so app_id may come later in the script.
  int64_t statsGameId = -1;
  std::map<std::string, int32_t> statInt;
  std::map<std::string, float> statFloat;
  std::map<std::string, bool> achievements;
  bool storeOk = true;
  bool cloudApp = true, cloudAccount = true;
  int32_t quotaTotal = 1000, quotaFree = 600;
  int32_t shareResult = 1, publishResult = 1;
  std::map<std::string, uint64_t> boards;
  // One counter for both leaderboard lookups. Each lookup that fails takes one off, so with 2 the
  // third lookup is the first to be answered.
  int32_t findIoFailures = 0;
  std::map<uint64_t, std::vector<Entry>> entries;
  // Ordered by id, so a query's result index counts from the smallest id and not in script order:
  // items 30 and 10 give index 0 to item 10.
  std::map<uint64_t, Item> items;
  std::vector<uint64_t> subscribed;
  int32_t queryResult = 1;
  // Result indices, not item ids.
  std::set<uint32_t> queryRefused;
  uint32_t screenshotHandle = 77;
};
Script s;
// The script is parsed once while the library stays loaded, so changing the file after start-up
// has no effect.
bool s_loaded = false;
// File contents by name. No script key fills this map, so a test has to write a file through the
// runtime before it can read one.
std::map<std::string, std::string> s_cloud;
// Only ever counts up, so no two calls share a number and a binding cannot pick up the result of
// another call.
uint64_t s_nextCall = 1000;
// Handles for boards the runtime creates. Script boards should stay below 9000, or two names could
// share a handle and BoardName would return the first in name order.
uint64_t s_nextBoard = 9000;

// Turns each "\xHH" into one byte and copies the rest. In "a\x41b" the backslash is at index 1,
// the digits at 3 and 4 give 'A', and reading goes on at index 5 with 'b'.
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    // Index i + 3 is the second digit and must lie inside the text, so a cut-off "\x4" at the end
    // is copied as it stands. The digits themselves are not checked: two non-hex characters yield
    // a zero byte.
    if (text[i] == '\\' && i + 3 < text.size() + 0 && text[i + 1] == 'x') {
      out += (char)std::strtol(text.substr(i + 2, 2).c_str(), nullptr, 16);
      // Skips three characters here and the fourth through the loop's own i++.
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Takes the remainder of the line as one text, with inner and trailing spaces kept. Leading spaces
// are cut before unescaping, so a text that must start with a space can write it as "\x20".
std::string Rest(std::istringstream& in) {
  std::string rest;
  std::getline(in, rest);
  size_t start = rest.find_first_not_of(' ');
  return start == std::string::npos ? "" : Unescape(rest.substr(start));
}

// Later lines win for single values, while lists such as entries and subscribed ids grow with each
// line. An unknown key is ignored without a message, so a misspelt one shows up only as a default
// that did not change.
void LoadScript() {
  if (s_loaded) return;
  // Set before the path is looked up, so a missing variable or file also counts as loaded and the
  // defaults stay for good.
  s_loaded = true;
  const char* path = std::getenv("STEAM_STANDIN_SCRIPT");
  if (!path) return;
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    // A comment needs its "#" in the first column; after a space or a value it is read as part of
    // the line.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string key;
    in >> key;
    // Flags are read as numbers, so they must be written 0 or 1. A key with nothing after it
    // leaves the default in place, because a read at the end of the line stores nothing.
    if (key == "init_safe") in >> s.initSafe;
    else if (key == "missing_interface") { std::string v; in >> v; s.missing.insert(v); }
    else if (key == "logged_on") in >> s.loggedOn;
    else if (key == "steam_id") in >> s.steamId;
    else if (key == "app_id") in >> s.appId;
    else if (key == "persona") s.persona = Rest(in);
    else if (key == "overlay_enabled") in >> s.overlayEnabled;
    else if (key == "language") s.language = Rest(in);
    else if (key == "languages") s.languages = Rest(in);
    else if (key == "friend") { uint64_t id; bool cached; in >> id >> cached; s.friends[id] = {cached, Rest(in)}; }
    else if (key == "stats_result") in >> s.statsResult;
    else if (key == "stats_game_id") in >> s.statsGameId;
    else if (key == "stat_int") { std::string n; int32_t v; in >> n >> v; s.statInt[n] = v; }
    else if (key == "stat_float") { std::string n; float v; in >> n >> v; s.statFloat[n] = v; }
    else if (key == "achievement") { std::string n; bool v; in >> n >> v; s.achievements[n] = v; }
    else if (key == "store_ok") in >> s.storeOk;
    else if (key == "cloud_app") in >> s.cloudApp;
    else if (key == "cloud_account") in >> s.cloudAccount;
    else if (key == "quota") in >> s.quotaTotal >> s.quotaFree;
    else if (key == "share_result") in >> s.shareResult;
    else if (key == "publish_result") in >> s.publishResult;
    else if (key == "leaderboard") { std::string n; uint64_t h; in >> n >> h; s.boards[n] = h; }
    else if (key == "find_io_failures") in >> s.findIoFailures;
    else if (key == "entry") {
      // Rows are kept in file order and are not sorted by rank, so the script lists them in the
      // order the download should return them.
      uint64_t h; Entry e; in >> h >> e.user >> e.rank >> e.score;
      // Reads decimal numbers until the first thing that is not one, usually the end of the line.
      int32_t w; while (in >> w) e.words.push_back(w);
      s.entries[h].push_back(e);
    } else if (key == "entries") {
      uint64_t h; int32_t n; in >> h >> n;
      // With a count of 3 this adds users 1000, 1001 and 1002 with ranks 1, 2 and 3 and scores
      // 10000, 9999 and 9998, none of them with details.
      for (int32_t i = 0; i < n; i++) s.entries[h].push_back({1000u + (uint64_t)i, i + 1, 10000 - i, {}});
    } else if (key == "item") { uint64_t id; Item it; in >> id >> it.state; it.folder = Rest(in); s.items[id] = it; }
    else if (key == "subscribed") { uint64_t id; while (in >> id) s.subscribed.push_back(id); }
    else if (key == "query_result") in >> s.queryResult;
    else if (key == "query_refuse") { uint32_t i; in >> i; s.queryRefused.insert(i); }
    else if (key == "screenshot_handle") in >> s.screenshotHandle;
  }
}

// The attribute lets the compiler check every call's arguments against its format, which is why
// 64-bit ids are cast to unsigned long long for %llu.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Opens for appending and closes again on every call, so a test that reads the log between two
// calls finds each line complete. Does nothing without a log path. An argument that contains a
// line break would be counted as two calls by a reader that goes line by line.
void Log(const char* format, ...) {
  const char* path = std::getenv("STEAM_STANDIN_LOG");
  if (!path) return;
  FILE* f = std::fopen(path, "a");
  if (!f) return;
  va_list ap;
  va_start(ap, format);
  std::vfprintf(f, format, ap);
  va_end(ap);
  std::fputc('\n', f);
  std::fclose(f);
}

// ---- Callbacks and call results ----

std::multimap<int32_t, CCallbackBase*> s_callbacks;
// Call number to the one object waiting for it. The objects belong to the runtime and must stay
// alive until they are unregistered.
std::map<uint64_t, CCallbackBase*> s_bound;
// Owns a byte copy of the callback struct, because the original is gone long before the next pass.
struct Posted {
  int32_t id;
  std::vector<uint8_t> data;
};
std::deque<Posted> s_posted;
// The io flag travels separately from the data and is passed to the handler as it is, so a result
// can report a failure of the transport or one inside its own fields.
struct Finished {
  uint64_t call;
  std::vector<uint8_t> data;
  bool io;
};
std::deque<Finished> s_finished;

// Answers a call at once but only queues the answer, so the caller always has time to bind the
// returned number. The result is copied byte by byte, so T must be a plain struct without pointers
// to temporary data.
template <typename T>
uint64_t Finish(const T& result, bool io = false) {
  const uint64_t call = s_nextCall++;
  const auto* bytes = reinterpret_cast<const uint8_t*>(&result);
  s_finished.push_back({call, std::vector<uint8_t>(bytes, bytes + sizeof(T)), io});
  return call;
}
// The same byte copy as Finish, but addressed by callback id: each object registered for that id
// gets it, and none is needed.
template <typename T>
void Post(int32_t id, const T& data) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&data);
  s_posted.push_back({id, std::vector<uint8_t>(bytes, bytes + sizeof(T))});
}

// Cuts text that is too long and always ends it with a zero, so it fits the fixed arrays of the
// result structs. The size must be that of the array, not of the text.
void Copy(char* out, size_t size, const std::string& text) { std::snprintf(out, size, "%s", text.c_str()); }

// ---- Interfaces ----

class User final : public ISteamUser {
 public:
  bool BLoggedOn() override { Log("BLoggedOn"); return s.loggedOn; }
  SteamId GetSteamID() override { Log("GetSteamID"); return s.steamId; }
};

class Friends final : public ISteamFriends {
 public:
  const char* GetPersonaName() override { Log("GetPersonaName"); return s.persona.c_str(); }
  // A scripted friend's name is returned whether or not it is marked as known. Any other user gets
  // a made-up one, such as "player42" for id 42.
  const char* GetFriendPersonaName(SteamId user) override {
    Log("GetFriendPersonaName %llu", (unsigned long long)user);
    auto it = s.friends.find(user);
    if (it != s.friends.end()) return it->second.second.c_str();
    // Static so that the returned pointer outlives the call. The next lookup of an unscripted user
    // overwrites it, so the caller must copy the name first.
    static std::string made;
    made = "player" + std::to_string(user);
    return made.c_str();
  }
  void ActivateGameOverlay(const char* dialog) override { Log("ActivateGameOverlay %s", dialog); }
  void ActivateGameOverlayToUser(const char* dialog, SteamId user) override {
    Log("ActivateGameOverlayToUser %s %llu", dialog, (unsigned long long)user);
  }
  void ActivateGameOverlayToWebPage(const char* url) override { Log("ActivateGameOverlayToWebPage %s", url); }
  void ActivateGameOverlayToStore(AppId_t app, int32_t flag) override {
    Log("ActivateGameOverlayToStore %u %d", app, flag);
  }
  // Returns true when the name must still be fetched, which covers users the script does not
  // mention, and false when it is at hand. No callback follows a true answer, so such a fetch
  // stays open until a test posts one.
  bool RequestUserInformation(SteamId user, bool nameOnly) override {
    Log("RequestUserInformation %llu %d", (unsigned long long)user, nameOnly ? 1 : 0);
    auto it = s.friends.find(user);
    return it == s.friends.end() || !it->second.first;
  }
};

class Utils final : public ISteamUtils {
 public:
  // Not logged, so it never shows up in a test's expected list of calls. The same goes for other
  // plain queries below, such as the cloud file checks.
  AppId_t GetAppID() override { return s.appId; }
  bool IsOverlayEnabled() override { Log("IsOverlayEnabled"); return s.overlayEnabled; }
};

class Apps final : public ISteamApps {
 public:
  const char* GetCurrentGameLanguage() override { Log("GetCurrentGameLanguage"); return s.language.c_str(); }
  const char* GetAvailableGameLanguages() override { Log("GetAvailableGameLanguages"); return s.languages.c_str(); }
};

// Searches by handle, since the map is keyed by name. An unknown handle gives an empty name.
std::string BoardName(uint64_t handle) {
  for (auto& [name, h] : s.boards)
    if (h == handle) return name;
  return "";
}

class UserStats final : public ISteamUserStats {
 public:
  // The request itself always succeeds; a scripted failure arrives in the callback's result field
  // at the next pass.
  bool RequestCurrentStats() override {
    Log("RequestCurrentStats");
    UserStatsReceived_t r{};
    // Zero counts as a scripted id because only negative values fall back to the app id. A script
    // with "stats_game_id 99" thus sends stats that belong to another game than 480.
    r.gameId = s.statsGameId >= 0 ? (uint64_t)s.statsGameId : s.appId;
    r.result = s.statsResult;
    r.steamIdUser = s.steamId;
    Post(kUserStatsReceived, r);
    return true;
  }
  // An unknown name returns false and leaves the caller's value untouched. Integer and float stats
  // are in separate maps, so a stat set as one type is not found as the other.
  bool GetStat(const char* name, int32_t* value) override {
    Log("GetStat int %s", name);
    auto it = s.statInt.find(name);
    if (it == s.statInt.end()) return false;
    *value = it->second;
    return true;
  }
  bool GetStat(const char* name, float* value) override {
    Log("GetStat float %s", name);
    auto it = s.statFloat.find(name);
    if (it == s.statFloat.end()) return false;
    *value = it->second;
    return true;
  }
  // Creates the stat when the script did not name it, unlike SetAchievement, which accepts known
  // names only.
  bool SetStat(const char* name, int32_t value) override {
    Log("SetStat int %s %d", name, value);
    s.statInt[name] = value;
    return true;
  }
  bool SetStat(const char* name, float value) override {
    Log("SetStat float %s %.6g", name, (double)value);
    s.statFloat[name] = value;
    return true;
  }
  // Only logged: no average is computed, and a later GetStat returns whatever value the script or
  // SetStat gave.
  bool UpdateAvgRateStat(const char* name, float count, double length) override {
    Log("UpdateAvgRateStat %s %.6g %.6g", name, (double)count, length);
    return true;
  }
  bool GetAchievement(const char* name, bool* achieved) override {
    Log("GetAchievement %s", name);
    auto it = s.achievements.find(name);
    if (it == s.achievements.end()) return false;
    *achieved = it->second;
    return true;
  }
  // Refuses a name the script did not declare, which is how a test reaches the failure path.
  bool SetAchievement(const char* name) override {
    Log("SetAchievement %s", name);
    if (!s.achievements.count(name)) return false;
    s.achievements[name] = true;
    return true;
  }
  bool ClearAchievement(const char* name) override {
    Log("ClearAchievement %s", name);
    if (!s.achievements.count(name)) return false;
    s.achievements[name] = false;
    return true;
  }
  // The callback is queued only on success; with "store_ok 0" the caller sees false and nothing
  // follows.
  bool StoreStats() override {
    Log("StoreStats");
    if (s.storeOk) {
      UserStatsStored_t r{};
      r.gameId = s.appId;
      r.result = 1;
      Post(kUserStatsStored, r);
    }
    return s.storeOk;
  }
  // Only the request is recorded; the stored stats and achievements keep their values.
  bool ResetAllStats(bool achievementsToo) override {
    Log("ResetAllStats %d", achievementsToo ? 1 : 0);
    return true;
  }
  // Creates a missing board under the next free handle, so the first one gets 9000, and returns
  // the existing handle for a known name.
  SteamAPICall_t FindOrCreateLeaderboard(const char* name, int32_t sort, int32_t display) override {
    Log("FindOrCreateLeaderboard %s %d %d", name, sort, display);
    // A scripted failure sends an all-zero result with the io flag set and returns before the
    // board is created, so a retry starts from the same state.
    if (s.findIoFailures > 0) {
      s.findIoFailures--;
      return Finish(LeaderboardFindResult_t{}, true);
    }
    if (!s.boards.count(name)) s.boards[name] = s_nextBoard++;
    return Finish(LeaderboardFindResult_t{s.boards[name], 1});
  }
  SteamAPICall_t FindLeaderboard(const char* name) override {
    Log("FindLeaderboard %s", name);
    if (s.findIoFailures > 0) {
      s.findIoFailures--;
      return Finish(LeaderboardFindResult_t{}, true);
    }
    // An unknown board is a completed call with handle 0 and found 0, not an I/O failure; callers
    // have to tell the two apart.
    auto it = s.boards.find(name);
    return Finish(LeaderboardFindResult_t{it == s.boards.end() ? 0 : it->second, it == s.boards.end() ? (uint8_t)0 : (uint8_t)1});
  }
  const char* GetLeaderboardName(SteamLeaderboard_t board) override {
    // Static for the returned pointer's sake; it is valid until the next call of this method.
    static std::string name;
    name = BoardName(board);
    return name.c_str();
  }
  // The range is logged but does not limit the answer, which counts all of the board's rows. The
  // board handle doubles as the handle of the downloaded entries, so GetDownloadedLeaderboardEntry
  // can look them up in the same map.
  SteamAPICall_t DownloadLeaderboardEntries(SteamLeaderboard_t board, int32_t request, int32_t start,
                                            int32_t end) override {
    Log("DownloadLeaderboardEntries %llu %d %d %d", (unsigned long long)board, request, start, end);
    LeaderboardScoresDownloaded_t r{};
    r.leaderboard = board;
    r.entries = board;
    r.entryCount = (int32_t)s.entries[board].size();
    return Finish(r);
  }
  // Returns false for an index outside the list. With three words and room for two, the entry
  // still reports three, but only two are written to details.
  bool GetDownloadedLeaderboardEntry(SteamLeaderboardEntries_t entries, int32_t index, LeaderboardEntry_t* entry,
                                     int32_t* details, int32_t max) override {
    auto& list = s.entries[entries];
    if (index < 0 || index >= (int32_t)list.size()) return false;
    const Entry& e = list[(size_t)index];
    *entry = LeaderboardEntry_t{e.user, e.rank, e.score, (int32_t)e.words.size(), 0};
    for (int32_t i = 0; i < (int32_t)e.words.size() && i < max; i++) details[i] = e.words[(size_t)i];
    return true;
  }
  // Logs the details as eight hex digits each, so -1 appears as "ffffffff" and any byte order
  // mistake is visible. The score is not added to the board's entries.
  SteamAPICall_t UploadLeaderboardScore(SteamLeaderboard_t board, int32_t method, int32_t score,
                                        const int32_t* details, int32_t count) override {
    std::string words;
    for (int32_t i = 0; i < count; i++) {
      char w[16];
      std::snprintf(w, sizeof w, " %08x", (uint32_t)details[i]);
      words += w;
    }
    Log("UploadLeaderboardScore %llu %d %d %d%s", (unsigned long long)board, method, score, count, words.c_str());
    LeaderboardScoreUploaded_t r{};
    r.success = 1;
    r.leaderboard = board;
    r.score = score;
    // Only method 2 reports a changed score; there is no stored best score to compare with.
    r.scoreChanged = method == 2 ? 1 : 0;
    return Finish(r);
  }
};

class RemoteStorage final : public ISteamRemoteStorage {
 public:
  // Replaces the whole content under that name. The length comes from size, so zero bytes inside
  // the data are kept.
  bool FileWrite(const char* name, const void* data, int32_t size) override {
    Log("FileWrite %s %d", name, size);
    s_cloud[name] = std::string(static_cast<const char*>(data), (size_t)size);
    return true;
  }
  // Copies at most size bytes and returns how many. A missing file and an empty one both give 0,
  // so FileExists is needed to tell them apart.
  int32_t FileRead(const char* name, void* data, int32_t size) override {
    Log("FileRead %s %d", name, size);
    auto it = s_cloud.find(name);
    if (it == s_cloud.end()) return 0;
    const int32_t n = std::min(size, (int32_t)it->second.size());
    std::memcpy(data, it->second.data(), (size_t)n);
    return n;
  }
  bool FileForget(const char* name) override { Log("FileForget %s", name); return true; }
  bool FileDelete(const char* name) override { Log("FileDelete %s", name); return s_cloud.erase(name) > 0; }
  // Does not check that the file was written; success depends only on share_result.
  SteamAPICall_t FileShare(const char* name) override {
    Log("FileShare %s", name);
    RemoteStorageFileShareResult_t r{};
    r.result = s.shareResult;
    Copy(r.filename, sizeof r.filename, name);
    return Finish(r);
  }
  bool SetSyncPlatforms(const char* name, uint32_t platforms) override {
    Log("SetSyncPlatforms %s %08x", name, platforms);
    return true;
  }
  bool FileExists(const char* name) override { return s_cloud.count(name) > 0; }
  bool FilePersisted(const char* name) override { return s_cloud.count(name) > 0; }
  int32_t GetFileSize(const char* name) override {
    auto it = s_cloud.find(name);
    return it == s_cloud.end() ? 0 : (int32_t)it->second.size();
  }
  // Fixed numbers from the script: writing files does not reduce the free space.
  bool GetQuota(int32_t* total, int32_t* available) override {
    *total = s.quotaTotal;
    *available = s.quotaFree;
    return true;
  }
  bool IsCloudEnabledForAccount() override { return s.cloudAccount; }
  bool IsCloudEnabledForApp() override { return s.cloudApp; }
  // Reports a finished download of five bytes under a fixed name, but writes nothing to the
  // location.
  SteamAPICall_t UGCDownloadToLocation(UGCHandle_t file, const char* location, uint32_t priority) override {
    Log("UGCDownloadToLocation %llu %s %u", (unsigned long long)file, location, priority);
    RemoteStorageDownloadUGCResult_t r{};
    r.result = 1;
    r.file = file;
    r.appId = s.appId;
    r.sizeInBytes = 5;
    Copy(r.filename, sizeof r.filename, "shared_level.dat");
    return Finish(r);
  }
  // In the log a tag count of -1 means that no list was passed, while 0 means an empty one.
  SteamAPICall_t PublishWorkshopFile(const char* file, const char* preview, AppId_t consumer, const char* title,
                                     const char* description, int32_t visibility,
                                     const SteamParamStringArray_t* tags, int32_t fileType) override {
    Log("PublishWorkshopFile %s %s %u %s %s %d %d %d", file, preview ? preview : "(none)", consumer, title,
        description, visibility, tags ? tags->count : -1, fileType);
    RemoteStoragePublishFileResult_t r{};
    r.result = s.publishResult;
    r.publishedFileId = 4242;
    return Finish(r);
  }
};

class Screenshots final : public ISteamScreenshots {
 public:
  ScreenshotHandle AddScreenshotToLibrary(const char* file, const char* thumbnail, int32_t width,
                                          int32_t height) override {
    Log("AddScreenshotToLibrary %s %s %d %d", file, thumbnail ? thumbnail : "(none)", width, height);
    return s.screenshotHandle;
  }
  void HookScreenshots(bool hook) override { Log("HookScreenshots %d", hook ? 1 : 0); }
};

// Makes up all details from the id, so a test can compute what to expect: item 12 is titled "Item
// 12" and has file handle 120. The struct starts zeroed, so fields not set here are 0.
SteamUGCDetails_t DetailsOf(uint64_t id) {
  SteamUGCDetails_t d{};
  d.publishedFileId = id;
  d.result = 1;
  d.creatorAppId = s.appId;
  d.consumerAppId = s.appId;
  Copy(d.title, sizeof d.title, "Item " + std::to_string(id));
  Copy(d.description, sizeof d.description, "About item " + std::to_string(id));
  d.steamIdOwner = s.steamId;
  d.timeCreated = 1600000000u;
  d.visibility = 0;
  Copy(d.tags, sizeof d.tags, "maps,hard");
  d.file = id * 10;
  d.fileSize = 1234;
  d.votesUp = 7;
  d.score = 0.5f;
  return d;
}

class UGC final : public ISteamUGC {
 public:
  // Each kind of query has one fixed handle, 700 here and 701 for the query over all items, so
  // later log lines show which kind they belong to.
  UGCQueryHandle_t CreateQueryUserUGCRequest(uint32_t account, int32_t list, int32_t match, int32_t sort,
                                             AppId_t creator, AppId_t consumer, uint32_t page) override {
    Log("CreateQueryUserUGCRequest %u %d %d %d %u %u %u", account, list, match, sort, creator, consumer, page);
    return 700;
  }
  UGCQueryHandle_t CreateQueryAllUGCRequest(int32_t query, int32_t match, AppId_t creator, AppId_t consumer,
                                            uint32_t page) override {
    Log("CreateQueryAllUGCRequest %d %d %u %u %u", query, match, creator, consumer, page);
    return 701;
  }
  // The total is always ten above the number returned, so two items give 2 and 12 and a mix-up of
  // the two fields is noticed.
  SteamAPICall_t SendQueryUGCRequest(UGCQueryHandle_t handle) override {
    Log("SendQueryUGCRequest %llu", (unsigned long long)handle);
    SteamUGCQueryCompleted_t r{};
    r.handle = handle;
    r.result = s.queryResult;
    r.numResultsReturned = (uint32_t)s.items.size();
    r.totalMatchingResults = (uint32_t)s.items.size() + 10;
    return Finish(r);
  }
  // The bounds check must come before std::advance, which may not run past the end. A refused
  // index is still counted in the query's result number and does not shift the others, so the
  // caller meets a gap.
  bool GetQueryUGCResult(UGCQueryHandle_t, uint32_t index, SteamUGCDetails_t* details) override {
    if (index >= s.items.size() || s.queryRefused.count(index)) return false;
    auto it = s.items.begin();
    std::advance(it, index);
    *details = DetailsOf(it->first);
    return true;
  }
  bool ReleaseQueryUGCRequest(UGCQueryHandle_t handle) override {
    Log("ReleaseQueryUGCRequest %llu", (unsigned long long)handle);
    return true;
  }
  bool AddRequiredTag(UGCQueryHandle_t h, const char* tag) override { Log("AddRequiredTag %llu %s", (unsigned long long)h, tag); return true; }
  bool AddExcludedTag(UGCQueryHandle_t h, const char* tag) override { Log("AddExcludedTag %llu %s", (unsigned long long)h, tag); return true; }
  bool SetReturnLongDescription(UGCQueryHandle_t h, bool on) override { Log("SetReturnLongDescription %llu %d", (unsigned long long)h, on); return true; }
  bool SetReturnTotalOnly(UGCQueryHandle_t h, bool on) override { Log("SetReturnTotalOnly %llu %d", (unsigned long long)h, on); return true; }
  bool SetAllowCachedResponse(UGCQueryHandle_t h, uint32_t age) override { Log("SetAllowCachedResponse %llu %u", (unsigned long long)h, age); return true; }
  bool SetCloudFileNameFilter(UGCQueryHandle_t h, const char* name) override { Log("SetCloudFileNameFilter %llu %s", (unsigned long long)h, name); return true; }
  bool SetMatchAnyTag(UGCQueryHandle_t h, bool any) override { Log("SetMatchAnyTag %llu %d", (unsigned long long)h, any); return true; }
  bool SetSearchText(UGCQueryHandle_t h, const char* text) override { Log("SetSearchText %llu %s", (unsigned long long)h, text); return true; }
  // The one query setter here that returns false, which shows whether the runtime passes on a
  // refusal.
  bool SetRankedByTrendDays(UGCQueryHandle_t h, uint32_t days) override { Log("SetRankedByTrendDays %llu %u", (unsigned long long)h, days); return false; }
  // An unknown item still gets filled-in details, but with result 9 instead of 1 and no I/O
  // failure, so the caller has to look at the result field inside the details.
  SteamAPICall_t RequestUGCDetails(PublishedFileId_t id, uint32_t age) override {
    Log("RequestUGCDetails %llu %u", (unsigned long long)id, age);
    SteamUGCRequestUGCDetailsResult_t r{};
    r.details = DetailsOf(id);
    if (!s.items.count(id)) r.details.result = 9;
    r.cachedData = 1;
    return Finish(r);
  }
  SteamAPICall_t CreateItem(AppId_t consumer, int32_t type) override {
    Log("CreateItem %u %d", consumer, type);
    CreateItemResult_t r{};
    r.result = 1;
    r.publishedFileId = 5000;
    r.userNeedsToAcceptAgreement = 1;
    return Finish(r);
  }
  // Adds 2 to the power of 32, so the handle needs more than 32 bits: item 5 gives 4294967301. If
  // the runtime cuts a handle to 32 bits, the logged number is wrong.
  UGCUpdateHandle_t StartItemUpdate(AppId_t consumer, PublishedFileId_t id) override {
    Log("StartItemUpdate %u %llu", consumer, (unsigned long long)id);
    return 0x100000000ull + id;
  }
  bool SetItemTitle(UGCUpdateHandle_t h, const char* t) override { Log("SetItemTitle %llu %s", (unsigned long long)h, t); return true; }
  bool SetItemDescription(UGCUpdateHandle_t h, const char* d) override { Log("SetItemDescription %llu %s", (unsigned long long)h, d); return true; }
  bool SetItemVisibility(UGCUpdateHandle_t h, int32_t v) override { Log("SetItemVisibility %llu %d", (unsigned long long)h, v); return true; }
  // Expects a list, not null. Tags "a" and "b" are logged as the count and the words, "2 a b".
  bool SetItemTags(UGCUpdateHandle_t h, const SteamParamStringArray_t* tags) override {
    std::string all;
    for (int32_t i = 0; i < tags->count; i++) all += std::string(" ") + tags->strings[i];
    Log("SetItemTags %llu %d%s", (unsigned long long)h, tags->count, all.c_str());
    return true;
  }
  bool SetItemContent(UGCUpdateHandle_t h, const char* folder) override { Log("SetItemContent %llu %s", (unsigned long long)h, folder); return true; }
  bool SetItemPreview(UGCUpdateHandle_t h, const char* file) override { Log("SetItemPreview %llu %s", (unsigned long long)h, file); return true; }
  // Completes normally but with result 2. UnsubscribeItem is the reverse case, with result 1 and
  // the I/O failure flag set, so between them the two cover both ways a call can fail.
  SteamAPICall_t SubmitItemUpdate(UGCUpdateHandle_t h, const char* note) override {
    Log("SubmitItemUpdate %llu %s", (unsigned long long)h, note);
    SubmitItemUpdateResult_t r{};
    r.result = 2;
    return Finish(r, false);
  }
  // Both numbers exceed 32 bits, so they arrive intact only when handled as 64-bit values.
  int32_t GetItemUpdateProgress(UGCUpdateHandle_t, uint64_t* processed, uint64_t* total) override {
    *processed = 6000000000ull;
    *total = 8000000000ull;
    return 3;
  }
  SteamAPICall_t SubscribeItem(PublishedFileId_t id) override {
    Log("SubscribeItem %llu", (unsigned long long)id);
    return Finish(RemoteStorageSubscribePublishedFileResult_t{1, id});
  }
  SteamAPICall_t UnsubscribeItem(PublishedFileId_t id) override {
    Log("UnsubscribeItem %llu", (unsigned long long)id);
    return Finish(RemoteStorageUnsubscribePublishedFileResult_t{1, id}, true);
  }
  uint32_t GetNumSubscribedItems() override { return (uint32_t)s.subscribed.size(); }
  // Writes no more than max ids and returns the number written, so a buffer that is too small gets
  // the first ones in script order.
  uint32_t GetSubscribedItems(PublishedFileId_t* ids, uint32_t max) override {
    uint32_t n = 0;
    for (; n < max && n < s.subscribed.size(); n++) ids[n] = s.subscribed[n];
    return n;
  }
  uint32_t GetItemState(PublishedFileId_t id) override {
    auto it = s.items.find(id);
    return it == s.items.end() ? 0 : it->second.state;
  }
  // Returns false without touching the outputs for an unknown item or one without a folder. The
  // size is above the signed 32-bit range on purpose of the check, and a folder longer than the
  // buffer is cut.
  bool GetItemInstallInfo(PublishedFileId_t id, uint64_t* size, char* folder, uint32_t folderSize,
                          uint32_t* stamp) override {
    auto it = s.items.find(id);
    if (it == s.items.end() || it->second.folder.empty()) return false;
    *size = 3000000000ull;
    *stamp = 5;
    std::snprintf(folder, folderSize, "%s", it->second.folder.c_str());
    return true;
  }
  bool GetItemDownloadInfo(PublishedFileId_t id, uint64_t* downloaded, uint64_t* total) override {
    if (!s.items.count(id)) return false;
    *downloaded = 25;
    *total = 100;
    return true;
  }
};

// The interface objects are statics of the library: the runtime never frees them, and its pointers
// to them are dead once the library is unloaded.
User s_user;
Friends s_friends;
Utils s_utils;
Apps s_apps;
UserStats s_userStats;
RemoteStorage s_storage;
Screenshots s_screenshots;
UGC s_ugc;
// Gives the interfaces without an implementation a non-null address. There is no object behind it,
// so no method may be called through such a pointer.
char s_opaque[64];

// Logs the request before deciding, so a refused version still appears in the log and the order of
// requests can be compared.
template <typename T>
T* Offer(const char* version, T* iface) {
  Log("GetInterface %s", version);
  return s.missing.count(version) ? nullptr : iface;
}
ISteamOpaque* Opaque(const char* version) { return Offer(version, reinterpret_cast<ISteamOpaque*>(s_opaque)); }

// Ignores the user and pipe handles it is given; the version string alone decides whether an
// interface is returned.
class Client final : public ISteamClient {
 public:
  ISteamUser* GetISteamUser(HSteamUser, HSteamPipe, const char* v) override { return Offer(v, (ISteamUser*)&s_user); }
  ISteamFriends* GetISteamFriends(HSteamUser, HSteamPipe, const char* v) override { return Offer(v, (ISteamFriends*)&s_friends); }
  ISteamUtils* GetISteamUtils(HSteamPipe, const char* v) override { return Offer(v, (ISteamUtils*)&s_utils); }
  ISteamOpaque* GetISteamMatchmaking(HSteamUser, HSteamPipe, const char* v) override { return Opaque(v); }
  ISteamOpaque* GetISteamMatchmakingServers(HSteamUser, HSteamPipe, const char* v) override { return Opaque(v); }
  ISteamUserStats* GetISteamUserStats(HSteamUser, HSteamPipe, const char* v) override { return Offer(v, (ISteamUserStats*)&s_userStats); }
  ISteamApps* GetISteamApps(HSteamUser, HSteamPipe, const char* v) override { return Offer(v, (ISteamApps*)&s_apps); }
  ISteamOpaque* GetISteamNetworking(HSteamUser, HSteamPipe, const char* v) override { return Opaque(v); }
  ISteamRemoteStorage* GetISteamRemoteStorage(HSteamUser, HSteamPipe, const char* v) override { return Offer(v, (ISteamRemoteStorage*)&s_storage); }
  ISteamScreenshots* GetISteamScreenshots(HSteamUser, HSteamPipe, const char* v) override { return Offer(v, (ISteamScreenshots*)&s_screenshots); }
  ISteamOpaque* GetISteamHTTP(HSteamUser, HSteamPipe, const char* v) override { return Opaque(v); }
  ISteamOpaque* GetISteamUnifiedMessages(HSteamUser, HSteamPipe, const char* v) override { return Opaque(v); }
  ISteamOpaque* GetISteamController(HSteamUser, HSteamPipe, const char* v) override { return Opaque(v); }
  ISteamUGC* GetISteamUGC(HSteamUser, HSteamPipe, const char* v) override { return Offer(v, (ISteamUGC*)&s_ugc); }
  ISteamOpaque* GetISteamAppList(HSteamUser, HSteamPipe, const char* v) override { return Opaque(v); }
  ISteamOpaque* GetISteamMusic(HSteamUser, HSteamPipe, const char* v) override { return Opaque(v); }
  ISteamOpaque* GetISteamMusicRemote(HSteamUser, HSteamPipe, const char* v) override { return Opaque(v); }
  ISteamOpaque* GetISteamHTMLSurface(HSteamUser, HSteamPipe, const char* v) override { return Opaque(v); }
  ISteamOpaque* GetISteamInventory(HSteamUser, HSteamPipe, const char* v) override { return Opaque(v); }
  ISteamOpaque* GetISteamVideo(HSteamUser, HSteamPipe, const char* v) override { return Opaque(v); }
  // Calls the hook straight away, so a test can see the text arrive without having to provoke a
  // real warning.
  void SetWarningMessageHook(WarningHook hook) override {
    Log("SetWarningMessageHook");
    if (hook) hook(0, "stand-in warning hook installed\n");
  }
};
Client s_client;

}  // namespace

// ---- Entry points ----

EXPORT bool SteamAPI_Init() { LoadScript(); Log("SteamAPI_Init"); return s.initSafe; }
// The script has to be loaded before initSafe is read, since this can be the first call into the
// library.
EXPORT bool SteamAPI_InitSafe() { LoadScript(); Log("SteamAPI_InitSafe"); return s.initSafe; }
EXPORT ISteamClient* SteamClient() { LoadScript(); return &s_client; }
// Leaves the registered objects in place, so standin_registered can still show after shutdown what
// the runtime failed to let go.
EXPORT void SteamAPI_Shutdown() { Log("SteamAPI_Shutdown"); }
EXPORT HSteamUser SteamAPI_GetHSteamUser() { return 1; }
EXPORT HSteamPipe SteamAPI_GetHSteamPipe() { return 2; }
// Marks the object as the runtime's headers expect and stores it. The table is a multimap, so
// several objects can share an id; registering the same object twice would run it twice per event.
EXPORT void SteamAPI_RegisterCallback(CCallbackBase* callback, int32_t id) {
  callback->m_nCallbackFlags |= kCallbackFlagsRegistered;
  callback->m_iCallback = id;
  s_callbacks.insert({id, callback});
}
// Removes the object under all its ids. erase returns the next element, so the loop moves on by
// itself only when nothing was erased.
EXPORT void SteamAPI_UnregisterCallback(CCallbackBase* callback) {
  callback->m_nCallbackFlags &= (uint8_t)~kCallbackFlagsRegistered;
  for (auto it = s_callbacks.begin(); it != s_callbacks.end();) {
    if (it->second == callback) it = s_callbacks.erase(it);
    else ++it;
  }
}
// A second binding for the same call replaces the first.
EXPORT void SteamAPI_RegisterCallResult(CCallbackBase* callback, SteamAPICall_t call) { s_bound[call] = callback; }
EXPORT void SteamAPI_UnregisterCallResult(CCallbackBase* callback, SteamAPICall_t call) {
  auto it = s_bound.find(call);
  // The object must match too, so a late unregister cannot remove a binding that another object
  // has taken over.
  if (it != s_bound.end() && it->second == callback) s_bound.erase(it);
}
// Delivers what had arrived when the pass began; what the handlers cause
// arrives at the next pass.
EXPORT void SteamAPI_RunCallbacks() {
  std::deque<Posted> posted;
  // Swapping the queue out first means a callback posted by a handler goes into the emptied queue
  // and cannot keep this loop running.
  posted.swap(s_posted);
  for (Posted& p : posted) {
    // The targets are copied before any of them runs, because a handler may register or unregister
    // objects and so invalidate the iterators. Each target must therefore stay alive until the
    // whole event is delivered.
    std::vector<CCallbackBase*> targets;
    auto range = s_callbacks.equal_range(p.id);
    for (auto it = range.first; it != range.second; ++it) targets.push_back(it->second);
    for (CCallbackBase* target : targets) target->Run(p.data.data());
  }
  std::deque<Finished> finished;
  // Taken after the callbacks have run, so a call made by one of their handlers is already in this
  // queue and completes in the same pass. A call made by a handler in the loop below waits for the
  // next one.
  finished.swap(s_finished);
  for (Finished& f : finished) {
    auto it = s_bound.find(f.call);
    // A result nobody has bound is dropped, not kept for a later pass.
    if (it == s_bound.end()) continue;
    // Read from the map before running, because the handler may unregister itself and erase the
    // entry. The loop does not erase it, so the binding counts until SteamAPI_UnregisterCallResult
    // is called.
    CCallbackBase* target = it->second;
    target->Run(f.data.data(), f.io, f.call);
  }
}

// ---- What the tests drive and ask ----

// Queues a callback's data, as Steam sends one on its own (the user pressed
// the screenshot key, an item was installed).
EXPORT void standin_post(int32_t id, const void* data, int32_t size) {
  // The size must match the struct that belongs to the id, as the handler reads the bytes as that
  // struct.
  const auto* bytes = static_cast<const uint8_t*>(data);
  s_posted.push_back({id, std::vector<uint8_t>(bytes, bytes + size)});
}
// Callback objects and call-result bindings the library still holds.
EXPORT int32_t standin_registered() { return (int32_t)(s_callbacks.size() + s_bound.size()); }
// A cloud file's content (empty when none).
EXPORT int32_t standin_cloud_file(const char* name, char* out, int32_t capacity) {
  auto it = s_cloud.find(name);
  if (it == s_cloud.end()) return -1;
  // Copies what fits, without a closing zero, and returns the full size: for a ten-byte file and a
  // capacity of 4 it copies 4 and returns 10. A missing file gives -1 and leaves the buffer alone.
  const int32_t n = std::min(capacity, (int32_t)it->second.size());
  std::memcpy(out, it->second.data(), (size_t)n);
  return (int32_t)it->second.size();
}
