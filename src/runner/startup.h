// The order in which one run of the game brings the system up and takes it
// down again, and the run state that every run starts from.
#pragma once
#include <cstdint>

#include "game/run_state.h"

// The private temporary folder of this run (created by
// Runner_InitBeforeWindow, removed by Runner_Shutdown), or null. Outside the
// run state on purpose: the process's exit handler removes it too.
extern char* g_RunTempDirectory;

// Set when this pass could not load or prepare its game; the process then
// ends with exit code 1 once the teardown has run. Outside the run state on
// purpose: the restart loop reads it after the pass's reset and clears it
// when the next pass begins.
extern uint8_t g_GameLoadFailed;

// Everything before a window may exist: built-in images, the clock, the CRC
// table, the private temporary folder, the built-in constants, the run state
// and a first message pump. Always true.
bool Runner_InitBeforeWindow();
// The banner, the package (loaded and pre-passed), the window, graphics,
// input, the splash, the interpreter, and finally Runner_LoadAndPrepareGame.
void Runner_StartUp();
// The graphics of the run: the device on the game window (off-screen
// without one). False when the device could not be made.
bool Runner_StartGraphics();
// Seeds the random generator, reads the chunks, prepares the game and starts
// the first room. False when the game could not be loaded or prepared.
bool Runner_LoadAndPrepareGame();
// The run-state defaults of every run, and the caption texts.
void Run_InitRunGlobals();
// The last step of a pass: frees the run-state texts, the package path, the
// working folder and the cached game folder.
void Run_FreeRunGlobals();
// Empties everything a loaded game fills: rooms, instances and their pending
// lists, the persistent carry, objects and their event lists, scripts,
// timelines, code entries, the function registry, the package's variable
// names, the package, its reader and its format state, the global object,
// the run state, the options, the event context, the comparison and data
// settings game code changes, the frame timing, the game clock, the main
// loop's state and the gathered input: every module's run-state struct goes
// back to its defaults. The runner's shutdown (Runner_Shutdown) at the end of
// every pass and the tests call it; the next load starts as in a fresh
// process.
void Runner_ResetRunState();
// Input, audio and the profiler after the main loop.
void Runner_EndOfRun();
// Takes the run's subsystems down in their fixed order.
void Runner_Shutdown();

// Makes the private temporary folder (mkdtemp under $TMPDIR, else /tmp) and
// makes it the folder temp_directory reports. False when it cannot be made.
bool Temp_Init();
// Removes the private temporary folder with everything in it.
void Temp_Cleanup();
