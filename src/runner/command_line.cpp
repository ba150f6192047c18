#include "runner/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/console.h"
#include "core/memory_manager.h"
#include "data/ds_builtins.h"
#include "graphics/vertex_builtins.h"
#include "runner/entry.h"
#include "core/run_settings.h"
#include "core/save_area.h"
#include "script/error_report.h"

std::vector<std::string> g_CmdParams;
CommandLineOptions g_CommandLineOptions;
uint8_t g_ReleaseMode = 1;

namespace {

// Replaces an owned text by a copy of `text`.
void SetText(char** slot, const char* text) {
  if (*slot) MM_Free(*slot);
  *slot = MM_CopyText(text);
}

void FreeText(char** slot) {
  if (*slot) MM_Free(*slot);
  *slot = nullptr;
}


// A port number 0..65535 written in decimal digits only; -1 for anything else.
int32_t ParsePort(const char* text) {
  if (text == nullptr || text[0] == 0 || std::strlen(text) > 5) return -1;
  int32_t port = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return -1;
    port = port * 10 + (*p - '0');
  }
  return port <= 65535 ? port : -1;
}

constexpr const char kLinkPrefix[] = "tesslink:";
constexpr const char kLinkPrefixSlashes[] = "tesslink://";

}  // namespace

void Runner_ParseCommandLine(const std::vector<std::string>* commandLine) {
  g_DebugMode = 0;
  g_ExtDebug = 0;
  g_InputRecord = 0;
  g_InputPlayback = 0;
  g_NoAudio = 0;
  g_ForceWindowed = 0;
  g_UseNewVMExec = 1;
  g_DebugOverlayFlags = 0;
  if (!commandLine) return;
  std::vector<std::string> words = *commandLine;
  for (std::string& word : words) {
    if (word.size() > (size_t)CMD_ARG_BUFFER_SIZE - 1) word.resize((size_t)CMD_ARG_BUFFER_SIZE - 1);
  }
  g_CmdParams.assign(words.begin(), words.size() > (size_t)CMD_MAX_PARAMS ? words.begin() + CMD_MAX_PARAMS : words.end());

  size_t next = 0;
  // Takes the next word as an option's value ("" past the last word).
  auto value = [&]() -> const char* { return next < words.size() ? words[next++].c_str() : ""; };
  while (next < words.size()) {
    const char* w = words[next++].c_str();
    if (!w[0]) continue;
    if (std::strcmp(w, "-debug") == 0) {
      // A package known already (beside the program, or an earlier -game)
      // keeps the run out of debug mode.
      if (!g_GameFilePath) {
        g_DebugMode = 1;
        g_DebugOverlayFlags |= 2;
      }
    } else if (std::strcmp(w, "-trace") == 0) {
      g_TraceScriptCalls = 1;
    } else if (std::strcmp(w, "-ext") == 0) {
      g_ExtDebug = 1;
    } else if (std::strcmp(w, "-noerrors") == 0) {
      g_ShowErrorDialogs = 0;
    } else if (std::strcmp(w, "-oldexec") == 0) {
      g_UseNewVMExec = 0;
    } else if (std::strcmp(w, "-noaudio") == 0) {
      g_NoAudio = 1;
    } else if (std::strcmp(w, "-inawindow") == 0) {
      g_ForceWindowed = 1;
    } else if (std::strcmp(w, "-game") == 0) {
      Runner_SetGamePath(value());
    } else if (std::strcmp(w, "-exit") == 0) {
      SetText(&g_ExitGamePath, value());
    } else if (std::strcmp(w, "-dir") == 0) {
      SetText(&g_CmdDir, value());
    } else if (std::strcmp(w, "-record") == 0) {
      g_InputRecord = 1;
      SetText(&g_InputRecordFile, value());
    } else if (std::strcmp(w, "-usageping") == 0) {
      SetText(&g_CommandLineOptions.usagePingAddress, value());
    } else if (std::strcmp(w, "-steam") == 0) {
      g_SteamEnabled = 1;
    } else if (std::strcmp(w, "-software") == 0) {
      g_SoftwareVertexProcessing = 1;
    } else if (std::strcmp(w, "-intel") == 0) {
      g_IntelWorkaround = 1;
      g_IntelWorkaroundTextures = 1;
    } else if (std::strcmp(w, "-audiodebug") == 0) {
      g_DebugOverlayFlags |= 0x10;
    } else if (std::strcmp(w, "-networkdebug") == 0) {
      g_NetworkDebug = 1;
    } else if (std::strcmp(w, "-vanillaGFX") == 0) {
      g_VanillaGfx = 1;
    } else if (std::strcmp(w, "-playback") == 0) {
      g_InputPlayback = 1;
      SetText(&g_InputRecordFile, value());
    } else if (std::strcmp(w, "-output") == 0) {
      g_OutputToFile = 1;
      SetText(&g_OutputFile, value());
    } else if (std::strcmp(w, "-debugoutput") == 0) {
      Console_SetVerboseOutput(true);
      g_DebugOutputToFile = 1;
      SetText(&g_DebugOutputFile, value());
    } else if (std::strcmp(w, "-headless") == 0) {
      g_HeadlessCrashHandler = 1;
      g_HeadlessNoRoomStart = 1;
      g_Headless = 1;
      g_HeadlessNoDialogs = 1;
      g_HeadlessStartup = 1;
    } else if (std::strcmp(w, "-profiledump") == 0) {
      SetText(&g_ProfileDumpFile, value());
      g_ProfileDumpFrames = std::atoi(value());
    } else if (std::strncmp(w, kLinkPrefix, sizeof kLinkPrefix - 1) == 0) {
      const size_t skip = std::strncmp(w, kLinkPrefixSlashes, sizeof kLinkPrefixSlashes - 1) == 0
                              ? sizeof kLinkPrefixSlashes - 1
                              : sizeof kLinkPrefix - 1;
      SetText(&g_LaunchUrl, w + skip);
      const size_t n = std::strlen(g_LaunchUrl);
      if (n > 0 && g_LaunchUrl[n - 1] == '/') g_LaunchUrl[n - 1] = 0;
    } else if (std::strcmp(w, "-sleepmargin") == 0) {
      g_SleepMargin = std::atoi(value());
      g_SleepMarginSet = 1;
    } else if (std::strcmp(w, "-multivb") == 0) {
      g_VertexBufferMethodSet = 1;
      g_SingleVertexBuffer = 0;
    } else if (std::strcmp(w, "-novb") == 0) {
      g_VertexBufferMethodSet = 1;
      g_NoVertexBuffer = 1;
    } else if (std::strcmp(w, "-compresstextures") == 0) {
      g_CompressTextures = 1;
    } else if (std::strcmp(w, "-manualvsync") == 0) {
      g_ManualVSync = 1;
    } else if (std::strcmp(w, "-nodirectinput") == 0) {
      g_NoDirectInput = 1;
    } else if (std::strcmp(w, "-debugger") == 0) {
      g_CommandLineOptions.debuggerRequested = 1;
    } else if (std::strcmp(w, "-debuggerport") == 0) {
      g_CommandLineOptions.debuggerPortOverride = ParsePort(value());
    }
  }
}

