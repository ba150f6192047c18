/*
 * Connects the d3d_ script names and the flushes to the graphics code. Each routine converts its
 * script arguments with the graphics_args helpers and passes them on, mostly to mode_3d.h, and
 * sets the result only when it has something to report. The tables pair the names with the
 * routines and argument counts, and the two register functions at the end hand the tables over. No
 * state is kept here; the mode, the matrices and the stack belong to the code that is called.
 */
#include "graphics/mode_3d_builtins.h"

#include <cmath>

#include "core/crt_compat.h"
#include "graphics/drawing_settings.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/gpu_state.h"
#include "graphics/graphics_builtin_args.h"
#include "graphics/light_builtins.h"
#include "graphics/mode_3d.h"
#include "graphics/texture_table.h"

namespace {

using namespace graphics_args;

// Scripts get truth values as the reals 1 and 0.
void SetTruth(RValue& result, bool value) { result = RValue_MakeReal(value ? 1.0 : 0.0); }

// GR_3D_SetMode returns true on both of its paths, so this gives 1 even when the mode was on
// already.
GRAPHICS_BUILTIN(F_D3DStart) { SetTruth(result, GR_3D_SetMode(true)); }
GRAPHICS_BUILTIN(F_D3DEnd) { SetTruth(result, GR_3D_SetMode(false)); }
// This setting and the hidden one can be changed on their own, but a d3d_start or d3d_end that
// really switches the mode sets both again.
GRAPHICS_BUILTIN(F_D3DSetPerspective) { GR_3D_SetPerspective(Arg_Bool(args, 0) ? 1 : 0); }
GRAPHICS_BUILTIN(F_D3DSetHidden) { GR_3D_SetHidden(Arg_Bool(args, 0) ? 1 : 0); }
// Like the other setters, this leaves result as the caller prepared it.
GRAPHICS_BUILTIN(F_D3DSetDepth) { GR_3D_SetDepth(F(args, 0)); }
GRAPHICS_BUILTIN(F_D3DSetShading) { GR_3D_SetShading(B(args, 0)); }
// The colour is read as a real and rounded; only the low 16 bits of start
// and end count.
GRAPHICS_BUILTIN(F_D3DSetFog) {
  // In the default rounding mode a half goes to the even neighbour, so 2.5 becomes 2. The cast
  // below keeps the low 32 bits of the 64-bit integer, so -1 becomes 0xFFFFFFFF.
  const double colour = std::nearbyint(Arg_Real(args, 1));
  GR_Draw_SetFog(B(args, 0), (uint32_t)Crt_DoubleToInt64(colour), Arg_Int32(args, 2), Arg_Int32(args, 3));
}
GRAPHICS_BUILTIN(F_D3DSetCulling) { GR_3D_SetCulling(B(args, 0)); }
GRAPHICS_BUILTIN(F_D3DSetZWriteEnable) { GR_3D_SetZWriteEnable(B(args, 0) ? 1 : 0); }
// Goes straight to the render state; the integer is passed as it is, not reduced to 0 or 1.
GRAPHICS_BUILTIN(F_EnableAlphaBlend) {
  g_RenderStates.SetRenderState(kRenderBlendEnable, (uint32_t)Arg_Int32(args, 0));
}
GRAPHICS_BUILTIN(F_DrawFlush) {
  result = RValue_MakeReal(0.0);
  GraphicsFlush();
}
// Also lets every texture's device objects go (they are made again on use).
GRAPHICS_BUILTIN(F_DrawTextureFlush) {
  result = RValue_MakeReal(0.0);
  // Pending drawing may still use the textures, so it has to go out before their device objects
  // are released.
  GraphicsFlush();
  GR_Texture_FlushAll();
}

// Nine reals in three groups: the eye point, the point looked at and the up vector.
GRAPHICS_BUILTIN(F_D3DSetProjection) {
  GR_3D_SetProjection(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), F(args, 7),
                      F(args, 8));
}
// Arguments 0 to 8 are those of d3d_set_projection; 9 to 12 are the angle in degrees, the aspect,
// the near plane and the far plane.
GRAPHICS_BUILTIN(F_D3DSetProjectionExt) {
  GR_3D_SetProjectionExt(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6),
                         F(args, 7), F(args, 8), F(args, 9), F(args, 10), F(args, 11), F(args, 12));
}
GRAPHICS_BUILTIN(F_D3DSetProjectionOrtho) {
  GR_3D_SetProjectionOrtho(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}
GRAPHICS_BUILTIN(F_D3DSetProjectionPerspective) {
  GR_3D_SetProjectionPerspective(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}

// The set routines replace the world matrix, so what scripts built up before is lost unless they
// pushed it.
GRAPHICS_BUILTIN(F_D3DTransformSetIdentity) { GR_3D_TransformSetIdentity(); }
GRAPHICS_BUILTIN(F_D3DTransformSetTranslation) { GR_3D_TransformSetTranslation(F(args, 0), F(args, 1), F(args, 2)); }
GRAPHICS_BUILTIN(F_D3DTransformSetScaling) { GR_3D_TransformSetScaling(F(args, 0), F(args, 1), F(args, 2)); }
GRAPHICS_BUILTIN(F_D3DTransformSetRotationX) { GR_3D_TransformSetRotationX(F(args, 0)); }
GRAPHICS_BUILTIN(F_D3DTransformSetRotationY) { GR_3D_TransformSetRotationY(F(args, 0)); }
GRAPHICS_BUILTIN(F_D3DTransformSetRotationZ) { GR_3D_TransformSetRotationZ(F(args, 0)); }
GRAPHICS_BUILTIN(F_D3DTransformSetRotationAxis) {
  GR_3D_TransformSetRotationAxis(F(args, 0), F(args, 1), F(args, 2), F(args, 3));
}
// The add routines append to the world matrix, so the order of the script's calls is the order in
// which a point is transformed.
GRAPHICS_BUILTIN(F_D3DTransformAddTranslation) { GR_3D_TransformAddTranslation(F(args, 0), F(args, 1), F(args, 2)); }
GRAPHICS_BUILTIN(F_D3DTransformAddScaling) { GR_3D_TransformAddScaling(F(args, 0), F(args, 1), F(args, 2)); }
GRAPHICS_BUILTIN(F_D3DTransformAddRotationX) { GR_3D_TransformAddRotationX(F(args, 0)); }
GRAPHICS_BUILTIN(F_D3DTransformAddRotationY) { GR_3D_TransformAddRotationY(F(args, 0)); }
GRAPHICS_BUILTIN(F_D3DTransformAddRotationZ) { GR_3D_TransformAddRotationZ(F(args, 0)); }
GRAPHICS_BUILTIN(F_D3DTransformAddRotationAxis) {
  GR_3D_TransformAddRotationAxis(F(args, 0), F(args, 1), F(args, 2), F(args, 3));
}

GRAPHICS_BUILTIN(F_D3DTransformStackClear) { GR_3D_TransformStackClear(); }
GRAPHICS_BUILTIN(F_D3DTransformStackEmpty) { SetTruth(result, GR_3D_TransformStackEmpty()); }
// Gives 0 when all 51 slots are taken; a script that ignores this and pops anyway gets back an
// earlier matrix than it expects.
GRAPHICS_BUILTIN(F_D3DTransformStackPush) { SetTruth(result, GR_3D_TransformStackPush()); }
// On an empty stack this and the next two give 0 and leave the world matrix alone.
GRAPHICS_BUILTIN(F_D3DTransformStackPop) { SetTruth(result, GR_3D_TransformStackPop()); }
GRAPHICS_BUILTIN(F_D3DTransformStackTop) { SetTruth(result, GR_3D_TransformStackTop()); }
GRAPHICS_BUILTIN(F_D3DTransformStackDiscard) { SetTruth(result, GR_3D_TransformStackDiscard()); }

// The transformed point as an array of one row: x, y, z.
GRAPHICS_BUILTIN(F_D3DTransformVertex) {
  // A local copy is transformed in place, so the script's own arguments do not change.
  float point[3] = {F(args, 0), F(args, 1), F(args, 2)};
  GR_3D_TransformVertex(&point[0], &point[1], &point[2]);
  SetRealRow(result, point, 3);
}

// Every name of the group has the flag 1.
constexpr BuiltinDef Entry(const char* name, BuiltinRoutine routine, int16_t count) {
  return Fixed(name, routine, count, BUILTIN_FLAG_1);
}

// The last number is the argument count and must cover the highest index the routine reads:
// F_D3DSetFog reads 0 to 3 and has 4.
const BuiltinDef k3DModeFunctions[] = {
    Entry("d3d_start", F_D3DStart, 0),
    Entry("d3d_end", F_D3DEnd, 0),
    Entry("d3d_set_perspective", F_D3DSetPerspective, 1),
    Entry("d3d_set_hidden", F_D3DSetHidden, 1),
    Entry("d3d_set_depth", F_D3DSetDepth, 1),
    Entry("d3d_set_shading", F_D3DSetShading, 1),
    Entry("d3d_set_fog", F_D3DSetFog, 4),
    Entry("d3d_set_culling", F_D3DSetCulling, 1),
    Entry("d3d_set_zwriteenable", F_D3DSetZWriteEnable, 1),
};

// Kept apart from the mode table so that the primitive names can be registered between the two.
const BuiltinDef k3DProjectionFunctions[] = {
    Entry("d3d_set_projection", F_D3DSetProjection, 9),
    Entry("d3d_set_projection_ext", F_D3DSetProjectionExt, 13),
    Entry("d3d_set_projection_ortho", F_D3DSetProjectionOrtho, 5),
    Entry("d3d_set_projection_perspective", F_D3DSetProjectionPerspective, 5),
    Entry("d3d_transform_set_identity", F_D3DTransformSetIdentity, 0),
    Entry("d3d_transform_set_translation", F_D3DTransformSetTranslation, 3),
    Entry("d3d_transform_set_scaling", F_D3DTransformSetScaling, 3),
    Entry("d3d_transform_set_rotation_x", F_D3DTransformSetRotationX, 1),
    Entry("d3d_transform_set_rotation_y", F_D3DTransformSetRotationY, 1),
    Entry("d3d_transform_set_rotation_z", F_D3DTransformSetRotationZ, 1),
    Entry("d3d_transform_set_rotation_axis", F_D3DTransformSetRotationAxis, 4),
    Entry("d3d_transform_add_translation", F_D3DTransformAddTranslation, 3),
    Entry("d3d_transform_add_scaling", F_D3DTransformAddScaling, 3),
    Entry("d3d_transform_add_rotation_x", F_D3DTransformAddRotationX, 1),
    Entry("d3d_transform_add_rotation_y", F_D3DTransformAddRotationY, 1),
    Entry("d3d_transform_add_rotation_z", F_D3DTransformAddRotationZ, 1),
    Entry("d3d_transform_add_rotation_axis", F_D3DTransformAddRotationAxis, 4),
    Entry("d3d_transform_stack_clear", F_D3DTransformStackClear, 0),
    Entry("d3d_transform_stack_empty", F_D3DTransformStackEmpty, 0),
    Entry("d3d_transform_stack_push", F_D3DTransformStackPush, 0),
    Entry("d3d_transform_stack_pop", F_D3DTransformStackPop, 0),
    Entry("d3d_transform_stack_top", F_D3DTransformStackTop, 0),
    Entry("d3d_transform_stack_discard", F_D3DTransformStackDiscard, 0),
    Entry("d3d_transform_vertex", F_D3DTransformVertex, 3),
};

// Two names for one routine. These call Fixed directly and so do not pass the flag that Entry
// adds.
const BuiltinDef kAlphaBlendFunctions[] = {
    Fixed("Kavo_EnableAlphaBlend", F_EnableAlphaBlend, 1),
    Fixed("draw_enable_alphablend", F_EnableAlphaBlend, 1),
};

const BuiltinDef kFlushFunctions[] = {
    Fixed("draw_texture_flush", F_DrawTextureFlush, 0),
    Fixed("draw_flush", F_DrawFlush, 0),
};

}  // namespace

// The calls follow the order of names given in the header; moving one changes the order of
// registration.
void GR_Register3DModeFunctions() {
  Builtins_Register(k3DModeFunctions);
  GR_Register3DPrimitiveFunctions();
  Builtins_Register(k3DProjectionFunctions);
  GR_Register3DModelFunctions();
  GR_RegisterOlderLightFunctions();
  Builtins_Register(kAlphaBlendFunctions);
}

// GR_Register3DModeFunctions does not register these, so an older-format package needs both calls.
void GR_RegisterFlushFunctions() { Builtins_Register(kFlushFunctions); }
