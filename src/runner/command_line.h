// The command line of one run: option switches, file names, the parameter
// list that scripts read, and the game switch that starts another run at the
// end of this one.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "graphics/device_textures.h"  // g_CompressTextures
#include "graphics/gl/graphics_device.h"

// A word keeps at most CMD_ARG_BUFFER_SIZE - 1 bytes; the parameter list
// keeps the first CMD_MAX_PARAMS words.
constexpr int32_t CMD_ARG_BUFFER_SIZE = 4096;
constexpr int32_t CMD_MAX_PARAMS = 100;

// The parameter list: the words of the command line, option values included,
// in order (the first is the program as the command line names it).
extern std::vector<std::string> g_CmdParams;

// ---- The options and the game switch ----
// Their values at process start; Runner_FreeCommandLine puts them back.
// Options whose subsystem is not built yet are kept here for it; the device
// switches (-intel, -vanillaGFX, -multivb, -novb, -manualvsync) live in the
// graphics layer's g_GraphicsOptions, which reads them. -headless
// sets the three headless switches together with g_Headless and
// g_HeadlessNoDialogs; the sleep margin itself is g_SleepMargin
// (core/run_settings.h). The game switch is queued by the player-run
// built-in: the package to run next, the package to return to when that one
// ends, and the save prefix the next run uses.
struct CommandLineOptions {
  uint8_t debugMode = 0;  // -debug (and the options.ini Debug key)
  int32_t debugOverlayFlags = 0;  // bit 2: -debug overlay, bit 0x10: -audiodebug
  uint8_t extDebug = 0;  // -ext
  uint8_t noAudio = 0;  // -noaudio
  uint8_t forceWindowed = 0;  // -inawindow
  char* exitGamePath = nullptr;  // -exit FILE
  char* cmdDir = nullptr;  // -dir PATH (kept, not used)
  uint8_t inputRecord = 0;  // -record FILE
  uint8_t inputPlayback = 0;  // -playback FILE
  char* inputRecordFile = nullptr;
  uint8_t softwareVertexProcessing = 0;  // -software
  uint8_t networkDebug = 0;  // -networkdebug
  char* profileDumpFile = nullptr;  // -profiledump FILE SECONDS
  int32_t profileDumpFrames = 0;  // the SECONDS between dumps (0: at the end only)
  char* launchUrl = nullptr;  // a "tesslink:" word
  uint8_t sleepMarginSet = 0;  // -sleepmargin N (g_SleepMargin in core/run_settings.h)
  uint8_t vertexBufferMethodSet = 0;  // -multivb / -novb
  uint8_t noDirectInput = 0;  // -nodirectinput
  uint8_t headlessCrashHandler = 0;  // crash hooks that end the process with code 1
  uint8_t headlessNoRoomStart = 0;  // the process ends after the first new room's creation code
  uint8_t headlessStartup = 0;  // no splash
  char* playerRunGame = nullptr;
  char* playerRunExitGame = nullptr;
  char* playerRunSavePrePend = nullptr;
  // -usageping ADDRESS: the usage ping may go to this address (it is never
  // sent without it).
  char* usagePingAddress = nullptr;
  // -debugger: open the remote debugger's server (RUNNER_DEBUGGER=1 asks the
  // same); -debuggerport N: its port instead of the package's (0: the system
  // chooses), -1 when not given or not a port.
  uint8_t debuggerRequested = 0;
  int32_t debuggerPortOverride = -1;
};
extern CommandLineOptions g_CommandLineOptions;

