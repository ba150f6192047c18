#include "runner/builtin_groups.h"

#include "core/console.h"
#include "script/function_registry.h"
#include "data/ds_builtins.h"
#include "data/ds_services.h"
#include "data/math_builtins.h"
#include "data/misc_builtins.h"
#include "runner/misc_services.h"
#include "game/motion_builtins.h"
#include "game/room_game_builtins.h"
#include "io/async_requests.h"
#include "io/buffer_builtins.h"
#include "io/ds_secure.h"
#include "io/file_builtins.h"
#include "runner/command_line.h"
#include "game/timeline_builtins.h"
#include "script/object_model/js_object_model.h"

void InitTSLFunctions(const BuiltinFormat& format) {
  // Each group registers its table; ids follow the order of the calls below.
  // A group whose set depends on the package format takes `format`. The group
  // lines carry no line break; the last has one.
  tagIConsole* log = g_VerboseConsole;
  log->Output("InitTSLFunctions\n");
  log->Output("HighScore..");
  log->Output("Game..");
  Motion_RegisterFunctions();
  InstanceQuery_RegisterFunctions();
  RoomGame_RegisterFunctions();
  log->Output("Math..");
  Math_RegisterFunctions();
  log->Output("Graphic..");
  log->Output("Action..");
  log->Output("File..");
  File_SetParameterSource(&g_CmdParams);
  File_RegisterFunctions();
  log->Output("Resource..");
  Timeline_RegisterFunctions();
  log->Output("Interaction..");
  log->Output("3D..");
  log->Output("Particle..");
  log->Output("Misc..");
  Runner_InstallMiscServices();
  Misc_RegisterFunctions();
  log->Output("DS..");
  DS_RegisterFunctions();
  DsSecure_InstallFunctions();
  log->Output("Sound..");
  log->Output("Physics..");
  log->Output("Gamepad..");
  log->Output("Buffers..");
  Buffer_RegisterFunctions();
  log->Output("Networking..");
  log->Output("Shaders..");
  log->Output("Kavo..");
  JS_RegisterSupportBuiltins();
  log->Output("Fini\n");
}
