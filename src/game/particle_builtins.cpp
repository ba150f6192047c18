// The particle built-ins: each reads its arguments and hands them to the
// particle or effect operation of the same meaning. Bad ids are ignored by
// those operations; none of these reports an error of its own.
#include "game/particle_builtins.h"

#include "core/run_settings.h"
#include "game/game_clock.h"
#include "script/builtin_table.h"
#include "world/effects.h"
#include "world/particle_systems.h"
#include "world/room_layers.h"
#include "world/room_services.h"

namespace {

// Gives each built-in the signature the registration table expects. The two instance parameters
// stay unnamed, so a body can use result, argc and args but not the calling instances. A body that
// sets no result leaves it as the caller passed it in.
#define PART_BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int argc, RValue* args)

void SetReal(RValue& result, double d) { result = RValue_MakeReal(d); }
// The one-letter readers keep the forwarding lines short; the index is the zero-based position of
// the script argument.
int32_t I(RValue* args, int i) { return Arg_Int32(args, i); }
// A colour keeps its bit pattern (0xFF123456 with its alpha byte).
int32_t Colour(RValue* args, int i) { return (int32_t)Arg_UInt32(args, i); }
float F(RValue* args, int i) { return Arg_Float(args, i); }
bool B(RValue* args, int i) { return Arg_Bool(args, i); }

// ---- types ----

PART_BUILTIN(F_PartTypeCreate) { SetReal(result, ParticleType_Create()); }
PART_BUILTIN(F_PartTypeDestroy) { ParticleType_Destroy(I(args, 0)); }
// The explicit 1 or 0 makes the script's answer a number, as with the other existence queries
// below.
PART_BUILTIN(F_PartTypeExists) { SetReal(result, ParticleType_Exists(I(args, 0)) ? 1 : 0); }
PART_BUILTIN(F_PartTypeClear) { ParticleType_Clear(I(args, 0)); }
PART_BUILTIN(F_PartTypeShape) { ParticleType_Shape(I(args, 0), I(args, 1)); }
// Argument order is type, sprite, then three switches passed on in the order the script gave them.
PART_BUILTIN(F_PartTypeSprite) { ParticleType_Sprite(I(args, 0), I(args, 1), B(args, 2), B(args, 3), B(args, 4)); }
PART_BUILTIN(F_PartTypeSize) { ParticleType_Size(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4)); }
PART_BUILTIN(F_PartTypeScale) { ParticleType_Scale(I(args, 0), F(args, 1), F(args, 2)); }
PART_BUILTIN(F_PartTypeLife) { ParticleType_Life(I(args, 0), I(args, 1), I(args, 2)); }
// Arguments 1 and 2 are both plain integers, as in F_PartTypeDeath below, so swapping them would
// compile without a complaint.
PART_BUILTIN(F_PartTypeStep) { ParticleType_Step(I(args, 0), I(args, 1), I(args, 2)); }
PART_BUILTIN(F_PartTypeDeath) { ParticleType_Death(I(args, 0), I(args, 1), I(args, 2)); }
PART_BUILTIN(F_PartTypeSpeed) { ParticleType_Speed(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4)); }
PART_BUILTIN(F_PartTypeDirection) {
  ParticleType_Direction(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}
PART_BUILTIN(F_PartTypeOrientation) {
  ParticleType_Orientation(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), B(args, 5));
}
PART_BUILTIN(F_PartTypeGravity) { ParticleType_Gravity(I(args, 0), F(args, 1), F(args, 2)); }
// Packed colours go through Colour, not I. For example 0xFF123456 is 4279383126, above the int32_t
// maximum; read unsigned and then cast it becomes -15584170, which has the same 32 bits.
PART_BUILTIN(F_PartTypeColourMix) { ParticleType_ColourMix(I(args, 0), Colour(args, 1), Colour(args, 2)); }
// The six values after the type are separate integers rather than packed colours, so they are read
// with I. F_PartTypeColourHSV follows the same layout.
PART_BUILTIN(F_PartTypeColourRGB) {
  ParticleType_ColourRGB(I(args, 0), I(args, 1), I(args, 2), I(args, 3), I(args, 4), I(args, 5), I(args, 6));
}
PART_BUILTIN(F_PartTypeColourHSV) {
  ParticleType_ColourHSV(I(args, 0), I(args, 1), I(args, 2), I(args, 3), I(args, 4), I(args, 5), I(args, 6));
}
PART_BUILTIN(F_PartTypeColour1) { ParticleType_Colour1(I(args, 0), Colour(args, 1)); }
PART_BUILTIN(F_PartTypeColour2) { ParticleType_Colour2(I(args, 0), Colour(args, 1), Colour(args, 2)); }
// Also registered as part_type_colour and part_type_color, so the name without a digit is the
// three-colour form and needs four arguments. F_PartTypeAlpha3 doubles as part_type_alpha in the
// same way.
PART_BUILTIN(F_PartTypeColour3) { ParticleType_Colour3(I(args, 0), Colour(args, 1), Colour(args, 2), Colour(args, 3)); }
PART_BUILTIN(F_PartTypeAlpha1) { ParticleType_Alpha1(I(args, 0), F(args, 1)); }
PART_BUILTIN(F_PartTypeAlpha2) { ParticleType_Alpha2(I(args, 0), F(args, 1), F(args, 2)); }
PART_BUILTIN(F_PartTypeAlpha3) { ParticleType_Alpha3(I(args, 0), F(args, 1), F(args, 2), F(args, 3)); }
PART_BUILTIN(F_PartTypeBlend) { ParticleType_Blend(I(args, 0), B(args, 1)); }

