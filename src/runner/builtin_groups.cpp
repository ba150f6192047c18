#include "runner/builtin_groups.h"

#include "core/console.h"
#include "data/debug_builtins.h"
#include "data/ds_services.h"
#include "data/math_builtins.h"

void InitTSLFunctions(const BuiltinFormat& format) {
  // Each group registers its table; ids follow the order of the calls below.
  // A group whose set depends on the package format takes `format`. The group
  // lines carry no line break; the last has one.
  tagIConsole* log = g_VerboseConsole;
  log->Output("InitTSLFunctions\n");
  log->Output("HighScore..");
  log->Output("Game..");
  log->Output("Math..");
  Math_RegisterFunctions();
  log->Output("Graphic..");
  log->Output("Action..");
  log->Output("File..");
  log->Output("Resource..");
  log->Output("Interaction..");
  log->Output("3D..");
  log->Output("Particle..");
  log->Output("Misc..");
  Debug_RegisterFunctions();
  log->Output("DS..");
  log->Output("Sound..");
  log->Output("Physics..");
  log->Output("Gamepad..");
  log->Output("Buffers..");
  log->Output("Networking..");
  log->Output("Shaders..");
  log->Output("Kavo..");
  log->Output("Fini\n");
}