inline uint8_t& g_DebugMode = g_CommandLineOptions.debugMode;
inline int32_t& g_DebugOverlayFlags = g_CommandLineOptions.debugOverlayFlags;
inline uint8_t& g_ExtDebug = g_CommandLineOptions.extDebug;
inline uint8_t& g_NoAudio = g_CommandLineOptions.noAudio;
inline uint8_t& g_ForceWindowed = g_CommandLineOptions.forceWindowed;
inline char*& g_ExitGamePath = g_CommandLineOptions.exitGamePath;
inline char*& g_CmdDir = g_CommandLineOptions.cmdDir;
inline uint8_t& g_InputRecord = g_CommandLineOptions.inputRecord;
inline uint8_t& g_InputPlayback = g_CommandLineOptions.inputPlayback;
inline char*& g_InputRecordFile = g_CommandLineOptions.inputRecordFile;
inline uint8_t& g_SoftwareVertexProcessing = g_CommandLineOptions.softwareVertexProcessing;
inline uint8_t& g_IntelWorkaround = g_GraphicsOptions.intelWorkaround;
inline uint8_t& g_IntelWorkaroundTextures = g_GraphicsOptions.intelWorkaroundTextures;
inline uint8_t& g_NetworkDebug = g_CommandLineOptions.networkDebug;
inline uint8_t& g_VanillaGfx = g_GraphicsOptions.vanillaGfx;
inline char*& g_ProfileDumpFile = g_CommandLineOptions.profileDumpFile;
inline int32_t& g_ProfileDumpFrames = g_CommandLineOptions.profileDumpFrames;
inline char*& g_LaunchUrl = g_CommandLineOptions.launchUrl;
inline uint8_t& g_SleepMarginSet = g_CommandLineOptions.sleepMarginSet;
inline uint8_t& g_VertexBufferMethodSet = g_CommandLineOptions.vertexBufferMethodSet;
inline uint8_t& g_SingleVertexBuffer = g_GraphicsOptions.singleVertexBuffer;
inline uint8_t& g_NoVertexBuffer = g_GraphicsOptions.noVertexBuffer;
inline uint8_t& g_ManualVSync = g_GraphicsOptions.manualVSync;
inline uint8_t& g_NoDirectInput = g_CommandLineOptions.noDirectInput;
inline uint8_t& g_HeadlessCrashHandler = g_CommandLineOptions.headlessCrashHandler;
inline uint8_t& g_HeadlessNoRoomStart = g_CommandLineOptions.headlessNoRoomStart;
inline uint8_t& g_HeadlessStartup = g_CommandLineOptions.headlessStartup;
inline char*& g_PlayerRunGame = g_CommandLineOptions.playerRunGame;
inline char*& g_PlayerRunExitGame = g_CommandLineOptions.playerRunExitGame;
inline char*& g_PlayerRunSavePrePend = g_CommandLineOptions.playerRunSavePrePend;

// The argument-check switch of tsl_release_mode: 1 (checked) at process start.
extern uint8_t g_ReleaseMode;


// ---- The option table ----
// What a command line asks for: a run, or only the usage text or the version.
enum class CommandLineRequest : uint8_t { Run, Help, Version };

// One option as the parser reads it and the usage text lists it. The parser
// walks this table and nothing else, so an option cannot exist without its
// line in the usage text.
struct CommandLineOption {
  // As typed: "-headless". A prefix option ("tesslink:") matches every word
  // that starts with it and takes the rest of that word as its value.
  const char* name;
  // The words it takes after it, by name ("FILE", "FILE SECONDS"), one value
  // per blank-separated name; "" when it takes none. For a prefix option,
  // what follows the prefix in the same word.
  const char* argument;
  // Its one line in the usage text.
  const char* summary;
  // Sets its switches from its values (argument-word count of them, "" past
  // the last word of the line; a prefix option gets the rest of its word).
  // Null for an option read elsewhere (-memlog) or a request (-h).
  void (*apply)(const char* const* values);
  bool prefix = false;
  CommandLineRequest request = CommandLineRequest::Run;
};

// Every option the command line accepts, in the order the usage text lists them.
std::span<const CommandLineOption> Runner_CommandLineOptions();
// The option a word names exactly (or by its prefix), null for none.
const CommandLineOption* Runner_FindCommandLineOption(const char* word);
// How many words after it an option takes: the names in its argument (none
// for a prefix option).
constexpr int32_t Runner_OptionValueCount(const CommandLineOption& option) {
  if (option.prefix) return 0;
  int32_t count = 0;
  bool inName = false;
  for (const char* p = option.argument; *p; ++p) {
    const bool blank = *p == ' ';
    if (!blank && !inName) ++count;
    inName = !blank;
  }
  return count;
}

// Whether the words (the program first) ask for the usage text or the
// version instead of a run: the first -h, --help or --version that is an
// option word, not another option's value, decides.
CommandLineRequest Runner_CommandLineRequest(const std::vector<std::string>& words);
// The usage text: the synopsis and one line per option of the table.
std::string Runner_UsageText();
// The runner's version and the package formats it reads.
std::string Runner_VersionText();

// Parses the words (UTF-8) of this run's command line: they become the
// parameter list (the first hundred; the options past them are still read),
// each cut to CMD_ARG_BUFFER_SIZE - 1 bytes. Null only resets the switches
// that every run resets and keeps the parameter list. A word the table does
// not hold is left to the game (parameter_string); one written with two
// dashes whose one-dash form is an option gets a warning on the debug
// console naming that form, since the run would otherwise go on without it.
void Runner_ParseCommandLine(const std::vector<std::string>* commandLine);

// At the end of a run: when a player-run game is queued, or the game was
// started with -exit, makes the next run's words the command line
// (g_CommandLine) and sets g_RestartRunner.
void Runner_SwitchGame();

// tsl_release_mode: 1 checks the arguments of the grid and vertex writers, 0
// does not.
void Runner_SetReleaseMode(uint8_t checked);

// Frees the parameter list and the texts the options own, and puts every
// option back to its process-start value (at process exit, and in tests).
void Runner_FreeCommandLine();
