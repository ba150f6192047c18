/*
 * Connects Steam Workshop to the game: it starts requests, turns Steam's answers into maps posted
 * as Steam async events, and lets the game read the folders of installed items. Requests go
 * through Request, which returns an id at once; the later event carries the same id, so the game
 * can match the two. Steam_UGC_Init registers the notices for subscribed, unsubscribed and
 * installed items and admits the folders of items already subscribed. Updates and queries work on
 * Steam handles: one is created, then configured or sent by further calls.
 */
#include "services/steam_workshop.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/console.h"
#include "core/file_layer.h"
#include "core/file_system.h"
#include "core/memory_manager.h"
#include "core/save_area.h"
#include "data/ds_services.h"
#include "io/async_requests.h"
#include "services/steam_layer.h"

using namespace steamapi;

namespace {

// Single bits of the value GetItemState returns, to be tested with &. A state of 6, for example,
// is legacy (2) plus installed (4).
constexpr uint32_t kStateLegacy = 2, kStateInstalled = 4, kStateNeedsUpdate = 8, kStateDownloading = 16,
                   kStateDownloadPending = 32;

// Owns the three notice registrations; deleting the object destroys them together.
struct UGCCallbacks {
  std::unique_ptr<SteamCallback> subscribed, unsubscribed, installed;
};
// Null before Steam_UGC_Init and after Steam_UGC_Shutdown.
UGCCallbacks* s_ugc = nullptr;

ISteamUGC* UGC() { return Steam_Interfaces().ugc; }

// Splits a 64-bit id into its low and high halves, because a map's real is a double and holds
// integers exactly only up to 2^53. The id 0x100000002 is passed as low 2 and high 1.
void AddId(int32_t map, const char* key, uint64_t id) { DsMap_AddInt64(map, key, (uint32_t)id, (uint32_t)(id >> 32)); }

// Posts an event that answers no request, so it has no "id" key. Each entry for
// DsMap_CreateFromPairs is a key, a number and a text: text entries pass 0.0 as the number, number
// entries pass null as the text. The leading count must equal the number of such triples.
void PostItemNotice(const char* type, PublishedFileId_t id) {
  const int32_t map = DsMap_CreateFromPairs(1, "event_type", 0.0, type);
  AddId(map, "published_file_id", id);
  AsyncEvent_PostMap(map, ASYNC_EVENT_STEAM);
}

// An IO failure becomes 0, which cannot be mistaken for Steam's success code 1 that the handlers
// compare with.
double ResultOf(int32_t result, bool io) { return io ? 0.0 : (double)result; }

// Folders of installed items, with the file layer's own check against a
// second entry; only the reading list gets them.
void AllowFolder(const char* path, uint32_t state) {
  std::string folder = path;
  // For a legacy item Steam reports the path of the item's file instead of a folder, so the
  // directory part is taken. It is copied into folder before the buffer is freed.
  if (state & kStateLegacy) {
    char* dir = Support_ExtractFileDir(path);
    folder = dir ? dir : "";
    if (dir) MM_Free(dir);
  }
  // The same item can come here from the start-up list, the install notice and an info query; this
  // test keeps its folder from being added again.
  if (folder.empty() || LoadSave_IsUnderAllowedFolder(g_OpenDialogFiles, folder.c_str())) return;
  g_ReleaseConsole->Output("Adding Workshop Item to whitelist: %s\n", folder.c_str());
  LoadSave_AddAllowedPath(&g_OpenDialogFiles, folder.c_str(), true);
}

// Takes a request id and has handler called with it when Steam answers. The id and the handler are
// captured by value, since this function has long returned by then. Callers must name Result
// explicitly, as it cannot be deduced from a lambda.
template <typename Result>
int32_t Request(SteamAPICall_t call, int32_t callbackId, std::function<void(int32_t, const Result&, bool)> handler) {
  const int32_t id = Steam_NextRequestId();
  Steam_Await<Result>(call, callbackId, [id, handler](const Result& r, bool io) { handler(id, r, io); });
  return id;
}

}  // namespace

