#include "runner/startup.h"

#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/runner_version.h"
#include "graphics/builtin_images.h"
#include "graphics/device.h"
#include "graphics/frame_services.h"
#include "graphics/graphics_services.h"
#include "graphics/graphics_startup.h"
#include "graphics/models_3d.h"
#include "graphics/primitives_2d.h"
#include "graphics/texture_table.h"
#include "graphics/vertex_builtins.h"
#include "graphics/window_control.h"
#include "game/action_builtins.h"
#include "game/general_settings.h"
#include "game/high_score.h"
#include "core/buffer.h"
#include "core/clock.h"
#include "core/console.h"
#include "platform/dialog_window.h"
#include "platform/dialogs.h"
#include "script/constants.h"
#include "core/crt_compat.h"
#include "core/file_layer.h"
#include "core/file_system.h"
#include "script/function_registry.h"
#include "core/hash.h"
#include "core/memory_manager.h"
#include "core/threads.h"
#include "script/variables.h"
#include "game/input_query.h"
#include "input/gamepad.h"
#include "input/input_lifecycle.h"
#include "input/input_record.h"
#include "input/input_services.h"
#include "input/window_messages.h"
#include "io/async_requests.h"
#include "io/buffer_builtins.h"
#include "io/extension_services.h"
#include "io/http_requests.h"
#include "io/io_lifecycle.h"
#include "io/network_table.h"
#include "runner/back_ends.h"
#include "runner/builtin_groups.h"
#include "runner/chunk_pass.h"
#include "runner/debugger/debug_link.h"
#include "game/collision_index.h"
#include "audio/audio_tick.h"
#include "audio/sound_tables.h"
#include "resources/font_table.h"
#include "resources/resource_tables.h"
#include "resources/text_drawing.h"
#include "runner/entry.h"
#include "runner/frame_tick.h"
#include "game/game_save.h"
#include "game/instance.h"
#include "game/instance_variables.h"
#include "game/object.h"
#include "runner/package_format.h"
#include "runner/package_reader.h"
#include "runner/command_line.h"
#include "runner/options_chunk.h"
#include "game/event.h"
#include "data/data_run_state.h"
#include "script/value_compare.h"
#include "core/run_settings.h"
#include "core/save_area.h"
#include "game/timeline.h"
#include "script/object_model/js_object_model.h"
#include "script/error_report.h"
#include "script/gc.h"
#include "script/code.h"
#include "script/kv_object.h"
#include "script/scripts.h"
#include "script/interpreter/vm_exec.h"
#include "script/interpreter/vm_run_state.h"
#include "services/service_registrar.h"
#include "services/services_lifecycle.h"
#include "runner/room_loader.h"
#include "world/camera_builtins.h"
#include "script/profiler.h"
#include "world/gui_builtins.h"
#include "world/particle_systems.h"
#include "world/room_services.h"


char* g_RunTempDirectory = nullptr;
uint8_t g_GameLoadFailed = 0;

namespace {

// The folder of the package path; empty (the current folder) for a bare name.
std::string PackageFolder(const char* path) {
  const size_t folder = Path_LastSeparator(path);
  if (folder == std::string::npos) return std::string();
  if (folder == 0) return "/";
  return std::string(path, folder);
}

// Logs why loading failed: on the debug console, and, as a problem that ends
// the run, on standard error and in the -output file, in a window as
// headless (once: a reader's failure shown as a fatal error report is there
// already).
void LogLoadError(const std::string& why) {
  if (why.empty()) return;
  const std::string line = why + "\n";
  if (g_ErrorShown) {
    g_DebugConsole->Output("%s", line.c_str());
  } else {
    Console_ReportLoggedProblem(line.c_str());
  }
}

// A package that could not be found, read or prepared: the reason is
// reported, and nothing of the game runs. A player-run game with an exit game
// returns to that game instead of failing the run.
void ReportLoadFailure(const std::string& why) {
  LogLoadError(why);
  if (g_LaunchedWithExit) {
    Game_End();
    return;
  }
  g_GameLoadFailed = 1;
}

void SetStringVar(int32_t which, const char* text) {
  RValue v;
  v.kind = KIND_STRING;
  v.flags = 0;
  v.str = RefString_Create(text);
  Variable_SetStringVar(which, &v);
  v.str->Release();
}

}  // namespace

