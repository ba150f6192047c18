/*
 * Turns script calls into calls of the 2-D primitive, user primitive and texture routines. Each
 * wrapper unpacks its arguments by position from args, converts them with the graphics_args
 * helpers and passes them on; the texture queries also write a value to result. One table ties the
 * script names to the wrappers and their argument counts, and is registered as a whole. The path,
 * sprite, background and font entries go through a shared set of routine slots instead, which
 * other code fills through GR_PrimitiveRunRoutines. Those slots are read when a script makes the
 * call, so they may be filled before or after registration.
 */
#include "graphics/primitive_builtins.h"

#include "core/colour.h"
#include "graphics/drawing_settings.h"
#include "graphics/graphics_builtin_args.h"
#include "graphics/primitives_2d.h"
#include "graphics/texture_handles.h"
#include "graphics/texture_table.h"
#include "graphics/user_primitive.h"

namespace {

using namespace graphics_args;

// The one set of slots, shared by the Installed wrappers that read it and the accessor that hands
// it out for writing. Each slot starts null.
PrimitiveRunRoutines s_Routines;

// A built-in of the run that a higher folder installs.
template <BuiltinRoutine PrimitiveRunRoutines::*routine>
GRAPHICS_BUILTIN(Installed) {
  // The template makes a separate function for each slot, so a table entry needs no extra data to
  // find its routine. The slot is looked up on every call: a routine installed later takes effect
  // at once. With an empty slot result is left as the caller set it.
  if (BuiltinRoutine installed = s_Routines.*routine) installed(result, self, other, argc, args);
}

// A texture value of a script as a texture id: item handles (and every value
// of their range) are no texture id.
int32_t TextureIdArgument(RValue* args, int i) {
  // The value is read by the int-or-pointer helper because a script may pass an item handle here
  // as well as a plain number.
  const int32_t value = KvGIntOrPointer(args, i);
  // Handles become -1, the same value that draw_primitive_begin uses for no texture. Other values
  // pass through unchecked, so an id from here may still belong to no texture and has to be tested
  // before it is used on one.
  return TextureItem_IsHandleValue(value) ? -1 : value;
}

// The outline flags read as reals: true above 0.
bool Positive(RValue* args, int i) { return Arg_Real(args, i) > 0.0; }

// GR_Draw_Clear uses the top byte as it stands, so full alpha is forced here: 0x0000FF is cleared
// as 0xFF0000FF.
GRAPHICS_BUILTIN(F_DrawClear) { GR_Draw_Clear(Colour(args, 0) | 0xFF000000u); }
// No alpha is forced here, since GR_Draw_ClearAlpha replaces the top byte with the one made from
// the second argument.
GRAPHICS_BUILTIN(F_DrawClearAlpha) { GR_Draw_ClearAlpha(Colour(args, 0), F(args, 1)); }
GRAPHICS_BUILTIN(F_DrawPoint) { GR_Draw_Point(F(args, 0), F(args, 1)); }
GRAPHICS_BUILTIN(F_DrawLine) { GR_Draw_Line(F(args, 0), F(args, 1), F(args, 2), F(args, 3)); }
GRAPHICS_BUILTIN(F_DrawLineWidth) { GR_Draw_LineWidth(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4)); }
GRAPHICS_BUILTIN(F_DrawRectangle) { GR_Draw_Rectangle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), B(args, 4)); }
GRAPHICS_BUILTIN(F_DrawRoundRect) {
  // The corner size is a full width and height that RoundRect halves, so 10 by 10 gives corners
  // with a radius of 5.
  GR_Draw_RoundRect(F(args, 0), F(args, 1), F(args, 2), F(args, 3), 10.0f, 10.0f, B(args, 4));
}
GRAPHICS_BUILTIN(F_DrawRoundRectExt) {
  // The outline flag goes through Positive here and in draw_triangle, so 0.3 gives an outline and
  // -1 a filled shape. The other shapes read theirs through B; keep the two apart when changing
  // either.
  GR_Draw_RoundRect(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), Positive(args, 6));
}
GRAPHICS_BUILTIN(F_DrawTriangle) {
  GR_Draw_Triangle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), Positive(args, 6));
}
GRAPHICS_BUILTIN(F_DrawCircle) { GR_Draw_Circle(F(args, 0), F(args, 1), F(args, 2), B(args, 3)); }
GRAPHICS_BUILTIN(F_DrawEllipse) { GR_Draw_Ellipse(F(args, 0), F(args, 1), F(args, 2), F(args, 3), B(args, 4)); }
GRAPHICS_BUILTIN(F_DrawArrow) { GR_Draw_Arrow(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4)); }
GRAPHICS_BUILTIN(F_DrawButton) { GR_Draw_Button(F(args, 0), F(args, 1), F(args, 2), F(args, 3), B(args, 4)); }
// The script gives two bar colours but the bar is drawn with three: the middle one is the half-way
// mix of the lowest and the highest. The lowest and highest are read into locals because each is
// used twice.
GRAPHICS_BUILTIN(F_DrawHealthbar) {
  const uint32_t minColour = Colour(args, 6);
  const uint32_t maxColour = Colour(args, 7);
  GR_Draw_Healthbar(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), Colour(args, 5), minColour,
                    Colour_Merge(minColour, maxColour, 0.5f), maxColour, Arg_Int32(args, 8), B(args, 9),
                    B(args, 10));
}
GRAPHICS_BUILTIN(F_DrawPointColour) { GR_Draw_PointColour(F(args, 0), F(args, 1), Colour(args, 2)); }
GRAPHICS_BUILTIN(F_DrawLineColour) {
  GR_Draw_LineColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), Colour(args, 4), Colour(args, 5));
}
GRAPHICS_BUILTIN(F_DrawLineWidthColour) {
  GR_Draw_LineWidthColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), Colour(args, 5),
                          Colour(args, 6));
}
GRAPHICS_BUILTIN(F_DrawRectangleColour) {
  // The colours belong to the corners in the order top left, top right, bottom right, bottom left.
  GR_Draw_RectangleColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), Colour(args, 4), Colour(args, 5),
                          Colour(args, 6), Colour(args, 7), B(args, 8));
}
GRAPHICS_BUILTIN(F_DrawRoundRectColour) {
  GR_Draw_RoundRectColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), 10.0f, 10.0f, Colour(args, 4),
                          Colour(args, 5), B(args, 6));
}
GRAPHICS_BUILTIN(F_DrawRoundRectColourExt) {
  GR_Draw_RoundRectColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), Colour(args, 6),
                          Colour(args, 7), B(args, 8));
}
GRAPHICS_BUILTIN(F_DrawTriangleColour) {
  GR_Draw_TriangleColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), Colour(args, 6),
                         Colour(args, 7), Colour(args, 8), B(args, 9));
}
GRAPHICS_BUILTIN(F_DrawCircleColour) {
  GR_Draw_CircleColour(F(args, 0), F(args, 1), F(args, 2), Colour(args, 3), Colour(args, 4), B(args, 5));
}
GRAPHICS_BUILTIN(F_DrawEllipseColour) {
  GR_Draw_EllipseColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), Colour(args, 4), Colour(args, 5),
                        B(args, 6));
}
// The number goes on as given; GR_Draw_SetCirclePrecision brings it into range and to a multiple
// of 4.
GRAPHICS_BUILTIN(F_DrawSetCirclePrecision) { GR_Draw_SetCirclePrecision(Arg_Int32(args, 0)); }

