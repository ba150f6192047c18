/*
 * Brings up the Steam client library at run time, keeps it running for the game and takes it down
 * again. Steam_Init opens the library, binds its entry points and fetches the interfaces into one
 * shared state, s_steam; the query functions further down read that state and test the interface
 * they need for null. Steam_Process has to be called regularly, since callbacks and call results
 * are delivered from inside it. Steam_Shutdown releases the parts and the bound callback objects
 * first, then stops the API, and closes the library last, because unbinding still calls into it.
 */
#include "services/steam_layer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "core/console.h"
#include "core/file_layer.h"
#include "core/memory_manager.h"
#include "core/save_area.h"
#include "data/ds_services.h"
#include "io/async_requests.h"
#include "platform/loaded_library.h"
#include "services/services_lifecycle.h"
#include "services/steam_stats.h"
#include "services/steam_storage.h"
#include "services/steam_workshop.h"

using namespace steamapi;

namespace {

// The layer's state until shutdown: a failed start-up is not tried again,
// and a request stays requested. Shutdown puts it back as at process start.
struct SteamLayerState {
  // Set at the very end of SteamStart, so the parts' init functions run while Steam_IsInitialised
  // still answers false.
  bool initialised = false;
  bool initFailed = false;
  bool requested = false;
  // Points at string literals, so nothing owns or frees it; it outlives a failed start so that
  // Steam_InitError can still report the reason.
  const char* initError = nullptr;
  void* module = nullptr;
  EntryPoints entry{};
  SteamInterfaces interfaces;
};
// Callback objects read the entry points from here when they are built and destroyed, so such
// objects must be gone before this is reset.
SteamLayerState s_steam;

// The friends part: the overlay's callback and whether the overlay is up.
struct FriendsCallbacks {
  // Declared before the callback so that it is initialised before the callback registers; the
  // handler writes to it through the captured this.
  bool overlayActive = false;
  SteamCallback overlay{kGameOverlayActivated, (int32_t)sizeof(GameOverlayActivated_t), [this](const void* data) {
                          const auto* event = static_cast<const GameOverlayActivated_t*>(data);
                          overlayActive = event->active != 0;
                          g_ReleaseConsole->Output(overlayActive ? "Steam overlay now active\n"
                                                                 : "Steam overlay now inactive\n");
                        }};
};
// Null while the layer is off. The object lives on the heap because the library holds the address
// of its callback, which must not move.
FriendsCallbacks* s_friends = nullptr;

// The one-shot call-result objects still waiting for their calls.
std::set<SteamCallResult*>& PendingCalls() {
  // Holds owning raw pointers. An object leaves either through the wrapper in Steam_AwaitCall once
  // its handler ran, or through Steam_Shutdown.
  static std::set<SteamCallResult*> pending;
  return pending;
}

// The text goes through "%s" so that a percent sign in it is not read as a format.
void Log(const char* text) { g_ReleaseConsole->Output("%s", text); }

// Writes the app id beside the game unless a file of that name already
// holds something else (a developer's own file, another game's id).
void WriteAppIdFile(int32_t appId) {
  const char* folder = SaveArea_GetGameDirectory();
  std::string path = std::string(folder ? folder : ".");
  // A null folder gives "./" plus the file name. The slash is added only when the folder does not
  // end in one already.
  if (path.empty() || path.back() != '/') path += '/';
  path += kSteamAppIdFileName;
  g_ReleaseConsole->Output("steamfile:%s\n", path.c_str());
  // Sixteen bytes are enough: a 32-bit number takes at most 11 characters with its sign, plus the
  // terminator.
  char digits[16];
  const int length = std::snprintf(digits, sizeof digits, "%d", appId);
  size_t existingSize = 0;
  if (uint8_t* existing = LoadSave_ReadWholeFile(path.c_str(), &existingSize)) {
    // The comparison is exact, length included. For id 480 the digits are "480" with length 3, so
    // a file holding "480" and a newline has size 4 and counts as another text.
    const bool same = existingSize == (size_t)length && std::memcmp(existing, digits, (size_t)length) == 0;
    // The buffer came from the file layer and is released before either return below.
    MM_Free(existing);
    if (same) return;
    g_ReleaseConsole->Output("%s holds another text: left as it is\n", path.c_str());
    return;
  }
  if (!LoadSave_ReplaceFile(path.c_str(), digits, (size_t)length))
    g_ReleaseConsole->Output("Failed to open %s\n", path.c_str());
}

// Looks up one exported function and stores it in its typed slot. The slot is written even when
// the lookup fails, so a missing function leaves null there, which the callback classes test for.
// The 127 in the message is a constant, not a code read from the loader.
template <typename Function>
bool Bind(const char* name, Function* slot) {
  void* found = LoadedLibrary_Find(s_steam.module, name);
  *slot = reinterpret_cast<Function>(found);
  if (found == nullptr) g_ReleaseConsole->Output("ERROR: Failed to find function %s error %d\n", name, 127);
  return found != nullptr;
}

// Uses &= rather than && so that the lookups go on after a failure and the log names each missing
// function, not just the first.
bool LoadSteamFunctions() {
  EntryPoints& e = s_steam.entry;
  bool ok = true;
  ok &= Bind("SteamAPI_Init", &e.Init);
  ok &= Bind("SteamAPI_InitSafe", &e.InitSafe);
  ok &= Bind("SteamClient", &e.Client);
  ok &= Bind("SteamAPI_RunCallbacks", &e.RunCallbacks);
  ok &= Bind("SteamAPI_Shutdown", &e.Shutdown);
  ok &= Bind("SteamAPI_GetHSteamUser", &e.GetHSteamUser);
  ok &= Bind("SteamAPI_GetHSteamPipe", &e.GetHSteamPipe);
  ok &= Bind("SteamAPI_RegisterCallback", &e.RegisterCallback);
  ok &= Bind("SteamAPI_UnregisterCallback", &e.UnregisterCallback);
  ok &= Bind("SteamAPI_RegisterCallResult", &e.RegisterCallResult);
  ok &= Bind("SteamAPI_UnregisterCallResult", &e.UnregisterCallResult);
  return ok;
}

// Finds and binds the library, leaving a reason in initError when it returns false. After a failed
// bind the module is still open; Steam_Init closes it.
bool LoadSteamLib() {
  std::string why;
  const char* folder = SaveArea_GetGameDirectory();
  if (folder && *folder) {
    std::string beside = std::string(folder) + "/" + kSteamLibraryName;
    // Opening the file first tells whether a copy lies beside the game at all, so the loader is
    // not asked for a path that is not there.
    if (FILE* f = std::fopen(beside.c_str(), "rb")) {
      std::fclose(f);
      s_steam.module = LoadedLibrary_TryOpen(beside.c_str(), &why);
    }
  }
  // Also reached when the copy beside the game exists but would not load, so a bad copy falls back
  // to the loader's search.
  if (s_steam.module == nullptr) s_steam.module = LoadedLibrary_TryOpen(kSteamLibraryName, &why);
  if (s_steam.module == nullptr) {
    g_ReleaseConsole->Output("ERROR: Failed to load %s error %d\n", kSteamLibraryName, 2);
    g_ReleaseConsole->Output("%s\n", why.c_str());
    s_steam.initError = "Error loading libsteam_api.so";
    return false;
  }
  if (!LoadSteamFunctions()) {
    s_steam.initError = "Failed to find steam api functions";
    return false;
  }
  return true;
}

// Fetches the interfaces in a fixed order and stops at the first one refused, leaving that field
// and those after it null. The order therefore matters: without matchmaking, userStats, apps and
// remoteStorage stay null as well, yet SteamStart goes on, because it ignores this result and
// tests user and utils itself. Moving utils further down would make more refusals fatal.
bool SteamInterfaces_Init(SteamInterfaces& r) {
  if (s_steam.entry.Client() == nullptr) return false;
  const HSteamUser user = s_steam.entry.GetHSteamUser();
  const HSteamPipe pipe = s_steam.entry.GetHSteamPipe();
  // Asks the library for its client again at each use instead of keeping the pointer.
  auto client = [] { return s_steam.entry.Client(); };
  if (!(r.user = client()->GetISteamUser(user, pipe, kVersionUser))) return false;
  if (!(r.friends = client()->GetISteamFriends(user, pipe, kVersionFriends))) return false;
  if (!(r.utils = client()->GetISteamUtils(pipe, kVersionUtils))) return false;
  if (!(r.matchmaking = client()->GetISteamMatchmaking(user, pipe, kVersionMatchmaking))) return false;
  if (!(r.matchmakingServers = client()->GetISteamMatchmakingServers(user, pipe, kVersionMatchmakingServers)))
    return false;
  if (!(r.userStats = client()->GetISteamUserStats(user, pipe, kVersionUserStats))) return false;
  if (!(r.apps = client()->GetISteamApps(user, pipe, kVersionApps))) return false;
  if (!(r.networking = client()->GetISteamNetworking(user, pipe, kVersionNetworking))) return false;
  if (!(r.remoteStorage = client()->GetISteamRemoteStorage(user, pipe, kVersionRemoteStorage))) return false;
  if (!(r.screenshots = client()->GetISteamScreenshots(user, pipe, kVersionScreenshots))) return false;
  if (!(r.http = client()->GetISteamHTTP(user, pipe, kVersionHttp))) return false;
  if (!(r.unifiedMessages = client()->GetISteamUnifiedMessages(user, pipe, kVersionUnifiedMessages))) return false;
  if (!(r.controller = client()->GetISteamController(user, pipe, kVersionController))) return false;
  if (!(r.ugc = client()->GetISteamUGC(user, pipe, kVersionUGC))) return false;
  if (!(r.appList = client()->GetISteamAppList(user, pipe, kVersionAppList))) return false;
  if (!(r.music = client()->GetISteamMusic(user, pipe, kVersionMusic))) return false;
  if (!(r.musicRemote = client()->GetISteamMusicRemote(user, pipe, kVersionMusicRemote))) return false;
  if (!(r.htmlSurface = client()->GetISteamHTMLSurface(user, pipe, kVersionHtmlSurface))) return false;
  if (!(r.inventory = client()->GetISteamInventory(user, pipe, kVersionInventory))) return false;
  if (!(r.video = client()->GetISteamVideo(user, pipe, kVersionVideo))) return false;
  return true;
}

// Handed to the library as a plain function pointer, hence a free function without state. Its text
// goes to the debug console, not the release one.
void Steam_WarningHook(int32_t, const char* text) { g_DebugConsole->Output("%s", text ? text : ""); }

void Steam_Friends_Init() { s_friends = new FriendsCallbacks(); }
void Steam_Friends_Shutdown() {
  delete s_friends;
  s_friends = nullptr;
}

// Starts the API and then the five parts. The interfaces must be filled in before the parts start,
// since those read them through Steam_Interfaces and register callbacks through the bound entry
// points. On failure it sets initError and leaves closing the library to Steam_Init.
bool SteamStart() {
  Log("Steam - SteamAPI_InitSafe\n");
  if (!s_steam.entry.InitSafe()) {
    Log("SteamAPI_InitSafe() failed\n");
    s_steam.initError = "Steam must be running to play this game (SteamAPI_InitSafe() failed)";
    return false;
  }
  // Cleared first, so a field that the fetch does not reach is null and not left over.
  s_steam.interfaces = SteamInterfaces{};
  SteamInterfaces_Init(s_steam.interfaces);
  // A missing client leaves every interface null: the layer is not started,
  // since nothing could answer.
  if (s_steam.interfaces.user == nullptr || s_steam.interfaces.utils == nullptr) {
    s_steam.initError = "Steam handed out no user or utils interface";
    // InitSafe has succeeded by now, so the API is stopped here before the caller closes the
    // library under it.
    s_steam.entry.Shutdown();
    return false;
  }
  Log("Steam - SteamClient()->SetWarningMessageHook()\n");
  if (ISteamClient* client = s_steam.entry.Client()) client->SetWarningMessageHook(Steam_WarningHook);
  Log("Steam - Steam_UserStats_Init()\n");
  Steam_UserStats_Init();
  Log("Steam - Steam_RemoteStorage_Init()\n");
  Steam_RemoteStorage_Init();
  Log("Steam - Steam_Screenshots_Init()\n");
  Steam_Screenshots_Init();
  Log("Steam - Steam_Friends_Init()\n");
  Steam_Friends_Init();
  Log("Steam - Steam_UGC_Init()\n");
  Steam_UGC_Init();
  s_steam.initialised = true;
  Log("g_bSteamInitialised being set to true");
  return true;
}

}  // namespace

