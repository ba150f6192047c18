#include "runner/builtin_groups.h"

#include "core/console.h"
#include "data/ds_builtins.h"
#include "data/math_builtins.h"
#include "data/misc_builtins.h"
#include "game/motion_builtins.h"
#include "game/room_game_builtins.h"
#include "game/timeline_builtins.h"
#include "graphics/draw_colour.h"
#include "graphics/mode_3d_builtins.h"
#include "graphics/primitive_builtins.h"
#include "graphics/shader_builtins.h"
#include "input/keyboard_mouse_builtins.h"
#include "graphics/surface_builtins.h"
#include "io/buffer_builtins.h"
#include "io/ds_secure.h"
#include "io/file_builtins.h"
#include "resources/font_builtins.h"
#include "script/object_model/js_object_model.h"

namespace {

// The routines of the groups that register more than one table, or that take
// the package format into account.
void RegisterGame(const BuiltinFormat&) {
  Motion_RegisterFunctions();
  InstanceQuery_RegisterFunctions();
  RoomGame_RegisterFunctions();
}
void RegisterMath(const BuiltinFormat&) { Math_RegisterFunctions(); }
// The graphics family registers in runs, each at its place in the group's
// order; the runs not built yet are left out.
void RegisterGraphic(const BuiltinFormat&) {
  GR_RegisterDrawColourFunctions();
  GR_RegisterPrimitiveFunctions();
  Text_RegisterFunctions();
  // The surface built-ins come after the legacy tile run.
  Surface_RegisterFunctions();
}
void Register3D(const BuiltinFormat& format) {
  // Only older-format packages have the d3d_ names; newer ones start
  // drawing in white.
  if (!format.packageV2) {
    GR_Register3DModeFunctions();
  } else {
    GR_Draw_SetColour(0xFFFFFF);
  }
}
void RegisterFile(const BuiltinFormat&) { File_RegisterFunctions(); }
void RegisterResource(const BuiltinFormat&) {
  // Among the sprite built-ins, which come first.
  Font_RegisterCacheSizeFunction();
  Font_RegisterFunctions();
  Timeline_RegisterFunctions();
}
void RegisterInteraction(const BuiltinFormat&) { Input_RegisterKeyboardMouseFunctions(); }
void RegisterMisc(const BuiltinFormat&) { Misc_RegisterFunctions(); }
void RegisterDataStructures(const BuiltinFormat&) {
  DS_RegisterFunctions();
  // The device-bound map files take the places the group keeps for them.
  DsSecure_InstallFunctions();
}
void RegisterBuffers(const BuiltinFormat&) { Buffer_RegisterFunctions(); }
void RegisterObjectModel(const BuiltinFormat&) { JS_RegisterSupportBuiltins(); }
void RegisterShaders(const BuiltinFormat&) { Shader_RegisterFunctions(); }

// A group of built-ins: its name on the verbose console and the routine that
// registers its tables; null for a group this build does not have yet.
struct BuiltinGroup {
  const char* name;
  void (*registerGroup)(const BuiltinFormat& format);
};

// Every group in its fixed order: the function ids follow it.
constexpr BuiltinGroup kBuiltinGroups[] = {
    {"HighScore", nullptr},
    {"Game", RegisterGame},
    {"Math", RegisterMath},
    {"Graphic", RegisterGraphic},
    {"Action", nullptr},
    {"File", RegisterFile},
    {"Resource", RegisterResource},
    {"Interaction", RegisterInteraction},
    {"3D", Register3D},
    {"Particle", nullptr},
    {"Misc", RegisterMisc},
    {"DS", RegisterDataStructures},
    {"Sound", nullptr},
    {"Physics", nullptr},
    {"Gamepad", nullptr},
    {"Buffers", RegisterBuffers},
    {"Networking", nullptr},
    {"Shaders", RegisterShaders},
    {"Kavo", RegisterObjectModel},
};

}  // namespace

void InitTSLFunctions(const BuiltinFormat& format) {
  // Each group's line carries no line break; the closing line has one.
  tagIConsole* log = g_VerboseConsole;
  log->Output("InitTSLFunctions\n");
  for (const BuiltinGroup& group : kBuiltinGroups) {
    log->Output("%s..", group.name);
    if (group.registerGroup != nullptr) group.registerGroup(format);
  }
  log->Output("Fini\n");
}
