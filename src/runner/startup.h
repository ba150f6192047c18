// The order in which one run of the game brings the system up and takes it
// down again, and the run state that every run starts from.
#pragma once
#include <cstdint>

// ---- The run state every run starts from ----
// Put back by Run_InitRunGlobals and Runner_ResetRunState. The caption texts
// live in g_StringBuiltinVars (script/variables.h); the main-loop flag
// g_GameRunning in runner/entry.h; g_GamePaused in core/run_settings.h.
constexpr int32_t APP_SURFACE_NONE = (int32_t)0xFEEEDEAD;
struct RunState {
  int32_t transitionKind = 0;
  int32_t score = 0;
  uint8_t showScore = 1;
  uint8_t captionSetByScript = 0;
  int32_t lives = -1;
  uint8_t showLives = 0;
  double health = 100.0;
  uint8_t showHealth = 0;
  int32_t viewCurrent = 0;
  int32_t cursorSprite = -1;
  int32_t roomStepCount = 0;
  uint8_t drawEventEnabled = 1;
  int32_t gameId = 0;
  int32_t appSurface = APP_SURFACE_NONE;
  int32_t appSurfaceWidth = -1;
  int32_t appSurfaceHeight = -1;
  int32_t appSurfaceNewWidth = -1;
  int32_t appSurfaceNewHeight = -1;
  uint8_t appSurfaceDrawEnable = 1;
  uint8_t appSurfaceResizePending = 0;
};
extern RunState g_RunState;

inline int32_t& g_TransitionKind = g_RunState.transitionKind;
inline int32_t& g_Score = g_RunState.score;
inline uint8_t& g_ShowScore = g_RunState.showScore;
inline uint8_t& g_CaptionSetByScript = g_RunState.captionSetByScript;
inline int32_t& g_Lives = g_RunState.lives;
inline uint8_t& g_ShowLives = g_RunState.showLives;
inline double& g_Health = g_RunState.health;
inline uint8_t& g_ShowHealth = g_RunState.showHealth;
inline int32_t& g_ViewCurrent = g_RunState.viewCurrent;
inline int32_t& g_CursorSprite = g_RunState.cursorSprite;
inline int32_t& g_RoomStepCount = g_RunState.roomStepCount;
inline uint8_t& g_DrawEventEnabled = g_RunState.drawEventEnabled;
inline int32_t& g_GameId = g_RunState.gameId;
inline int32_t& g_AppSurface = g_RunState.appSurface;
inline int32_t& g_AppSurfaceWidth = g_RunState.appSurfaceWidth;
inline int32_t& g_AppSurfaceHeight = g_RunState.appSurfaceHeight;
inline int32_t& g_AppSurfaceNewWidth = g_RunState.appSurfaceNewWidth;
inline int32_t& g_AppSurfaceNewHeight = g_RunState.appSurfaceNewHeight;
inline uint8_t& g_AppSurfaceDrawEnable = g_RunState.appSurfaceDrawEnable;
inline uint8_t& g_AppSurfaceResizePending = g_RunState.appSurfaceResizePending;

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
// The run-state defaults of every run, and the caption texts.
void Run_InitRunGlobals();
// The last step of a pass: frees the run-state texts, the package path, the
// working folder and the cached game folder.
void Run_FreeRunGlobals();
// Empties everything a loaded game fills: rooms, instances and their pending
// lists, the persistent carry, objects and their event lists, scripts,
// timelines, code entries, the function registry, the package's variable
// names, the package, its reader and its format state, the global object,
// the run state, the frame timing and the main loop's state. The runner's shutdown (Runner_Shutdown) at the end of every pass
// and the tests call it; the next load starts as in a fresh process.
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