// -1 takes the place of the texture argument, so both begin calls share one routine.
GRAPHICS_BUILTIN(F_DrawPrimitiveBegin) { GR_Draw_PrimitiveBegin(Arg_Int32(args, 0), -1); }
// The texture value is passed on without TextureIdArgument, so an item handle reaches the
// primitive intact instead of turning into -1.
GRAPHICS_BUILTIN(F_DrawPrimitiveBeginTexture) { GR_Draw_PrimitiveBegin(Arg_Int32(args, 0), KvGIntOrPointer(args, 1)); }
GRAPHICS_BUILTIN(F_DrawPrimitiveEnd) { GR_Draw_PrimitiveEnd(); }
GRAPHICS_BUILTIN(F_DrawVertex) { GR_Draw_Vertex(F(args, 0), F(args, 1)); }
GRAPHICS_BUILTIN(F_DrawVertexColour) { GR_Draw_VertexColour(F(args, 0), F(args, 1), Colour(args, 2), F(args, 3)); }
GRAPHICS_BUILTIN(F_DrawVertexTexture) { GR_Draw_VertexTexture(F(args, 0), F(args, 1), F(args, 2), F(args, 3)); }
GRAPHICS_BUILTIN(F_DrawVertexTextureColour) {
  GR_Draw_VertexTextureColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), Colour(args, 4), F(args, 5));
}

