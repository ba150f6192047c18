// The runtime's own declarations of what it uses of the Steam client
// library (libsteam_api.so): the flat entry points it looks up by name, the
// interfaces it asks ISteamClient for with their version texts, the methods
// it calls on them, the callback object the library calls back through, and
// the result structures the library hands to those callbacks.
//
// The library is an outside party's; only what this runtime calls is
// declared. The interface classes list their methods in the order the
// runtime declares them here; the stand-in library of the tests
// (tests/services/steam_standin/) implements these same declarations.
// Result structures use the library's packing on this platform (4 bytes).
#pragma once
#include <cstdint>

namespace steamapi {

using HSteamUser = int32_t;
using HSteamPipe = int32_t;
using SteamAPICall_t = uint64_t;
using SteamLeaderboard_t = uint64_t;
using SteamLeaderboardEntries_t = uint64_t;
using PublishedFileId_t = uint64_t;
using UGCHandle_t = uint64_t;
using UGCQueryHandle_t = uint64_t;
using UGCUpdateHandle_t = uint64_t;
using AppId_t = uint32_t;
using ScreenshotHandle = uint32_t;
// A Steam id travels as its 64-bit value.
using SteamId = uint64_t;

// Zero stands for no call. An asynchronous method that could not start its work returns this
// instead of a handle, and then no result will ever arrive, so test for it before binding a
// callback object to the call.
constexpr SteamAPICall_t kInvalidCall = 0;
// The value of an int32_t result field on success. Failure codes are nonzero too, so a result must
// be compared with this constant and not merely tested for being nonzero.
constexpr int32_t kResultOK = 1;

// ---- Interface version texts ----
inline constexpr const char* kVersionUser = "SteamUser018";
// Each of these texts is handed to the matching getter of ISteamClient. The library chooses an
// interface by the exact text, so a version goes together with the method list declared for it
// below, and changing one means checking the other.
inline constexpr const char* kVersionFriends = "SteamFriends015";
inline constexpr const char* kVersionUtils = "SteamUtils007";
inline constexpr const char* kVersionMatchmaking = "SteamMatchMaking009";
inline constexpr const char* kVersionUserStats = "STEAMUSERSTATS_INTERFACE_VERSION011";
inline constexpr const char* kVersionApps = "STEAMAPPS_INTERFACE_VERSION007";
inline constexpr const char* kVersionMatchmakingServers = "SteamMatchMakingServers002";
inline constexpr const char* kVersionNetworking = "SteamNetworking005";
inline constexpr const char* kVersionRemoteStorage = "STEAMREMOTESTORAGE_INTERFACE_VERSION013";
inline constexpr const char* kVersionScreenshots = "STEAMSCREENSHOTS_INTERFACE_VERSION002";
inline constexpr const char* kVersionHttp = "STEAMHTTP_INTERFACE_VERSION002";
inline constexpr const char* kVersionUnifiedMessages = "STEAMUNIFIEDMESSAGES_INTERFACE_VERSION001";
inline constexpr const char* kVersionController = "SteamController003";
inline constexpr const char* kVersionUGC = "STEAMUGC_INTERFACE_VERSION007";
inline constexpr const char* kVersionAppList = "STEAMAPPLIST_INTERFACE_VERSION001";
inline constexpr const char* kVersionMusic = "STEAMMUSIC_INTERFACE_VERSION001";
inline constexpr const char* kVersionMusicRemote = "STEAMMUSICREMOTE_INTERFACE_VERSION001";
// The number follows an underscore here, unlike in the texts above. The library matches the whole
// text, so the spelling must not be evened out.
inline constexpr const char* kVersionHtmlSurface = "STEAMHTMLSURFACE_INTERFACE_VERSION_003";
inline constexpr const char* kVersionInventory = "STEAMINVENTORY_INTERFACE_V001";
inline constexpr const char* kVersionVideo = "STEAMVIDEO_INTERFACE_V001";

// ---- Result structures (callback ids beside them) ----
#pragma pack(push, 4)

struct SteamParamStringArray_t {
  // Points to count separate C strings. The structure owns neither the pointer list nor the texts,
  // so the caller keeps both alive for the length of the call that takes them.
  const char** strings;
  int32_t count;
};

// One byte long in total. active is nonzero when the overlay opens and zero when it closes, so the
// same callback reports both changes.
struct GameOverlayActivated_t {  // 331
  uint8_t active;
};
// The arrival of this callback is the whole message. The byte carries nothing to read; the
// structure just needs a size for GetCallbackSizeBytes.
struct ScreenshotRequested_t {  // 2302
  uint8_t unused;
};
// Shows what the packing does: file starts at offset 4 and filename at 12, for 272 bytes in all.
// With natural 8-byte alignment file would move to offset 8 and each later field would be read
// from the wrong place.
struct RemoteStorageFileShareResult_t {  // 1307
  int32_t result;
  UGCHandle_t file;
  char filename[260];
};
// The fields take 13 bytes, rounded up to 16 by the packing; natural alignment would give 24.
// publishedFileId has meaning only when result is kResultOK.
struct RemoteStoragePublishFileResult_t {  // 1309
  int32_t result;
  PublishedFileId_t publishedFileId;
  uint8_t userNeedsToAcceptAgreement;
};
struct RemoteStorageSubscribePublishedFileResult_t {  // 1313
  int32_t result;
  PublishedFileId_t publishedFileId;
};
struct RemoteStorageUnsubscribePublishedFileResult_t {  // 1315
  int32_t result;
  PublishedFileId_t publishedFileId;
};
// The 260 bytes of filename run from offset 20 to 280, where steamIdOwner follows at once, giving
// 288 bytes.
struct RemoteStorageDownloadUGCResult_t {  // 1317
  int32_t result;
  UGCHandle_t file;
  AppId_t appId;
  int32_t sizeInBytes;
  char filename[260];
  uint64_t steamIdOwner;
};
// Unlike the subscribe result above, this has no result field: it announces a change that has
// already happened, and it arrives through a registered callback instead of being tied to one
// call.
struct RemoteStoragePublishedFileSubscribed_t {  // 1321
  PublishedFileId_t publishedFileId;
  AppId_t appId;
};
struct RemoteStoragePublishedFileUnsubscribed_t {  // 1322
  PublishedFileId_t publishedFileId;
  AppId_t appId;
};
// Serves two paths: GetQueryUGCResult fills one per index, and SteamUGCRequestUGCDetailsResult_t
// carries one inside itself. It takes 9764 bytes, so mind where copies of it are placed. result
// here belongs to this single item and is separate from the result of the query that found it.
struct SteamUGCDetails_t {
  PublishedFileId_t publishedFileId;
  int32_t result;
  int32_t fileType;
  AppId_t creatorAppId;
  AppId_t consumerAppId;
  char title[129];
  char description[8000];
  // description ends at offset 8153, so three bytes of padding put this field at 8156. Under
  // natural alignment it would sit at 8160, and every field after it would shift as well.
  uint64_t steamIdOwner;
  uint32_t timeCreated;
  uint32_t timeUpdated;
  uint32_t timeAddedToUserList;
  int32_t visibility;
  uint8_t banned;
  uint8_t acceptedForUse;
  // Nonzero when the item's tag list was too long for tags, in which case the text below is
  // incomplete.
  uint8_t tagsTruncated;
  char tags[1025];
  UGCHandle_t file;
  UGCHandle_t previewFile;
  char fileName[260];
  int32_t fileSize;
  int32_t previewFileSize;
  char url[256];
  uint32_t votesUp;
  uint32_t votesDown;
  float score;
  uint32_t numChildren;
};
// handle is the query that was sent and is still open, so the results can be read from it before
// it is released. numResultsReturned bounds the index for GetQueryUGCResult, while
// totalMatchingResults counts matches over all pages and can be larger.
struct SteamUGCQueryCompleted_t {  // 3401
  UGCQueryHandle_t handle;
  int32_t result;
  uint32_t numResultsReturned;
  uint32_t totalMatchingResults;
  uint8_t cachedData;
};
struct SteamUGCRequestUGCDetailsResult_t {  // 3402
  SteamUGCDetails_t details;
  uint8_t cachedData;
};
struct CreateItemResult_t {  // 3403
  int32_t result;
  PublishedFileId_t publishedFileId;
  uint8_t userNeedsToAcceptAgreement;
};
struct SubmitItemUpdateResult_t {  // 3404
  int32_t result;
  uint8_t userNeedsToAcceptAgreement;
};
// appId comes first here, so publishedFileId lies at offset 4 and the size is 12. Keep the order:
// the subscribe notices above have the same two fields the other way round.
struct ItemInstalled_t {  // 3405
  AppId_t appId;
  PublishedFileId_t publishedFileId;
};
// steamIdUser follows result directly at offset 12, for 20 bytes in all. Current statistics can be
// read once this has arrived with kResultOK.
struct UserStatsReceived_t {  // 1101
  uint64_t gameId;
  int32_t result;
  uint64_t steamIdUser;
};
struct UserStatsStored_t {  // 1102
  uint64_t gameId;
  int32_t result;
};
// achievementName fills offsets 9 to 136, and three bytes of padding bring curProgress to 140.
// When both progress numbers are zero, the achievement was unlocked outright rather than moved
// forward.
struct UserAchievementStored_t {  // 1103
  uint64_t gameId;
  uint8_t groupAchievement;
  char achievementName[128];
  uint32_t curProgress;
  uint32_t maxProgress;
};
// found must be tested before leaderboard is used, because a search can finish normally without
// finding a board.
struct LeaderboardFindResult_t {  // 1104
  SteamLeaderboard_t leaderboard;
  uint8_t found;
};
// entries is a handle, not the scores themselves. The receiver walks index 0 to entryCount - 1
// with GetDownloadedLeaderboardEntry to get each row.
struct LeaderboardScoresDownloaded_t {  // 1105
  SteamLeaderboard_t leaderboard;
  SteamLeaderboardEntries_t entries;
  int32_t entryCount;
};
// The single success byte is followed by three bytes of padding, which put leaderboard at offset 4
// and make the whole 28 bytes. scoreChanged can be zero although success is set, when the upload
// worked but the stored score stayed as it was.
struct LeaderboardScoreUploaded_t {  // 1106
  uint8_t success;
  SteamLeaderboard_t leaderboard;
  int32_t score;
  uint8_t scoreChanged;
  int32_t globalRankNew;
  int32_t globalRankPrevious;
};
// Filled by a direct method call, so it has no callback id. details is the number of extra
// integers stored with the score; the integers themselves go to the separate array passed to
// GetDownloadedLeaderboardEntry.
struct LeaderboardEntry_t {
  SteamId steamIdUser;
  int32_t globalRank;
  int32_t score;
  int32_t details;
  UGCHandle_t ugc;
};

#pragma pack(pop)

// The values must agree with the numbers beside the structures, since the id alone decides how the
// bytes behind the void pointer are read. The fixed int32_t base matches m_iCallback and the id
// parameter of RegisterCallback, and being unscoped the names convert to it without a cast.
enum CallbackId : int32_t {
  kGameOverlayActivated = 331,
  kUserStatsReceived = 1101,
  kUserStatsStored = 1102,
  kUserAchievementStored = 1103,
  kLeaderboardFindResult = 1104,
  kLeaderboardScoresDownloaded = 1105,
  kLeaderboardScoreUploaded = 1106,
  kRemoteStorageFileShareResult = 1307,
  kRemoteStoragePublishFileResult = 1309,
  kRemoteStorageSubscribePublishedFileResult = 1313,
  kRemoteStorageUnsubscribePublishedFileResult = 1315,
  kRemoteStorageDownloadUGCResult = 1317,
  kRemoteStoragePublishedFileSubscribed = 1321,
  kRemoteStoragePublishedFileUnsubscribed = 1322,
  kScreenshotRequested = 2302,
  kSteamUGCQueryCompleted = 3401,
  kSteamUGCRequestUGCDetailsResult = 3402,
  kCreateItemResult = 3403,
  kSubmitItemUpdateResult = 3404,
  kItemInstalled = 3405,
};

// ---- The callback object ----
// The library calls a registered object with the data of its callback id
// (Run with one argument), or a bound object with the result of its call
// (Run with three). The flags byte is the library's: bit 0 registered.
class CCallbackBase {
 public:
  // When ioFailure is true the call itself broke down and param holds no usable result, so check
  // it before reading any field. call tells which request the answer belongs to.
  virtual void Run(void* param, bool ioFailure, SteamAPICall_t call) = 0;
  virtual void Run(void* param) = 0;
  // Must return the size of the packed structure for this object's callback id, for example 12 for
  // ItemInstalled_t, so that both sides agree on how many bytes are passed.
  virtual int GetCallbackSizeBytes() = 0;

