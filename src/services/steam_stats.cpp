/*
 * Keeps the player's Steam statistics, achievements and leaderboard traffic, and turns Steam's
 * answers into script events. Statistics can be read or changed once the received callback has
 * arrived; changes set a dirty flag and the per-step pass stores them together. Leaderboards are
 * addressed by name: the first use starts a lookup, operations wait in a queue, and OnFound sends
 * or drops them when the answer comes. The shared state in s_stats is set up by
 * Steam_UserStats_Init, after the layer has its interfaces, and must be released while the library
 * is still loaded.
 */
#include "services/steam_stats.h"

#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <vector>

#include "core/buffer.h"
#include "core/console.h"
#include "core/digest.h"
#include "core/json_text.h"
#include "core/memory_manager.h"
#include "data/ds_services.h"
#include "data/ds_tables.h"
#include "io/async_requests.h"
#include "services/steam_layer.h"

using namespace steamapi;

namespace {

// Counts the terminator, so a name has room for 127 bytes.
constexpr size_t kNameBytes = 128;
// Limits the extra data of one score to 64 words, which is 256 bytes, for both upload and
// download.
constexpr int32_t kMaxDetailWords = 64;
constexpr int32_t kMaxDetailBytes = kMaxDetailWords * 4;
// Fixes the size of the download block, so it caps how many entries one download can return.
constexpr int32_t kMaxDownloadEntries = 100;

// One board known by name. A slot with found false stands for a lookup under way; OnFound either
// fills in the handle or removes the slot, after which the next use of the name starts a new
// lookup.
struct LeaderboardSlot {
  SteamLeaderboard_t handle = 0;
  std::string name;  // at most 127 bytes, as the board's name field holds
  bool found = false;
  // Tells a create request from a plain lookup, so that Steam_CreateLeaderboard does not send a
  // second create for the same name.
  bool createRequested = false;
};

// An upload or download waiting for its board's handle. Uploads use score, postId, force and
// details; downloads use kind, start, end and requestId.
struct PendingLeaderboardOp {
  std::string name;
  bool isPost = false;
  int32_t kind = 0;
  int32_t score = 0;
  int32_t start = 0;
  int32_t end = 0;
  int32_t requestId = -1;  // a download's request record, found by id when used
  int32_t postId = 0;
  bool force = false;
  std::vector<int32_t> details;
};

// The block a download's request record carries from the result to the
// event builder.
struct LeaderboardDownloadBlock {
  // This struct is laid over the raw data area of a request record and cleared with memset, so it
  // must stay plain data: a std::string or a vector in it would break that.
  SteamLeaderboard_t handle;
  char name[kNameBytes];
  int32_t entryCount;
  // Entry i and details[i] belong together, and only the first entryCount of them are filled.
  LeaderboardEntry_t entries[kMaxDownloadEntries];
  // A fixed area per entry: 4 bytes for the count and 256 for the words make 260, or 26000 bytes
  // for the 100 entries.
  struct {
    int32_t kept;
    int32_t words[kMaxDetailWords];
  } details[kMaxDownloadEntries];
};

// Shared by the functions below. A pointer to a slot in boards is good only until the vector grows
// or shrinks, which is why answers that come later carry the name and look the slot up again.
struct StatsState {
  // The gate for reading and writing statistics; set by the received callback when Steam reports
  // success for this app.
  bool received = false;
  // At least one accepted change has not been stored yet.
  bool dirty = false;
  std::unique_ptr<SteamCallback> stored, achievementStored, receivedCallback;
  std::vector<LeaderboardSlot> boards;
  std::list<PendingLeaderboardOp> pending;  // newest first
};
StatsState s_stats;
// Post ids keep counting until the layer shuts down.
int32_t s_nextPostId = 1;

// Fetched anew at each use, because the pointer turns null when the layer stops.
ISteamUserStats* Stats() { return Steam_Interfaces().userStats; }

// Names are cut before they are compared or stored, so a 200-byte name and its first 127 bytes
// mean the same board. Null becomes the empty name.
std::string BoardName(const char* name) { return std::string(name ? name : "").substr(0, kNameBytes - 1); }

// A linear search by exact name; null when the board has not been asked for or its lookup failed.
LeaderboardSlot* FindSlot(const std::string& name) {
  for (LeaderboardSlot& slot : s_stats.boards)
    if (slot.name == name) return &slot;
  return nullptr;
}

// The low 32 bits of the game id must be the app id and the high 32 bits zero. For app 480 the id
// 480 passes, while 4294967776, which is 480 plus 2 to the 32nd, does not.
bool ForThisApp(uint64_t gameId) { return (uint32_t)gameId == Steam_GetAppId() && (gameId >> 32) == 0; }

const char* LeaderboardName(SteamLeaderboard_t board) {
  const char* name = Stats() ? Stats()->GetLeaderboardName(board) : nullptr;
  return name ? name : "";
}

// Reports one finished upload to the script. An event is posted for failures too, and post_id lets
// the script match it with the number Steam_UploadScore returned.
void OnUploaded(int32_t postId, const LeaderboardScoreUploaded_t& r, bool io) {
  const char* name = LeaderboardName(r.leaderboard);
  if (io)
    g_ReleaseConsole->Output("IO Error uploading score %d to \"%s\"\n", r.score, name);
  else if (!r.success)
    g_ReleaseConsole->Output("Failed to upload score %d to \"%s\"\n", r.score, name);
  else if (r.scoreChanged)
    g_ReleaseConsole->Output("uploaded score %d to lb %s - score was updated\n", r.score, name);
  else
    g_ReleaseConsole->Output("uploaded score %d to lb %s - score was not updated\n", r.score, name);
  // A transfer error overrides the result's own flag, and "updated" is 1 only for an upload that
  // succeeded and changed the score.
  const bool success = !io && r.success;
  const int32_t map = DsMap_CreateFromPairs(6, "event_type", 0.0, "leaderboard_upload", "lb_name", 0.0, name,
                                            "success", success ? 1.0 : 0.0, nullptr, "updated",
                                            success && r.scoreChanged ? 1.0 : 0.0, nullptr, "post_id",
                                            (double)postId, nullptr, "score", (double)r.score, nullptr);
  AsyncEvent_PostMap(map, ASYNC_EVENT_STEAM);
}

// Other threads append to the request list under its lock; only this thread
// deletes records, so the one found stays valid after the walk.
HTTP_REQ_CONTEXT* FindRequest(int32_t id) {
  CDsLock lock;
  for (HTTP_REQ_CONTEXT* r = g_AsyncRequests; r; r = r->next)
    if (r->id == id) return r;
  return nullptr;
}

// Ends a download's request with status -1 (the board is missing, or the
// layer stops before it was sent).
void FailRequest(int32_t id) {
  if (HTTP_REQ_CONTEXT* request = FindRequest(id)) {
    request->httpStatus = -1;
    // Set after the status, so a record marked done already carries its outcome.
    request->state = REQ_STATE_DONE;
  }
}

// Copies the downloaded entries into the request's block and marks the request done;
// BuildDownloadEvent later makes the event from it. The record is found by id because it may be
// gone by the time the answer comes.
void OnDownloaded(int32_t requestId, const LeaderboardScoresDownloaded_t& r, bool io) {
  HTTP_REQ_CONTEXT* request = FindRequest(requestId);
  if (request == nullptr) {
    g_ReleaseConsole->Output("ERROR: failed to identify context for leaderboard download result\n");
    return;
  }
  if (io) {
    request->httpStatus = -1;
    g_ReleaseConsole->Output("Download leaderboard scores: IO Failure\n");
    request->state = REQ_STATE_DONE;
    return;
  }
  // The data area was allocated with exactly this struct's size in Steam_DownloadScores.
  auto* block = reinterpret_cast<LeaderboardDownloadBlock*>(request->data);
  std::memset(block, 0, sizeof *block);
  request->httpStatus = 1;
  // Clamped to what the block can hold: 250 entries become 100, and a negative count becomes 0.
  int32_t n = r.entryCount;
  if (n < 0) n = 0;
  if (n > kMaxDownloadEntries) n = kMaxDownloadEntries;
  block->handle = r.leaderboard;
  std::snprintf(block->name, sizeof block->name, "%s", LeaderboardName(r.leaderboard));
  g_ReleaseConsole->Output("got scores for lb:%s %d entries\n", block->name, n);
  int32_t kept = 0;
  // i counts Steam's entries and kept the filled places. When an entry cannot be read its place is
  // reused by the next one: if the second of three fails, the first and third land in places 0 and
  // 1 and entryCount is 2.
  for (int32_t i = 0; i < n; i++) {
    LeaderboardEntry_t& entry = block->entries[kept];
    if (!Stats()->GetDownloadedLeaderboardEntry(r.entries, i, &entry, block->details[kept].words, kMaxDetailWords))
      continue;
    // The entry's own count is not trusted as an array length; the copy had room for 64 words, so
    // kept is held between 0 and 64.
    int32_t words = entry.details;
    if (words < 0) words = 0;
    if (words > kMaxDetailWords) words = kMaxDetailWords;
    block->details[kept].kept = words;
    kept++;
  }
  block->entryCount = kept;
  request->state = REQ_STATE_DONE;
}

// Starts an upload and arranges for OnUploaded to run with the same post id. The id is captured by
// value, since the caller's queue entry may be erased before the answer comes. With no details a
// null pointer is passed instead of the empty vector's data.
void SendUpload(SteamLeaderboard_t handle, int32_t score, const int32_t* details, int32_t count, bool force,
                int32_t postId) {
  const SteamAPICall_t call = Stats()->UploadLeaderboardScore(handle, force ? 2 : 1, score, count ? details : nullptr,
                                                              count);
  Steam_Await<LeaderboardScoreUploaded_t>(call, kLeaderboardScoreUploaded,
                                          [postId](const LeaderboardScoreUploaded_t& r, bool io) {
                                            OnUploaded(postId, r, io);
                                          });
}

// The handler captures the request id and not the record, so a record deleted in the meantime is
// noticed in OnDownloaded.
void SendDownload(SteamLeaderboard_t handle, int32_t kind, int32_t start, int32_t end, int32_t requestId) {
  const SteamAPICall_t call = Stats()->DownloadLeaderboardEntries(handle, kind, start, end);
  Steam_Await<LeaderboardScoresDownloaded_t>(call, kLeaderboardScoresDownloaded,
                                             [requestId](const LeaderboardScoresDownloaded_t& r, bool io) {
                                               OnDownloaded(requestId, r, io);
                                             });
}

// Sends the queued operations whose board has a handle by now and leaves the others waiting. The
// list is newest first, so of two uploads queued for one board the later one goes out first.
void SendPending() {
  for (auto it = s_stats.pending.begin(); it != s_stats.pending.end();) {
    LeaderboardSlot* slot = FindSlot(it->name);
    if (slot == nullptr || !slot->found) {
      ++it;
      continue;
    }
    if (it->isPost) {
      g_ReleaseConsole->Output("Sending queued LB post: %s, %d \n", LeaderboardName(slot->handle), it->score);
      // The force flag the script gave is kept for the queued upload.
      SendUpload(slot->handle, it->score, it->details.data(), (int32_t)it->details.size(), it->force, it->postId);
    } else {
      g_ReleaseConsole->Output("Sending queued LB get: %s, %d, %d, %d, %d \n", LeaderboardName(slot->handle),
                               it->requestId, it->kind, it->start, it->end);
      SendDownload(slot->handle, it->kind, it->start, it->end, it->requestId);
    }
    // Erased after sending, since SendUpload is given a pointer into this entry's details; erase
    // returns the next element, so the loop does not step past one.
    it = s_stats.pending.erase(it);
  }
}

// Clears the queue for a board that does not exist. Only downloads have a request record, so only
// those are finished with a failure.
void DropPending(const std::string& name) {
  for (auto it = s_stats.pending.begin(); it != s_stats.pending.end();) {
    if (it->name != name) {
      ++it;
      continue;
    }
    if (!it->isPost) FailRequest(it->requestId);
    it = s_stats.pending.erase(it);
  }
}

// What a lookup needs to be started again. It is captured by value in the answer's handler, so a
// retry can use it long after the first caller returned.
struct FindRequestData {
  std::string name;
  bool create;
  int32_t sort;
  int32_t display;
};

// Declared ahead because OnFound retries through StartFind, and StartFind names OnFound as its
// handler.
void StartFind(const FindRequestData& data);

void OnFound(const FindRequestData& data, const LeaderboardFindResult_t& r, bool io) {
  // Looked up by name, as the vector may have moved its slots since the request was sent.
  LeaderboardSlot* slot = FindSlot(data.name);
  if (slot == nullptr) {
    g_ReleaseConsole->Output("ERROR: failed to find entry for leaderboard: %s\n", data.name.c_str());
    return;
  }
  // After a transfer error nothing is known about the board, so its slot and queued operations
  // stay and the same lookup is sent again.
  if (io) {
    g_ReleaseConsole->Output("IO Error finding leaderboard \"%s\" - retrying\n", data.name.c_str());
    StartFind(data);
    return;
  }
  if (r.found) {
    g_ReleaseConsole->Output("found leaderboard: %s\n", data.name.c_str());
    slot->handle = r.leaderboard;
    slot->found = true;
    // The handle and the found flag must be set first, as SendPending goes by them.
    SendPending();
    return;
  }
  g_ReleaseConsole->Output("Failed to find leaderboard \"%s\"\n", data.name.c_str());
  DropPending(data.name);
  // The last slot is moved into the gap and the end cut off, so order is not kept: with boards A,
  // B and C, losing A leaves C and B. For the last slot this copies it onto itself.
  const size_t index = (size_t)(slot - s_stats.boards.data());
  s_stats.boards[index] = s_stats.boards.back();
  s_stats.boards.pop_back();
}

// The caller makes sure the board has a slot before this runs, since OnFound gives up without one.
// sort and display are used only when creating.
void StartFind(const FindRequestData& data) {
  const SteamAPICall_t call = data.create
                                  ? Stats()->FindOrCreateLeaderboard(data.name.c_str(), data.sort, data.display)
                                  : Stats()->FindLeaderboard(data.name.c_str());
  Steam_Await<LeaderboardFindResult_t>(call, kLeaderboardFindResult,
                                       [data](const LeaderboardFindResult_t& r, bool io) { OnFound(data, r, io); });
}

// The board's handle when Steam has found it; else starts a lookup unless
// one is under way.
bool FindLeaderboard(const std::string& name, SteamLeaderboard_t* handle) {
  if (LeaderboardSlot* slot = FindSlot(name)) {
    // The lookup is still under way, so handle is left unwritten and the caller has to queue its
    // operation.
    if (!slot->found) return false;
    *handle = slot->handle;
    return true;
  }
  // The slot goes in before the lookup starts, so a second use of the name finds it and does not
  // ask Steam again. This lookup does not create a missing board.
  s_stats.boards.push_back(LeaderboardSlot{0, name, false, false});
  StartFind({name, false, 0, 0});
  return false;
}

bool LoggedOn() { return Steam_Interfaces().user && Steam_Interfaces().user->BLoggedOn(); }

// Builds the script event for a finished download from the block OnDownloaded filled, handing back
// the map through outMap and the event number as the result.
int32_t BuildDownloadEvent(HTTP_REQ_CONTEXT* record, void*, int32_t* outMap) {
  const auto* block = reinterpret_cast<const LeaderboardDownloadBlock*>(record->data);
  const bool failed = record->httpStatus < 0 || block == nullptr;
  int32_t map;
  if (failed) {
    // The failure map has the same six keys as the success map, so a script can read them without
    // testing for their presence; status -1 tells the two apart.
    map = DsMap_CreateFromPairs(6, "event_type", 0.0, "leaderboard_download", "id", (double)record->id, nullptr,
                                "status", -1.0, nullptr, "lb_name", 0.0, nullptr, "num_entries", 0.0, nullptr,
                                "entries", 0.0, nullptr);
  } else {
    std::vector<SteamLeaderboardEntryText> entries;
    ISteamFriends* friends = Steam_Interfaces().friends;
    for (int32_t i = 0; i < block->entryCount; i++) {
      const LeaderboardEntry_t& e = block->entries[i];
      // Names are resolved now, when the event is built, and an unknown one becomes the empty
      // string.
      const char* name = friends ? friends->GetFriendPersonaName(e.steamIdUser) : nullptr;
      // The words pointer leads into the request's block, so the list must be used up while the
      // record lives, as the JSON call just below does.
      entries.push_back({name ? name : "", e.score, e.globalRank, block->details[i].words, block->details[i].kept});
    }
    const std::string json = Steam_LeaderboardEntriesJson(entries.data(), (int32_t)entries.size());
    char name[kNameBytes];
    std::snprintf(name, sizeof name, "%s", block->name);
    map = DsMap_CreateFromPairs(6, "event_type", 0.0, "leaderboard_download", "id", (double)record->id, nullptr,
                                "status", 0.0, nullptr, "lb_name", 0.0, name, "num_entries",
                                (double)block->entryCount, nullptr, "entries", 0.0, json.c_str());
  }
  *outMap = map;
  return ASYNC_EVENT_STEAM;
}

}  // namespace