// ---- Start-up, per-step pass, shutdown ----

void Steam_Init(int32_t appId) {
  // One attempt until shutdown: after a success or a failure, later calls end here. A call with
  // app id 0 sets neither flag, so a later call with a real id can still start Steam.
  if (s_steam.initialised || s_steam.initFailed) {
    Log("Steam already initialised\n");
    return;
  }
  const int32_t id = appId;
  if (id != 0) {
    s_steam.requested = true;
    // A negative id starts Steam without writing the app-id file; with -480 the log shows 480 and
    // the file beside the game is left untouched.
    if (id < 0) {
      g_ReleaseConsole->Output("Steam being initialised with appId %d\n", -id);
    } else {
      WriteAppIdFile(id);
    }
  }
  if (!s_steam.requested) return;
  Log("Steam_Init\n");
  if (LoadSteamLib()) {
    const bool started = SteamStart();
    Log("Steam_Init\n");
    if (started) {
      Log("LoadSteamLib and _steamInit both ok\n");
      return;
    }
  } else {
    g_ReleaseConsole->Output("Failed LoadSteamLib() call: %s\n", s_steam.initError);
  }
  // Both failure paths meet here: library not loaded or bound, and API not started. The flag
  // blocks a second attempt, while initError is kept for Steam_InitError.
  s_steam.initFailed = true;
  if (s_steam.initError)
    g_ReleaseConsole->Output("SteamInit failed: %s\n", s_steam.initError);
  else
    Log("SteamInit failed with no msg\n");
  if (s_steam.module) {
    LoadedLibrary_Close(s_steam.module);
    s_steam.module = nullptr;
  }
  // A start that failed halfway may have filled some interfaces; they are cleared so the query
  // functions below find null and give their off values.
  s_steam.interfaces = SteamInterfaces{};
}

