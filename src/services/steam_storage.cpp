/*
 * Puts Steam's cloud files, workshop publishing and screenshots behind plain functions that check
 * the interface and their arguments before they call Steam. Publishing takes several steps:
 * Steam_PublishWorkshopFile fills s_publish and shares the file and its preview,
 * OnPublishShareResult counts the answers and sends the publish after the last one, and
 * OnPublishFileResult ends it. A screenshot request only sets a flag, which the game reads later.
 * The Init functions must run first, since they create the publish result and the screenshot
 * callback that these paths depend on.
 */
#include "services/steam_storage.h"

#include <cstring>
#include <memory>
#include <vector>

#include "core/console.h"
#include "core/file_layer.h"
#include "core/memory_manager.h"
#include "services/steam_layer.h"

using namespace steamapi;

namespace {

// The one publish that can be under way. The strings are kept here because the publish is sent
// from a later callback, when the caller's pointers may be gone.
struct PublishState {
  // Exists from Init to Shutdown. While it is null no publish can be bound, and inProgress drops
  // back to false.
  std::unique_ptr<SteamCallResult> publishResult;
  bool inProgress = false;
  // Stays set until the next publish starts, so a failed file share still stops the publish when
  // the preview's share succeeds after it.
  bool shareFailed = false;
  // Shares sent and not yet answered: 2 with a preview, 1 without, when Steam_Await accepts them
  // all.
  int32_t sharesPending = 0;
  std::string file, preview, title, description;
};
PublishState s_publish;

// The flag holds no count: several requests before the game asks are seen as one.
struct ScreenshotState {
  std::unique_ptr<SteamCallback> requested;
  bool flag = false;
};
ScreenshotState s_screens;

// Asked for anew at each use and null when Steam has no such interface, so callers test it before
// they call through it.
ISteamRemoteStorage* Storage() { return Steam_Interfaces().remoteStorage; }
bool LoggedOn() { return Steam_Interfaces().user && Steam_Interfaces().user->BLoggedOn(); }

// The local file's path: the save area first, then the game's files; empty
// when it is in neither.
std::string LocalPath(const char* name) {
  // Starts empty, so a null name or a file found nowhere yields the empty string that callers test
  // for.
  char path[LOADSAVE_PATH_MAX];
  path[0] = '\0';
  if (name && LoadSave_SaveFileExists(name))
    LoadSave_ResolveSavePath(path, name);
  else if (name && LoadSave_GameFileExists(name))
    LoadSave_ResolveGamePath(path, name);
  return path;
}

// Success and failure both clear inProgress, which lets the next publish start.
void OnPublishFileResult(const RemoteStoragePublishFileResult_t& r, bool io) {
  if (r.result == kResultOK && !io)
    g_ReleaseConsole->Output("workshop publish success\n");
  else
    g_ReleaseConsole->Output("Error publishing to workshop - error code %d\n", r.result);
  s_publish.inProgress = false;
}

// Answers each share of a publish. With a preview the count starts at 2: the first answer lowers
// it to 1 and returns, the second lowers it to 0 and decides whether to publish.
void OnPublishShareResult(const RemoteStorageFileShareResult_t& r, bool io) {
  if (io) {
    g_ReleaseConsole->Output("File share failed: IO Failure\n");
    s_publish.shareFailed = true;
  } else if (r.result != kResultOK) {
    g_ReleaseConsole->Output("File share failed with error: %d\n", r.result);
    s_publish.shareFailed = true;
  } else {
    g_ReleaseConsole->Output("File share success\n");
  }
  if (--s_publish.sharesPending > 0) return;
  // Decided only after the last answer, so no share of this publish is still open when inProgress
  // is cleared.
  if (s_publish.shareFailed || Storage() == nullptr) {
    s_publish.inProgress = false;
    return;
  }
  // An empty preview name means that none was given, and Steam gets null for it rather than an
  // empty string.
  const SteamAPICall_t call = Storage()->PublishWorkshopFile(
      s_publish.file.c_str(), s_publish.preview.empty() ? nullptr : s_publish.preview.c_str(), Steam_GetAppId(),
      s_publish.title.c_str(), s_publish.description.c_str(), 0, nullptr, 0);
  const bool bound = s_publish.publishResult && s_publish.publishResult->Set(call, [](const void* data, bool io2) {
    OnPublishFileResult(*static_cast<const RemoteStoragePublishFileResult_t*>(data), io2);
  });
  // Without a bound result OnPublishFileResult will not run, so the mark must be cleared here;
  // otherwise later publishes would be refused as already in progress.
  if (!bound) s_publish.inProgress = false;
}

}  // namespace

