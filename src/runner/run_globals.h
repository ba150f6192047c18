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

constexpr int32_t ROOM_RESTART_GAME = -200;
constexpr int32_t ROOM_END_GAME = -400;

void Game_End();