bool Steam_IsInitialised() { return s_steam.initialised; }
const char* Steam_InitError() { return s_steam.initError ? s_steam.initError : ""; }
const SteamInterfaces& Steam_Interfaces() { return s_steam.interfaces; }
const EntryPoints& Steam_EntryPoints() { return s_steam.entry; }

// Handlers of callbacks and call results run inside RunCallbacks, on the calling thread, so script
// events they post come from here.
void Steam_Process() {
  if (!s_steam.initialised) return;
  s_steam.entry.RunCallbacks();
  Steam_UserStats_Process();
}

void Steam_Shutdown() {
  // Nothing runs after a failed or skipped start, but the state is still reset, which clears
  // initFailed and lets a later Steam_Init try again.
  if (!s_steam.initialised) {
    s_steam = SteamLayerState{};
    return;
  }
  Log("Steam_Shutdown\n");
  // The parts go while the entry points are still bound: destroying their SteamCallback members
  // calls UnregisterCallback in the library.
  Steam_UserStats_Shutdown();
  Steam_RemoteStorage_Shutdown();
  Steam_Screenshots_Shutdown();
  Steam_Friends_Shutdown();
  Steam_UGC_Shutdown();
  // Calls that never finished: their objects are unbound before the library
  // goes, so it is never left holding one.
  std::set<SteamCallResult*> pending;
  // Moved into a local set, so the shared one is empty before the deletes and the loop walks a
  // container nothing else touches. The handlers of these calls do not run.
  pending.swap(PendingCalls());
  for (SteamCallResult* call : pending) delete call;
  s_steam.entry.Shutdown();
  s_steam.initialised = false;
  s_steam.interfaces = SteamInterfaces{};
  LoadedLibrary_Close(s_steam.module);
  s_steam = SteamLayerState{};
}