// ---- The private temporary folder ----

bool Temp_Init() {
  Temp_Cleanup();
  std::string base;
  if (const char* t = std::getenv("TMPDIR"); t && t[0] == '/') base = t;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string made;
  for (const std::string& folder : {base, std::string("/tmp")}) {
    if (folder.empty()) continue;
    std::string pattern = (folder == "/" ? std::string() : folder) + "/runner-XXXXXX";
    if (mkdtemp(pattern.data())) {
      made = pattern;
      break;
    }
  }
  if (made.empty()) {
    g_DebugConsole->Output("Unable to create a temporary folder\n");
    return false;
  }
  g_RunTempDirectory = MM_CopyText(made.c_str());
  // temp_directory reports the folder the core keeps; it reads $TMPDIR first,
  // so point that at the private folder for the one call and put it back.
  const char* old = std::getenv("TMPDIR");
  std::string saved = old ? old : "";
  setenv("TMPDIR", g_RunTempDirectory, 1);
  MM_Free(Support_GetTempDirectory());
  if (old) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  return true;
}

void Temp_Cleanup() {
  if (!g_RunTempDirectory) return;
  Support_DeleteDirectory(g_RunTempDirectory);
  MM_Free(g_RunTempDirectory);
  g_RunTempDirectory = nullptr;
}

// ---- Run state ----

void Run_InitRunGlobals() {
  // caption_score and caption_lives start empty; caption_health as "Health: ".
  SetStringVar(STRING_VAR_CAPTION_SCORE, "");
  SetStringVar(STRING_VAR_CAPTION_LIVES, "");
  SetStringVar(STRING_VAR_CAPTION_HEALTH, "Health: ");
  g_GameRunning = 0;
  g_GamePaused = 0;
  g_RunState = RunState{};
  g_DisplaySwitches = DisplaySwitches{};
  g_AppSurfaceState = AppSurfaceState{};
}

void Run_FreeRunGlobals() {
  for (int32_t which : {STRING_VAR_CAPTION_SCORE, STRING_VAR_CAPTION_LIVES, STRING_VAR_CAPTION_HEALTH}) {
    g_StringBuiltinVars[which] = RefString_ReleaseRecord(g_StringBuiltinVars[which]);
  }
  Runner_SetGamePath(nullptr);
  SaveArea_SetWorkingDirectory(nullptr);
  // Forget the cached game folder: the next pass derives it from its package.
  SaveArea_SetGameDirectory(nullptr);
}

void Runner_ResetRunState() {
  Function_FreeAll();
  World_ResetRunState();
  // The action particle system went with the world's systems.
  Action_ResetParticles();
  Instance_FreeAll();
  Collision_Reset();
  Run_FreePersistentCarry();
  GameSave_Reset();
  Object_FreeEventLists();
  Object_FreeTable();
  Script_FreeAll();
  TimeLine_Free();
  Resources_ResetRunState();
  SoundTables_Clear();
  Code_FreeInstanceCodeTable();
  // The events' code entries, which name the package about to go.
  Code_FreeLiveEntries();
  Variable_FreeNames();
  Package_Free();
  Package_ClearGlobals();
  KvObject_ResetRunState();
  RunSettings_ResetGameState();
  g_RunState = RunState{};
  g_DisplaySwitches = DisplaySwitches{};
  g_AppSurfaceState = AppSurfaceState{};
  Options_Reset();
  Event_ResetContext();
  ValueCompare_Reset();
  FrameTick_Reset();
  GameClock_Reset();
  MainLoop_Reset();
  Input_ResetRunState();
  Error_ResetRunState();
  VM_ResetRunState();
  RefArray_ResetRunState();
  // The files a run opened are written and closed, its queued file groups and
  // undelivered requests freed; then the buffers it left behind.
  FileSlots_Free();
  Network_ResetRunState();
  BufferAsync_Reset();
  HTTP_ResetRunState();  // its threads end before their records go
  AsyncRequests_ResetRunState();
  // The dialog queue named requests of that list.
  InputQuery_Reset();
  // After the requests, whose payloads may still name maps.
  Data_ResetRunState();
  Buffer_ResetRunState();
  Shader_ResetRunState();
  Vertex_ResetRunState();
  Model_ResetRunState();
  Extension_ResetRunState();
}

