// Run-wide settings from the command line and the package that the lower
// subsystems read.
#pragma once
#include <cstdint>

extern uint8_t g_Headless;            // -headless: no window, no standard output
extern uint8_t g_HeadlessNoDialogs;   // no dialogs, no out-of-memory box
extern uint8_t g_ShowErrorDialogs;    // cleared by -noerrors
extern uint8_t g_OutputToFile;        // -output FILE
extern char* g_OutputFile;
extern uint8_t g_DebugOutputToFile;   // -debugoutput FILE
extern char* g_DebugOutputFile;
extern uint8_t g_TraceScriptCalls;    // -trace
extern uint8_t g_UseNewVMExec;        // cleared by -oldexec
extern uint8_t g_SteamEnabled;        // -steam
extern uint8_t g_OptionErrorsFatal;   // every reported error is fatal
extern uint8_t g_UninitVarsOption;    // reads of missing variables are errors
extern uint8_t g_FrameSleepEnabled;
extern uint8_t g_LaunchedWithExit;
extern int32_t g_SleepMargin;         // milliseconds spun instead of slept

// What a loaded game changes of the run settings, as a run starts with it;
// RunSettings_ResetGameState puts it back (the command-line settings above
// last the whole process).
struct GameRunFlags {
  uint8_t packageV2 = 0;    // the package is of the newer format
  uint8_t bytecodeV15 = 0;  // bytecode version 15 or above
  uint8_t gamePaused = 0;
  int32_t newRoom = -1;     // room-change request
};
extern GameRunFlags g_GameRunFlags;
inline uint8_t& g_PackageV2 = g_GameRunFlags.packageV2;
inline uint8_t& g_BytecodeV15 = g_GameRunFlags.bytecodeV15;
inline uint8_t& g_GamePaused = g_GameRunFlags.gamePaused;
inline int32_t& g_NewRoom = g_GameRunFlags.newRoom;
void RunSettings_ResetGameState();

// Values of the room-change request g_NewRoom besides room
// indices. Any other value below -1 is handed to the room switch like an
// index.
enum RoomRequest : int32_t {
  RoomRequest_None = -1,
  RoomRequest_EndGame = -100,
  RoomRequest_Restart = -200,
  RoomRequest_LoadGame = -300,
  RoomRequest_Abort = -400,
};


// Requests the end of the game at the end of the frame; returns at once.
void Game_End();
