#include "runner/entry.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "audio/audio_tick.h"
#include "core/console.h"
#include "core/file_layer.h"
#include "core/file_system.h"
#include "core/memory_manager.h"
#include "core/memory_log.h"
#include "core/process_end.h"
#include "input/input_services.h"
#include "input/window_messages.h"
#include "platform/event_pump.h"
#include "runner/command_line.h"
#include "runner/frame_tick.h"
#include "core/run_settings.h"
#include "runner/startup.h"
#include "script/error_report.h"
#include "script/gc.h"
#include "script/kv_object.h"
#include "runner/room_loader.h"
#include "runner/wiring.h"
#include "script/profiler.h"

std::vector<std::string> g_CommandLine;
char* g_GameFilePath = nullptr;
uint8_t g_RestartRunner = 0;
uint8_t g_RestartFlagCopy = 1;
MainLoopState g_MainLoopState;

void MainLoop_Reset() {
  g_MainLoopState = MainLoopState{};
  g_PointerBlocks = PointerBlocks{};
}

void Runner_SetGamePath(const char* path) {
  if (g_GameFilePath) MM_Free(g_GameFilePath);
  g_GameFilePath = path ? MM_CopyText(path) : nullptr;
}

namespace {



// ---- Unattended runs: a crash prints one line and ends the process with 1 ----

constexpr char kCrashLine[] = "Exception detected during the unit tests!\n";

std::atomic<bool> g_Crashing{false};

void CrashSignal(int) {
  // Two threads may fault at once, or a signal sent to the process and to its
  // group arrives twice on different threads: the first one reports and ends
  // the process, the others wait for that end.
  if (g_Crashing.exchange(true)) {
    for (;;) pause();
  }
  // Standard output may be discarded by whoever runs the game unattended;
  // the line goes to standard error too.
  ssize_t written = write(STDOUT_FILENO, kCrashLine, sizeof kCrashLine - 1);
  written = write(STDERR_FILENO, kCrashLine, sizeof kCrashLine - 1);
  (void)written;
  _exit(1);
}

void CrashTerminate() { CrashSignal(0); }

void InstallCrashHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = CrashSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(sig, &action, nullptr);
  std::set_terminate(CrashTerminate);
}

// ---- Stop signals: SIGTERM and SIGINT end the run in order ----

volatile sig_atomic_t s_StopSignal = 0;

void StopSignal(int sig) {
  // A second signal while the first is still being acted on (a game stuck in
  // a loop of its own) ends the process at once.
  if (s_StopSignal != 0) _exit(128 + s_StopSignal);
  s_StopSignal = sig;
}

}  // namespace

// Installed before anything else, so that no signal of the start-up is lost
// or met by another library's handler (SDL keeps a handler it finds
// installed); a signal that was blocked and pending when the runner started
// is taken at once.
void Runner_InstallStopHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = StopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigset_t stops;
  sigemptyset(&stops);
  for (int sig : {SIGTERM, SIGINT}) {
    sigaction(sig, &action, nullptr);
    sigaddset(&stops, sig);
  }
  sigprocmask(SIG_UNBLOCK, &stops, nullptr);
  // A write past the process's file-size limit fails with its error (the
  // save is reported and its temporary file removed) instead of ending the
  // run.
  signal(SIGXFSZ, SIG_IGN);
}

namespace {

const char* SignalName(int sig) { return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "a signal"; }

// The pump that the frame wait and waiting child programs call.
void PumpHook() { Runner_PumpWindowEvents(); }

// Whatever way the process ends (a missing package, the headless end after the
// first room's creation code), the game's open files are written and the
// private temporary folder goes.
void AtProcessExit() {
  LoadSave_FlushAll();
  Temp_Cleanup();
}

// The devices the process keeps across runs: the audio device (the sound
// library complains on standard error of one left open at exit) and the
// window system's events.
void CloseDevices() {
  Sound_CloseDevice();
  EventPump_Shutdown();
}

// "data.win" beside the executable, when it can be opened.
void FindDefaultPackage() {
  const char* exe = Support_GetExecutablePath();
  const char* slash = std::strrchr(exe, '/');
  std::string path = slash ? std::string(exe, (size_t)(slash - exe + 1)) : std::string();
  path += "data.win";
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fclose(f);
    Runner_SetGamePath(path.c_str());
  }
}

// One pass of the restart loop; false when it could not start (no package
// at all, start-up refused to go on): the run fails.
bool RunOnePass() {
  g_RestartRunner = 0;
  g_GameLoadFailed = 0;
  FindDefaultPackage();
  Runner_ParseCommandLine(&g_CommandLine);
  if (g_HeadlessCrashHandler) InstallCrashHandlers();
  if (g_GameFilePath == nullptr) {
    // Nothing to play: say so, and how to name a package.
    Console_ReportProblem("No game package was given and none was found beside the runner\n");
    std::fputs(Runner_UsageText().c_str(), stdout);
    return false;
  }
  if (g_GameFilePath[0]) {
    Runner_SetGamePath(Path_Lexical(g_GameFilePath).c_str());
  }
  if (!Runner_InitBeforeWindow()) return false;
  Runner_StartUp();
  while (g_GameRunning == 1 && !Runner_StopRequested()) {
    std::memcpy(g_TouchInputFrame, g_TouchInput, sizeof g_TouchInputFrame);
    RoomSpeedSync();
    ProfileSection process(kSection_Mainloop_Process);
    Runner_PumpWindowEvents();
  }
  Run_GameEnd();
  Runner_EndOfRun();
  Runner_PostQuit();
  Runner_Shutdown();
  Runner_SwitchGame();
  Run_FreeRunGlobals();
  g_RestartFlagCopy = 0;
  return true;
}

}  // namespace