// Registers the notices before it tests the UGC interface, so they exist even when the function
// stops early. The folders of subscribed items are admitted only when the interface is there.
void Steam_UGC_Init() {
  s_ugc = new UGCCallbacks();
  s_ugc->subscribed = std::make_unique<SteamCallback>(
      kRemoteStoragePublishedFileSubscribed, (int32_t)sizeof(RemoteStoragePublishedFileSubscribed_t),
      [](const void* data) {
        const auto* r = static_cast<const RemoteStoragePublishedFileSubscribed_t*>(data);
        // Notices about another app's items are dropped; the two callbacks below apply the same
        // test.
        if (r->appId != Steam_GetAppId()) return;
        g_ReleaseConsole->Output("Steam UGC - an item was subscribed (%llu)\n", (unsigned long long)r->publishedFileId);
        PostItemNotice("ugc_item_subscribed", r->publishedFileId);
      });
  s_ugc->unsubscribed = std::make_unique<SteamCallback>(
      kRemoteStoragePublishedFileUnsubscribed, (int32_t)sizeof(RemoteStoragePublishedFileUnsubscribed_t),
      [](const void* data) {
        const auto* r = static_cast<const RemoteStoragePublishedFileUnsubscribed_t*>(data);
        if (r->appId != Steam_GetAppId()) return;
        g_ReleaseConsole->Output("Steam UGC - an item was unsubscribed (%llu)\n",
                                 (unsigned long long)r->publishedFileId);
        PostItemNotice("ugc_item_unsubscribed", r->publishedFileId);
      });
  s_ugc->installed = std::make_unique<SteamCallback>(
      kItemInstalled, (int32_t)sizeof(ItemInstalled_t), [](const void* data) {
        const auto* r = static_cast<const ItemInstalled_t*>(data);
        if (r->appId != Steam_GetAppId()) return;
        g_ReleaseConsole->Output("SteamUGC - an item was installed (%llx)\n", (unsigned long long)r->publishedFileId);
        // Comes before the event is posted, so the folder is already readable when the game
        // handles "ugc_item_installed".
        Steam_UGCAllowItemFolder(r->publishedFileId);
        PostItemNotice("ugc_item_installed", r->publishedFileId);
      });
  ISteamUser* user = Steam_Interfaces().user;
  if (user && user->BLoggedOn())
    g_ReleaseConsole->Output("Logged in steam user id %llu\n", (unsigned long long)user->GetSteamID());
  if (UGC() == nullptr) {
    g_ReleaseConsole->Output("SteamUGC is NULL, stopping init\n");
    return;
  }
  const uint32_t n = UGC()->GetNumSubscribedItems();
  g_ReleaseConsole->Output("Found %d subscribed items\n", (int32_t)n);
  if (n == 0) return;
  // Steam's count bounds the list; a count beyond reason is not trusted.
  std::vector<PublishedFileId_t> ids(n > 65536 ? 65536 : n);
  const uint32_t got = UGC()->GetSubscribedItems(ids.data(), (uint32_t)ids.size());
  // Bounded by the returned count and by the list's size, so a count larger than the list cannot
  // read past it.
  for (uint32_t i = 0; i < got && i < ids.size(); i++) Steam_UGCAllowItemFolder(ids[i]);
}

// Deleting null is allowed, so this may run without a preceding init or twice in a row.
void Steam_UGC_Shutdown() {
  delete s_ugc;
  s_ugc = nullptr;
}

// Admits an item's folder for reading. An item for which Steam has no install info is left alone,
// so this can be called for subscribed items that are not installed yet.
void Steam_UGCAllowItemFolder(PublishedFileId_t id) {
  if (UGC() == nullptr) return;
  // Needed by AllowFolder, which treats the path of a legacy item differently.
  const uint32_t state = UGC()->GetItemState(id);
  uint64_t size = 0;
  uint32_t stamp = 0;
  char folder[1024] = {};
  if (!UGC()->GetItemInstallInfo(id, &size, folder, sizeof folder, &stamp)) return;
  // Guarantees an end to the text even if the path filled the whole buffer.
  folder[sizeof folder - 1] = '\0';
  AllowFolder(folder, state);
}

// ---- Requests with events ----

