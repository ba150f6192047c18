/*
 * Turns the words of a command line into switches and owned texts, driven by one constant table
 * that the parser, the help request and the usage text share. Runner_ParseCommandLine resets the
 * per-run switches, stores the parameter list, then looks up each word and hands its values to the
 * option's apply function. At the end of a run Runner_SwitchGame builds the words of the next one
 * from the texts kept here. Those texts are heap copies owned by their slots, and
 * Runner_FreeCommandLine releases them.
 */
#include "runner/command_line.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/console.h"
#include "core/memory_manager.h"
#include "data/ds_builtins.h"
#include "graphics/vertex_builtins.h"
#include "runner/entry.h"
#include "core/run_settings.h"
#include "core/runner_version.h"
#include "runner/package_format.h"
#include "core/save_area.h"
#include "script/error_report.h"

std::vector<std::string> g_CmdParams;
CommandLineOptions g_CommandLineOptions;
// Change it through Runner_SetReleaseMode, which also rebinds the grid and vertex writers; a plain
// assignment would leave those as they were. Runner_FreeCommandLine does not touch it.
uint8_t g_ReleaseMode = 1;

namespace {

// Replaces an owned text by a copy of `text`.
void SetText(char** slot, const char* text) {
  // The old text goes before the new one is copied, so the argument must not point into the slot's
  // own text. An option given twice keeps its last value.
  if (*slot) MM_Free(*slot);
  *slot = MM_CopyText(text);
}

// The slot ends up null, so freeing it again does nothing and tests such as the one on
// g_PlayerRunGame read it as not set.
void FreeText(char** slot) {
  if (*slot) MM_Free(*slot);
  *slot = nullptr;
}


// A port number 0..65535 written in decimal digits only; -1 for anything else.
int32_t ParsePort(const char* text) {
  // Five characters are enough for 65535 and keep the sum below from overflowing. An empty value,
  // which the parser passes when the line ends early, is refused here too.
  if (text == nullptr || text[0] == 0 || std::strlen(text) > 5) return -1;
  int32_t port = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return -1;
    port = port * 10 + (*p - '0');
  }
  // Five digits can still be too large: 65535 passes, 70000 gives -1. Leading zeros are accepted,
  // so 00080 is port 80.
  return port <= 65535 ? port : -1;
}

constexpr const char kLinkPrefix[] = "tesslink:";

using Values = const char* const*;

// -headless: no window, dialogs or console; an unattended crash ends the
// process with 1, and the run ends after the first room's creation code.
void ApplyHeadless(Values) {
  g_HeadlessCrashHandler = 1;
  g_HeadlessNoRoomStart = 1;
  g_Headless = 1;
  g_HeadlessNoDialogs = 1;
  g_HeadlessStartup = 1;
}

// A "tesslink:" word: the address after the prefix (and its two slashes),
// without one trailing slash.
void ApplyLaunchLink(Values values) {
  const char* rest = values[0];
  if (std::strncmp(rest, "//", 2) == 0) rest += 2;
  SetText(&g_LaunchUrl, rest);
  const size_t n = std::strlen(g_LaunchUrl);
  // Edits the owned copy in place; the length test keeps an empty address from indexing before its
  // start.
  if (n > 0 && g_LaunchUrl[n - 1] == '/') g_LaunchUrl[n - 1] = 0;
}