// ---- Start-up ----

bool Runner_InitBeforeWindow() {
  Common_SetBuiltinImages(BuiltinImages_TableOnDemand());
  Timing_Init();
  CRC32_Init();
  Runner_StartWindowEvents();
  Temp_Init();
  GR_Draw_Init();
  // The constants' resource finders and subsystem tables are wired already
  // (Runner_WireServices).
  Constants_RegisterBuiltins();
  // Built-in variable names must be known before the package's variable
  // table is resolved; the services' read-only variables (the platform's
  // identity, the size a browser would report) follow the global set.
  Variable_InitBuiltIns();
  Services_InitVariables();
  GUI_RegisterVariables();
  Run_InitRunGlobals();
  // The high-score table starts empty; the HighScore group reads its file.
  HighScore_Clear();
  // Before the package is read: the camera and view built-ins take their
  // ids ahead of every group that InitTSLFunctions registers.
  Camera_RegisterFunctions();
  Runner_PumpWindowEvents();
  return true;
}

void Runner_StartUp() {
  g_VerboseConsole->Output(
      "\n***************************************\n*     Kavo Games Runner v%d.%d(%d)[r%d]    *\n"
      "***************************************\t \n",
      kRunnerVersionMajor, kRunnerVersionMinor, kRunnerVersionRelease, kRunnerVersionBuild);
  // The memory manager's marker for the main thread.
  TLS_SetValue(g_MemTlsIndex, (void*)1);

  // A playback with nothing to play would leave the run waiting for input
  // for ever: it is refused before anything is loaded.
  InputRecord_SetOptions(g_InputRecord != 0, g_InputPlayback != 0, g_InputRecordFile);
  std::string error;
  if (!InputRecord_CheckPlayback(&error)) {
    Console_ReportProblem("%s\n", error.c_str());
    g_GameLoadFailed = 1;
    return;
  }

  // The game's files are looked up beside the package.
  SaveArea_SetGameDirectory(PackageFolder(g_GameFilePath).c_str());
  if (!RunnerLoadGame(&error)) {
    ReportLoadFailure(error);
    return;
  }
  // A stop signal ends the start-up between its steps: nothing of the game
  // has run, and the pass ends in order.
  if (Runner_StopRequested()) return;

  g_VerboseConsole->Output("Get Resolution\n");
  if (!Package_PrePass(g_PackageImage, g_PackageImageSize, &error)) {
    ReportLoadFailure(error);
    return;
  }
  if (Runner_StopRequested()) return;
  InitTSLFunctions({g_BytecodeVersion, g_PackageV2 != 0, g_GeneralChunkKind});
  // The save area is the per-user folder of this game's project.
  SaveArea_SetProjectName(g_GameProjectName);
  SaveArea_SetRoaming((g_GameInfoFlags & INFO_ROAMING_SAVES) != 0);

  g_VerboseConsole->Output("Create Window\n");
  MainWindow_Create(General_GameTitle(), g_DefaultWindowWidth, g_DefaultWindowHeight, g_GameInfoFlags,
                    g_ShowCursor != 0);
  // The gamepad slots; the devices are read from the start when there is a
  // window, else from the game's first gamepad call.
  Gamepad_Init(g_NoDirectInput != 0, g_hWnd != nullptr);
  g_VerboseConsole->Output("Init Graphics\n");
  // A device that cannot be made ends the run with exit code 1; the device
  // has said why.
  if (!Runner_StartGraphics()) {
    g_GameLoadFailed = 1;
    return;
  }
  // The window's title names the game until a room with a caption starts;
  // the graphics start set the window's state afresh.
  GR_Window_SetCaption(General_GameTitle());
  // The window starts with the arrow (cr_default) when the package shows the
  // cursor, else with none (cr_none); the graphics start set the window's
  // state afresh.
  g_WindowState.cursor = (g_GameInfoFlags & INFO_SHOW_CURSOR) != 0 && g_ShowCursor != 0 ? 0 : -1;
  if (Runner_StopRequested()) return;
  Runner_ChooseBackEnds();
  g_VerboseConsole->Output("IO Init\n");
  MainWindow_SetFullscreenKey(g_FullscreenKeyEnabled != 0);
  Input_Init();
  g_VerboseConsole->Output("Process Messages\n");
  Runner_PumpWindowEvents();
  g_VerboseConsole->Output("Splash!\n");
  Runner_ShowSplash();
  g_VerboseConsole->Output("Start Frame\n");
  Start_Frame();
  g_VerboseConsole->Output("Part Create Textures\n");
  g_VerboseConsole->Output("Debug Init Remote Interface\n");
  g_VerboseConsole->Output("VM Init\n");
  VM_Init();
  Debug_StartServer();
  g_VerboseConsole->Output("Create Score Form\n");
  g_VerboseConsole->Output("Create Load Form\n");
  g_VerboseConsole->Output("Create Error Form\n");
  Error_CreateDialogRecord();
  if (Runner_StopRequested()) return;
  g_VerboseConsole->Output("Do The Work\n");
  if (!Runner_LoadAndPrepareGame() && !g_LaunchedWithExit) g_GameLoadFailed = 1;
}