int32_t Steam_UGCDownload(UGCHandle_t file, const char* destination) {
  // This download goes through the remote storage interface, not the UGC one, so that is the
  // interface tested here.
  ISteamRemoteStorage* storage = Steam_Interfaces().remoteStorage;
  if (storage == nullptr) return -1;
  // Copied because the handler reports the name back long after the caller's pointer may be gone.
  const std::string dest = destination ? destination : "";
  // The location is the save area's prefix followed by the name, and the
  // name must stay inside the save area.
  char resolved[LOADSAVE_PATH_MAX];
  LoadSave_ResolveSavePath(resolved, dest.c_str());
  // An empty path is how LoadSave_ResolveSavePath refuses a name; nothing is requested and no id
  // is used up.
  if (resolved[0] == '\0') {
    g_ReleaseConsole->Output("steam_ugc_download: %s is outside the save area\n", dest.c_str());
    return -1;
  }
  // The folders are created before the request, so they are there when Steam writes the file.
  LoadSave_CreatePathFolders(resolved);
  return Request<RemoteStorageDownloadUGCResult_t>(
      storage->UGCDownloadToLocation(file, resolved, 0), kRemoteStorageDownloadUGCResult,
      [dest](int32_t id, const RemoteStorageDownloadUGCResult_t& r, bool io) {
        // Steam's name field has a fixed size and may lack a terminator, so it is copied into a
        // buffer one byte longer that is ended by hand.
        char original[sizeof r.filename + 1];
        std::memcpy(original, r.filename, sizeof r.filename);
        original[sizeof r.filename] = '\0';
        const int32_t map = DsMap_CreateFromPairs(5, "id", (double)id, nullptr, "event_type", 0.0, "ugc_download",
                                                  "result", ResultOf(r.result, io), nullptr, "original_filename", 0.0,
                                                  original, "dest_filename", 0.0, dest.c_str());
        AddId(map, "ugc_handle", r.file);
        AsyncEvent_PostMap(map, ASYNC_EVENT_STEAM);
      });
}

// The event brings the new item's id, which Steam_UGCStartItemUpdate needs to fill the item. The
// "legal_agreement_required" key tells whether the user still has to accept the workshop
// agreement.
int32_t Steam_UGCCreateItem(uint32_t consumerApp, int32_t fileType) {
  if (UGC() == nullptr) return -1;
  return Request<CreateItemResult_t>(
      UGC()->CreateItem(consumerApp, fileType), kCreateItemResult, [](int32_t id, const CreateItemResult_t& r, bool io) {
        const int32_t map = DsMap_CreateFromPairs(4, "id", (double)id, nullptr, "event_type", 0.0, "ugc_create_item",
                                                  "result", ResultOf(r.result, io), nullptr,
                                                  "legal_agreement_required",
                                                  r.userNeedsToAcceptAgreement ? 1.0 : 0.0, nullptr);
        AddId(map, "published_file_id", r.publishedFileId);
        AsyncEvent_PostMap(map, ASYNC_EVENT_STEAM);
      });
}

// Sends the changes collected on the update handle; a null note becomes an empty one. The event
// names no item, so the game has to match it by the request id.
int32_t Steam_UGCSubmitItemUpdate(UGCUpdateHandle_t handle, const char* note) {
  if (UGC() == nullptr) return -1;
  return Request<SubmitItemUpdateResult_t>(
      UGC()->SubmitItemUpdate(handle, note ? note : ""), kSubmitItemUpdateResult,
      [](int32_t id, const SubmitItemUpdateResult_t& r, bool io) {
        const int32_t map = DsMap_CreateFromPairs(4, "id", (double)id, nullptr, "event_type", 0.0, "ugc_update_item",
                                                  "result", ResultOf(r.result, io), nullptr,
                                                  "legal_agreement_required",
                                                  r.userNeedsToAcceptAgreement ? 1.0 : 0.0, nullptr);
        AsyncEvent_PostMap(map, ASYNC_EVENT_STEAM);
      });
}

