/*
 * Turns script calls that define, switch and read back lights into calls on the device's light
 * operations. A defining routine reads its arguments, has the light index checked where it takes
 * one, and passes the values on; nothing here writes g_LightState, which the read-back routines
 * only read. Lighting as a whole is read from the render states instead. Two tables give the same
 * defining routines their older and newer script names.
 */
#include "graphics/light_builtins.h"

#include <cmath>

#include "graphics/device_ops.h"
#include "graphics/drawing_settings.h"
#include "graphics/gpu_state.h"
#include "graphics/graphics_builtin_args.h"
#include "graphics/light_state.h"
#include "script/error_report.h"

namespace {

using namespace graphics_args;

// A light index of 0 to 7; any other is reported and the built-in does
// nothing more.
bool LightIndex(RValue* args, int32_t* index) {
  *index = Arg_Int32(args, 0);
  // The unsigned cast lets one comparison refuse both ends: -1 becomes 0xFFFFFFFF, which is not
  // below 8.
  if ((uint32_t)*index < (uint32_t)kShaderLights) return true;
  Error_ShowRuntime("Light index out of range - must be between 0 and 7 (inclusive)", false);
  return false;
}

GRAPHICS_BUILTIN(F_LightDefineAmbient) { Graphics_SetAmbientLight(Colour(args, 0)); }

GRAPHICS_BUILTIN(F_LightDefineDirection) {
  int32_t index;
  if (!LightIndex(args, &index)) return;
  const float dx = F(args, 1), dy = F(args, 2), dz = F(args, 3);
  // Scales the direction to unit length: (0, 3, 4) has length 5, so it is passed on as (0, 0.6,
  // 0.8).
  const float inverse = 1.0f / std::sqrt(dx * dx + dy * dy + dz * dz);
  // Script colours carry nothing in the top byte, so full alpha is added here.
  Graphics_DefineDirectionalLight(index, dx * inverse, dy * inverse, dz * inverse, 0xFF000000u | Colour(args, 4));
}

GRAPHICS_BUILTIN(F_LightDefinePoint) {
  int32_t index;
  if (!LightIndex(args, &index)) return;
  Graphics_DefinePointLight(index, F(args, 1), F(args, 2), F(args, 3), F(args, 4), 0xFF000000u | Colour(args, 5));
}

GRAPHICS_BUILTIN(F_LightEnable) {
  int32_t index;
  if (!LightIndex(args, &index)) return;
  Graphics_EnableLight(index, B(args, 1));
}

GRAPHICS_BUILTIN(F_SetLighting) { GR_3D_SetLighting(B(args, 0) ? 1 : 0); }

GRAPHICS_BUILTIN(F_LightGetAmbient) { result = RValue_MakeReal((double)g_LightState.ambientColour); }

GRAPHICS_BUILTIN(F_GetLighting) {
  // Any nonzero state reads as exactly 1.
  result = RValue_MakeReal(g_RenderStates.GetRenderState(kRenderLighting) != 0 ? 1.0 : 0.0);
}

// Enabled, type, the position and range of a point light or the direction of
// a directional one, and the colour packed red in the low byte.
GRAPHICS_BUILTIN(F_LightGet) {
  // Checked before args[0] is read.
  if (argc != 1) {
    Error_ShowRuntime("draw_light_get() - wrong number of arguments - should take light index", false);
    return;
  }
  const int32_t index = Arg_Int32(args, 0);
  if ((uint32_t)index >= (uint32_t)kShaderLights) {
    Error_ShowRuntime("draw_light_get() - light index out of range", false);
    return;
  }
  const LightState& light = g_LightState;
  // The type picks the array: the last of the four values is the range for a point light, and
  // whatever direction[index][3] holds otherwise.
  const float* where = light.type[index] == 1 ? light.posRange[index] : light.direction[index];
  uint32_t colour = 0;
  // Each channel is cut to a whole number, not rounded: red 1, green 0.5, blue 0 and alpha 1 give
  // 0xFF007FFF.
  for (int c = 0; c < 4; c++) colour |= ((uint32_t)(int32_t)(light.colour[index][c] * 255.0f) & 0xFFu) << (8 * c);
  const double values[7] = {light.enabled[index], (double)light.type[index], where[0], where[1], where[2], where[3],
                            (double)colour};
  graphics_args::SetRealRow(result, values, 7);
}

constexpr BuiltinDef Entry(const char* name, BuiltinRoutine routine, int16_t count) {
  return Fixed(name, routine, count, BUILTIN_FLAG_1);
}

// The defining routines do not look at argc, so each count must cover the highest argument its
// routine reads: a point light reads args[0] to args[5], hence 6.
const BuiltinDef kOlderLightFunctions[] = {
    Entry("d3d_light_define_ambient", F_LightDefineAmbient, 1),
    Entry("d3d_light_define_direction", F_LightDefineDirection, 5),
    Entry("d3d_light_define_point", F_LightDefinePoint, 6),
    Entry("d3d_light_enable", F_LightEnable, 2),
    Entry("d3d_set_lighting", F_SetLighting, 1),
};

const BuiltinDef kLightFunctions[] = {
    Entry("draw_light_define_ambient", F_LightDefineAmbient, 1),
    Entry("draw_light_define_direction", F_LightDefineDirection, 5),
    Entry("draw_light_define_point", F_LightDefinePoint, 6),
    Entry("draw_light_enable", F_LightEnable, 2),
    Entry("draw_set_lighting", F_SetLighting, 1),
    SelfChecked("draw_light_get_ambient", F_LightGetAmbient, 0, BUILTIN_FLAG_1),
    SelfChecked("draw_light_get", F_LightGet, 1, BUILTIN_FLAG_1),
    SelfChecked("draw_get_lighting", F_GetLighting, 0, BUILTIN_FLAG_1),
};

}  // namespace

void GR_RegisterOlderLightFunctions() { Builtins_Register(kOlderLightFunctions); }
void GR_RegisterLightFunctions() { Builtins_Register(kLightFunctions); }
