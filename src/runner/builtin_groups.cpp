#include "runner/builtin_groups.h"
#include "runner/splash_builtins.h"

#include "audio/audio_builtins.h"
#include "audio/legacy_sound_builtins.h"
#include "audio/sound_resource_builtins.h"
#include "core/console.h"
#include "data/ds_builtins.h"
#include "data/math_builtins.h"
#include "data/misc_builtins.h"
#include "game/action_builtins.h"
#include "game/asset_builtins.h"
#include "game/general_settings.h"
#include "game/high_score.h"
#include "game/input_query.h"
#include "game/instance_drawing.h"
#include "game/layer_instance_builtins.h"
#include "game/physics_builtins.h"
#include "game/motion_builtins.h"
#include "game/object_resource_builtins.h"
#include "game/particle_builtins.h"
#include "game/room_game_builtins.h"
#include "game/script_resource_builtins.h"
#include "game/system_info_builtins.h"
#include "game/timeline_builtins.h"
#include "graphics/colour_builtins.h"
#include "graphics/display_builtins.h"
#include "graphics/draw_colour.h"
#include "graphics/gpu_builtins.h"
#include "world/legacy_tile_builtins.h"
#include "graphics/light_builtins.h"
#include "graphics/matrix_builtins.h"
#include "graphics/mode_3d_builtins.h"
#include "graphics/primitive_builtins.h"
#include "graphics/shader_builtins.h"
#include "game/skeleton_builtins.h"
#include "graphics/surface_builtins.h"
#include "graphics/texture_scale_builtins.h"
#include "graphics/vertex_builtins.h"
#include "graphics/window_control.h"
#include "input/file_dialogs.h"
#include "input/gamepad.h"
#include "input/joystick_builtins.h"
#include "input/keyboard_mouse_builtins.h"
#include "input/touch_gestures.h"
#include "io/buffer_builtins.h"
#include "io/ds_secure.h"
#include "io/file_builtins.h"
#include "io/network_table.h"
#include "resources/background_builtins.h"
#include "resources/font_builtins.h"
#include "resources/gpu_state_maps.h"
#include "resources/sprite_builtins.h"
#include "resources/sprite_draw_builtins.h"
#include "runner/command_line.h"
#include "script/object_model/js_object_model.h"
#include "services/script_callbacks.h"
#include "services/service_registrar.h"
#include "services/steam_builtins.h"
#include "services/unsupported_builtins.h"
#include "world/paths.h"
#include "world/room_builtins.h"