// The event repeats the item's id from Steam's answer, next to the request id.
int32_t Steam_UGCSubscribeItem(PublishedFileId_t item) {
  if (UGC() == nullptr) return -1;
  return Request<RemoteStorageSubscribePublishedFileResult_t>(
      UGC()->SubscribeItem(item), kRemoteStorageSubscribePublishedFileResult,
      [](int32_t id, const RemoteStorageSubscribePublishedFileResult_t& r, bool io) {
        const int32_t map = DsMap_CreateFromPairs(3, "id", (double)id, nullptr, "event_type", 0.0,
                                                  "ugc_subscribe_item", "result", ResultOf(r.result, io), nullptr);
        AddId(map, "published_file_id", r.publishedFileId);
        AsyncEvent_PostMap(map, ASYNC_EVENT_STEAM);
      });
}

// Works like Steam_UGCSubscribeItem, with its own result type and event name.
int32_t Steam_UGCUnsubscribeItem(PublishedFileId_t item) {
  if (UGC() == nullptr) return -1;
  return Request<RemoteStorageUnsubscribePublishedFileResult_t>(
      UGC()->UnsubscribeItem(item), kRemoteStorageUnsubscribePublishedFileResult,
      [](int32_t id, const RemoteStorageUnsubscribePublishedFileResult_t& r, bool io) {
        const int32_t map = DsMap_CreateFromPairs(3, "id", (double)id, nullptr, "event_type", 0.0,
                                                  "ugc_unsubscribe_item", "result", ResultOf(r.result, io), nullptr);
        AddId(map, "published_file_id", r.publishedFileId);
        AsyncEvent_PostMap(map, ASYNC_EVENT_STEAM);
      });
}

// Asks for one item's details without a query handle. maxAge goes to Steam unchanged, and
// "cached_data" tells whether the answer came from its cache.
int32_t Steam_UGCRequestItemDetails(PublishedFileId_t item, uint32_t maxAge) {
  if (UGC() == nullptr) return -1;
  return Request<SteamUGCRequestUGCDetailsResult_t>(
      UGC()->RequestUGCDetails(item, maxAge), kSteamUGCRequestUGCDetailsResult,
      [](int32_t id, const SteamUGCRequestUGCDetailsResult_t& r, bool io) {
        const double result = ResultOf(r.details.result, io);
        const int32_t map = DsMap_CreateFromPairs(4, "id", (double)id, nullptr, "event_type", 0.0, "ugc_item_details",
                                                  "result", result, nullptr, "cached_data",
                                                  r.cachedData ? 1.0 : 0.0, nullptr);
        // The details are added only on success; after a failure or an IO error the event carries
        // just the four basic keys.
        if (result == 1.0) Steam_UGCDetailsToMap(map, r.details);
        AsyncEvent_PostMap(map, ASYNC_EVENT_STEAM);
      });
}

// Sends a query made by one of the create functions and uses its handle up: the handler reads the
// results, releases the handle and only then posts the event. The handle in the event therefore
// serves only to recognise the query.
int32_t Steam_UGCSendQuery(UGCQueryHandle_t handle) {
  if (UGC() == nullptr) return -1;
  return Request<SteamUGCQueryCompleted_t>(
      UGC()->SendQueryUGCRequest(handle), kSteamUGCQueryCompleted,
      [](int32_t id, const SteamUGCQueryCompleted_t& r, bool io) {
        const double result = ResultOf(r.result, io);
        const int32_t map = DsMap_CreateFromPairs(5, "id", (double)id, nullptr, "event_type", 0.0, "ugc_query",
                                                  "result", result, nullptr, "num_results",
                                                  (double)r.numResultsReturned, nullptr, "total_matching",
                                                  (double)r.totalMatchingResults, nullptr);
        AddId(map, "ugc_query_handle", r.handle);
        DsMap_AddReal(map, "cached_data", r.cachedData ? 1.0 : 0.0);
        // The interface is tested again because the answer comes in a later step, when it may be
        // gone.
        if (result == 1.0 && r.numResultsReturned > 0 && UGC()) {
          const int32_t list = DsList_Create();
          // The list joins the event's map while still empty and is then filled through its id.
          DsMap_AddList(map, "results_list", list);
          // At most one page of results exists; Steam's count is bounded.
          const uint32_t n = r.numResultsReturned > 1000 ? 1000 : r.numResultsReturned;
          auto details = std::make_unique<SteamUGCDetails_t>();
          for (uint32_t i = 0; i < n; i++) {
            // One buffer serves all results, so it is cleared each time to keep one item's fields
            // out of the next.
            std::memset(details.get(), 0, sizeof *details);
            // An unreadable result is skipped, so "results_list" can be shorter than
            // "num_results".
            if (!UGC()->GetQueryUGCResult(r.handle, i, details.get())) continue;
            const int32_t item = DsMap_Create();
            Steam_UGCDetailsToMap(item, *details);
            DsList_AddMap(list, item);
          }
        }
        // Must follow the loop, which still reads results through this handle. It also runs when
        // the query failed.
        if (UGC()) UGC()->ReleaseQueryUGCRequest(r.handle);
        AsyncEvent_PostMap(map, ASYNC_EVENT_STEAM);
      });
}