bool Runner_StartGraphics() {
  g_VerboseConsole->Output("GR_D3D_Init()\n");
  // Headless, the GL context is made when something first draws or reads
  // the screen: a run that never does starts without one.
  Graphics_DeferOffscreenContext(g_Headless != 0);
  return GR_Device_Start(g_hWnd, g_DefaultWindowWidth, g_DefaultWindowHeight, g_GameInfoFlags);
}

bool Runner_LoadAndPrepareGame() {
  Crt_Srand(RUN_RANDOM_SEED);
  std::string error;
  if (!LoadGameData(&error)) {
    LogLoadError(error);
    g_DebugConsole->Output("Failed to load the game\n");
    return false;
  }
  Variable_InitGlobalVarFlags();
  g_VerboseConsole->Output("PrepareGame()\n");
  if (!PrepareGame(&error)) {
    LogLoadError(error);
    return false;
  }
  // Stopped while the game's data was prepared: no room is started.
  if (Runner_StopRequested()) return true;
  g_VerboseConsole->Output("Run_Start\n");
  Run_Start();
  return true;
}

// ---- End of run and shutdown ----

void Runner_EndOfRun() {
  Profiler_Finish();
  Input_End();
  Sound_End();
}

void Runner_Shutdown() {
  Profiler_Shutdown();
  AchievementCache_Save();
  Network_Shutdown();
  Steam_Shutdown();
  HighScore_Save();
  Constant_FreeAll();
  Runner_ResetRunState();
  Temp_Cleanup();
  GR_Text_Shutdown();
  Font_Free();
  Particle_FreeTextures();
  GR_Texture_Shutdown();
  Variable_FreeBuiltIns();
  InputQuery_FreeTable();
  Common_Shutdown();
  GR_Device_End();
  // The dialog windows close before the game's window and its display.
  DialogWindow_End();
  if (g_hWnd) MainWindow_Destroy(g_hWnd);
  g_hWnd = nullptr;
  Platform_EndClipboard();
  // What the game wrote reaches its files before the next run or the end of
  // the process.
  LoadSave_FlushAll();
  Error_FreeDialogRecord();
}