// An item handle is looked up as -1 here, not as the texture its item lies on.
GRAPHICS_BUILTIN(F_TextureExists) { result = RValue_MakeBool(GR_Texture_Exists(TextureIdArgument(args, 0))); }
GRAPHICS_BUILTIN(F_TextureSetInterpolation) { GR_Texture_SetInterpolation(B(args, 0)); }
GRAPHICS_BUILTIN(F_TextureSetInterpolationExt) { GR_Texture_SetInterpolationExt(Arg_Int32(args, 0), B(args, 1)); }
GRAPHICS_BUILTIN(F_TextureSetBlending) { GR_Texture_SetBlending(B(args, 0)); }
GRAPHICS_BUILTIN(F_TextureSetRepeat) { GR_Texture_SetRepeat(B(args, 0)); }
GRAPHICS_BUILTIN(F_TextureSetRepeatExt) { GR_Texture_SetRepeatExt(Arg_Int32(args, 0), B(args, 1)); }
// The part of the texture its image covers; 1 for items and ids of no texture.
GRAPHICS_BUILTIN(F_TextureGetWidth) { result = RValue_MakeReal(GR_Texture_GetUVWidth(TextureIdArgument(args, 0))); }
GRAPHICS_BUILTIN(F_TextureGetHeight) {
  result = RValue_MakeReal(GR_Texture_GetUVHeight(TextureIdArgument(args, 0)));
}
GRAPHICS_BUILTIN(F_TexturePreload) {
  const int32_t id = TextureIdArgument(args, 0);
  // The id is tested first, so a value that names no texture makes the call do nothing.
  // texture_set_priority follows the same rule and then does not read its second argument either.
  if (GR_Texture_Exists(id)) GR_Texture_Preload(id);
}
GRAPHICS_BUILTIN(F_TextureSetPriority) {
  const int32_t id = TextureIdArgument(args, 0);
  if (GR_Texture_Exists(id)) GR_Texture_SetPriority(id, Arg_Int32(args, 1));
}

