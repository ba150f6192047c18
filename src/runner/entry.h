// The process entry of the runner: the restart loop that runs one whole game
// run per pass, the main loop of a run, the message pump, the quit request,
// the executable's path, the splash and the start-of-process unpacking of
// files whose names hold the at sign.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/clock.h"
#include "input/input_state.h"

// The four below last the whole process on purpose: the restart loop reads
// them between passes, so no run-state reset touches them.
//
// The command line of the process as its words (UTF-8), the program first. A
// game switch replaces it before the next pass.
extern std::vector<std::string> g_CommandLine;
// The package of the current pass (managed text), null until one is known.
// Written only through Runner_SetGamePath.
extern char* g_GameFilePath;
// The one writer of the package path: a managed copy of path, or null (the
// old path freed either way).
void Runner_SetGamePath(const char* path);
// Another pass of the restart loop follows (set by the game switch).
extern uint8_t g_RestartRunner;
// 1 from process start until the end of the first pass.
extern uint8_t g_RestartFlagCopy;

// The main loop's state of one run, as a run starts with it.
struct MainLoopState {
  // The main loop runs while this is exactly 1 (set by Run_Start).
  uint8_t gameRunning = 0;
};
extern MainLoopState g_MainLoopState;

inline uint8_t& g_GameRunning = g_MainLoopState.gameRunning;

// Puts the main loop's state back as a fresh run has it, with both pointer
// blocks cleared (Runner_ResetRunState).
void MainLoop_Reset();

// SIGTERM or SIGINT received: the run ends in order at the next check (the
// main loop, the pump, the start-up steps), its game-end path and writes
// included. 0 while none came, else the signal's number.
int Runner_StopSignal();
// Installs the handlers of the two (Runner_Main does, main first of all), and
// ignores SIGXFSZ: a write past the file-size limit fails as a full disk does.
void Runner_InstallStopHandlers();
inline bool Runner_StopRequested() { return Runner_StopSignal() != 0; }

// Handles every pending window event; a quit request, or a stop signal,
// clears g_GameRunning and stops the pump at once. Returns 0.
int32_t Runner_PumpWindowEvents();
// Asks the main loop to end at the next pump.
void Runner_PostQuit();
// Zeroes the touch records and starts the window-event source when a display
// is used.
void Runner_StartWindowEvents();
// The frame wait (Timing_SetPumpHook) and the wait for a child program
// (g_ExecuteWaitHook) pump the window messages.
void Runner_InstallPumpHooks();
// Moves each plain file of the current folder whose name holds '@' into the
// folders the name spells ("a@b@c.txt" becomes "a/b/c.txt").
void Runner_UnpackAtFiles();
// The splash before the first room: nothing without a display, under
// -headless, or while no splash image is among the game's files.
void Runner_ShowSplash();

// Ends the process at once with the exit code (the unattended end after the
// first room's creation code, a fatal error in game code): the game's open
// files are written, the private temporary folder is removed, the sound is
// stopped and the devices are closed first; no other teardown runs (no exit
// handler nor static destructor either).
[[noreturn]] void Runner_ExitProcess(int code);
// Makes Runner_ExitProcess the end of the process for the layers below
// (Process_End).
void Runner_InstallProcessEnd();

// The whole process: the restart loop over the command line given as the
// program's arguments. Returns the exit code.
int Runner_Main(int argc, char** argv);

// The program's arguments as the words of a command line, each kept whole
// (null entries are passed over).
std::vector<std::string> Runner_ArgumentWords(int argc, char** argv);
