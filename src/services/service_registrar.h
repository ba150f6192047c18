// The service family's registrar, its once-a-step tick with the pause event
// of focus loss, and the hooks through which the groups that other folders
// own (virtual keys, the GUI and display, player launch) take their places
// in the family's fixed order.
#pragma once
#include <cstdint>

// The groups of the family that folders above this one register, and what of
// the loaded game the family reads. Filled by the runner's wiring; an empty
// slot registers nothing.
struct ServiceRegistrarHooks {
  void (*virtualKeys)() = nullptr;
  // display_get_dpi_x .. display_get_gui_height.
  void (*display)() = nullptr;
  // os_get_info, between the query names and the locale names.
  void (*osInfo)() = nullptr;
  // The device-mouse names of the input shell (device_mouse_check_button ..
  // device_mouse_y), at the head of the device-mouse group.
  void (*deviceMouse)() = nullptr;
  // device_mouse_x_to_gui and device_mouse_y_to_gui.
  void (*deviceMouseToGui)() = nullptr;
  // The application-surface switches and the run-mode switch.
  void (*runModeAndSurface)() = nullptr;
  // kvg_player_run, kvg_player_restarted, kvg_player_launch_args.
  void (*playerLaunch)() = nullptr;
  // The interpreter's support built-ins, the registrar's last step.
  void (*vmSupport)() = nullptr;
  // The package's configuration name (null when none).
  const char* (*configName)() = nullptr;
};
void Services_SetRegistrarHooks(const ServiceRegistrarHooks& hooks);
const ServiceRegistrarHooks& Services_RegistrarHooks();

// The registrar: the achievement cache's lock and list, the callback lock,
// the cache load, the purchase layer, the achievement service's start (off
// here), then every group of the family in order, then the interpreter's
// support built-ins.
void Services_InitFunctions();

// Once a step, after the input update: the achievement cache's step and the
// pause event.
void Services_Tick();
// The game window lost the focus to another program's window: os_is_paused
// answers 1 during the next step.
void PauseEvent_Request();
void PauseEvent_Step();
bool PauseEvent_Active();
void PauseEvent_Reset();

// The read-only built-in variables os_type (6, os_linux), os_device,
// os_version and os_browser.
void Services_InitVariables();

// Opening an address: by default the desktop's opener for http, https and
// mailto addresses only (Shell_StartUrlOpener); replaceable (tests).
using UrlOpener = bool (*)(const char* url);
void Services_SetUrlOpener(UrlOpener opener);
// Opens the address with the opener in use; false when it could not be started.
bool Services_OpenUrl(const char* url);

// The map of a finished cloud request, posted as event 67: "id", "status"
// and, by the status, "errorString", "description" and "resultString" from
// the received bytes. Returns the map's index.
int32_t Cloud_BuildEventMap(int32_t id, int32_t status, const uint8_t* data, size_t size);