// ---- Start, store, shutdown ----

void Steam_UserStats_Init() {
  // Starts from a clean state in case an earlier run left something behind.
  s_stats.received = false;
  s_stats.dirty = false;
  s_stats.boards.clear();
  s_stats.boards.reserve(64);
  s_stats.pending.clear();
  // Building the object registers it with the library, so the entry points must be bound by now;
  // resetting the pointer unregisters it.
  s_stats.stored = std::make_unique<SteamCallback>(
      kUserStatsStored, (int32_t)sizeof(UserStatsStored_t), [](const void* data) {
        const auto* r = static_cast<const UserStatsStored_t*>(data);
        if (!ForThisApp(r->gameId)) return;
        if (r->result == kResultOK)
          g_ReleaseConsole->Output("StoreStats - success\n");
        else if (r->result == 8)
          g_ReleaseConsole->Output("StoreStats - some failed to validate\n");
        else
          g_ReleaseConsole->Output("Error storing stats\n");
      });
  s_stats.achievementStored = std::make_unique<SteamCallback>(
      kUserAchievementStored, (int32_t)sizeof(UserAchievementStored_t), [](const void* data) {
        const auto* r = static_cast<const UserAchievementStored_t*>(data);
        if (!ForThisApp(r->gameId)) return;
        g_ReleaseConsole->Output("achievement store SUCCESS\n");
      });
  s_stats.receivedCallback = std::make_unique<SteamCallback>(
      kUserStatsReceived, (int32_t)sizeof(UserStatsReceived_t), [](const void* data) {
        const auto* r = static_cast<const UserStatsReceived_t*>(data);
        if (!ForThisApp(r->gameId)) return;
        if (r->result == kResultOK) {
          g_ReleaseConsole->Output("Received stats and achievements from Steam\n");
          // From here on StatsUsable lets the script's calls through.
          s_stats.received = true;
        } else {
          g_ReleaseConsole->Output("RequestStats - failed: %d\n", r->result);
        }
      });
  // Asked for after the callbacks exist, so the answer finds its receiver.
  if (Stats()) Stats()->RequestCurrentStats();
}

