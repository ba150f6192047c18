/*
 * Gives scripts the run-mode switch and the player-launch functions, and fills the hooks through
 * which the services reach code in higher layers. The handlers answer through result and reach
 * scripts by way of two tables that the register functions pass on. Launching is only a request:
 * F_KvgPlayerRun stores the package, save prefix and return package in globals and starts nothing
 * itself.
 */
#include "runner/player_launch_builtins.h"

#include "game/system_info_builtins.h"

#include <cstring>

#include "core/console.h"
#include "core/file_layer.h"
#include "core/memory_manager.h"
#include "game/general_settings.h"
#include "input/virtual_keys.h"
#include "input/window_messages.h"
#include "runner/command_line.h"
#include "runner/entry.h"
#include "runner/package_reader.h"
#include "script/builtin_table.h"
#include "script/object_model/js_object_model.h"
#include "services/service_registrar.h"
#include "world/gui_builtins.h"

namespace {

void SetReal(RValue& result, double v) { result = RValue_MakeReal(v); }

// Stores a copy, or clears the slot when text is null. The old text is freed first, so text must
// not point into it.
void ReplaceText(char** slot, const char* text) {
  if (*slot) MM_Free(*slot);
  *slot = nullptr;
  if (text == nullptr) return;
  const size_t n = std::strlen(text) + 1;
  *slot = (char*)MM_Alloc(n);
  std::memcpy(*slot, text, n);
}

void F_TslReleaseMode(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  // The argument is inverted: 0 passes 1 to Runner_SetReleaseMode, and 1 passes 0.
  Runner_SetReleaseMode(Arg_Real(args, 0) < 0.5 ? 1 : 0);
  SetReal(result, 0);
}

// Queues another package to run next: only a package among the game's own
// files may be started, never one of the save area (a downloaded or written
// file would otherwise run unchecked). The save prefix is a folder of the
// save area.
void F_KvgPlayerRun(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  // Set first, so that the early returns below also answer 0.
  SetReal(result, 0);
  const char* game = Arg_Text(args, 0);
  const char* prefix = Arg_Text(args, 1);
  if (game == nullptr || !LoadSave_GameFileExists(game)) {
    g_DebugConsole->Output("kvg_player_run: %s is not one of the game's files\n", game ? game : "");
    return;
  }
  char gamePath[LOADSAVE_PATH_MAX] = {};
  LoadSave_ResolveGamePath(gamePath, game);
  if (gamePath[0] == '\0') return;
  char prefixPath[LOADSAVE_PATH_MAX] = {};
  LoadSave_ResolveSavePath(prefixPath, prefix ? prefix : "");
  // The slots change only after the checks have passed, so a refused call leaves an earlier
  // request intact.
  ReplaceText(&g_PlayerRunSavePrePend, prefixPath);
  ReplaceText(&g_PlayerRunGame, gamePath);
  // The return target is the first package of the process, not the one now running, so chained
  // launches still lead back to the start.
  ReplaceText(&g_PlayerRunExitGame, g_RunningGamePath);
}

void F_KvgPlayerRestarted(RValue& result, CInstance*, CInstance*, int, RValue*) {
  // Reversed: a set flag answers 0, a clear one 1.
  SetReal(result, g_RestartFlagCopy ? 0 : 1);
}

void F_KvgPlayerLaunchArgs(RValue& result, CInstance*, CInstance*, int, RValue*) {
  const char* url = g_LaunchUrl ? g_LaunchUrl : "";
  // Strips the 9 characters of the scheme: "tesslink:level=3" gives "level=3".
  if (std::strncmp(url, "tesslink:", 9) == 0) url += 9;
  RValue_Free(&result);
  RValue_InitString(&result, url);
}

const BuiltinDef kRunModeFunction[] = {
    {"tsl_release_mode", F_TslReleaseMode, 1, 1, BUILTIN_FLAG_1},
};
const BuiltinDef kPlayerLaunchFunctions[] = {
    {"kvg_player_run", F_KvgPlayerRun, 4, 4},
    {"kvg_player_restarted", F_KvgPlayerRestarted, 0, 0},
    {"kvg_player_launch_args", F_KvgPlayerLaunchArgs, 0, 0},
};

// The registrar has one hook for these two groups, so they are joined here.
void RunModeAndSurface() {
  GUI_RegisterAppSurfaceFunctions();
  Runner_RegisterRunModeFunction();
}
// Reads the global when called, so a name set after the hooks are installed is still seen.
const char* ConfigName() { return g_GameConfigName; }

}  // namespace

void Runner_RegisterRunModeFunction() { Builtins_Register(kRunModeFunction); }
void Runner_RegisterPlayerLaunchFunctions() { Builtins_Register(kPlayerLaunchFunctions); }

void Runner_InstallServiceRegistrarHooks() {
  ServiceRegistrarHooks hooks;
  hooks.virtualKeys = VirtualKey_RegisterFunctions;
  hooks.display = GUI_RegisterDisplayFunctions;
  hooks.deviceMouse = SystemInfo_RegisterFunctions;
  hooks.osInfo = SystemInfo_RegisterOsInfoFunction;
  hooks.deviceMouseToGui = GUI_RegisterDeviceToGuiFunctions;
  hooks.runModeAndSurface = RunModeAndSurface;
  hooks.playerLaunch = Runner_RegisterPlayerLaunchFunctions;
  hooks.vmSupport = JS_RegisterSupportBuiltins;
  hooks.configName = ConfigName;
  Services_SetRegistrarHooks(hooks);
}

// True only when each hook is set; a hook added to the installer needs its test here too.
bool Runner_ServiceRegistrarHooksFilled() {
  const ServiceRegistrarHooks& h = Services_RegistrarHooks();
  return h.virtualKeys && h.display && h.deviceMouse && h.osInfo && h.deviceMouseToGui && h.runModeAndSurface && h.playerLaunch && h.vmSupport &&
         h.configName;
}

void Runner_InstallFocusLostHook() { MainWindow_SetFocusLostHook(PauseEvent_Request); }
bool Runner_FocusLostHookFilled() { return MainWindow_FocusLostHook() != nullptr; }