void Steam_RemoteStorage_Init() {
  s_publish.inProgress = false;
  s_publish.publishResult =
      std::make_unique<SteamCallResult>(kRemoteStoragePublishFileResult, (int32_t)sizeof(RemoteStoragePublishFileResult_t));
}
// The share count and the failure mark need no reset here, because the next publish sets both
// before it shares anything.
void Steam_RemoteStorage_Shutdown() {
  s_publish.publishResult.reset();
  s_publish.file.clear();
  s_publish.preview.clear();
  s_publish.title.clear();
  s_publish.description.clear();
  s_publish.inProgress = false;
}

// The callback is registered before the hook is switched on, so a request made right after hooking
// finds a listener. With the hook on, Steam leaves taking the picture to the game and only reports
// the request.
void Steam_Screenshots_Init() {
  s_screens.flag = false;
  s_screens.requested = std::make_unique<SteamCallback>(kScreenshotRequested, (int32_t)sizeof(ScreenshotRequested_t),
                                                        [](const void*) { s_screens.flag = true; });
  if (ISteamScreenshots* screenshots = Steam_Interfaces().screenshots) screenshots->HookScreenshots(true);
}
void Steam_Screenshots_Shutdown() {
  s_screens.requested.reset();
  s_screens.flag = false;
}

int32_t Steam_IsCloudEnabledForApp() { return Storage() && Storage()->IsCloudEnabledForApp() ? 1 : 0; }
int32_t Steam_IsCloudEnabledForAccount() { return Storage() && Storage()->IsCloudEnabledForAccount() ? 1 : 0; }
int32_t Steam_FilePersisted(const char* name) { return Storage() && name && Storage()->FilePersisted(name) ? 1 : 0; }
// Steam fills total and free space together. Both start at 0, so the answer is 0 without the
// storage interface.
int32_t Steam_GetQuotaTotal() {
  int32_t total = 0, available = 0;
  if (Storage()) Storage()->GetQuota(&total, &available);
  return total;
}
int32_t Steam_GetQuotaFree() {
  int32_t total = 0, available = 0;
  if (Storage()) Storage()->GetQuota(&total, &available);
  return available;
}

// Checks, clips, then forgets, writes and marks the file for syncing. For example, size 100 with
// 40 bytes available writes 40. A size of 0 is passed on to Steam, a negative one is refused.
int32_t Steam_FileWrite(const char* name, const void* data, int32_t size, int32_t available) {
  if (Storage() == nullptr || name == nullptr || data == nullptr || size < 0) return 0;
  if (size > available) size = available;
  Storage()->FileForget(name);
  if (!Storage()->FileWrite(name, data, size)) return 0;
  // All bits set selects every platform. This comes after the write, and its result does not
  // change the answer.
  Storage()->SetSyncPlatforms(name, 0xFFFFFFFFu);
  return 1;
}

int32_t Steam_FileWriteFile(const char* name, const char* localName) {
  const std::string path = LocalPath(localName);
  if (path.empty()) {
    g_ReleaseConsole->Output("Failed to find local file %s\n", localName ? localName : "");
    return 0;
  }
  size_t size = 0;
  uint8_t* bytes = LoadSave_ReadWholeFile(path.c_str(), &size);
  if (bytes == nullptr) {
    g_ReleaseConsole->Output("ERROR!!! :: Failed to open file: %s\n", path.c_str());
    return 0;
  }
  // The cloud's sizes are 32-bit.
  const int32_t length = size > 0x7FFFFFFF ? 0x7FFFFFFF : (int32_t)size;
  // The same length is given as size and as available, so nothing is clipped a second time.
  const int32_t result = Steam_FileWrite(name, bytes, length, length);
  // The buffer came from LoadSave_ReadWholeFile and belongs to this function; it is released
  // whether or not the write worked.
  MM_Free(bytes);
  return result;
}

std::string Steam_FileRead(const char* name) {
  if (Storage() == nullptr || name == nullptr || !Storage()->FileExists(name)) {
    g_ReleaseConsole->Output("File read failed: file does not exist\n");
    return "";
  }
  const int32_t size = Storage()->GetFileSize(name);
  if (size <= 0) return "";
  // One byte more than the file, so the text is terminated even when the file holds no 0 byte.
  std::vector<char> block((size_t)size + 1, '\0');
  // A read of fewer bytes than the file's size counts as a failure; no partial text is returned.
  if (Storage()->FileRead(name, block.data(), size) != size) return "";
  block[(size_t)size] = '\0';
  return block.data();
}

