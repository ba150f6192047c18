// The script built-ins of the 2-D primitives, the user primitives and the
// textures: one run of the graphics group, registered at its place in the
// group's order.
#pragma once

#include "script/builtin_table.h"

// draw_clear .. draw_path .. draw_set_circle_precision, draw_primitive_begin
// .. draw_vertex_texture_colour, then sprite_get_uvs .. texture_set_priority:
// the 59 names in their fixed order.
void GR_RegisterPrimitiveFunctions();

// The routines of the run whose resources higher folders own: the world's
// path drawing, and the textures and texture coordinates of the sprites,
// backgrounds and fonts of the resources. Their folders install them at
// start-up (the runner's wiring); while one is empty, its built-in does
// nothing and returns nothing.
struct PrimitiveRunRoutines {
  BuiltinRoutine drawPath = nullptr;
  BuiltinRoutine spriteGetUvs = nullptr;
  BuiltinRoutine backgroundGetUvs = nullptr;
  BuiltinRoutine fontGetUvs = nullptr;
  BuiltinRoutine spriteGetTexture = nullptr;
  BuiltinRoutine backgroundGetTexture = nullptr;
  BuiltinRoutine fontGetTexture = nullptr;
};
PrimitiveRunRoutines& GR_PrimitiveRunRoutines();