// The order of the entries is part of the contract in the header, so a new name must not be
// slipped in between. Each count has to cover the highest argument index its wrapper reads:
// draw_healthbar reads args 0 to 10 and so declares 11. The color and colour spellings are
// separate entries that share one wrapper.
const BuiltinDef kPrimitiveFunctions[] = {
    Fixed("draw_clear", F_DrawClear, 1),
    Fixed("draw_clear_alpha", F_DrawClearAlpha, 2),
    Fixed("draw_point", F_DrawPoint, 2),
    Fixed("draw_line", F_DrawLine, 4),
    Fixed("draw_line_width", F_DrawLineWidth, 5),
    Fixed("draw_rectangle", F_DrawRectangle, 5),
    Fixed("draw_roundrect", F_DrawRoundRect, 5),
    Fixed("draw_roundrect_ext", F_DrawRoundRectExt, 7),
    Fixed("draw_triangle", F_DrawTriangle, 7),
    Fixed("draw_circle", F_DrawCircle, 4),
    Fixed("draw_ellipse", F_DrawEllipse, 5),
    Fixed("draw_arrow", F_DrawArrow, 5),
    Fixed("draw_button", F_DrawButton, 5),
    Fixed("draw_healthbar", F_DrawHealthbar, 11),
    Fixed("draw_path", Installed<&PrimitiveRunRoutines::drawPath>, 4),
    Fixed("draw_point_color", F_DrawPointColour, 3),
    Fixed("draw_point_colour", F_DrawPointColour, 3),
    Fixed("draw_line_color", F_DrawLineColour, 6),
    Fixed("draw_line_colour", F_DrawLineColour, 6),
    Fixed("draw_line_width_color", F_DrawLineWidthColour, 7),
    Fixed("draw_line_width_colour", F_DrawLineWidthColour, 7),
    Fixed("draw_rectangle_color", F_DrawRectangleColour, 9),
    Fixed("draw_rectangle_colour", F_DrawRectangleColour, 9),
    Fixed("draw_roundrect_color", F_DrawRoundRectColour, 7),
    Fixed("draw_roundrect_colour", F_DrawRoundRectColour, 7),
    Fixed("draw_roundrect_color_ext", F_DrawRoundRectColourExt, 9),
    Fixed("draw_roundrect_colour_ext", F_DrawRoundRectColourExt, 9),
    Fixed("draw_triangle_color", F_DrawTriangleColour, 10),
    Fixed("draw_triangle_colour", F_DrawTriangleColour, 10),
    Fixed("draw_circle_color", F_DrawCircleColour, 6),
    Fixed("draw_circle_colour", F_DrawCircleColour, 6),
    Fixed("draw_ellipse_color", F_DrawEllipseColour, 7),
    Fixed("draw_ellipse_colour", F_DrawEllipseColour, 7),
    Fixed("draw_set_circle_precision", F_DrawSetCirclePrecision, 1),
    Fixed("draw_primitive_begin", F_DrawPrimitiveBegin, 1),
    Fixed("draw_primitive_begin_texture", F_DrawPrimitiveBeginTexture, 2),
    Fixed("draw_primitive_end", F_DrawPrimitiveEnd, 0),
    Fixed("draw_vertex", F_DrawVertex, 2),
    Fixed("draw_vertex_color", F_DrawVertexColour, 4),
    Fixed("draw_vertex_colour", F_DrawVertexColour, 4),
    Fixed("draw_vertex_texture", F_DrawVertexTexture, 4),
    Fixed("draw_vertex_texture_color", F_DrawVertexTextureColour, 6),
    Fixed("draw_vertex_texture_colour", F_DrawVertexTextureColour, 6),
    Fixed("sprite_get_uvs", Installed<&PrimitiveRunRoutines::spriteGetUvs>, 2),
    Fixed("background_get_uvs", Installed<&PrimitiveRunRoutines::backgroundGetUvs>, 2),
    Fixed("font_get_uvs", Installed<&PrimitiveRunRoutines::fontGetUvs>, 2),
    Fixed("sprite_get_texture", Installed<&PrimitiveRunRoutines::spriteGetTexture>, 2),
    Fixed("background_get_texture", Installed<&PrimitiveRunRoutines::backgroundGetTexture>, 1),
    Fixed("font_get_texture", Installed<&PrimitiveRunRoutines::fontGetTexture>, 1),
    Fixed("texture_exists", F_TextureExists, 1),
    Fixed("texture_set_interpolation", F_TextureSetInterpolation, 1),
    Fixed("texture_set_interpolation_ext", F_TextureSetInterpolationExt, 2),
    Fixed("texture_set_blending", F_TextureSetBlending, 1),
    Fixed("texture_set_repeat", F_TextureSetRepeat, 1),
    Fixed("texture_set_repeat_ext", F_TextureSetRepeatExt, 2),
    Fixed("texture_get_width", F_TextureGetWidth, 1),
    Fixed("texture_get_height", F_TextureGetHeight, 1),
    Fixed("texture_preload", F_TexturePreload, 1),
    Fixed("texture_set_priority", F_TextureSetPriority, 2),
};

}  // namespace

// Passes on the table alone and does not touch the slots, so empty ones do not hinder
// registration.
void GR_RegisterPrimitiveFunctions() { Builtins_Register(kPrimitiveFunctions); }
// The reference is writable, and assigning to a member is all that installing a routine takes.
PrimitiveRunRoutines& GR_PrimitiveRunRoutines() { return s_Routines; }