  // Both fields are part of the layout shared with the library, directly behind the virtual table
  // pointer. Adding a member before them or changing their types would move them.
  uint8_t m_nCallbackFlags = 0;
  int32_t m_iCallback = 0;

 protected:
  // Protected, so nobody can delete an object through this base, and not virtual, because a
  // virtual destructor would add entries to the table of functions the library calls through.
  ~CCallbackBase() = default;
};
constexpr uint8_t kCallbackFlagsRegistered = 1;

// ---- Interfaces ----

class ISteamUser {
 public:
  virtual bool BLoggedOn() = 0;
  // The low 32 bits are the account number, which is the form CreateQueryUserUGCRequest takes.
  virtual SteamId GetSteamID() = 0;
};

class ISteamFriends {
 public:
  virtual const char* GetPersonaName() = 0;
  virtual const char* GetFriendPersonaName(SteamId user) = 0;
  virtual void ActivateGameOverlay(const char* dialog) = 0;
  virtual void ActivateGameOverlayToUser(const char* dialog, SteamId user) = 0;
  virtual void ActivateGameOverlayToWebPage(const char* url) = 0;
  virtual void ActivateGameOverlayToStore(AppId_t app, int32_t flag) = 0;
  // Returns true when the data had to be requested and will come later, false when it is already
  // at hand. GetFriendPersonaName gives a real name for a stranger only after that.
  virtual bool RequestUserInformation(SteamId user, bool nameOnly) = 0;
};

class ISteamUtils {
 public:
  virtual AppId_t GetAppID() = 0;
  virtual bool IsOverlayEnabled() = 0;
};

class ISteamApps {
 public:
  virtual const char* GetCurrentGameLanguage() = 0;
  virtual const char* GetAvailableGameLanguages() = 0;
};

// Statistics are read and set in a local copy: RequestCurrentStats fills it, the setters change
// it, and StoreStats sends the changes off. Leaderboards instead work through call handles, with
// each answer arriving later in its own structure.
class ISteamUserStats {
 public:
  virtual bool RequestCurrentStats() = 0;
  virtual bool GetStat(const char* name, int32_t* value) = 0;
  virtual bool GetStat(const char* name, float* value) = 0;
  virtual bool SetStat(const char* name, int32_t value) = 0;
  // The overloads are told apart by exact type. A plain double fits int32_t and float equally well
  // and will not compile, so callers cast first.
  virtual bool SetStat(const char* name, float value) = 0;
  virtual bool UpdateAvgRateStat(const char* name, float count, double length) = 0;
  virtual bool GetAchievement(const char* name, bool* achieved) = 0;
  virtual bool SetAchievement(const char* name) = 0;
  virtual bool ClearAchievement(const char* name) = 0;
  virtual bool StoreStats() = 0;
  virtual bool ResetAllStats(bool achievementsToo) = 0;
  virtual SteamAPICall_t FindOrCreateLeaderboard(const char* name, int32_t sortMethod, int32_t displayType) = 0;
  virtual SteamAPICall_t FindLeaderboard(const char* name) = 0;
  virtual const char* GetLeaderboardName(SteamLeaderboard_t board) = 0;
  virtual SteamAPICall_t DownloadLeaderboardEntries(SteamLeaderboard_t board, int32_t request, int32_t start,
                                                    int32_t end) = 0;
  // Writes at most detailsMax integers to details. Valid with the entries handle of
  // LeaderboardScoresDownloaded_t, not with the board's own handle, although both are plain 64-bit
  // numbers to the compiler.
  virtual bool GetDownloadedLeaderboardEntry(SteamLeaderboardEntries_t entries, int32_t index,
                                             LeaderboardEntry_t* entry, int32_t* details, int32_t detailsMax) = 0;
  virtual SteamAPICall_t UploadLeaderboardScore(SteamLeaderboard_t board, int32_t method, int32_t score,
                                                const int32_t* details, int32_t detailCount) = 0;
};

class ISteamRemoteStorage {
 public:
  virtual bool FileWrite(const char* name, const void* data, int32_t size) = 0;
  // Returns the number of bytes read, not a success flag. GetFileSize tells how large the buffer
  // has to be.
  virtual int32_t FileRead(const char* name, void* data, int32_t size) = 0;
  virtual bool FileForget(const char* name) = 0;
  virtual bool FileDelete(const char* name) = 0;
  virtual SteamAPICall_t FileShare(const char* name) = 0;
  virtual bool SetSyncPlatforms(const char* name, uint32_t platforms) = 0;
  virtual bool FileExists(const char* name) = 0;
  virtual bool FilePersisted(const char* name) = 0;
  virtual int32_t GetFileSize(const char* name) = 0;
  virtual bool GetQuota(int32_t* total, int32_t* available) = 0;
  // The account and the application each have their own switch, and files go to the cloud only
  // when both are on.
  virtual bool IsCloudEnabledForAccount() = 0;
  virtual bool IsCloudEnabledForApp() = 0;
  virtual SteamAPICall_t UGCDownloadToLocation(UGCHandle_t file, const char* location, uint32_t priority) = 0;
  // file and preview name files already in remote storage, so they are written there first. The
  // answer comes as RemoteStoragePublishFileResult_t.
  virtual SteamAPICall_t PublishWorkshopFile(const char* file, const char* preview, AppId_t consumer,
                                             const char* title, const char* description, int32_t visibility,
                                             const SteamParamStringArray_t* tags, int32_t fileType) = 0;
};

class ISteamScreenshots {
 public:
  virtual ScreenshotHandle AddScreenshotToLibrary(const char* file, const char* thumbnail, int32_t width,
                                                  int32_t height) = 0;
  // With true, the library stops taking screenshots itself and sends ScreenshotRequested_t,
  // leaving the picture to the program.
  virtual void HookScreenshots(bool hook) = 0;
};

// Holds two separate sequences. A query is created, adjusted, sent, read and released; an item
// update is started, filled by the SetItem methods and submitted. Both handle types are aliases of
// uint64_t, so the compiler will not notice one passed in place of the other.
class ISteamUGC {
 public:
  virtual UGCQueryHandle_t CreateQueryUserUGCRequest(uint32_t account, int32_t list, int32_t match, int32_t sort,
                                                     AppId_t creator, AppId_t consumer, uint32_t page) = 0;
  virtual UGCQueryHandle_t CreateQueryAllUGCRequest(int32_t query, int32_t match, AppId_t creator, AppId_t consumer,
                                                    uint32_t page) = 0;
  virtual SteamAPICall_t SendQueryUGCRequest(UGCQueryHandle_t handle) = 0;
  virtual bool GetQueryUGCResult(UGCQueryHandle_t handle, uint32_t index, SteamUGCDetails_t* details) = 0;
  // Ends the life of a query handle and its results, so anything needed from GetQueryUGCResult has
  // to be copied out before.
  virtual bool ReleaseQueryUGCRequest(UGCQueryHandle_t handle) = 0;
  virtual bool AddRequiredTag(UGCQueryHandle_t handle, const char* tag) = 0;
  virtual bool AddExcludedTag(UGCQueryHandle_t handle, const char* tag) = 0;
  virtual bool SetReturnLongDescription(UGCQueryHandle_t handle, bool on) = 0;
  virtual bool SetReturnTotalOnly(UGCQueryHandle_t handle, bool on) = 0;
  virtual bool SetAllowCachedResponse(UGCQueryHandle_t handle, uint32_t maxAgeSeconds) = 0;
  virtual bool SetCloudFileNameFilter(UGCQueryHandle_t handle, const char* name) = 0;
  virtual bool SetMatchAnyTag(UGCQueryHandle_t handle, bool any) = 0;
  virtual bool SetSearchText(UGCQueryHandle_t handle, const char* text) = 0;
  virtual bool SetRankedByTrendDays(UGCQueryHandle_t handle, uint32_t days) = 0;
  virtual SteamAPICall_t RequestUGCDetails(PublishedFileId_t id, uint32_t maxAgeSeconds) = 0;
  virtual SteamAPICall_t CreateItem(AppId_t consumer, int32_t fileType) = 0;
  virtual UGCUpdateHandle_t StartItemUpdate(AppId_t consumer, PublishedFileId_t id) = 0;
  virtual bool SetItemTitle(UGCUpdateHandle_t handle, const char* title) = 0;
  virtual bool SetItemDescription(UGCUpdateHandle_t handle, const char* description) = 0;
  virtual bool SetItemVisibility(UGCUpdateHandle_t handle, int32_t visibility) = 0;
  virtual bool SetItemTags(UGCUpdateHandle_t handle, const SteamParamStringArray_t* tags) = 0;
  virtual bool SetItemContent(UGCUpdateHandle_t handle, const char* folder) = 0;
  virtual bool SetItemPreview(UGCUpdateHandle_t handle, const char* file) = 0;
  virtual SteamAPICall_t SubmitItemUpdate(UGCUpdateHandle_t handle, const char* note) = 0;
  virtual int32_t GetItemUpdateProgress(UGCUpdateHandle_t handle, uint64_t* processed, uint64_t* total) = 0;
  virtual SteamAPICall_t SubscribeItem(PublishedFileId_t id) = 0;
  virtual SteamAPICall_t UnsubscribeItem(PublishedFileId_t id) = 0;
  virtual uint32_t GetNumSubscribedItems() = 0;
  // Writes at most max ids and returns how many it wrote. GetNumSubscribedItems gives the size to
  // reserve.
  virtual uint32_t GetSubscribedItems(PublishedFileId_t* ids, uint32_t max) = 0;
  virtual uint32_t GetItemState(PublishedFileId_t id) = 0;
  virtual bool GetItemInstallInfo(PublishedFileId_t id, uint64_t* sizeOnDisk, char* folder, uint32_t folderSize,
                                  uint32_t* timeStamp) = 0;
  virtual bool GetItemDownloadInfo(PublishedFileId_t id, uint64_t* downloaded, uint64_t* total) = 0;
};

using WarningHook = void (*)(int32_t severity, const char* text);

// Interfaces the runtime asks for but never calls keep an opaque type.
class ISteamOpaque;

// Start of everything above: the Client entry point returns this object, and its getters take the
// user and pipe from GetHSteamUser and GetHSteamPipe. A getter can return null for a version the
// library does not know, so each pointer needs its own test.
class ISteamClient {
 public:
  virtual ISteamUser* GetISteamUser(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
  virtual ISteamFriends* GetISteamFriends(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
  // Takes just a pipe, because the utilities do not belong to a user.
  virtual ISteamUtils* GetISteamUtils(HSteamPipe pipe, const char* version) = 0;
  virtual ISteamOpaque* GetISteamMatchmaking(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
  virtual ISteamOpaque* GetISteamMatchmakingServers(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
  virtual ISteamUserStats* GetISteamUserStats(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
  virtual ISteamApps* GetISteamApps(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
  virtual ISteamOpaque* GetISteamNetworking(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
  virtual ISteamRemoteStorage* GetISteamRemoteStorage(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
  virtual ISteamScreenshots* GetISteamScreenshots(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
  virtual ISteamOpaque* GetISteamHTTP(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
  virtual ISteamOpaque* GetISteamUnifiedMessages(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
  virtual ISteamOpaque* GetISteamController(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
  virtual ISteamUGC* GetISteamUGC(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
  virtual ISteamOpaque* GetISteamAppList(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
  virtual ISteamOpaque* GetISteamMusic(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
  virtual ISteamOpaque* GetISteamMusicRemote(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
  virtual ISteamOpaque* GetISteamHTMLSurface(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
  virtual ISteamOpaque* GetISteamInventory(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
  virtual ISteamOpaque* GetISteamVideo(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
  virtual void SetWarningMessageHook(WarningHook hook) = 0;
};

// ---- The flat entry points, looked up by these names ----
struct EntryPoints {
  bool (*Init)();
  bool (*InitSafe)();
  ISteamClient* (*Client)();
  // Delivers waiting callbacks and call results by calling Run on the calling thread. Without
  // regular calls no asynchronous answer arrives.
  void (*RunCallbacks)();
  void (*Shutdown)();
  HSteamUser (*GetHSteamUser)();
  HSteamPipe (*GetHSteamPipe)();
  // Binds an object to every event of one id until it is unregistered; RegisterCallResult binds it
  // to a single call. The library keeps the raw pointer, so the object must stay alive and in
  // place until then.
  void (*RegisterCallback)(CCallbackBase* callback, int32_t id);
  void (*UnregisterCallback)(CCallbackBase* callback);
  void (*RegisterCallResult)(CCallbackBase* callback, SteamAPICall_t call);
  void (*UnregisterCallResult)(CCallbackBase* callback, SteamAPICall_t call);
};

}  // namespace steamapi