// ---- Item update ----

UGCUpdateHandle_t Steam_UGCStartItemUpdate(uint32_t consumerApp, PublishedFileId_t id) {
  return UGC() ? UGC()->StartItemUpdate(consumerApp, id) : 0;
}
// A null title is refused without calling Steam; otherwise Steam's yes or no becomes 1 or 0. The
// description setter below does the same.
int32_t Steam_UGCSetItemTitle(UGCUpdateHandle_t h, const char* t) { return UGC() && t && UGC()->SetItemTitle(h, t); }
int32_t Steam_UGCSetItemDescription(UGCUpdateHandle_t h, const char* d) {
  return UGC() && d && UGC()->SetItemDescription(h, d);
}
int32_t Steam_UGCSetItemVisibility(UGCUpdateHandle_t h, int32_t v) { return UGC() && UGC()->SetItemVisibility(h, v); }
// Replaces the update's tags with the given list. An empty list is refused, so this function
// cannot be used to clear the tags.
int32_t Steam_UGCSetItemTags(UGCUpdateHandle_t handle, const std::vector<const char*>& tags) {
  if (UGC() == nullptr || tags.empty()) return 0;
  // Steam's struct takes a pointer to changeable entries, which the const vector cannot give. The
  // copy must live until SetItemTags returns.
  std::vector<const char*> copy = tags;
  SteamParamStringArray_t array{copy.data(), (int32_t)copy.size()};
  return UGC()->SetItemTags(handle, &array) ? 1 : 0;
}

namespace {
bool FolderExists(const char* path) { return path[0] != '\0' && Support_DirectoryExists(path); }
}  // namespace

// Looks for a folder in the save area first, then among the game's files; the second lookup
// overwrites the first path. A result of 1 means that Steam accepted the path, while the upload
// itself starts with Steam_UGCSubmitItemUpdate.
int32_t Steam_UGCSetItemContent(UGCUpdateHandle_t handle, const char* name) {
  if (UGC() == nullptr || name == nullptr) return 0;
  char path[LOADSAVE_PATH_MAX];
  LoadSave_ResolveSavePath(path, name);
  if (!FolderExists(path)) LoadSave_ResolveGamePath(path, name);
  if (!FolderExists(path)) {
    g_ReleaseConsole->Output("ERROR:failed to find content directory %s\n", name);
    return 0;
  }
  g_ReleaseConsole->Output("Found content directory: %s\n", path);
  const bool ok = UGC()->SetItemContent(handle, path);
  g_ReleaseConsole->Output("SetItemContent result=%d\n", ok ? 1 : 0);
  return ok ? 1 : 0;
}

// A preview is a single file, so it is looked up with the file checks rather than with
// FolderExists. The path is filled only in the two branches that found it; otherwise the function
// returns.
int32_t Steam_UGCSetItemPreview(UGCUpdateHandle_t handle, const char* name) {
  if (UGC() == nullptr || name == nullptr) return 0;
  char path[LOADSAVE_PATH_MAX];
  if (LoadSave_SaveFileExists(name)) {
    LoadSave_ResolveSavePath(path, name);
  } else if (LoadSave_GameFileExists(name)) {
    LoadSave_ResolveGamePath(path, name);
  } else {
    g_ReleaseConsole->Output("ERROR:failed to find preview file %s\n", name);
    return 0;
  }
  g_ReleaseConsole->Output("found preview file: %s\n", path);
  const bool ok = UGC()->SetItemPreview(handle, path);
  g_ReleaseConsole->Output("SetItemPreview result=%d\n", ok ? 1 : 0);
  return ok ? 1 : 0;
}

