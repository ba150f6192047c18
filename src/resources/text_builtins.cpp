// draw_set_font, the alignments, string_width and string_height and the
// draw_text family.
#include "core/memory_manager.h"
#include "resources/font_builtins.h"
#include "resources/text_drawing.h"
#include "script/builtin_table.h"

namespace {

void SetReal(RValue& result, double d) { result = RValue_MakeReal(d); }

// The value to draw as text: numbers as their text, strings as they are.
struct ValueText {
  // The buffer comes from MM_Alloc, the counterpart of the MM_Free in the destructor.
  // RValue_AppendText gets the addresses of the buffer pointer and of its capacity, so it can put
  // a larger buffer in place when the text outgrows 1024 bytes. The first byte is zeroed
  // beforehand, so the buffer is a valid empty string from the start.
  explicit ValueText(RValue* value) {
    int32_t capacity = 1024;
    text = static_cast<char*>(MM_Alloc((size_t)capacity));
    text[0] = 0;
    char* cursor = text;
    RValue_AppendText(&cursor, &text, &capacity, value);
  }
  // Frees whatever buffer `text` points to at the end, which need not be the one first allocated.
  // Copies are deleted because two objects would free the same buffer.
  ~ValueText() { MM_Free(text); }
  ValueText(const ValueText&) = delete;
  ValueText& operator=(const ValueText&) = delete;
  char* text = nullptr;
};

// An index that is not a font is not rejected here: GR_Text_SetFont turns it into the built-in
// font.
void F_DrawSetFont(RValue&, CInstance*, CInstance*, int, RValue* args) { GR_Text_SetFont(Arg_Int32(args, 0)); }
void F_DrawSetHAlign(RValue&, CInstance*, CInstance*, int, RValue* args) { GR_Text_SetHAlign(Arg_Int32(args, 0)); }
void F_DrawSetVAlign(RValue&, CInstance*, CInstance*, int, RValue* args) { GR_Text_SetVAlign(Arg_Int32(args, 0)); }

// Measures with the font's own line height (-1) and without wrapping (-1). The text comes from
// Arg_Text and is not freed here, unlike the buffer a ValueText owns in the drawing functions.
void F_StringWidth(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  SetReal(result, GR_Text_StringWidth(Arg_Text(args, 0), -1, -1));
}
void F_StringHeight(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  SetReal(result, GR_Text_StringHeight(Arg_Text(args, 0), -1, -1));
}
// The separation is converted like any other argument, but GR_Text_StringWidth ignores it: the
// space between lines does not change the widest one.
void F_StringWidthExt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const char* text = Arg_Text(args, 0);
  const int32_t separation = Arg_Int32(args, 1);
  SetReal(result, GR_Text_StringWidth(text, separation, Arg_Int32(args, 2)));
}
void F_StringHeightExt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const char* text = Arg_Text(args, 0);
  const int32_t separation = Arg_Int32(args, 1);
  SetReal(result, GR_Text_StringHeight(text, separation, Arg_Int32(args, 2)));
}

// The position is converted before the text. The ValueText is a local, so its buffer lives until
// GR_Text_Draw has returned and is freed on leaving.
void F_DrawText(RValue&, CInstance*, CInstance*, int, RValue* args) {
  const float x = Arg_Float(args, 0), y = Arg_Float(args, 1);
  const ValueText text(&args[2]);
  GR_Text_Draw(x, y, text.text, -1, -1);
}

// A negative separation or width from the script has the same effect as the -1 that draw_text
// passes: line height, or no wrapping.
void F_DrawTextExt(RValue&, CInstance*, CInstance*, int, RValue* args) {
  const float x = Arg_Float(args, 0), y = Arg_Float(args, 1);
  const ValueText text(&args[2]);
  const int32_t separation = Arg_Int32(args, 3), width = Arg_Int32(args, 4);
  GR_Text_Draw(x, y, text.text, separation, width);
}

void F_DrawTextTransformed(RValue&, CInstance*, CInstance*, int, RValue* args) {
  const float x = Arg_Float(args, 0), y = Arg_Float(args, 1);
  const ValueText text(&args[2]);
  const float xscale = Arg_Float(args, 3), yscale = Arg_Float(args, 4), angle = Arg_Float(args, 5);
  GR_Text_DrawTransformed(x, y, text.text, -1, -1, xscale, yscale, angle);
}

// Separation and width come before the scales and angle, so those start at argument 5 here and at
// 3 in F_DrawTextTransformed.
void F_DrawTextExtTransformed(RValue&, CInstance*, CInstance*, int, RValue* args) {
  const float x = Arg_Float(args, 0), y = Arg_Float(args, 1);
  const ValueText text(&args[2]);
  const int32_t separation = Arg_Int32(args, 3), width = Arg_Int32(args, 4);
  const float xscale = Arg_Float(args, 5), yscale = Arg_Float(args, 6), angle = Arg_Float(args, 7);
  GR_Text_DrawTransformed(x, y, text.text, separation, width, xscale, yscale, angle);
}