namespace {

// The routines of the groups that register more than one table, or that take
// the package format into account.
void RegisterGame(const BuiltinFormat&) {
  Motion_RegisterFunctions();
  InstanceQuery_RegisterFunctions();
  RoomGame_RegisterFunctions();
}
void RegisterHighScore(const BuiltinFormat&) { HighScore_RegisterGroup(); }
void RegisterMath(const BuiltinFormat&) { Math_RegisterFunctions(); }
void RegisterAction(const BuiltinFormat&) { Action_RegisterFunctions(); }
// The graphics family registers in twelve runs, in this order; the ids of
// every later built-in follow it.
void RegisterGraphic(const BuiltinFormat&) {
  Display_RegisterFunctions();  // run 1, the display and window built-ins
  GR_RegisterColourFunctions();  // run 2, the colour, blend and pixel built-ins
  GR_RegisterPrimitiveFunctions();  // run 3, the primitive and texture built-ins
  GR_RegisterTextureScaleFunctions();  // run 4
  Text_RegisterFunctions();  // run 5
  InstanceDrawing_RegisterFunctions();  // run 6, draw_self
  GR_RegisterSpriteDrawFunctions();  // run 7, the sprite and background drawing built-ins
  Skeleton_RegisterCornerIdFunction();  // run 8
  Tile_RegisterFunctions();  // run 9, the legacy tiles
  Surface_RegisterFunctions();  // run 10
  Skeleton_RegisterFunctions();  // run 11
  Display_RegisterSwfFunctions();  // run 12, the vector-sprite anti-aliasing built-ins
}
// The 3-D, matrix, GPU-state and light built-ins. Only older-format packages
// have the d3d_ names; newer ones have the matrix stack, the GPU state and
// the draw_ light names instead, and start drawing in white.
void Register3D(const BuiltinFormat& format) {
  GR_Frustum_Reset();
  if (!format.packageV2) GR_Register3DModeFunctions();
  GR_RegisterMatrixFunctions();
  GR_RegisterFlushFunctions();
  if (!format.packageV2) return;
  GR_Draw_SetColour(0xFFFFFF);
  GR_RegisterMatrixStackFunctions();
  GR_RegisterGpuStateFunctions();
  GpuStateMap_RegisterFunctions();
  GR_RegisterLightFunctions();
  GR_MatrixStack_Reset();
}
void RegisterFile(const BuiltinFormat&) { File_RegisterFunctions(); }
// The resource family registers in thirteen runs, in this order; an older
// general chunk selects older argument counts and names in some of them.
void RegisterResource(const BuiltinFormat& format) {
  const bool oldGeneralChunk = format.generalChunkVersion < 800;
  SpriteBuiltins_Register(oldGeneralChunk, format.packageV2);  // runs 1-4, font_set_cache_size among them
  BackgroundBuiltins_Register(oldGeneralChunk);  // run 5
  SoundResource_RegisterFunctions();  // run 6
  Font_RegisterFunctions();  // run 7
  ScriptResource_RegisterFunctions();  // run 8
  Path_RegisterFunctions();  // run 9
  Timeline_RegisterFunctions();  // run 10
  ObjectResource_RegisterFunctions(format.packageV2);  // run 11
  RoomResource_RegisterFunctions(format.packageV2);  // run 12
  AssetResource_RegisterFunctions();  // run 13
}
void RegisterInteraction(const BuiltinFormat& format) {
  // Message boxes and dialogs are titled with the game's display name.
  GR_Window_SetMessageCaption(g_GameDisplayName);
  Splash_RegisterFunctions();
  InputQuery_RegisterFunctions();
  HighScore_RegisterFunctions();
  Input_RegisterKeyboardMouseFunctions();
  // Only older packages have the legacy joystick names; newer ones have the
  // gesture settings after the last row instead.
  if (!format.packageV2) Joystick_RegisterFunctions();
  FileDialog_RegisterFunctions();
  Input_RegisterInertFunctions();
  if (format.packageV2) Gesture_RegisterFunctions();
}
void RegisterMisc(const BuiltinFormat&) { Misc_RegisterFunctions(); }
void RegisterDataStructures(const BuiltinFormat&) {
  DS_RegisterFunctions();
  // The device-bound map files take the places the group keeps for them.
  DsSecure_InstallFunctions();
}
void RegisterBuffers(const BuiltinFormat&) {
  Buffer_RegisterFunctions();
  // The vertex builder follows the binary buffers, with the writers the
  // release-mode switch chose.
  VertexBuffer_RegisterFunctions();
  VertexBuffer_UseCheckedWriters(g_ReleaseMode != 0);
}
void RegisterNetworking(const BuiltinFormat&) { Network_RegisterFunctions(); }
// The older system's rows and the CD rows, then the audio engine's.
void RegisterSound(const BuiltinFormat&) {
  LegacySound_RegisterFunctions();
  Audio_RegisterFunctions();
}
void RegisterParticle(const BuiltinFormat&) { Particle_RegisterFunctions(); }
void RegisterGamepad(const BuiltinFormat&) { Gamepad_RegisterFunctions(); }
// The Steam names (whose registrar starts Steam first), the push names, the
// service family (which ends with the interpreter's support built-ins), the
// desktop-tile names, then the layer family.
void RegisterObjectModel(const BuiltinFormat&) {
  Steam_InitFunctions((int32_t)g_SteamAppId);
  InitPushFunctions();
  Services_InitFunctions();
  Win8_InitFunctions();
  // The layer family ends the group.
  Layer_RegisterFunctions();
}
void RegisterPhysics(const BuiltinFormat&) { Physics_RegisterFunctions(); }
void RegisterShaders(const BuiltinFormat&) {
  Shader_RegisterFunctions();
  VertexFormat_RegisterFunctions();
}

// A group of built-ins: its name on the verbose console and the routine that
// registers its tables; null for a group this build does not have yet.
struct BuiltinGroup {
  const char* name;
  void (*registerGroup)(const BuiltinFormat& format);
};

// Every group in its fixed order: the function ids follow it.
constexpr BuiltinGroup kBuiltinGroups[] = {
    {"HighScore", RegisterHighScore},
    {"Game", RegisterGame},
    {"Math", RegisterMath},
    {"Graphic", RegisterGraphic},
    {"Action", RegisterAction},
    {"File", RegisterFile},
    {"Resource", RegisterResource},
    {"Interaction", RegisterInteraction},
    {"3D", Register3D},
    {"Particle", RegisterParticle},
    {"Misc", RegisterMisc},
    {"DS", RegisterDataStructures},
    {"Sound", RegisterSound},
    {"Physics", RegisterPhysics},
    {"Gamepad", RegisterGamepad},
    {"Buffers", RegisterBuffers},
    {"Networking", RegisterNetworking},
    {"Shaders", RegisterShaders},
    {"Kavo", RegisterObjectModel},
};

// Room for every built-in the groups register (a few more than they do), so
// the table is neither moved nor its name index rebuilt while it fills; a
// later addition past it grows the table as usual.
constexpr int32_t kBuiltinTableRoom = 2560;

}  // namespace

void InitTSLFunctions(const BuiltinFormat& format, void (*afterGroup)(const char* group, void* context),
                      void* context) {
  Function_Reserve(g_BuiltinFunctionCount + kBuiltinTableRoom);
  // Each group's line carries no line break; the closing line has one.
  tagIConsole* log = g_VerboseConsole;
  log->Output("InitTSLFunctions\n");
  for (const BuiltinGroup& group : kBuiltinGroups) {
    log->Output("%s..", group.name);
    if (group.registerGroup != nullptr) group.registerGroup(format);
    if (afterGroup != nullptr) afterGroup(group.name, context);
  }
  log->Output("Fini\n");
}
