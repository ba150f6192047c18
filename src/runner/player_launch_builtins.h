// The run-mode switch and the player-launch built-ins of the service family,
// and the filler of the service registrar's hooks.
#pragma once

// tsl_release_mode.
void Runner_RegisterRunModeFunction();
// kvg_player_run, kvg_player_restarted, kvg_player_launch_args.
void Runner_RegisterPlayerLaunchFunctions();
// The registrar's groups that live above the services: virtual keys, the
// display and GUI groups, the run mode and application surface, player
// launch, the interpreter's support built-ins, and the configuration name.
void Runner_InstallServiceRegistrarHooks();
bool Runner_ServiceRegistrarHooksFilled();
// Losing the focus to another program raises the services' pause event.
void Runner_InstallFocusLostHook();
bool Runner_FocusLostHookFilled();