// Returns the value before the increment. The counter is shared with the other asynchronous
// requests, so ids do not collide between them.
int32_t Steam_NextRequestId() { return g_NextAsyncId++; }

// ---- Callback objects ----

SteamCallback::SteamCallback(int32_t id, int32_t size, Handler handler) : size_(size), handler_(std::move(handler)) {
  m_iCallback = id;
  if (s_steam.entry.RegisterCallback) {
    s_steam.entry.RegisterCallback(this, id);
    registered_ = true;
  }
}
SteamCallback::~SteamCallback() {
  // The second test covers an object destroyed after the state was reset, when there is no
  // function left to call.
  if (registered_ && s_steam.entry.UnregisterCallback) s_steam.entry.UnregisterCallback(this);
}
// A broadcast callback belongs to no single call, so the failure flag and call handle are dropped.
void SteamCallback::Run(void* param, bool, SteamAPICall_t) { Run(param); }
void SteamCallback::Run(void* param) {
  if (param && handler_) handler_(param);
}

SteamCallResult::SteamCallResult(int32_t id, int32_t size) : size_(size) { m_iCallback = id; }
// Unbinding here keeps the library from holding the address of a freed object.
SteamCallResult::~SteamCallResult() { Cancel(); }
bool SteamCallResult::Set(SteamAPICall_t call, Handler handler) {
  // Done before the checks, so a false return also means that the earlier binding is gone.
  Cancel();
  if (call == kInvalidCall || s_steam.entry.RegisterCallResult == nullptr) return false;
  call_ = call;
  handler_ = std::move(handler);
  s_steam.entry.RegisterCallResult(this, call);
  return true;
}
void SteamCallResult::Cancel() {
  // The call handle doubles as the bound flag: once it is cleared, a second Cancel, such as the
  // destructor's after a finished call, does not reach the library again.
  if (call_ != kInvalidCall && s_steam.entry.UnregisterCallResult) s_steam.entry.UnregisterCallResult(this, call_);
  call_ = kInvalidCall;
}
void SteamCallResult::Run(void* param, bool ioFailure, SteamAPICall_t call) {
  // An answer for a call this object is no longer bound to is dropped, and so is one without data;
  // in both cases the present binding stays.
  if (call != call_ || param == nullptr) return;
  // Unbound before the handler, which may bind this object again.
  Cancel();
  // The handler is moved to a local because it may call Set, which replaces handler_, or delete
  // this object, as the wrapper in Steam_AwaitCall does. For the same reason no member may be
  // touched after the handler was called.
  Handler handler = std::move(handler_);
  handler_ = nullptr;
  if (handler) handler(param, ioFailure);
}
void SteamCallResult::Run(void* param) { Run(param, false, call_); }