// The table is searched from the top and the first match wins, so a prefix entry must not hide a
// later name. The order is also that of the usage text. The lambdas capture nothing, which lets
// them become plain function pointers in a constant table.
constexpr CommandLineOption kOptions[] = {
    {"-game", "FILE", "play the game package FILE (default: data.win beside the runner)",
     [](Values v) { Runner_SetGamePath(v[0]); }},
    {"-headless", "", "no window, dialogs or console; every subsystem runs as in a window", ApplyHeadless},
    {"-output", "FILE", "append the game's output and every problem to FILE",
     [](Values v) {
       g_OutputToFile = 1;
       SetText(&g_OutputFile, v[0]);
     }},
    {"-debugoutput", "FILE", "append the debug console's warnings to FILE; turn on the start-up lines",
     [](Values v) {
       Console_SetVerboseOutput(true);
       g_DebugOutputToFile = 1;
       SetText(&g_DebugOutputFile, v[0]);
     }},
    {"-record", "FILE", "record the keyboard and mouse of every step into FILE",
     [](Values v) {
       g_InputRecord = 1;
       SetText(&g_InputRecordFile, v[0]);
     }},
    {"-playback", "FILE", "play the steps recorded in FILE instead of the devices",
     [](Values v) {
       g_InputPlayback = 1;
       // Shares its slot with -record: when both are given, both switches are on and the later
       // file name is the one kept.
       SetText(&g_InputRecordFile, v[0]);
     }},
    {"-noaudio", "", "open no sound device: the game runs silent", [](Values) { g_NoAudio = 1; }},
    {"-inawindow", "", "play in a window even when the game asks for full screen",
     [](Values) { g_ForceWindowed = 1; }},
    {"-exit", "FILE", "when this game ends, play the package FILE",
     [](Values v) { SetText(&g_ExitGamePath, v[0]); }},
    {"-debug", "", "debug mode: the frame-rate overlay (only before -game)",
     [](Values) {
       // A package known already (beside the program, or an earlier -game)
       // keeps the run out of debug mode.
       if (!g_GameFilePath) {
         g_DebugMode = 1;
         // Sets only its own bit, so the 0x10 of an earlier -audiodebug survives.
         g_DebugOverlayFlags |= 2;
       }
     }},
    {"-debugger", "", "open the remote debugger's port on 127.0.0.1; the game waits for a debugger",
     [](Values) { g_CommandLineOptions.debuggerRequested = 1; }},
    {"-debuggerport", "PORT", "the remote debugger's port instead of the package's (0: any free port)",
     [](Values v) { g_CommandLineOptions.debuggerPortOverride = ParsePort(v[0]); }},
    {"-profiledump", "FILE SECONDS", "time every frame; write the profile to FILE every SECONDS (0: at the end)",
     [](Values v) {
       SetText(&g_ProfileDumpFile, v[0]);
       // A missing or non-numeric second value reads as 0, which means one profile at the end.
       g_ProfileDumpFrames = std::atoi(v[1]);
     }},
    {"-memlog", "FILE", "write every allocation and free of the runtime to FILE", nullptr},
    {"-trace", "", "write the name of every script called to the debug console",
     [](Values) { g_TraceScriptCalls = 1; }},
    {"-noerrors", "", "game errors go to the consoles, never to a dialog",
     [](Values) { g_ShowErrorDialogs = 0; }},
    {"-oldexec", "", "run no game code at all (there is no older interpreter)",
     [](Values) { g_UseNewVMExec = 0; }},
    {"-ext", "", "make every external call answer 0 without calling it", [](Values) { g_ExtDebug = 1; }},
    {"-steam", "", "the constant set of a Steam build (no dll_cdecl, dll_stdcall)",
     [](Values) { g_SteamEnabled = 1; }},
    {"-usageping", "ADDRESS", "the usage ping may go to ADDRESS (never sent without it)",
     [](Values v) { SetText(&g_CommandLineOptions.usagePingAddress, v[0]); }},
    {"-audiodebug", "", "show the audio voices on the debug overlay; let the sound library's own lines through",
     [](Values) { g_DebugOverlayFlags |= 0x10; }},
    {"-networkdebug", "", "hex-dump every network packet sent and received to the debug console",
     [](Values) { g_NetworkDebug = 1; }},
    {"-sleepmargin", "MS", "end the frame wait's sleep MS milliseconds early, then spin (default 10)",
     [](Values v) {
       g_SleepMargin = std::atoi(v[0]);
       // Tells a margin given here apart from the default, even when both are the same number.
       g_SleepMarginSet = 1;
     }},
    {"-nodirectinput", "", "gamepads: the four controller slots only, no plain joysticks",
     [](Values) { g_NoDirectInput = 1; }},
    {"-multivb", "", "a pool of vertex buffers per vertex format, not one shared ring",
     [](Values) {
       g_VertexBufferMethodSet = 1;
       g_SingleVertexBuffer = 0;
     }},
    {"-novb", "", "draw from system memory, without vertex buffers",
     [](Values) {
       g_VertexBufferMethodSet = 1;
       g_NoVertexBuffer = 1;
     }},
    {"-compresstextures", "", "upload textures DXT5-compressed where the device has S3TC",
     [](Values) { g_CompressTextures = 1; }},
    {"-manualvsync", "", "with vsync, pace frames to the display's refresh, not the frame timer",
     [](Values) { g_ManualVSync = 1; }},
    {"-intel", "", "the vertex-buffer workaround for Intel drivers",
     [](Values) {
       g_IntelWorkaround = 1;
       g_IntelWorkaroundTextures = 1;
     }},
    {"-vanillaGFX", "", "never choose a driver workaround from the renderer's name",
     [](Values) { g_VanillaGfx = 1; }},
    {"-software", "", "accepted and kept; changes nothing here",
     [](Values) { g_SoftwareVertexProcessing = 1; }},
    {"-dir", "PATH", "accepted and kept; changes nothing here", [](Values v) { SetText(&g_CmdDir, v[0]); }},
    {kLinkPrefix, "ADDRESS", "a launch address the game reads (one word, \"//\" after the colon optional)",
     ApplyLaunchLink, true},
    {"-h", "", "print this text and exit", nullptr, false, CommandLineRequest::Help},
    {"--help", "", "print this text and exit", nullptr, false, CommandLineRequest::Help},
    {"--version", "", "print the runner's version and the package formats it reads, and exit", nullptr, false,
     CommandLineRequest::Version},
};