// Runs before the layer clears its entry points, because resetting the three callbacks unregisters
// them in the library. It leaves the state as Steam_UserStats_Init expects it.
void Steam_UserStats_Shutdown() {
  s_stats.stored.reset();
  s_stats.achievementStored.reset();
  s_stats.receivedCallback.reset();
  s_stats.boards.clear();
  // Downloads still waiting for their board end with status -1 rather than
  // staying in the request list for ever.
  for (PendingLeaderboardOp& op : s_stats.pending)
    if (!op.isPost) FailRequest(op.requestId);
  s_stats.pending.clear();
  s_stats.received = false;
  s_stats.dirty = false;
  s_nextPostId = 1;
}

void Steam_UserStats_Process() {
  if (!s_stats.received || !s_stats.dirty || Stats() == nullptr) return;
  g_ReleaseConsole->Output("StoreStats called\n");
  // When StoreStats refuses, dirty stays true and the next step tries again. However many changes
  // a step made, it causes one store.
  s_stats.dirty = !Stats()->StoreStats();
}

// ---- Statistics ----

int32_t Steam_StatsReady() { return s_stats.received ? 1 : 0; }

namespace {
// Turns Steam's yes or no into the script's 1 or 0 and marks the statistics for storing when the
// change was accepted. A refused change leaves an earlier dirty flag as it is.
int32_t Changed(bool accepted) {
  if (!accepted) return 0;
  s_stats.dirty = true;
  return 1;
}
// Tested first in the functions below, so that they do not call through a null interface.
bool StatsUsable() { return s_stats.received && Stats() != nullptr; }
}  // namespace

