/*
 * Defines the run-wide settings with their defaults, and the calls that reset or end a game's run.
 */
#include "core/run_settings.h"

uint8_t g_Headless = 0;
uint8_t g_HeadlessNoDialogs = 0;
uint8_t g_ShowErrorDialogs = 1;
uint8_t g_OutputToFile = 0;
char* g_OutputFile = nullptr;
uint8_t g_DebugOutputToFile = 0;
char* g_DebugOutputFile = nullptr;
uint8_t g_TraceScriptCalls = 0;
uint8_t g_UseNewVMExec = 1;
uint8_t g_SteamEnabled = 0;
uint8_t g_OptionErrorsFatal = 0;
uint8_t g_UninitVarsOption = 0;
uint8_t g_FrameSleepEnabled = 1;
uint8_t g_LaunchedWithExit = 0;
int32_t g_SleepMargin = 10;
GameRunFlags g_GameRunFlags;

// Assigned in place, so the g_ references stay bound; a pending room request is dropped.
void RunSettings_ResetGameState() { g_GameRunFlags = GameRunFlags{}; }

void Game_End() { g_NewRoom = RoomRequest_EndGame; }
