/*
 * Connects the script functions of the font_* family to the font table. A handler reads its
 * arguments by position, calls a Font_ function and turns the answer into a script value. A font
 * or sprite that does not exist gives a fallback value or, where a font is made, replaced or
 * deleted, a runtime error with a numeric result. No state is held here: fonts live in the font
 * table, and the dynamic texture size is the global g_FontTexturePageSize. The two constant tables
 * at the end tie script names to handlers and are registered separately.
 */
#include "resources/font_builtins.h"

#include "resources/font.h"
#include "resources/font_table.h"
#include "resources/resource_tables.h"
#include "script/builtin_table.h"
#include "script/error_report.h"

namespace {

void SetReal(RValue& result, double d) { result = RValue_MakeReal(d); }

void SetText(RValue& result, const char* text) {
  // The old value has to go before the new one is stored; released afterwards, the string just set
  // would be lost.
  RValue_Release(&result);
  RValue_SetString(&result, text);
}

void F_FontExists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  SetReal(result, Font_Exists(Arg_Int32(args, 0)) ? 1 : 0);
}

// Serves both font_name and font_get_name. It gives the name of the table slot, and "<undefined>"
// when there is no font.
void F_FontGetName(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  SetText(result, Font_GetName(Arg_Int32(args, 0)));
}

// The face name is kept by the font itself and differs from the slot name of font_get_name;
// without a font the result is an empty string.
void F_FontGetFontName(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const CFontTS* font = Font_Get(Arg_Int32(args, 0));
  SetText(result, font != nullptr ? font->faceName.c_str() : "");
}

// A field of the font, or the fallback when there is no font.
template <typename Field>
void FontField(RValue& result, RValue* args, double fallback, Field field) {
  // The field callback runs only on a font that exists, so the lambdas passed in need no null
  // check of their own.
  const CFontTS* font = Font_Get(Arg_Int32(args, 0));
  SetReal(result, font != nullptr ? (double)field(*font) : fallback);
}

void F_FontGetSize(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  FontField(result, args, 0, [](const CFontTS& f) { return f.size; });
}
void F_FontGetBold(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  FontField(result, args, 0, [](const CFontTS& f) { return f.bold ? 1 : 0; });
}
void F_FontGetItalic(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  FontField(result, args, 0, [](const CFontTS& f) { return f.italic ? 1 : 0; });
}
// The ends of the range fall back to -1, whereas size, bold and italic fall back to 0.
void F_FontGetFirst(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  FontField(result, args, -1, [](const CFontTS& f) { return f.first; });
}
void F_FontGetLast(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  FontField(result, args, -1, [](const CFontTS& f) { return f.last; });
}

void F_FontAdd(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const char* file = Arg_Text(args, 0);
  const int32_t size = Arg_Int32(args, 1);
  const bool bold = Arg_Bool(args, 2);
  const bool italic = Arg_Bool(args, 3);
  const int32_t first = Arg_Int32(args, 4);
  const int32_t last = Arg_Int32(args, 5);
  // The result is the index of the new slot even when the file yields no glyphs, so a script
  // cannot read a failed load from it.
  SetReal(result, Font_Add(file != nullptr ? file : "", size, bold, italic, first, last));
}

// The sprite of a font to add; a missing one is reported and the result is -1.
bool SpriteExists(RValue& result, int32_t sprite) {
  if (Sprite_Exists(sprite)) return true;
  Error_ShowRuntime("Trying to create font from non-existing sprite.", false);
  // The result is complete at this point, so a caller that gets false must leave it alone.
  SetReal(result, -1);
  return false;
}

void F_FontAddSprite(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const int32_t sprite = Arg_Int32(args, 0);
  // An entry number in the package's code table when there is one, not necessarily a character
  // code; font_replace_sprite takes its first as the code itself.
  const int32_t first = Arg_Int32(args, 1);
  const bool proportional = Arg_Bool(args, 2);
  const int32_t separation = Arg_Int32(args, 3);
  // The check comes first because Font_AddSprite appends a slot whatever the sprite is.
  if (SpriteExists(result, sprite)) SetReal(result, Font_AddSprite(sprite, first, proportional, separation));
}

void F_FontAddSpriteExt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const int32_t sprite = Arg_Int32(args, 0);
  const char* map = Arg_Text(args, 1);
  const bool proportional = Arg_Bool(args, 2);
  const int32_t separation = Arg_Int32(args, 3);
  if (SpriteExists(result, sprite)) {
    SetReal(result, Font_AddSpriteExt(sprite, map != nullptr ? map : "", proportional, separation));
  }
}