// The four colours and the alpha from argument `at` on.
struct Gradient {
  // Reads five arguments in a row: with `at` 3 the colours are arguments 3 to 6 and the alpha is
  // 7. Each caller passes the index just after its own last argument.
  Gradient(RValue* args, int at)
      : c1(Arg_UInt32(args, at)),
        c2(Arg_UInt32(args, at + 1)),
        c3(Arg_UInt32(args, at + 2)),
        c4(Arg_UInt32(args, at + 3)),
        alpha(Arg_Float(args, at + 4)) {}
  uint32_t c1, c2, c3, c4;
  float alpha;
};

// The alpha argument is used in place of the current draw alpha, and the four colours in place of
// the draw colour.
void F_DrawTextColour(RValue&, CInstance*, CInstance*, int, RValue* args) {
  const float x = Arg_Float(args, 0), y = Arg_Float(args, 1);
  const ValueText text(&args[2]);
  const Gradient g(args, 3);
  GR_Text_DrawColour(x, y, text.text, -1, -1, g.c1, g.c2, g.c3, g.c4, g.alpha);
}

void F_DrawTextExtColour(RValue&, CInstance*, CInstance*, int, RValue* args) {
  const float x = Arg_Float(args, 0), y = Arg_Float(args, 1);
  const ValueText text(&args[2]);
  const int32_t separation = Arg_Int32(args, 3), width = Arg_Int32(args, 4);
  const Gradient g(args, 5);
  GR_Text_DrawColour(x, y, text.text, separation, width, g.c1, g.c2, g.c3, g.c4, g.alpha);
}

void F_DrawTextTransformedColour(RValue&, CInstance*, CInstance*, int, RValue* args) {
  const float x = Arg_Float(args, 0), y = Arg_Float(args, 1);
  const ValueText text(&args[2]);
  const float xscale = Arg_Float(args, 3), yscale = Arg_Float(args, 4), angle = Arg_Float(args, 5);
  const Gradient g(args, 6);
  GR_Text_DrawTransformedColour(x, y, text.text, -1, -1, xscale, yscale, angle, g.c1, g.c2, g.c3, g.c4, g.alpha);
}

// The longest list: position 0 and 1, text 2, separation and width 3 and 4, scales and angle 5 to
// 7, colours 8 to 11, alpha 12.
void F_DrawTextExtTransformedColour(RValue&, CInstance*, CInstance*, int, RValue* args) {
  const float x = Arg_Float(args, 0), y = Arg_Float(args, 1);
  const ValueText text(&args[2]);
  const int32_t separation = Arg_Int32(args, 3), width = Arg_Int32(args, 4);
  const float xscale = Arg_Float(args, 5), yscale = Arg_Float(args, 6), angle = Arg_Float(args, 7);
  const Gradient g(args, 8);
  GR_Text_DrawTransformedColour(x, y, text.text, separation, width, xscale, yscale, angle, g.c1, g.c2, g.c3, g.c4,
                                g.alpha);
}

// The two numbers of a row are equal and are one more than the highest argument index its function
// reads, 13 for an index of 12. The functions ignore their own count parameter, so a row must
// change together with the arguments read. Both spellings of colour share one function.
const BuiltinDef kTextFunctions[] = {
    {"draw_set_font", F_DrawSetFont, 1, 1},
    {"draw_set_halign", F_DrawSetHAlign, 1, 1},
    {"draw_set_valign", F_DrawSetVAlign, 1, 1},
    {"string_width", F_StringWidth, 1, 1},
    {"string_height", F_StringHeight, 1, 1},
    {"string_width_ext", F_StringWidthExt, 3, 3},
    {"string_height_ext", F_StringHeightExt, 3, 3},
    {"draw_text", F_DrawText, 3, 3},
    {"draw_text_ext", F_DrawTextExt, 5, 5},
    {"draw_text_transformed", F_DrawTextTransformed, 6, 6},
    {"draw_text_ext_transformed", F_DrawTextExtTransformed, 8, 8},
    {"draw_text_color", F_DrawTextColour, 8, 8},
    {"draw_text_colour", F_DrawTextColour, 8, 8},
    {"draw_text_transformed_color", F_DrawTextTransformedColour, 11, 11},
    {"draw_text_transformed_colour", F_DrawTextTransformedColour, 11, 11},
    {"draw_text_ext_color", F_DrawTextExtColour, 10, 10},
    {"draw_text_ext_colour", F_DrawTextExtColour, 10, 10},
    {"draw_text_ext_transformed_color", F_DrawTextExtTransformedColour, 13, 13},
    {"draw_text_ext_transformed_colour", F_DrawTextExtTransformedColour, 13, 13},
};

}  // namespace

void Text_RegisterFunctions() { Builtins_Register(kTextFunctions); }