// Answers 1 whenever the interface exists, whatever the status is. A map id below 0 skips the
// report.
int32_t Steam_UGCGetItemUpdateProgress(UGCUpdateHandle_t handle, int32_t map) {
  if (UGC() == nullptr) return 0;
  uint64_t processed = 0, total = 0;
  const int32_t status = UGC()->GetItemUpdateProgress(handle, &processed, &total);
  if (map >= 0) {
    static const char* const kStatus[] = {"Invalid", "PreparingConfig", "PreparingContent", "UploadingContent",
                                          "UploadingPreviewFile", "CommittingChanges"};
    DsMap_Clear(map);
    DsMap_AddReal(map, "status_code", status);
    // The table is indexed by Steam's status, so the range test must match its six entries: 3
    // gives "UploadingContent", 6 gives "unknown".
    DsMap_AddString(map, "status_string", status >= 0 && status <= 5 ? kStatus[status] : "unknown");
    DsMap_AddReal(map, "bytes_processed", (double)processed);
    DsMap_AddReal(map, "bytes_total", (double)total);
  }
  return 1;
}

// ---- Subscribed and installed items ----

uint32_t Steam_UGCNumSubscribedItems() { return UGC() ? UGC()->GetNumSubscribedItems() : 0; }

// Replaces the list's content with the ids and returns how many were added. The list is cleared
// even when there are no subscriptions, so no old ids remain in it.
int32_t Steam_UGCGetSubscribedItems(int32_t list) {
  if (UGC() == nullptr) return 0;
  const uint32_t n = UGC()->GetNumSubscribedItems();
  if (list < 0) return 0;
  DsList_Clear(list);
  if (n == 0) return 0;
  std::vector<PublishedFileId_t> ids(n > 65536 ? 65536 : n);
  uint32_t got = UGC()->GetSubscribedItems(ids.data(), (uint32_t)ids.size());
  // Keeps both the loop and the returned count within the ids that were really fetched.
  if (got > ids.size()) got = (uint32_t)ids.size();
  for (uint32_t i = 0; i < got; i++) DsList_AddInt64(list, (uint32_t)ids[i], (uint32_t)(ids[i] >> 32));
  return (int32_t)got;
}

// Fills the map with the item's size, legacy mark and folder. On failure the answer is 0 and a
// given map is left empty rather than holding another item's values.
int32_t Steam_UGCGetItemInstallInfo(PublishedFileId_t id, int32_t map) {
  if (UGC() == nullptr) return 0;
  const uint32_t state = UGC()->GetItemState(id);
  uint64_t size = 0;
  uint32_t stamp = 0;
  char folder[512] = {};
  const bool ok = UGC()->GetItemInstallInfo(id, &size, folder, sizeof folder, &stamp);
  folder[sizeof folder - 1] = '\0';
  if (map >= 0) {
    DsMap_Clear(map);
    if (ok) {
      DsMap_AddReal(map, "size_on_disk", (double)size);
      DsMap_AddReal(map, "legacy_item", (state & kStateLegacy) ? 1 : 0);
      DsMap_AddString(map, "folder", folder);
    }
  }
  // Asking for the info also admits the folder for reading, even when no map was given.
  if (ok) AllowFolder(folder, state);
  return ok ? 1 : 0;
}