int32_t Steam_SetAchievement(const char* name) {
  return StatsUsable() && name ? Changed(Stats()->SetAchievement(name)) : 0;
}
int32_t Steam_GetAchievement(const char* name) {
  bool achieved = false;
  // A script cannot tell an achievement that is not earned from one that could not be read: both
  // give 0.
  if (!StatsUsable() || !name || !Stats()->GetAchievement(name, &achieved)) return 0;
  return achieved ? 1 : 0;
}
int32_t Steam_ClearAchievement(const char* name) {
  return StatsUsable() && name ? Changed(Stats()->ClearAchievement(name)) : 0;
}
int32_t Steam_SetStatInt(const char* name, int32_t value) {
  return StatsUsable() && name ? Changed(Stats()->SetStat(name, value)) : 0;
}
int32_t Steam_SetStatFloat(const char* name, float value) {
  return StatsUsable() && name ? Changed(Stats()->SetStat(name, value)) : 0;
}
int32_t Steam_SetStatAvgRate(const char* name, double count, double length) {
  // Only count is narrowed to float; length is passed on as a double.
  return StatsUsable() && name ? Changed(Stats()->UpdateAvgRateStat(name, (float)count, length)) : 0;
}
int32_t Steam_GetStatInt(const char* name) {
  // The variable's type selects the GetStat overload, so the integer and float readers cannot
  // share one variable.
  int32_t value = 0;
  if (!StatsUsable() || !name || !Stats()->GetStat(name, &value)) return 0;
  return value;
}
double Steam_GetStatFloat(const char* name) {
  float value = 0;
  if (!StatsUsable() || !name || !Stats()->GetStat(name, &value)) return 0;
  return value;
}
int32_t Steam_ResetAllStats(bool achievementsToo) {
  if (!StatsUsable()) return 0;
  Stats()->ResetAllStats(achievementsToo);
  // The reset is stored by the same per-step pass as ordinary changes.
  s_stats.dirty = true;
  return 1;
}

