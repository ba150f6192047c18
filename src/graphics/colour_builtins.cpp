/*
 * Script built-ins that turn their arguments into calls to the drawing settings, screen reading
 * and colour modules, and turn what those return into reals. The functions keep no state of their
 * own: whatever a setter stores lives behind the GR_Draw calls, and the getters read it back from
 * there. Colours are numbers with red in the low byte, then green, then blue, with a possible
 * alpha byte on top. Scripts can reach the functions only after GR_RegisterColourFunctions has
 * handed over the table at the end.
 */
#include "graphics/colour_builtins.h"

#include <cstdint>

#include "core/colour.h"
#include "graphics/draw_colour.h"
#include "graphics/drawing_settings.h"
#include "graphics/graphics_builtin_args.h"
#include "graphics/screen_read.h"

namespace {

using namespace graphics_args;

// Components are added as they are: one out of 0..255 spills into its
// neighbour, as integer arithmetic that wraps at 32 bits gives it.
int32_t AddComponents(int32_t red, int32_t green, int32_t blue) {
  // The sum is done unsigned because signed overflow is undefined in C++. (255, 128, 0) gives 255
  // + 32768 = 33023, while a red of 256 with no green or blue gives 256, which reads back as green
  // 1.
  return (int32_t)((uint32_t)red + (uint32_t)green * 256u + (uint32_t)blue * 65536u);
}

// The low byte of each argument as hue, saturation and value.
uint32_t FromHSV(RValue* args) {
  // The casts keep the low 8 bits, so a hue of 256 acts as 0 and -1 acts as 255, unlike
  // AddComponents, where the excess spills over.
  HSVColour hsv;
  Colour_MakeHSV(&hsv, (uint8_t)Arg_Int32(args, 0), (uint8_t)Arg_Int32(args, 1), (uint8_t)Arg_Int32(args, 2));
  return Colour_FromHSV(&hsv);
}

// Converts the whole colour on each call; the three HSV getters each take one field of the result.
HSVColour ToHSV(RValue* args) {
  HSVColour hsv;
  Colour_ToHSV(&hsv, Colour(args, 0));
  return hsv;
}

GRAPHICS_BUILTIN(F_ScreenSave) {
  const char* name = Arg_Text(args, 0);
  // The whole client area, measured at the moment of the call.
  GR_Screen_Save(name, 0, 0, GR_Screen_ClientWidth(), GR_Screen_ClientHeight());
}
GRAPHICS_BUILTIN(F_ScreenSavePart) {
  GR_Screen_Save(Arg_Text(args, 0), Arg_Int32(args, 1), Arg_Int32(args, 2), Arg_Int32(args, 3), Arg_Int32(args, 4));
}
// The mask drops the top byte, so scripts get a plain 24-bit colour; the _ext form below returns
// the value with that byte. A double holds both exactly.
GRAPHICS_BUILTIN(F_DrawGetPixel) { result = RValue_MakeReal(GR_Draw_GetPixel(F(args, 0), F(args, 1)) & 0xFFFFFFu); }
GRAPHICS_BUILTIN(F_DrawGetPixelExt) { result = RValue_MakeReal(GR_Draw_GetPixel(F(args, 0), F(args, 1))); }

GRAPHICS_BUILTIN(F_DrawSetColour) { GR_Draw_SetColour(Colour(args, 0)); }
GRAPHICS_BUILTIN(F_DrawSetAlpha) { GR_Draw_SetAlpha(F(args, 0)); }
GRAPHICS_BUILTIN(F_DrawGetColour) { result = RValue_MakeReal(GR_Draw_GetColour() & 0xFFFFFFu); }
GRAPHICS_BUILTIN(F_DrawGetAlpha) { result = RValue_MakeReal(GR_Draw_GetAlpha()); }

GRAPHICS_BUILTIN(F_MakeColour) {
  result = RValue_MakeReal(AddComponents(Arg_Int32(args, 0), Arg_Int32(args, 1), Arg_Int32(args, 2)));
}
GRAPHICS_BUILTIN(F_MakeColourHSV) { result = RValue_MakeReal(FromHSV(args)); }
// A colour taken apart: within the int32 range its value, whose remainders
// keep its sign as integer division does; beyond it (0xFF123456, a colour
// with its alpha byte) its low 32 bits, as the unsigned getter reads them.
int64_t ColourValue(RValue* args, int i) {
  // Read as 64 bits so that 0xFF123456 arrives as 4279383126 instead of a negative number. It then
  // splits into red 0x56 = 86, green 0x34 = 52 and blue 0x12 = 18. A negative -300 stays signed:
  // red is -300 % 256 = -44 and green is -300 / 256 = -1.
  const int64_t value = Arg_Int64(args, i);
  return value >= INT32_MIN && value <= INT32_MAX ? value : (int64_t)(uint32_t)value;
}
GRAPHICS_BUILTIN(F_ColourGetRed) { result = RValue_MakeReal((double)(ColourValue(args, 0) % 256)); }
// Dividing first moves green to the low byte, and the remainder then removes blue and alpha.
// Division rounds towards zero, so -1 gives red -1 but green and blue 0, where a shift would carry
// the sign along.
GRAPHICS_BUILTIN(F_ColourGetGreen) { result = RValue_MakeReal((double)(ColourValue(args, 0) / 256 % 256)); }
GRAPHICS_BUILTIN(F_ColourGetBlue) { result = RValue_MakeReal((double)(ColourValue(args, 0) / 65536 % 256)); }
GRAPHICS_BUILTIN(F_ColourGetHue) { result = RValue_MakeReal(ToHSV(args).h); }
GRAPHICS_BUILTIN(F_ColourGetSaturation) { result = RValue_MakeReal(ToHSV(args).s); }
GRAPHICS_BUILTIN(F_ColourGetValue) { result = RValue_MakeReal(ToHSV(args).v); }
GRAPHICS_BUILTIN(F_MergeColour) {
  result = RValue_MakeReal(Colour_Merge(Colour(args, 0), Colour(args, 1), F(args, 2)));
}

GRAPHICS_BUILTIN(F_DrawSetBlendMode) { GR_Draw_SetBlendMode(Arg_Int32(args, 0)); }
GRAPHICS_BUILTIN(F_DrawSetBlendModeExt) { GR_Draw_SetBlendModeExt(Colour(args, 0), Colour(args, 1)); }
GRAPHICS_BUILTIN(F_DrawSetColourWriteEnable) {
  GR_Draw_SetColourWriteEnable(B(args, 0), B(args, 1), B(args, 2), B(args, 3));
}
GRAPHICS_BUILTIN(F_DrawSetAlphaTest) { GR_Draw_SetAlphaTest(B(args, 0)); }
GRAPHICS_BUILTIN(F_DrawSetAlphaTestRef) { GR_Draw_SetAlphaTestRef(Colour(args, 0)); }
GRAPHICS_BUILTIN(F_DrawGetAlphaTest) { result = RValue_MakeReal(GR_Draw_GetAlphaTest() ? 1 : 0); }
GRAPHICS_BUILTIN(F_DrawGetAlphaTestRef) { result = RValue_MakeReal(GR_Draw_GetAlphaTestRef()); }

// Both spellings of a name share one function. The number at the end of each entry matches the
// arguments its function reads, so a function that starts reading another one needs its entry
// changed too.
const BuiltinDef kColourFunctions[] = {
    Fixed("screen_save", F_ScreenSave, 1),
    Fixed("screen_save_part", F_ScreenSavePart, 5),
    Fixed("draw_getpixel", F_DrawGetPixel, 2),
    Fixed("draw_getpixel_ext", F_DrawGetPixelExt, 2),
    Fixed("draw_set_color", F_DrawSetColour, 1),
    Fixed("draw_set_colour", F_DrawSetColour, 1),
    Fixed("draw_set_alpha", F_DrawSetAlpha, 1),
    Fixed("draw_get_color", F_DrawGetColour, 0),
    Fixed("draw_get_colour", F_DrawGetColour, 0),
    Fixed("draw_get_alpha", F_DrawGetAlpha, 0),
    Fixed("make_color", F_MakeColour, 3),
    Fixed("make_colour", F_MakeColour, 3),
    Fixed("make_color_rgb", F_MakeColour, 3),
    Fixed("make_colour_rgb", F_MakeColour, 3),
    Fixed("make_color_hsv", F_MakeColourHSV, 3),
    Fixed("make_colour_hsv", F_MakeColourHSV, 3),
    Fixed("color_get_red", F_ColourGetRed, 1),
    Fixed("colour_get_red", F_ColourGetRed, 1),
    Fixed("color_get_green", F_ColourGetGreen, 1),
    Fixed("colour_get_green", F_ColourGetGreen, 1),
    Fixed("color_get_blue", F_ColourGetBlue, 1),
    Fixed("colour_get_blue", F_ColourGetBlue, 1),
    Fixed("color_get_hue", F_ColourGetHue, 1),
    Fixed("colour_get_hue", F_ColourGetHue, 1),
    Fixed("color_get_saturation", F_ColourGetSaturation, 1),
    Fixed("colour_get_saturation", F_ColourGetSaturation, 1),
    Fixed("color_get_value", F_ColourGetValue, 1),
    Fixed("colour_get_value", F_ColourGetValue, 1),
    Fixed("merge_color", F_MergeColour, 3),
    Fixed("merge_colour", F_MergeColour, 3),
    Fixed("draw_set_blend_mode", F_DrawSetBlendMode, 1),
    Fixed("draw_set_blend_mode_ext", F_DrawSetBlendModeExt, 2),
    Fixed("draw_set_color_write_enable", F_DrawSetColourWriteEnable, 4),
    Fixed("draw_set_colour_write_enable", F_DrawSetColourWriteEnable, 4),
    Fixed("draw_set_alpha_test", F_DrawSetAlphaTest, 1),
    Fixed("draw_set_alpha_test_ref_value", F_DrawSetAlphaTestRef, 1),
    Fixed("draw_get_alpha_test", F_DrawGetAlphaTest, 0),
    Fixed("draw_get_alpha_test_ref_value", F_DrawGetAlphaTestRef, 0),
};

}  // namespace

void GR_RegisterColourFunctions() { Builtins_Register(kColourFunctions); }