// Wraps the caller's handler in one that also ends the object's life. The wrapper may delete the
// object that is running it because Run has moved the wrapper into a local first. When binding
// fails the handler is never called, so a caller that needs an answer must look at the result.
bool Steam_AwaitCall(SteamAPICall_t call, int32_t id, int32_t size, SteamCallResult::Handler handler) {
  auto* result = new SteamCallResult(id, size);
  const bool bound = result->Set(call, [result, handler](const void* data, bool io) {
    // The object is out of the pending set (and freed) once its handler ran;
    // a handler that bound it anew keeps it.
    handler(data, io);
    if (!result->IsActive()) {
      PendingCalls().erase(result);
      delete result;
    }
  });
  if (!bound) {
    delete result;
    return false;
  }
  // Inserted after Set, which is early enough because results are delivered from RunCallbacks and
  // not during registration.
  PendingCalls().insert(result);
  return true;
}

// ---- Overlay, user, persona and app ----

namespace {
// Indexed by the script's dialog number, 0 to 5; a change in the length needs the bound in
// Steam_ActivateOverlay changed with it.
const char* const kOverlayDialogs[] = {"Friends", "Community", "Players", "Settings", "OfficialGameGroup",
                                       "Achievements"};
}

int32_t Steam_ActivateOverlay(int32_t dialog) {
  // The unsigned cast lets one comparison refuse both ends: -1 becomes 4294967295, which is above
  // 5.
  if (s_steam.interfaces.friends == nullptr || (uint32_t)dialog > 5) return 0;
  s_steam.interfaces.friends->ActivateGameOverlay(kOverlayDialogs[dialog]);
  return 1;
}
int32_t Steam_IsOverlayEnabled() {
  return s_steam.interfaces.utils && s_steam.interfaces.utils->IsOverlayEnabled() ? 1 : 0;
}
// Answers from what the last overlay callback said, so it changes during Steam_Process and not at
// the moment the overlay opens.
int32_t Steam_IsOverlayActivated() { return s_friends && s_friends->overlayActive ? 1 : 0; }
std::string Steam_GetPersonaName() {
  if (s_steam.interfaces.friends == nullptr) return "Unknown";
  const char* name = s_steam.interfaces.friends->GetPersonaName();
  return name ? name : "";
}
int32_t Steam_ActivateOverlayBrowser(const char* url) {
  if (s_steam.interfaces.friends) s_steam.interfaces.friends->ActivateGameOverlayToWebPage(url ? url : "");
  return 1;
}
int32_t Steam_ActivateOverlayStore(double appId) {
  // The cast goes through a 64-bit integer so that ids above 2147483647 convert without overflow;
  // a double holds such ids exactly.
  if (s_steam.interfaces.friends) s_steam.interfaces.friends->ActivateGameOverlayToStore((AppId_t)(int64_t)appId, 0);
  return 1;
}
int32_t Steam_ActivateOverlayUser(const char* dialog, SteamId user) {
  if (s_steam.interfaces.friends) s_steam.interfaces.friends->ActivateGameOverlayToUser(dialog ? dialog : "", user);
  return 1;
}
int32_t Steam_RequestUserPersonaName(SteamId user) {
  ISteamFriends* friends = s_steam.interfaces.friends;
  if (friends == nullptr) return -1;
  // False from RequestUserInformation means the name is already at hand, so the lines below queue
  // the event at once, before the caller has received the id.
  if (friends->RequestUserInformation(user, true)) return Steam_NextRequestId();
  const char* name = friends->GetFriendPersonaName(user);
  const int32_t id = Steam_NextRequestId();
  const int32_t map = DsMap_CreateFromPairs(3, "id", (double)id, nullptr, "event_type", 0.0, "user_persona_name",
                                            "persona_name", 0.0, name ? name : "");
  // The 64-bit id is passed in two halves, since a double is exact only up to 53 bits. For
  // 0x0110000112345678 the low half is 0x12345678 and the high half 0x01100001.
  DsMap_AddInt64(map, "steamid", (uint32_t)user, (uint32_t)(user >> 32));
  AsyncEvent_PostMap(map, ASYNC_EVENT_STEAM);
  return id;
}
std::string Steam_CurrentGameLanguage() {
  // The null check matters because building a std::string from a null pointer is undefined.
  const char* text = s_steam.interfaces.apps ? s_steam.interfaces.apps->GetCurrentGameLanguage() : nullptr;
  return text ? text : "";
}
std::string Steam_AvailableGameLanguages() {
  const char* text = s_steam.interfaces.apps ? s_steam.interfaces.apps->GetAvailableGameLanguages() : nullptr;
  return text ? text : "";
}
int32_t Steam_IsUserLoggedOn() { return s_steam.interfaces.user && s_steam.interfaces.user->BLoggedOn() ? 1 : 0; }
SteamId Steam_GetUserSteamId() { return s_steam.interfaces.user ? s_steam.interfaces.user->GetSteamID() : 0; }
// Gives 0 while Steam is off. The statistics callbacks compare game ids with this value to drop
// events of other apps.
uint32_t Steam_GetAppId() { return s_steam.interfaces.utils ? s_steam.interfaces.utils->GetAppID() : 0; }