int32_t Steam_FileDelete(const char* name) { return Storage() && name && Storage()->FileDelete(name) ? 1 : 0; }
int32_t Steam_FileExists(const char* name) { return Storage() && name && Storage()->FileExists(name) ? 1 : 0; }
int32_t Steam_FileSize(const char* name) { return Storage() && name ? Storage()->GetFileSize(name) : 0; }

// Needs a logged-on user and a file already in the cloud. The answer 1 tells only that the share
// was requested, as the outcome arrives later in the handler.
int32_t Steam_FileShare(const char* name) {
  if (!LoggedOn()) {
    g_ReleaseConsole->Output("File share failed: must be logged on\n");
    return 0;
  }
  if (Storage() == nullptr || name == nullptr || !Storage()->FileExists(name)) {
    g_ReleaseConsole->Output("File share failed: \"%s\" does not exist, must write first\n", name ? name : "");
    return 0;
  }
  g_ReleaseConsole->Output("Uploading %s to cloud...\n", name);
  Steam_Await<RemoteStorageFileShareResult_t>(Storage()->FileShare(name), kRemoteStorageFileShareResult,
                                              [](const RemoteStorageFileShareResult_t& r, bool io) {
                                                if (io)
                                                  g_ReleaseConsole->Output("File share failed : IO Failure\n");
                                                else if (r.result != kResultOK)
                                                  g_ReleaseConsole->Output("File share failed with error: %d\n",
                                                                           r.result);
                                                else
                                                  g_ReleaseConsole->Output("File share success\n");
                                              });
  return 1;
}

// All checks come before s_publish is touched, so a refused call leaves a clean state for the next
// one. The file and a given preview must already be in the cloud.
int32_t Steam_PublishWorkshopFile(const char* file, const char* preview, const char* title, const char* description) {
  if (s_publish.inProgress) {
    g_ReleaseConsole->Output("Workshop publish already in progress...\n");
    return 0;
  }
  if (Storage() == nullptr || file == nullptr) return 0;
  const bool hasPreview = preview && *preview;
  if (!Storage()->FileExists(file)) {
    g_ReleaseConsole->Output("Write file \"%s\" to remote storage first\n", file);
    return 0;
  }
  if (hasPreview && !Storage()->FileExists(preview)) {
    g_ReleaseConsole->Output("Write file \"%s\" to remote storage first\n", preview);
    return 0;
  }
  if (!LoggedOn()) {
    g_ReleaseConsole->Output("Workshop publish error - user must be logged on\n");
    return 0;
  }
  g_ReleaseConsole->Output("workshop publish - uploading to cloud...\n");
  s_publish.inProgress = true;
  s_publish.shareFailed = false;
  s_publish.sharesPending = 0;
  s_publish.file = file;
  s_publish.preview = hasPreview ? preview : "";
  s_publish.title = title ? title : "";
  s_publish.description = description ? description : "";
  // Counts a share only when Steam_Await accepted it. The count relies on no answer being handled
  // between the two shares: one arriving there would lower it from 1 to 0 and publish before the
  // preview was shared.
  auto share = [](const char* name) {
    if (Steam_Await<RemoteStorageFileShareResult_t>(Storage()->FileShare(name), kRemoteStorageFileShareResult,
                                                    OnPublishShareResult))
      s_publish.sharesPending++;
  };
  share(file);
  if (hasPreview) share(preview);
  // No share could be sent: nothing will answer, so nothing is under way.
  if (s_publish.sharesPending == 0) s_publish.inProgress = false;
  return 1;
}

// Reading clears the flag, so only one caller sees each request.
int32_t Steam_IsScreenshotRequested() {
  if (!s_screens.flag) return 0;
  s_screens.flag = false;
  return 1;
}

// The answer is a double so that the whole range of an unsigned 32-bit handle fits beside -1. A
// missing screenshot interface also gives -1. The null argument means that no thumbnail file is
// supplied.
double Steam_SendScreenshot(const char* file, int32_t width, int32_t height) {
  const std::string path = LocalPath(file);
  if (path.empty()) {
    g_ReleaseConsole->Output("steam_send_screenshot: failed to find file %s\n", file ? file : "");
    return -1;
  }
  ISteamScreenshots* screenshots = Steam_Interfaces().screenshots;
  if (screenshots == nullptr) return -1;
  return (double)screenshots->AddScreenshotToLibrary(path.c_str(), nullptr, width, height);
}