int Runner_StopSignal() { return s_StopSignal; }

int32_t Runner_PumpWindowEvents() {
  ProfileSection messages(kSection_ProcessMessages);
  // A posted quit request is taken before the window events behind it.
  if (MainWindow_TakeQuit() || EventPump_Pump() || Runner_StopRequested()) g_GameRunning = 0;
  // A window the user resized gets a new back buffer once the size has
  // stayed still for a few frames.
  if (MainWindow_TakeResized()) g_DisplayResetCountdown = 10;
  return 0;
}

void Runner_PostQuit() { MainWindow_PostQuit(); }

void Runner_StartWindowEvents() {
  std::memset(g_TouchInput, 0, sizeof g_TouchInput);
  EventPump_Init(!g_Headless);
}

void Runner_InstallProcessEnd() { Process_SetEndHook(Runner_ExitProcess); }

void Runner_InstallPumpHooks() {
  Timing_SetPumpHook(PumpHook);
  g_ExecuteWaitHook = PumpHook;
}

void Runner_UnpackAtFiles() {
  DIR* dir = opendir(".");
  if (!dir) return;
  while (struct dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    // Hidden files, folders, links and read-only files stay.
    if (name[0] == '.' || !std::strchr(name, '@')) continue;
    struct stat info;
    if (lstat(name, &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & S_IWUSR) == 0) continue;
    // Every '@' separates a folder. A name whose parts would leave the game
    // folder (an empty part, which would start at the root, or "." and "..")
    // is left where it is.
    std::vector<std::string> parts;
    std::string part;
    for (const char* p = name;; ++p) {
      if (*p == '@' || *p == 0) {
        parts.push_back(part);
        part.clear();
        if (*p == 0) break;
      } else {
        part += *p;
      }
    }
    bool safe = true;
    for (const std::string& piece : parts) {
      if (piece.empty() || piece == "." || piece == "..") safe = false;
    }
    if (!safe) continue;
    std::string target;
    for (size_t i = 0; i < parts.size(); ++i) {
      if (i > 0) {
        mkdir(target.c_str(), 0777);  // failures (it exists already) are ignored
        target += '/';
      }
      target += parts[i];
    }
    std::rename(name, target.c_str());
  }
  closedir(dir);
}

void Runner_ShowSplash() {
  if (g_HeadlessStartup || !LoadSave_GameFileExists("splash.png")) return;
  // The splash needs a window to draw in; there is none without graphics.
  if (!g_hWnd) return;
}

void Runner_ExitProcess(int code) {
  AtProcessExit();
  // The run may end in the middle of a frame: the sound stops before its
  // device closes.
  Sound_End();
  CloseDevices();
  // No exit handler runs on this way out: the memory log's buffered records
  // are written here.
  MemoryManager_FlushLog();
  std::fflush(nullptr);
  std::_Exit(code);
}

std::vector<std::string> Runner_ArgumentWords(int argc, char** argv) {
  std::vector<std::string> words;
  for (int i = 0; i < argc; ++i) {
    if (argv[i]) words.emplace_back(argv[i]);
  }
  return words;
}

int Runner_Main(int argc, char** argv) {
  Runner_InstallStopHandlers();
  Runner_WireServices();
  g_CommandLine = Runner_ArgumentWords(argc, argv);
  // A request for the usage text or the version answers it and runs nothing.
  switch (Runner_CommandLineRequest(g_CommandLine)) {
    case CommandLineRequest::Help:
      std::fputs(Runner_UsageText().c_str(), stdout);
      g_CommandLine.clear();
      return 0;
    case CommandLineRequest::Version:
      std::fputs(Runner_VersionText().c_str(), stdout);
      g_CommandLine.clear();
      return 0;
    case CommandLineRequest::Run:
      break;
  }
  std::atexit(AtProcessExit);
  Runner_UnpackAtFiles();
  int exitCode = 0;
  do {
    if (!RunOnePass()) {
      exitCode = 1;
      break;
    }
    // A fatal error in game code fails the run, in a window as headless.
    exitCode = (g_GameLoadFailed || g_ErrorShown) ? 1 : 0;
  } while (g_RestartRunner && !Runner_StopRequested());
  if (const int sig = Runner_StopSignal(); sig != 0) {
    Console_ReportProblem("The run was stopped by %s\n", SignalName(sig));
    exitCode = 128 + sig;
  }
  CloseDevices();
  Runner_FreeCommandLine();
  g_CommandLine.clear();
  KvObjectBase_FreePool();
  GlobalObjectTable_Free();
  return exitCode;
}