// ---- Leaderboards ----

int32_t Steam_CreateLeaderboard(const char* rawName, int32_t sortMethod, int32_t displayType) {
  if (!LoggedOn() || Stats() == nullptr) {
    g_ReleaseConsole->Output("Create leaderboard failed: must be logged on\n");
    return 0;
  }
  const std::string name = BoardName(rawName);
  LeaderboardSlot* slot = FindSlot(name);
  // A board already found, or with a create under way, counts as success without another call. A
  // slot from a plain lookup goes on, since that lookup would not create the board.
  if (slot && (slot->found || slot->createRequested)) return 1;
  if (slot == nullptr) {
    s_stats.boards.push_back(LeaderboardSlot{0, name, false, true});
  } else {
    slot->createRequested = true;
  }
  StartFind({name, true, sortMethod, displayType});
  return 1;
}

// Uploads a score with optional extra data from a buffer. It sends at once when the board's handle
// is known and queues the upload otherwise. The result is the post id for the later event, or -1
// when not logged on.
int32_t Steam_UploadScore(const char* rawName, int32_t score, int32_t bufferId, bool force) {
  if (!LoggedOn() || Stats() == nullptr) {
    g_ReleaseConsole->Output("Upload score failed: must be logged on\n");
    return -1;
  }
  std::vector<int32_t> details;
  // A negative id means no extra data. An id without a buffer is logged, and the score is still
  // sent without details.
  if (bufferId >= 0) {
    IBuffer* buffer = Buffer_Get(bufferId);
    if (buffer == nullptr) {
      g_ReleaseConsole->Output("buffer index %d does not exist - no data will be uploaded\n", bufferId);
    } else {
      // The bytes before the buffer's position are what gets sent, held to the buffer's size and
      // then to 256.
      int32_t bytes = buffer->position;
      if (bytes > buffer->size) bytes = buffer->size;
      if (bytes > kMaxDetailBytes) {
        g_ReleaseConsole->Output(
            "steam_upload_score_buffer: requested upload of %d bytes was truncated to max of 256 bytes\n", bytes);
        bytes = kMaxDetailBytes;
      }
      if (bytes > 0 && buffer->data) {
        // Zero-filled, so a length that is not a multiple of four is padded: 10 bytes round up to
        // 3 words, and the last 2 of the 12 bytes are zero.
        uint8_t area[kMaxDetailBytes] = {};
        std::memcpy(area, buffer->data, (size_t)bytes);
        details.resize((size_t)(bytes + 3) / 4);
        std::memcpy(details.data(), area, details.size() * 4);
      }
    }
  }
  const std::string name = BoardName(rawName);
  const int32_t postId = s_nextPostId;
  SteamLeaderboard_t handle = 0;
  if (FindLeaderboard(name, &handle)) {
    SendUpload(handle, score, details.data(), (int32_t)details.size(), force, postId);
  } else {
    PendingLeaderboardOp op;
    op.name = name;
    op.isPost = true;
    op.score = score;
    op.postId = postId;
    op.force = force;
    op.details = std::move(details);
    s_stats.pending.push_front(std::move(op));
  }
  // Advanced only on this path, so a refused upload uses up no number; the value returned is the
  // one captured in postId above.
  return s_nextPostId++;
}

