#include "graphics/primitive_builtins.h"

#include "core/colour.h"
#include "graphics/draw_colour.h"
#include "graphics/graphics_builtin_args.h"
#include "graphics/primitives_2d.h"
#include "graphics/user_primitive.h"

namespace {

using namespace graphics_args;

// The outline flags read as reals: true above 0.
bool Positive(RValue* args, int i) { return Arg_Real(args, i) > 0.0; }

GRAPHICS_BUILTIN(F_DrawSetColour) { GR_Draw_SetColour(Colour(args, 0)); }
GRAPHICS_BUILTIN(F_DrawSetAlpha) { GR_Draw_SetAlpha(F(args, 0)); }
GRAPHICS_BUILTIN(F_DrawGetColour) { result = RValue_MakeReal(GR_Draw_GetColour() & 0xFFFFFFu); }
GRAPHICS_BUILTIN(F_DrawGetAlpha) { result = RValue_MakeReal(GR_Draw_GetAlpha()); }

GRAPHICS_BUILTIN(F_DrawClear) { GR_Draw_Clear(Colour(args, 0) | 0xFF000000u); }
GRAPHICS_BUILTIN(F_DrawClearAlpha) { GR_Draw_ClearAlpha(Colour(args, 0), F(args, 1)); }
GRAPHICS_BUILTIN(F_DrawPoint) { GR_Draw_Point(F(args, 0), F(args, 1)); }
GRAPHICS_BUILTIN(F_DrawLine) { GR_Draw_Line(F(args, 0), F(args, 1), F(args, 2), F(args, 3)); }
GRAPHICS_BUILTIN(F_DrawLineWidth) { GR_Draw_LineWidth(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4)); }
GRAPHICS_BUILTIN(F_DrawRectangle) { GR_Draw_Rectangle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), B(args, 4)); }
GRAPHICS_BUILTIN(F_DrawRoundRect) {
  GR_Draw_RoundRect(F(args, 0), F(args, 1), F(args, 2), F(args, 3), 10.0f, 10.0f, B(args, 4));
}
GRAPHICS_BUILTIN(F_DrawRoundRectExt) {
  GR_Draw_RoundRect(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), Positive(args, 6));
}
GRAPHICS_BUILTIN(F_DrawTriangle) {
  GR_Draw_Triangle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), Positive(args, 6));
}
GRAPHICS_BUILTIN(F_DrawCircle) { GR_Draw_Circle(F(args, 0), F(args, 1), F(args, 2), B(args, 3)); }
GRAPHICS_BUILTIN(F_DrawEllipse) { GR_Draw_Ellipse(F(args, 0), F(args, 1), F(args, 2), F(args, 3), B(args, 4)); }
GRAPHICS_BUILTIN(F_DrawArrow) { GR_Draw_Arrow(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4)); }
GRAPHICS_BUILTIN(F_DrawButton) { GR_Draw_Button(F(args, 0), F(args, 1), F(args, 2), F(args, 3), B(args, 4)); }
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
GRAPHICS_BUILTIN(F_DrawSetCirclePrecision) { GR_Draw_SetCirclePrecision(Arg_Int32(args, 0)); }

GRAPHICS_BUILTIN(F_DrawPrimitiveBegin) { GR_Draw_PrimitiveBegin(Arg_Int32(args, 0), -1); }
GRAPHICS_BUILTIN(F_DrawPrimitiveBeginTexture) { GR_Draw_PrimitiveBegin(Arg_Int32(args, 0), KvGIntOrPointer(args, 1)); }
GRAPHICS_BUILTIN(F_DrawPrimitiveEnd) { GR_Draw_PrimitiveEnd(); }
GRAPHICS_BUILTIN(F_DrawVertex) { GR_Draw_Vertex(F(args, 0), F(args, 1)); }
GRAPHICS_BUILTIN(F_DrawVertexColour) { GR_Draw_VertexColour(F(args, 0), F(args, 1), Colour(args, 2), F(args, 3)); }
GRAPHICS_BUILTIN(F_DrawVertexTexture) { GR_Draw_VertexTexture(F(args, 0), F(args, 1), F(args, 2), F(args, 3)); }
GRAPHICS_BUILTIN(F_DrawVertexTextureColour) {
  GR_Draw_VertexTextureColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), Colour(args, 4), F(args, 5));
}

const BuiltinDef kDrawColourFunctions[] = {
    Fixed("draw_set_color", F_DrawSetColour, 1), Fixed("draw_set_colour", F_DrawSetColour, 1),
    Fixed("draw_set_alpha", F_DrawSetAlpha, 1),  Fixed("draw_get_color", F_DrawGetColour, 0),
    Fixed("draw_get_colour", F_DrawGetColour, 0), Fixed("draw_get_alpha", F_DrawGetAlpha, 0),
};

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
};

}  // namespace

void GR_RegisterDrawColourFunctions() { Builtins_Register(kDrawColourFunctions); }
void GR_RegisterPrimitiveFunctions() { Builtins_Register(kPrimitiveFunctions); }
