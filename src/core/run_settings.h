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
extern uint8_t g_PackageV2;           // the package is of the newer format
extern uint8_t g_OptionErrorsFatal;   // every reported error is fatal
extern uint8_t g_UninitVarsOption;    // reads of missing variables are errors
extern uint8_t g_BytecodeV15;         // bytecode version 15 or above
extern uint8_t g_GamePaused;
extern uint8_t g_FrameSleepEnabled;
extern uint8_t g_LaunchedWithExit;
extern int32_t g_NewRoom;             // room-change request
extern int32_t g_SleepMargin;         // milliseconds spun instead of slept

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