// ---- systems ----

// The layer an argument names in the layer target room: a text is a layer
// name, anything else a layer id. Null when there is none.
CLayer* LayerOfArgument(RValue* args, int i) {
  // Layers are looked up in the layer target room, which Layer_GetTargetRoom chooses, not in
  // g_CurrentRoom, which EffectTimeFactor uses. Without a target room the callers see the same
  // null as for an unknown layer.
  CRoom* room = Layer_GetTargetRoom();
  if (room == nullptr) return nullptr;
  // The value's kind decides, not its content: the text "5" is searched for as a layer name, while
  // the number 5 is taken as a layer id.
  if (args[i].Kind() == KIND_STRING) {
    const char* name = Arg_Text(args, i);
    return name != nullptr ? Layer_Find(room, name) : nullptr;
  }
  return Layer_Get(room, I(args, i));
}

// Here -1 takes the place of a layer id and the persistent flag is set. The layer variant differs
// in both: it passes a real id, and its flag is off unless the script asks for it.
PART_BUILTIN(F_PartSystemCreate) { SetReal(result, ParticleSystem_Create(-1, true)); }
PART_BUILTIN(F_PartSystemCreateLayer) {
  CLayer* layer = LayerOfArgument(args, 0);
  // argc is tested first so that the optional second argument is read only when the script passed
  // it; with one argument the system is not persistent.
  const bool persistent = argc >= 2 && B(args, 1);
  // A missing layer creates no system and answers -1, so scripts can test the result before using
  // it as a system id.
  SetReal(result, layer != nullptr ? ParticleSystem_Create(layer->id, persistent) : -1);
}
PART_BUILTIN(F_PartSystemGetLayer) { SetReal(result, ParticleSystem_GetLayer(I(args, 0))); }
PART_BUILTIN(F_PartSystemLayer) {
  const int32_t system = I(args, 0);
  // An unknown layer leaves the system where it was.
  if (CLayer* layer = LayerOfArgument(args, 1)) ParticleSystem_SetLayer(system, layer->id);
  // The answer is -1 whether or not the system was moved, so it says nothing about success.
  SetReal(result, -1);
}
PART_BUILTIN(F_PartSystemDestroy) { ParticleSystem_Destroy(I(args, 0)); }
PART_BUILTIN(F_PartSystemExists) { SetReal(result, ParticleSystem_Exists(I(args, 0)) ? 1 : 0); }
PART_BUILTIN(F_PartSystemClear) { ParticleSystem_Clear(I(args, 0)); }
PART_BUILTIN(F_PartSystemDrawOrder) { ParticleSystem_DrawOrder(I(args, 0), B(args, 1)); }
PART_BUILTIN(F_PartSystemDepth) { ParticleSystem_Depth(I(args, 0), F(args, 1)); }
PART_BUILTIN(F_PartSystemPosition) { ParticleSystem_Position(I(args, 0), F(args, 1), F(args, 2)); }
PART_BUILTIN(F_PartSystemAutomaticUpdate) { ParticleSystem_AutomaticUpdate(I(args, 0), B(args, 1)); }
PART_BUILTIN(F_PartSystemAutomaticDraw) { ParticleSystem_AutomaticDraw(I(args, 0), B(args, 1)); }
PART_BUILTIN(F_PartSystemUpdate) { ParticleSystem_Update(I(args, 0)); }
// Unlike the plain forwards around it, the script name is part_system_drawit while the operation
// is ParticleSystem_Draw.
PART_BUILTIN(F_PartSystemDrawit) { ParticleSystem_Draw(I(args, 0)); }

// ---- particles ----