// The parser hands an option at most this many values.
constexpr int32_t kMaxOptionValues = 2;
// Evaluated at compile time by the assertion below. The parser writes values into an array of
// kMaxOptionValues without a bounds check, so a new option with three argument names must fail the
// build until that constant grows.
constexpr bool ValueCountsFit() {
  for (const CommandLineOption& option : kOptions) {
    if (Runner_OptionValueCount(option) > kMaxOptionValues) return false;
  }
  return true;
}
static_assert(ValueCountsFit(), "an option takes more values than the parser hands over");

}  // namespace

std::span<const CommandLineOption> Runner_CommandLineOptions() { return kOptions; }

const CommandLineOption* Runner_FindCommandLineOption(const char* word) {
  for (const CommandLineOption& option : kOptions) {
    // Whole words match exactly and with case, so "-Game" is no option. A prefix entry compares
    // only its own length, so the bare prefix matches too and gives an empty value.
    if (option.prefix ? std::strncmp(word, option.name, std::strlen(option.name)) == 0
                      : std::strcmp(word, option.name) == 0) {
      return &option;
    }
  }
  return nullptr;
}

// Only looks ahead and applies nothing. It skips the program word and returns at the first
// request, so options after that are not examined.
CommandLineRequest Runner_CommandLineRequest(const std::vector<std::string>& words) {
  for (size_t next = 1; next < words.size(); ++next) {
    const CommandLineOption* option = Runner_FindCommandLineOption(words[next].c_str());
    if (option == nullptr) continue;
    if (option->request != CommandLineRequest::Run) return option->request;
    // Steps over the option's values, so that in "runner -game -h" the "-h" is a file name and the
    // answer is still Run.
    next += (size_t)Runner_OptionValueCount(*option);
  }
  return CommandLineRequest::Run;
}

std::string Runner_UsageText() {
  std::string text =
      "Usage: runner [-game FILE] [options] [words for the game]\n"
      "Plays a game package (data.win). Words the runner does not take reach the\n"
      "game (parameter_string). Exit codes: 0 the game ended, 1 no package, a\n"
      "package that cannot be loaded or a fatal game error; 128+n a signal n.\n"
      "\n"
      "Options:\n";
  size_t width = 0;
  // The left column of an option. A prefix option is joined to its argument without a blank, as it
  // has to be typed; the width pass and the output pass both use this, so they agree.
  auto head = [](const CommandLineOption& o) {
    return o.prefix ? std::string(o.name) + o.argument
                    : o.argument[0] ? std::string(o.name) + " " + o.argument : std::string(o.name);
  };
  for (const CommandLineOption& option : kOptions) width = std::max(width, head(option).size());
  for (const CommandLineOption& option : kOptions) {
    std::string line = "  " + head(option);
    // Pads to the longest left column plus four blanks. That is "-profiledump FILE SECONDS" with
    // 25 characters, so "-headless" with 9 gets 20 blanks.
    line.append(width + 4 - head(option).size(), ' ');
    text += line + option.summary + "\n";
  }
  return text;
}

std::string Runner_VersionText() {
  return "runner " + std::to_string(kRunnerVersionMajor) + "." + std::to_string(kRunnerVersionMinor) + "." +
         std::to_string(kRunnerVersionRelease) + " (build " + std::to_string(kRunnerVersionBuild) + ")\n" +
         Package_FormatsText();
}

