// The command line of one run: option switches, file names, the parameter
// list that scripts read, and the game switch that starts another run at the
// end of this one.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A word keeps at most CMD_ARG_BUFFER_SIZE - 1 bytes; the parameter list
// keeps the first CMD_MAX_PARAMS words.
constexpr int32_t CMD_ARG_BUFFER_SIZE = 4096;
constexpr int32_t CMD_MAX_PARAMS = 100;

// The parameter list: the words of the command line, option values included,
// in order (the first is the program as the command line names it).
extern std::vector<std::string> g_CmdParams;

// ---- Switches of the options (uint8 unless said otherwise) ----
// Options whose subsystem is not built yet are kept here for it.
extern uint8_t g_DebugMode;              // -debug (and the options.ini Debug key)
extern int32_t g_DebugOverlayFlags;      // bit 2: -debug overlay, bit 0x10: -audiodebug
extern uint8_t g_ExtDebug;               // -ext
extern uint8_t g_NoAudio;                // -noaudio
extern uint8_t g_ForceWindowed;          // -inawindow
extern char* g_ExitGamePath;             // -exit FILE
extern char* g_CmdDir;                   // -dir PATH (kept, not used)
extern uint8_t g_InputRecord;            // -record FILE
extern uint8_t g_InputPlayback;          // -playback FILE
extern char* g_InputRecordFile;
extern uint8_t g_SoftwareVertexProcessing;  // -software
extern uint8_t g_IntelWorkaround;        // -intel (both switches)
extern uint8_t g_IntelWorkaroundTextures;
extern uint8_t g_NetworkDebug;           // -networkdebug
extern uint8_t g_VanillaGfx;             // -vanillaGFX
extern char* g_ProfileDumpFile;          // -profiledump FILE FRAMES
extern int32_t g_ProfileDumpFrames;
extern char* g_LaunchUrl;                // a "tesslink:" word
extern uint8_t g_SleepMarginSet;         // -sleepmargin N (g_SleepMargin in core/run_settings.h)
extern uint8_t g_VertexBufferMethodSet;  // -multivb / -novb
extern uint8_t g_SingleVertexBuffer;
extern uint8_t g_NoVertexBuffer;
extern uint8_t g_CompressTextures;       // -compresstextures
extern uint8_t g_ManualVSync;            // -manualvsync
extern uint8_t g_NoDirectInput;          // -nodirectinput
// -headless sets these together with g_Headless and g_HeadlessNoDialogs.
extern uint8_t g_HeadlessCrashHandler;   // crash hooks that end the process with code 1
extern uint8_t g_HeadlessNoRoomStart;    // the process ends after the first new room's creation code
extern uint8_t g_HeadlessStartup;        // no splash

// The argument-check switch of tsl_release_mode: 1 (checked) at process start.
extern uint8_t g_ReleaseMode;

// ---- The game switch ----
// Queued by the player-run built-in: the package to run next, the package to
// return to when that one ends, and the save prefix the next run uses.
extern char* g_PlayerRunGame;
extern char* g_PlayerRunExitGame;
extern char* g_PlayerRunSavePrePend;

// The words of a command-line text. Blanks and control characters separate
// words; a double quote switches quoting and is not copied (so "" is an
// empty word). Words longer than CMD_ARG_BUFFER_SIZE - 1 bytes are cut.
std::vector<std::string> Runner_SplitCommandLine(const char* commandLine);

// Parses the UTF-8 command line of this run: its words become the parameter
// list (the first hundred; the options past them are still read). Null only
// resets the switches that every run resets and keeps the parameter list.
void Runner_ParseCommandLine(const char* commandLine);

// At the end of a run: when a player-run game is queued, or the game was
// started with -exit, writes the next run's command line into g_CommandLine
// and sets g_RestartRunner.
void Runner_SwitchGame();

// tsl_release_mode: 1 checks the arguments of the grid and vertex writers, 0
// does not.
void Runner_SetReleaseMode(uint8_t checked);

// Frees the parameter list and the texts the options own (at process exit).
void Runner_FreeCommandLine();