int32_t Steam_DownloadScores(const char* rawName, int32_t kind, int32_t start, int32_t end) {
  if (!LoggedOn() || Stats() == nullptr) {
    g_ReleaseConsole->Output("Download scores failed: must be logged on\n");
    return -1;
  }
  // The record carries room for the whole block and the function that turns it into an event. From
  // here on it is referred to by id, both by the queue and by the answer's handler.
  auto* request = new HTTP_REQ_CONTEXT(nullptr, (int32_t)sizeof(LeaderboardDownloadBlock), BuildDownloadEvent,
                                       nullptr, nullptr, false);
  std::memset(request->data, 0, sizeof(LeaderboardDownloadBlock));
  const std::string name = BoardName(rawName);
  SteamLeaderboard_t handle = 0;
  if (FindLeaderboard(name, &handle)) {
    SendDownload(handle, kind, start, end, request->id);
  } else {
    // The lookup was started by FindLeaderboard; OnFound will send this download or end it with
    // status -1.
    PendingLeaderboardOp op;
    op.name = name;
    op.kind = kind;
    op.start = start;
    op.end = end;
    op.requestId = request->id;
    s_stats.pending.push_front(std::move(op));
  }
  return request->id;
}

// ---- The entries' JSON text ----

std::string Steam_LeaderboardEntriesJson(const SteamLeaderboardEntryText* entries, int32_t count) {
  // The text is assembled by hand, and scripts receive it as the "entries" value of the download
  // event. With a count of 0 the array is empty but the text is still valid JSON.
  std::string json = "{\n\"entries\": [\n";
  for (int32_t i = 0; i < count; i++) {
    const SteamLeaderboardEntryText& e = entries[i];
    // The fixed text takes 21 characters and two 32-bit numbers at most 22, so 96 bytes leave
    // ample room.
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, " , \"score\":%d , \"rank\":%d", e.score, e.rank);
    // The name is escaped because a player may have quotes or backslashes in it, which would end
    // the string early.
    json += "{ \"name\":\"" + Json_EscapeText(e.name.c_str()) + "\"" + numbers;
    if (e.detailCount > 0) {
      uint8_t bytes[kMaxDetailBytes];
      const int32_t words = e.detailCount > kMaxDetailWords ? kMaxDetailWords : e.detailCount;
      for (int32_t w = 0; w < words; w++) {
        const uint32_t v = (uint32_t)e.details[w];
        // Takes the lowest byte first whatever the machine's own order: 0x01020304 is written as
        // 04 03 02 01.
        for (int32_t b = 0; b < 4; b++) bytes[w * 4 + b] = (uint8_t)(v >> (8 * b));
      }
      // Base64 turns every started group of 3 bytes into 4 characters, plus one for the
      // terminator. Two words are 8 bytes, so 3 groups, 12 characters and a size of 13.
      std::vector<char> base64((size_t)(4 * ((words * 4 + 2) / 3) + 1));
      Base64_Encode(bytes, (uint32_t)(words * 4), base64.data());
      json += std::string(", \"data\":\"") + base64.data() + "\"";
    }
    json += " }";
    // A comma goes between entries but not after the last, as JSON does not allow a trailing one.
    json += i + 1 < count ? ",\n" : "\n";
  }
  json += "]}";
  return json;
}
