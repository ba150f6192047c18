// The Steam layer: whether a game starts Steam (the package's app id), the
// client library opened at run time with its entry points and interfaces,
// the callbacks and call results through which Steam answers, the per-step
// pass, shutdown, and the overlay, user, persona and app queries.
//
// The library is "libsteam_api.so": the copy beside the game is taken
// first, else the system loader's search (LD_LIBRARY_PATH, the runner's own
// run path). Everything here runs on the main thread.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "services/steam_api_abi.h"

struct SteamInterfaces {
  steamapi::ISteamUser* user = nullptr;
  steamapi::ISteamFriends* friends = nullptr;
  steamapi::ISteamUtils* utils = nullptr;
  steamapi::ISteamOpaque* matchmaking = nullptr;
  steamapi::ISteamUserStats* userStats = nullptr;
  steamapi::ISteamApps* apps = nullptr;
  steamapi::ISteamOpaque* matchmakingServers = nullptr;
  steamapi::ISteamOpaque* networking = nullptr;
  steamapi::ISteamRemoteStorage* remoteStorage = nullptr;
  steamapi::ISteamScreenshots* screenshots = nullptr;
  steamapi::ISteamOpaque* http = nullptr;
  steamapi::ISteamOpaque* unifiedMessages = nullptr;
  steamapi::ISteamOpaque* controller = nullptr;
  steamapi::ISteamUGC* ugc = nullptr;
  steamapi::ISteamOpaque* appList = nullptr;
  steamapi::ISteamOpaque* music = nullptr;
  steamapi::ISteamOpaque* musicRemote = nullptr;
  steamapi::ISteamOpaque* htmlSurface = nullptr;
  steamapi::ISteamOpaque* inventory = nullptr;
  steamapi::ISteamOpaque* video = nullptr;
};

// The library's file name, looked for beside the game and then on the
// loader's path.
inline constexpr const char* kSteamLibraryName = "libsteam_api.so";
// The file that tells the library the app id, written beside the game.
inline constexpr const char* kSteamAppIdFileName = "steam_appid.txt";

// Start-up: called by the Steam built-ins' registrar, with the package's app
// id, before it registers a name. Without an app id it does nothing; with
// one it writes the app-id file, opens the library, starts the API and the
// five parts of the layer. A failure is logged and leaves Steam off for the
// rest of the process.
void Steam_Init(int32_t appId);
bool Steam_IsInitialised();
// The per-step pass: the library's callbacks, then the statistics store.
void Steam_Process();
// Shutdown (services_lifecycle.h declares it too).
void Steam_Shutdown();
// The message of the last failed start-up, empty when none.
const char* Steam_InitError();

// The interfaces of the running layer (every field null while off).
const SteamInterfaces& Steam_Interfaces();
const steamapi::EntryPoints& Steam_EntryPoints();

// ---- Callbacks and call results ----

// A callback object registered for one callback id for its lifetime.
class SteamCallback final : public steamapi::CCallbackBase {
 public:
  using Handler = std::function<void(const void* data)>;
  SteamCallback(int32_t id, int32_t size, Handler handler);
  ~SteamCallback();
  SteamCallback(const SteamCallback&) = delete;
  SteamCallback& operator=(const SteamCallback&) = delete;

  void Run(void* param, bool ioFailure, steamapi::SteamAPICall_t call) override;
  void Run(void* param) override;
  int GetCallbackSizeBytes() override { return size_; }

 private:
  int32_t size_;
  Handler handler_;
  bool registered_ = false;
};

// A call-result object bound to one API call at a time. Its handler runs
// after it has been unbound; a handler may bind it again.
class SteamCallResult final : public steamapi::CCallbackBase {
 public:
  using Handler = std::function<void(const void* data, bool ioFailure)>;
  SteamCallResult(int32_t id, int32_t size);
  ~SteamCallResult();
  SteamCallResult(const SteamCallResult&) = delete;
  SteamCallResult& operator=(const SteamCallResult&) = delete;

  // Binds to the call (an earlier binding released first); false for the
  // invalid call, which is never answered.
  bool Set(steamapi::SteamAPICall_t call, Handler handler);
  void Cancel();
  bool IsActive() const { return call_ != steamapi::kInvalidCall; }

  void Run(void* param, bool ioFailure, steamapi::SteamAPICall_t call) override;
  void Run(void* param) override;
  int GetCallbackSizeBytes() override { return size_; }

 private:
  int32_t size_;
  steamapi::SteamAPICall_t call_ = steamapi::kInvalidCall;
  Handler handler_;
};

// A one-shot request: binds a new call-result object for the call and frees
// it after its handler has run. Objects whose calls never finish are freed
// (unbound) at shutdown. False when the call was invalid (nothing bound).
bool Steam_AwaitCall(steamapi::SteamAPICall_t call, int32_t id, int32_t size, SteamCallResult::Handler handler);
template <typename Result>
bool Steam_Await(steamapi::SteamAPICall_t call, int32_t id, std::function<void(const Result&, bool)> handler) {
  return Steam_AwaitCall(call, id, (int32_t)sizeof(Result),
                         [handler](const void* data, bool io) { handler(*static_cast<const Result*>(data), io); });
}

// ---- Overlay, user, persona and app ----

int32_t Steam_ActivateOverlay(int32_t dialog);
int32_t Steam_IsOverlayEnabled();
int32_t Steam_IsOverlayActivated();
std::string Steam_GetPersonaName();
int32_t Steam_ActivateOverlayBrowser(const char* url);
int32_t Steam_ActivateOverlayStore(double appId);
int32_t Steam_ActivateOverlayUser(const char* dialog, steamapi::SteamId user);
int32_t Steam_RequestUserPersonaName(steamapi::SteamId user);
std::string Steam_CurrentGameLanguage();
std::string Steam_AvailableGameLanguages();
int32_t Steam_IsUserLoggedOn();
steamapi::SteamId Steam_GetUserSteamId();
uint32_t Steam_GetAppId();

// The event number of every Steam result.
constexpr int32_t ASYNC_EVENT_STEAM = 69;
// Takes the next request id of the shared counter.
int32_t Steam_NextRequestId();