PART_BUILTIN(F_PartParticlesCreate) {
  // Order is system, x, y, particle type, count. The coloured variant below inserts the colour
  // before the count, which moves the count from argument 4 to argument 5.
  ParticleSystem_CreateParticles(I(args, 0), F(args, 1), F(args, 2), I(args, 3), I(args, 4));
}
PART_BUILTIN(F_PartParticlesCreateColour) {
  ParticleSystem_CreateParticlesColour(I(args, 0), F(args, 1), F(args, 2), I(args, 3), Colour(args, 4), I(args, 5));
}
PART_BUILTIN(F_PartParticlesClear) { ParticleSystem_ClearParticles(I(args, 0)); }
PART_BUILTIN(F_PartParticlesCount) { SetReal(result, ParticleSystem_ParticleCount(I(args, 0))); }

// ---- emitters ----

PART_BUILTIN(F_PartEmitterCreate) { SetReal(result, ParticleEmitter_Create(I(args, 0))); }
// Emitter calls take the system first and the emitter second; both ids are needed to name one
// emitter. F_PartEmitterCreate and F_PartEmitterDestroyAll need only the system.
PART_BUILTIN(F_PartEmitterDestroy) { ParticleEmitter_Destroy(I(args, 0), I(args, 1)); }
PART_BUILTIN(F_PartEmitterDestroyAll) { ParticleEmitter_DestroyAll(I(args, 0)); }
PART_BUILTIN(F_PartEmitterExists) { SetReal(result, ParticleEmitter_Exists(I(args, 0), I(args, 1)) ? 1 : 0); }
PART_BUILTIN(F_PartEmitterClear) { ParticleEmitter_Clear(I(args, 0), I(args, 1)); }
PART_BUILTIN(F_PartEmitterRegion) {
  // Arguments 2 to 5 are the region's float bounds; the last two are integers that select among
  // the operation's variants, so they are read with I.
  ParticleEmitter_Region(I(args, 0), I(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), I(args, 6),
                         I(args, 7));
}
PART_BUILTIN(F_PartEmitterBurst) { ParticleEmitter_Burst(I(args, 0), I(args, 1), I(args, 2), I(args, 3)); }
PART_BUILTIN(F_PartEmitterStream) { ParticleEmitter_Stream(I(args, 0), I(args, 1), I(args, 2), I(args, 3)); }

// ---- effects ----

// The effects' time factor from the game's speed: the frame timer's rate in
// newer packages, the current room's speed in older ones, against the rate
// measured over the last second.
double EffectTimeFactor() {
  // Stays 0 for an older package while no room is current, and Effect_TimeFactor is then called
  // with a target of 0.
  int32_t target = 0;
  if (g_PackageV2)
    target = Crt_DoubleToInt32(g_FrameTimer.GetFPS());
  else if (g_CurrentRoom != nullptr)
    target = g_CurrentRoom->speed;
  // Both rates go in as they are. A room speed of 60 with 30 frames measured reaches
  // Effect_TimeFactor as 60 and 30, and the ratio is left to it.
  return Effect_TimeFactor(target, g_Fps);
}

// Shared by both creation built-ins, which differ only in the below flag. The time factor is
// worked out anew for each effect, so it follows changes of the game's speed.
void CreateEffect(bool below, RValue* args) {
  const int32_t kind = I(args, 0);
  const float x = F(args, 1), y = F(args, 2);
  const int32_t size = I(args, 3), colour = Colour(args, 4);
  Effect_Create(below, kind, x, y, size, colour, EffectTimeFactor());
}
PART_BUILTIN(F_EffectCreateBelow) { CreateEffect(true, args); }
PART_BUILTIN(F_EffectCreateAbove) { CreateEffect(false, args); }
PART_BUILTIN(F_EffectClear) { Effect_Clear(); }

