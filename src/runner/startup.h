// The order in which one run of the game brings the system up and takes it
// down again, and the run state that every run starts from.
#pragma once
#include <cstdint>

// ---- The run state (set by Run_InitRunGlobals, released by Run_FreeRunGlobals) ----
// The caption texts live in g_StringBuiltinVars (script/variables.h); the
// main-loop flag g_GameRunning in runner/entry.h; g_GamePaused in
// core/run_settings.h.
extern int32_t g_TransitionKind;
extern int32_t g_Score;
extern uint8_t g_ShowScore;
extern uint8_t g_CaptionSetByScript;
extern int32_t g_Lives;
extern uint8_t g_ShowLives;
extern double g_Health;
extern uint8_t g_ShowHealth;
extern int32_t g_ViewCurrent;
extern int32_t g_CursorSprite;
extern int32_t g_RoomStepCount;
extern uint8_t g_DrawEventEnabled;
extern int32_t g_GameId;
constexpr int32_t APP_SURFACE_NONE = (int32_t)0xFEEEDEAD;
extern int32_t g_AppSurface;
extern int32_t g_AppSurfaceWidth;
extern int32_t g_AppSurfaceHeight;
extern int32_t g_AppSurfaceNewWidth;
extern int32_t g_AppSurfaceNewHeight;
extern uint8_t g_AppSurfaceDrawEnable;
extern uint8_t g_AppSurfaceResizePending;

// The private temporary folder of this run (created by
// Runner_InitBeforeWindow, removed by Runner_Shutdown), or null.
extern char* g_RunTempDirectory;

// Set when this pass could not load or prepare its game; the process then
// ends with exit code 1 once the teardown has run.
extern uint8_t g_GameLoadFailed;

// Everything before a window may exist: built-in images, the clock, the CRC
// table, the private temporary folder, the built-in constants, the run state
// and a first message pump. Always true.
bool Runner_InitBeforeWindow();
// Fills the constants registry's resource finders and adds the subsystems'
// constant tables; Runner_InitBeforeWindow calls it before the built-in
// constants are registered.
void Runner_RegisterConstantSources();
// The banner, the package (loaded and pre-passed), the window, graphics,
// input, the splash, the interpreter, and finally Runner_LoadAndPrepareGame.
void Runner_StartUp();
// Seeds the random generator, reads the chunks, prepares the game and starts
// the first room. False when the game could not be loaded or prepared.
bool Runner_LoadAndPrepareGame();
// The run-state defaults of every run.
void Run_InitRunGlobals();
// The last step of a pass: frees the run-state texts, the package path, the
// working folder, the cached game folder and the global object.
void Run_FreeRunGlobals();
// Input, audio and the profiler after the main loop.
void Runner_EndOfRun();
// Takes the run's subsystems down in their fixed order.
void Runner_Shutdown();

// Makes the private temporary folder (mkdtemp under $TMPDIR, else /tmp) and
// makes it the folder temp_directory reports. False when it cannot be made.
bool Temp_Init();
// Removes the private temporary folder with everything in it.
void Temp_Cleanup();