// Reports download progress and state bits. A state of 28, for example, is 4 + 8 + 16: installed,
// needing an update and downloading. If Steam has no download info for the item, the map is
// emptied and the answer is 0.
int32_t Steam_UGCGetItemUpdateInfo(PublishedFileId_t id, int32_t map) {
  if (UGC() == nullptr) return 0;
  uint64_t downloaded = 0, total = 0;
  const bool ok = UGC()->GetItemDownloadInfo(id, &downloaded, &total);
  const uint32_t state = UGC()->GetItemState(id);
  if (map >= 0) {
    DsMap_Clear(map);
    if (ok) {
      DsMap_AddReal(map, "needs_update", (state & kStateNeedsUpdate) ? 1 : 0);
      DsMap_AddReal(map, "is_downloading", (state & kStateDownloading) ? 1 : 0);
      DsMap_AddReal(map, "bytes_downloaded", (double)downloaded);
      DsMap_AddReal(map, "bytes_total", (double)total);
      DsMap_AddReal(map, "is_legacy", (state & kStateLegacy) ? 1 : 0);
      DsMap_AddReal(map, "is_download_pending", (state & kStateDownloadPending) ? 1 : 0);
      DsMap_AddReal(map, "is_installed", (state & kStateInstalled) ? 1 : 0);
    }
  }
  return ok ? 1 : 0;
}

// ---- Queries ----

UGCQueryHandle_t Steam_UGCCreateQueryUser(uint32_t account, int32_t list, int32_t match, int32_t sort,
                                          uint32_t creator, uint32_t consumer, uint32_t page) {
  // Only creates the query, and 0 stands for a missing interface. Steam_UGCSendQuery has to send
  // the handle, and its handler releases it.
  return UGC() ? UGC()->CreateQueryUserUGCRequest(account, list, match, sort, creator, consumer, page) : 0;
}
UGCQueryHandle_t Steam_UGCCreateQueryAll(int32_t query, int32_t match, uint32_t creator, uint32_t consumer,
                                         uint32_t page) {
  return UGC() ? UGC()->CreateQueryAllUGCRequest(query, match, creator, consumer, page) : 0;
}

// ---- Details ----

namespace {
// A fixed-size text field of Steam's, read up to its size even when Steam
// left it unterminated.
std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }
}  // namespace

// Writes one item's details into an existing map, for both the details request and each query
// result. The 64-bit ids and handles go through AddId to stay exact, and the text fields through
// Field, since they may lack a terminator.
void Steam_UGCDetailsToMap(int32_t map, const SteamUGCDetails_t& d) {
  AddId(map, "published_file_id", d.publishedFileId);
  DsMap_AddReal(map, "result", d.result);
  DsMap_AddReal(map, "file_type", d.fileType);
  DsMap_AddReal(map, "creator_app_id", d.creatorAppId);
  DsMap_AddReal(map, "consumer_app_id", d.consumerAppId);
  DsMap_AddString(map, "title", Field(d.title, sizeof d.title).c_str());
  DsMap_AddString(map, "description", Field(d.description, sizeof d.description).c_str());
  AddId(map, "steam_id_owner", d.steamIdOwner);
  DsMap_AddReal(map, "time_created", d.timeCreated);
  DsMap_AddReal(map, "time_updated", d.timeUpdated);
  DsMap_AddReal(map, "time_added_to_user_list", d.timeAddedToUserList);
  DsMap_AddReal(map, "visibility", d.visibility);
  DsMap_AddReal(map, "banned", d.banned ? 1 : 0);
  DsMap_AddReal(map, "accepted_for_use", d.acceptedForUse ? 1 : 0);
  DsMap_AddReal(map, "tags_truncated", d.tagsTruncated ? 1 : 0);
  DsMap_AddString(map, "tags", Field(d.tags, sizeof d.tags).c_str());
  AddId(map, "handle_file", d.file);
  AddId(map, "handle_preview_file", d.previewFile);
  DsMap_AddString(map, "filename", Field(d.fileName, sizeof d.fileName).c_str());
  DsMap_AddReal(map, "file_size", d.fileSize);
  DsMap_AddReal(map, "preview_file_size", d.previewFileSize);
  DsMap_AddString(map, "url", Field(d.url, sizeof d.url).c_str());
  DsMap_AddReal(map, "votes_up", d.votesUp);
  DsMap_AddReal(map, "votes_down", d.votesDown);
  DsMap_AddReal(map, "score", d.score);
  DsMap_AddReal(map, "num_children", d.numChildren);
  // The account id is the low 32 bits of the owner's Steam id, stored as a signed number: low bits
  // of 0x80000001 appear as -2147483647. The full id is under "steam_id_owner".
  DsMap_AddReal(map, "account_id_owner", (double)(int32_t)(uint32_t)d.steamIdOwner);
}