void Runner_SwitchGame() {
  if (g_PlayerRunGame) {
    if (g_PlayerRunExitGame) {
      g_CommandLine = {"-game", g_PlayerRunGame, "-exit", g_PlayerRunExitGame};
      std::printf("-game \"%s\" -exit \"%s\"\n", g_PlayerRunGame, g_PlayerRunExitGame);
      g_LaunchedWithExit = 1;
    } else {
      g_CommandLine = {"-game", g_PlayerRunGame};
    }
    g_RestartRunner = 1;
    FreeText(&g_PlayerRunGame);
    FreeText(&g_PlayerRunExitGame);
    // The save area derives the next game's prefix from the project name of
    // that game's own package; the request's prefix stays in
    // g_PlayerRunSavePrePend.
    SaveArea_SetProjectName(nullptr);
    return;
  }
  if (g_ExitGamePath) {
    g_ErrorShown = 0;
    g_CommandLine = {"-game", g_ExitGamePath};
    g_LaunchedWithExit = 0;
    g_RestartRunner = 1;
    FreeText(&g_ExitGamePath);
    // The next run works out its save prefix and project name afresh.
    SaveArea_SetProjectName(nullptr);
  }
}

void Runner_SetReleaseMode(uint8_t checked) {
  // Both are rebound now; the vertex writers also read the switch when they
  // are registered.
  g_ReleaseMode = checked;
  DsGrid_BindAccessors(checked != 0);
  VertexBuffer_UseCheckedWriters(checked != 0);
}

void Runner_FreeCommandLine() {
  g_CmdParams.clear();
  g_CmdParams.shrink_to_fit();
  FreeText(&g_ExitGamePath);
  FreeText(&g_CmdDir);
  FreeText(&g_InputRecordFile);
  FreeText(&g_ProfileDumpFile);
  FreeText(&g_LaunchUrl);
  FreeText(&g_PlayerRunGame);
  FreeText(&g_PlayerRunExitGame);
  FreeText(&g_PlayerRunSavePrePend);
  FreeText(&g_CommandLineOptions.usagePingAddress);
  g_CommandLineOptions = CommandLineOptions{};
  g_GraphicsOptions = GraphicsOptions{};
  g_CompressTextures = 0;
}