// The two replace built-ins: a missing font is reported and the slot filled
// all the same when it lies inside the table.
template <typename Replace>
void ReplaceSprite(RValue& result, int32_t font, int32_t sprite, Replace replace) {
  if (!Font_Exists(font)) Error_ShowRuntime("Trying to replace non-existing font.", false);
  // Tested before replace() runs, so a missing sprite leaves the slot's present font in place;
  // replace() would overwrite it with an empty one.
  if (!Sprite_Exists(sprite)) {
    Error_ShowRuntime("Trying to replace font from non-existing sprite.", false);
    SetReal(result, 0);
    return;
  }
  // replace() fails only for an index outside the table. A deleted slot is therefore reported
  // above, filled here and answered with 1, while an index past the end is reported and answered
  // with 0.
  SetReal(result, replace() ? 1 : 0);
}

void F_FontReplaceSprite(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const int32_t font = Arg_Int32(args, 0);
  const int32_t sprite = Arg_Int32(args, 1);
  const int32_t first = Arg_Int32(args, 2);
  const bool proportional = Arg_Bool(args, 3);
  const int32_t separation = Arg_Int32(args, 4);
  // The lambda captures locals by reference, which holds because ReplaceSprite calls it before
  // returning and does not keep it.
  ReplaceSprite(result, font, sprite,
                [&] { return Font_ReplaceSprite(font, sprite, first, proportional, separation); });
}

void F_FontReplaceSpriteExt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const int32_t font = Arg_Int32(args, 0);
  const int32_t sprite = Arg_Int32(args, 1);
  const char* map = Arg_Text(args, 2);
  const bool proportional = Arg_Bool(args, 3);
  const int32_t separation = Arg_Int32(args, 4);
  ReplaceSprite(result, font, sprite, [&] {
    return Font_ReplaceSpriteExt(font, sprite, map != nullptr ? map : "", proportional, separation);
  });
}

void F_FontDelete(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  // Font_Delete tests the slot itself, so deleting the same font twice reports an error the second
  // time.
  if (Font_Delete(Arg_Int32(args, 0))) {
    SetReal(result, 1);
    return;
  }
  Error_ShowRuntime("Trying to delete non-existing font.", false);
  SetReal(result, 0);
}

// Stores the number without a range check and leaves the result untouched.
void F_FontSetDynamicTextureSize(RValue&, CInstance*, CInstance*, int, RValue* args) {
  g_FontTexturePageSize = Arg_Int32(args, 0);
}

void F_FontGetDynamicTextureSize(RValue& result, CInstance*, CInstance*, int, RValue*) {
  SetReal(result, g_FontTexturePageSize);
}

// Reads neither of its two arguments and answers 0.
void F_FontSetCacheSize(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, 0); }

const BuiltinDef kFontCacheSizeFunctions[] = {
    {"font_set_cache_size", F_FontSetCacheSize, 2, 2},
};

// The two numbers match the arguments a handler reads and have to stay in step with it: F_FontAdd
// reads positions 0 to 5 and is listed with 6.
const BuiltinDef kFontFunctions[] = {
    {"font_name", F_FontGetName, 1, 1},
    {"font_exists", F_FontExists, 1, 1},
    {"font_get_name", F_FontGetName, 1, 1},
    {"font_get_fontname", F_FontGetFontName, 1, 1},
    {"font_get_size", F_FontGetSize, 1, 1},
    {"font_get_bold", F_FontGetBold, 1, 1},
    {"font_get_italic", F_FontGetItalic, 1, 1},
    {"font_get_first", F_FontGetFirst, 1, 1},
    {"font_get_last", F_FontGetLast, 1, 1},
    {"font_add", F_FontAdd, 6, 6, BUILTIN_FLAG_1},
    {"font_add_sprite", F_FontAddSprite, 4, 4, BUILTIN_FLAG_1},
    {"font_add_sprite_ext", F_FontAddSpriteExt, 4, 4, BUILTIN_FLAG_1},
    {"font_replace_sprite", F_FontReplaceSprite, 5, 5, BUILTIN_FLAG_1},
    {"font_replace_sprite_ext", F_FontReplaceSpriteExt, 5, 5, BUILTIN_FLAG_1},
    {"font_delete", F_FontDelete, 1, 1, BUILTIN_FLAG_1},
    {"font_set_dynamic_texture_size", F_FontSetDynamicTextureSize, 1, 1, BUILTIN_FLAG_1},
    {"font_get_dynamic_texture_size", F_FontGetDynamicTextureSize, 0, 0, BUILTIN_FLAG_1},
};

}  // namespace

void Font_RegisterCacheSizeFunction() { Builtins_Register(kFontCacheSizeFunctions); }
void Font_RegisterFunctions() { Builtins_Register(kFontFunctions); }