void Runner_ParseCommandLine(const std::vector<std::string>* commandLine) {
  // This reset comes before the null test because a null line must still clear these switches.
  // Options not listed here, such as -networkdebug, keep what an earlier parse set until
  // Runner_FreeCommandLine.
  g_DebugMode = 0;
  g_ExtDebug = 0;
  g_InputRecord = 0;
  g_InputPlayback = 0;
  g_NoAudio = 0;
  g_ForceWindowed = 0;
  g_UseNewVMExec = 1;
  g_DebugOverlayFlags = 0;
  if (!commandLine) return;
  // A private copy, since words are cut in place. It must not grow or shrink during the option
  // loop, because the word and value pointers point into its strings; an apply function that keeps
  // a text has to copy it.
  std::vector<std::string> words = *commandLine;
  for (std::string& word : words) {
    if (word.size() > (size_t)CMD_ARG_BUFFER_SIZE - 1) word.resize((size_t)CMD_ARG_BUFFER_SIZE - 1);
  }
  // The size test keeps the end iterator inside a list shorter than the maximum. Of 120 words the
  // first 100 are stored, while the loop below still walks all 120.
  g_CmdParams.assign(words.begin(), words.size() > (size_t)CMD_MAX_PARAMS ? words.begin() + CMD_MAX_PARAMS : words.end());

  // Warnings wait for the whole line: a -headless after them decides where
  // they are seen.
  std::string warnings;
  // Starts at word 0, not 1: a line built by Runner_SwitchGame begins with "-game" and has no
  // program word.
  size_t next = 0;
  while (next < words.size()) {
    const char* w = words[next++].c_str();
    if (!w[0]) continue;
    const CommandLineOption* option = Runner_FindCommandLineOption(w);
    if (option == nullptr) {
      // Left to the game; a runner option written with two dashes is named.
      if (w[0] == '-' && w[1] == '-') {
        const CommandLineOption* meant = Runner_FindCommandLineOption(w + 1);
        // For "--headless" the lookup without the first dash finds "-headless" and warns.
        // "---help" finds "--help", which itself takes two dashes, so the advice would be wrong
        // and is not given.
        if (meant != nullptr && !meant->prefix && meant->name[1] != '-') {
          warnings += std::string("Unknown option ") + w + ": runner options take one dash (" + meant->name +
                      "); it is left to the game\n";
        }
      }
      continue;
    }
    // Its values: the words after it ("" past the last one), or the rest of
    // a prefix option's own word.
    const char* values[kMaxOptionValues] = {"", ""};
    if (option->prefix) {
      values[0] = w + std::strlen(option->name);
    } else {
      for (int32_t i = 0, n = Runner_OptionValueCount(*option); i < n; ++i) {
        // A value is taken whatever it looks like: "-game -headless" names a package called
        // "-headless". Advancing next here keeps values from being read as options.
        values[i] = next < words.size() ? words[next++].c_str() : "";
      }
    }
    // The values are consumed even when there is nothing to apply, so the file name after -memlog
    // is not looked up as an option.
    if (option->apply != nullptr) option->apply(values);
  }
  if (!warnings.empty()) Console_ReportWarning(warnings.c_str());
}

// A queued player-run game goes before an -exit package. If the request names no return package,
// g_ExitGamePath stays set and can still be used at the end of the next run.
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
    // Freed only after the new command line and the printed line have read them. The null slots
    // keep the same request from being queued again at the next switch.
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
    // The return happens once: with the slot cleared, the package started here does not start
    // itself again when it ends.
    FreeText(&g_ExitGamePath);
    // The next run works out its save prefix and project name afresh.
    SaveArea_SetProjectName(nullptr);
  }
}

void Runner_SetReleaseMode(uint8_t checked) {
  // Both are rebound now; the vertex writers also read the switch when they
  // are registered.
  g_ReleaseMode = checked;
  // Any nonzero value selects the checked writers, while g_ReleaseMode keeps the number as given.
  DsGrid_BindAccessors(checked != 0);
  VertexBuffer_UseCheckedWriters(checked != 0);
}

void Runner_FreeCommandLine() {
  g_CmdParams.clear();
  // clear alone may keep the list's storage; this asks for it to be given back.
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
  // Must follow the FreeText calls, since overwriting the struct first would lose the pointers to
  // the owned texts. The g_ names bound to its fields stay valid because the object is assigned in
  // place.
  g_CommandLineOptions = CommandLineOptions{};
  // The device switches such as -intel and -novb live in this struct, and -compresstextures in its
  // own variable, so the reset above does not reach them.
  g_GraphicsOptions = GraphicsOptions{};
  g_CompressTextures = 0;
}