// Each row holds the script name, the function and the least and greatest number of arguments. The
// bodies read args by fixed position, so those counts must cover the highest index they use.
// British and American spellings are separate rows sharing one function.
const BuiltinDef kParticleFunctions[] = {
    {"part_type_create", F_PartTypeCreate, 0, 0},
    {"part_type_destroy", F_PartTypeDestroy, 1, 1},
    {"part_type_exists", F_PartTypeExists, 1, 1},
    {"part_type_clear", F_PartTypeClear, 1, 1},
    {"part_type_shape", F_PartTypeShape, 2, 2},
    {"part_type_sprite", F_PartTypeSprite, 5, 5},
    {"part_type_size", F_PartTypeSize, 5, 5},
    {"part_type_scale", F_PartTypeScale, 3, 3},
    {"part_type_life", F_PartTypeLife, 3, 3},
    {"part_type_step", F_PartTypeStep, 3, 3},
    {"part_type_death", F_PartTypeDeath, 3, 3},
    {"part_type_speed", F_PartTypeSpeed, 5, 5},
    {"part_type_direction", F_PartTypeDirection, 5, 5},
    {"part_type_orientation", F_PartTypeOrientation, 6, 6},
    {"part_type_gravity", F_PartTypeGravity, 3, 3},
    {"part_type_colour_mix", F_PartTypeColourMix, 3, 3},
    {"part_type_color_mix", F_PartTypeColourMix, 3, 3},
    {"part_type_colour_rgb", F_PartTypeColourRGB, 7, 7},
    {"part_type_color_rgb", F_PartTypeColourRGB, 7, 7},
    {"part_type_colour_hsv", F_PartTypeColourHSV, 7, 7},
    {"part_type_color_hsv", F_PartTypeColourHSV, 7, 7},
    {"part_type_colour1", F_PartTypeColour1, 2, 2},
    {"part_type_color1", F_PartTypeColour1, 2, 2},
    {"part_type_colour2", F_PartTypeColour2, 3, 3},
    {"part_type_color2", F_PartTypeColour2, 3, 3},
    {"part_type_colour3", F_PartTypeColour3, 4, 4},
    {"part_type_color3", F_PartTypeColour3, 4, 4},
    {"part_type_colour", F_PartTypeColour3, 4, 4},
    {"part_type_color", F_PartTypeColour3, 4, 4},
    {"part_type_alpha1", F_PartTypeAlpha1, 2, 2},
    {"part_type_alpha2", F_PartTypeAlpha2, 3, 3},
    {"part_type_alpha3", F_PartTypeAlpha3, 4, 4},
    {"part_type_alpha", F_PartTypeAlpha3, 4, 4},
    {"part_type_blend", F_PartTypeBlend, 2, 2},
    {"part_system_create", F_PartSystemCreate, 0, 0},
    // The persistent flag is optional; the registry records two arguments.
    {"part_system_create_layer", F_PartSystemCreateLayer, 1, 2, BUILTIN_FLAG_NONE, 2},
    {"part_system_get_layer", F_PartSystemGetLayer, 1, 1},
    {"part_system_layer", F_PartSystemLayer, 2, 2},
    {"part_system_destroy", F_PartSystemDestroy, 1, 1},
    {"part_system_exists", F_PartSystemExists, 1, 1},
    {"part_system_clear", F_PartSystemClear, 1, 1},
    {"part_system_draw_order", F_PartSystemDrawOrder, 2, 2},
    {"part_system_depth", F_PartSystemDepth, 2, 2},
    {"part_system_position", F_PartSystemPosition, 3, 3},
    {"part_system_automatic_update", F_PartSystemAutomaticUpdate, 2, 2},
    {"part_system_automatic_draw", F_PartSystemAutomaticDraw, 2, 2},
    {"part_system_update", F_PartSystemUpdate, 1, 1},
    {"part_system_drawit", F_PartSystemDrawit, 1, 1},
    {"part_particles_create", F_PartParticlesCreate, 5, 5},
    {"part_particles_create_colour", F_PartParticlesCreateColour, 6, 6},
    {"part_particles_create_color", F_PartParticlesCreateColour, 6, 6},
    {"part_particles_clear", F_PartParticlesClear, 1, 1},
    {"part_particles_count", F_PartParticlesCount, 1, 1},
    {"part_emitter_create", F_PartEmitterCreate, 1, 1},
    {"part_emitter_destroy", F_PartEmitterDestroy, 2, 2},
    {"part_emitter_destroy_all", F_PartEmitterDestroyAll, 1, 1},
    {"part_emitter_exists", F_PartEmitterExists, 2, 2},
    {"part_emitter_clear", F_PartEmitterClear, 2, 2},
    {"part_emitter_region", F_PartEmitterRegion, 8, 8},
    {"part_emitter_burst", F_PartEmitterBurst, 4, 4},
    {"part_emitter_stream", F_PartEmitterStream, 4, 4},
    {"effect_create_below", F_EffectCreateBelow, 5, 5},
    {"effect_create_above", F_EffectCreateAbove, 5, 5},
    {"effect_clear", F_EffectClear, 0, 0},
};
// Stops the build when a row is added or lost without updating the count, so the registered set
// cannot change by accident.
static_assert(sizeof kParticleFunctions / sizeof kParticleFunctions[0] == 64);

}  // namespace

void Particle_RegisterFunctions() { Builtins_Register(kParticleFunctions); }
