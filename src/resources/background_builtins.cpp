/*
 * Implements the background functions that scripts call and registers them by name. A built-in
 * reads its arguments by position, passes the work to the background table or to a CBackground
 * found there, and usually writes a number to result. A missing background shows as -1, a runtime
 * error, a console line or nothing, depending on the function. Prefetch and flush share one path
 * and differ only in the PageAction they pass. Registration at the end chooses the tables and
 * argument counts from the package's kind.
 */
#include "resources/background_builtins.h"

#include <cstring>
#include <iterator>
#include <vector>

#include "core/console.h"
#include "graphics/bitmap32.h"
#include "graphics/device_textures.h"
#include "graphics/image_files.h"
#include "graphics/texture_table.h"
#include "resources/background.h"
#include "resources/background_table.h"
#include "script/builtin_table.h"
#include "script/error_report.h"

namespace {

void SetReal(RValue& result, double d) { result = RValue_MakeReal(d); }

// The text of a name argument, "" for a value without text.
const char* NameArg(RValue* args, int i) {
  const char* text = Arg_Text(args, i);
  // Callers can hand the name on without a null test; a missing name travels as empty text.
  return text != nullptr ? text : "";
}

// The optional preload flag after `fixed` arguments: on unless given.
bool PreloadArg(int argc, RValue* args, int fixed) { return argc > fixed ? Arg_Bool(args, fixed) : true; }

void F_BackgroundExists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  SetReal(result, Background_Exists(Arg_Int32(args, 0)) ? 1 : 0);
}

void F_BackgroundGetName(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  RValue_Release(&result);
  RValue_SetString(&result, Background_GetName(Arg_Int32(args, 0)));
}

// A field of the background, or -1 when the slot is outside the table or empty.
template <typename Field>
void BackgroundField(RValue& result, RValue* args, Field field) {
  // Lookup and fallback sit here once, and each getter supplies only the callable that reads its
  // field.
  const CBackground* background = Background_Get(Arg_Int32(args, 0));
  SetReal(result, background != nullptr ? (double)field(*background) : -1);
}

void F_BackgroundGetWidth(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  BackgroundField(result, args, [](const CBackground& b) { return b.GetWidth(); });
}
void F_BackgroundGetHeight(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  BackgroundField(result, args, [](const CBackground& b) { return b.GetHeight(); });
}
void F_BackgroundGetTransparent(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  // Flags become 1 or 0, which a script can tell from the -1 of a missing background.
  BackgroundField(result, args, [](const CBackground& b) { return b.GetTransparent() ? 1 : 0; });
}
void F_BackgroundGetSmooth(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  BackgroundField(result, args, [](const CBackground& b) { return b.GetSmooth() ? 1 : 0; });
}
void F_BackgroundGetPreload(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  BackgroundField(result, args, [](const CBackground& b) { return b.GetPreload() ? 1 : 0; });
}

void F_BackgroundSetAlphaFromBackground(RValue&, CInstance*, CInstance*, int, RValue* args) {
  CBackground* background = Background_Get(Arg_Int32(args, 0));
  const CBackground* source = Background_Get(Arg_Int32(args, 1));
  // A missing background on either side is passed over silently and result is not written. When
  // both exist but one lacks a bitmap, SetAlphaFrom prints the console line, and its false is
  // dropped here.
  if (background != nullptr && source != nullptr) background->SetAlphaFrom(source);
}

void F_BackgroundCreateFromScreen(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  const int32_t x = Arg_Int32(args, 0);
  const int32_t y = Arg_Int32(args, 1);
  const int32_t w = Arg_Int32(args, 2);
  const int32_t h = Arg_Int32(args, 3);
  // These flags are integers compared with 0, so a negative number counts as off; the surface form
  // reads its flags with Arg_Bool instead.
  const bool removeBack = Arg_Int32(args, 4) > 0;
  const bool smooth = Arg_Int32(args, 5) > 0;
  // The six-argument form keeps the pixels' own alpha unless the background
  // colour is removed; the form with the preload flag converts every pixel.
  if (argc > 6) {
    const bool preload = Arg_Int32(args, 6) > 0;
    SetReal(result, Background_CreateFromScreen(x, y, w, h, removeBack, smooth, preload, false));
  } else {
    // Preload is off when the flag is left out, whereas the built-ins that use PreloadArg turn it
    // on in that case.
    SetReal(result, Background_CreateFromScreen(x, y, w, h, removeBack, smooth, false, !removeBack));
  }
}

void F_BackgroundCreateFromSurface(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  const int32_t surface = Arg_Int32(args, 0);
  const int32_t x = Arg_Int32(args, 1);
  const int32_t y = Arg_Int32(args, 2);
  const int32_t w = Arg_Int32(args, 3);
  const int32_t h = Arg_Int32(args, 4);
  const bool removeBack = Arg_Bool(args, 5);
  const bool smooth = Arg_Bool(args, 6);
  // Seven arguments are fixed, so the optional flag is the eighth, at index 7.
  const bool preload = PreloadArg(argc, args, 7);
  // The last argument depends on removeBack alone, so giving the preload flag does not change it,
  // unlike in the screen form.
  SetReal(result, Background_CreateFromSurface(surface, x, y, w, h, removeBack, smooth, preload, !removeBack));
}

void F_BackgroundCreateColour(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  const int32_t w = Arg_Int32(args, 0);
  const int32_t h = Arg_Int32(args, 1);
  const uint32_t colour = Arg_UInt32(args, 2);
  const bool preload = PreloadArg(argc, args, 3);
  // The slot must be one that Background_Get finds, because the pointer is used at once on the
  // next line.
  const int32_t index = Background_AddEmpty();
  Background_Get(index)->CreateFilled(w, h, colour, preload);
  // CreateFilled reports no outcome, so the script gets the new index whatever image resulted.
  SetReal(result, index);
}

void F_BackgroundCreateGradient(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  const int32_t w = Arg_Int32(args, 0);
  const int32_t h = Arg_Int32(args, 1);
  const uint32_t colour1 = Arg_UInt32(args, 2);
  const uint32_t colour2 = Arg_UInt32(args, 3);
  const int32_t kind = Arg_Int32(args, 4);
  const bool preload = PreloadArg(argc, args, 5);
  // The slot is taken only after the arguments have been read, then filled in place as in
  // F_BackgroundCreateColour.
  const int32_t index = Background_AddEmpty();
  Background_Get(index)->CreateGradient(w, h, colour1, colour2, kind, preload);
  SetReal(result, index);
}

void F_BackgroundAdd(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  const char* name = NameArg(args, 0);
  const bool removeBack = Arg_Bool(args, 1);
  const bool smooth = Arg_Bool(args, 2);
  const bool preload = PreloadArg(argc, args, 3);
  SetReal(result, Background_Add(name, removeBack, smooth, preload));
}

void F_BackgroundAddAlpha(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const char* name = NameArg(args, 0);
  SetReal(result, Background_AddAlpha(name, Arg_Bool(args, 1)));
}

// The two replace built-ins: a background that is not there is reported.
template <typename Replace>
void ReplaceBackground(RValue& result, int32_t index, Replace replace) {
  // Tested before the callable runs, so a bad index never starts a replacement. The script gets 0
  // both for a missing background and for a replacement that failed; only the first raises the
  // error here.
  if (Background_Get(index) == nullptr) {
    Error_ShowRuntime("Trying to replace non-existing background.", false);
    SetReal(result, 0);
    return;
  }
  SetReal(result, replace() ? 1 : 0);
}

void F_BackgroundReplace(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  const int32_t index = Arg_Int32(args, 0);
  const char* name = NameArg(args, 1);
  const bool removeBack = Arg_Bool(args, 2);
  const bool smooth = Arg_Bool(args, 3);
  const bool preload = PreloadArg(argc, args, 4);
  // The lambda captures locals by reference, which holds because ReplaceBackground calls it before
  // returning and does not keep it.
  ReplaceBackground(result, index, [&] { return Background_Replace(index, name, removeBack, smooth, preload); });
}

void F_BackgroundReplaceAlpha(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const int32_t index = Arg_Int32(args, 0);
  const char* name = NameArg(args, 1);
  // Read directly rather than through PreloadArg, since this built-in is registered with exactly
  // three arguments.
  const bool preload = Arg_Bool(args, 2);
  ReplaceBackground(result, index, [&] { return Background_ReplaceAlpha(index, name, preload); });
}

void F_BackgroundDelete(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const int32_t index = Arg_Int32(args, 0);
  if (!Background_Exists(index)) {
    Error_ShowRuntime("Trying to delete non-existing background.", false);
    // Delete answers yes or no, so a missing background gives 0, the same as a deletion that
    // failed.
    SetReal(result, 0);
    return;
  }
  SetReal(result, Background_Delete(index) ? 1 : 0);
}

void F_BackgroundDuplicate(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const int32_t index = Arg_Int32(args, 0);
  if (!Background_Exists(index)) {
    Error_ShowRuntime("Trying to duplicate non-existing background.", false);
    // The result is an index here, not a yes or no, so failure is -1 where delete gives 0.
    SetReal(result, -1);
    return;
  }
  SetReal(result, Background_Duplicate(index));
}

void F_BackgroundAssign(RValue&, CInstance*, CInstance*, int, RValue* args) {
  const int32_t destination = Arg_Int32(args, 0);
  const int32_t source = Arg_Int32(args, 1);
  // No existence test comes first: whatever makes Background_Assign answer false leads to this one
  // message. Nothing is written to result.
  if (!Background_Assign(destination, source)) Error_ShowRuntime("Error assigning a background.", false);
}

// Writes the background's own pixels as a PNG file of the save area; a name
// the save area refuses writes nothing.
void F_BackgroundSave(RValue&, CInstance*, CInstance*, int, RValue* args) {
  const CBackground* background = Background_Get(Arg_Int32(args, 0));
  const char* name = Arg_Text(args, 1);
  // A missing name is reported with the same message as a missing background.
  if (background == nullptr || name == nullptr) {
    Error_ShowRuntime("Trying to save non-existing background bitmap.", false);
    return;
  }
  const CBitmap32* bitmap = background->bitmap;
  // A background still drawn from a package page has no bitmap and ends here, with a console line
  // instead of a runtime error. The size tests also keep the byte count below from being computed
  // out of negative sides.
  if (bitmap == nullptr || bitmap->buffer.pixels == nullptr || bitmap->width <= 0 || bitmap->height <= 0) {
    g_DebugConsole->Output("background_save() failed - no bitmap data available\n");
    return;
  }
  // The bitmap keeps blue, green, red, alpha in memory; the file wants red first.
  const size_t bytes = (size_t)bitmap->width * (size_t)bitmap->height * 4;
  // The swap works on a copy, because the bitmap must keep its own byte order for later textures.
  // One memcpy is enough only while rows are packed at 4 bytes per pixel: 64 x 32 pixels take 8192
  // bytes.
  std::vector<uint8_t> pixels(bytes);
  std::memcpy(pixels.data(), bitmap->buffer.pixels, bytes);
  Pixels_SwapRedBlue(pixels.data(), bitmap->width, bitmap->height);
  write_png_file(name, pixels.data(), bitmap->width, bitmap->height);
}

// The device texture behind a background's texture handle: the page of its
// page item, else its own texture; null when it has none.
CTexture* PageTexture(const CBackground* background) {
  // A package background has texture -1 of its own, so its id has to come from the item.
  const int32_t id = background->pageEntry != nullptr ? background->pageEntry->texturePage : background->texture;
  return id >= 0 ? GR_Texture_GetNative(id) : nullptr;
}

// What the prefetch and flush built-ins do to one texture, and the names
// their console lines carry.
struct PageAction {
  // Called only with a texture that is not null; ApplyToBackground tests it first.
  void (*apply)(CTexture* texture);
  const char* single;  // the one-background built-in
  const char* multi;   // the array built-in
};
// A further action of this sort needs one more constant like these two, plus its pair of built-ins
// and table rows.
const PageAction kPrefetch = {Graphics_PrefetchTexture, "background_prefetch", "background_prefetch_multi"};
const PageAction kFlush = {Graphics_FlushTexture, "background_flush", "background_flush_multi"};

// Applies the action to the background's page; false when there is no such
// background.
bool ApplyToBackground(const PageAction& action, int32_t index) {
  const CBackground* background = Background_Get(index);
  if (background == nullptr) return false;
  CTexture* texture = PageTexture(background);
  // A background without a texture is skipped quietly and still counts as found, so false means
  // only that the index names no background.
  if (texture != nullptr) action.apply(texture);
  return true;
}

void ApplySingle(const PageAction& action, RValue& result, RValue* args) {
  const int32_t index = Arg_Int32(args, 0);
  if (!ApplyToBackground(action, index)) g_DebugConsole->Output("%s: Background id %d not found\n", action.single, index);
  // The script gets 0 even when the index was not found; only the console line tells the
  // difference.
  SetReal(result, 0);
}

bool IsNumber(const RValue& value) {
  // An entry of another kind, such as a nested array, is refused rather than converted.
  const uint32_t kind = value.Kind();
  return kind == KIND_NUMBER || kind == KIND_INT32 || kind == KIND_INT64 || kind == KIND_BOOL;
}

// The argument must be an array of one row of background indices.
void ApplyMulti(const PageAction& action, RValue& result, RValue* args) {
  const RValue& list = args[0];
  // The pointer is tested along with the kind because it is dereferenced right after.
  if (list.Kind() != KIND_ARRAY || list.arr == nullptr) {
    g_DebugConsole->Output("%s: parameter should be array of sprite indices\n", action.multi);
    SetReal(result, -1);
    return;
  }
  // An array with no rows or with several is refused as a whole, which makes rows[0] below valid.
  if (list.arr->rowCount != 1) {
    g_DebugConsole->Output("%s: array parameter invalid\n", action.multi);
    SetReal(result, -1);
    return;
  }
  const ArrayRow& row = list.arr->rows[0];
  // An empty row runs no step and still gives 0.
  for (int32_t i = 0; i < row.length; ++i) {
    if (!IsNumber(row.elements[i])) {
      g_DebugConsole->Output("%s: array entry %d has wrong type\n", action.multi, i);
      // One bad entry does not stop the rest: for 3, a text and 5, the action runs on 3 and 5, the
      // text gets a console line, and the result is 0.
      continue;
    }
    // Arg_Int32 takes an array of values and a position, so the row's elements stand in for an
    // argument list.
    const int32_t index = Arg_Int32(row.elements, i);
    if (!ApplyToBackground(action, index)) {
      g_DebugConsole->Output("%s: Background id %d not found\n", action.multi, index);
    }
  }
  SetReal(result, 0);
}

void F_BackgroundPrefetch(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  ApplySingle(kPrefetch, result, args);
}
void F_BackgroundPrefetchMulti(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  ApplyMulti(kPrefetch, result, args);
}
void F_BackgroundFlush(RValue& result, CInstance*, CInstance*, int, RValue* args) { ApplySingle(kFlush, result, args); }
void F_BackgroundFlushMulti(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  ApplyMulti(kFlush, result, args);
}

// Backgrounds made from other backgrounds are not offered.
void F_BackgroundUnsupported(RValue& result, CInstance*, CInstance*, int, RValue*) {
  // The names stay callable, but a call does nothing beyond this line and the -1.
  g_DebugConsole->Output("unsupported function\n");
  SetReal(result, -1);
}

// The two numbers in a row are the least and the greatest argument count. These queries are
// registered for both kinds of package, and two of the names lead to the same function.
const BuiltinDef kBackgroundQueries[] = {
    {"background_name", F_BackgroundGetName, 1, 1},
    {"background_exists", F_BackgroundExists, 1, 1},
    {"background_get_name", F_BackgroundGetName, 1, 1},
    {"background_get_width", F_BackgroundGetWidth, 1, 1},
    {"background_get_height", F_BackgroundGetHeight, 1, 1},
    {"background_get_transparent", F_BackgroundGetTransparent, 1, 1},
    {"background_get_smooth", F_BackgroundGetSmooth, 1, 1},
    {"background_get_preload", F_BackgroundGetPreload, 1, 1},
};

// The creation built-ins. Each that ends in the optional preload flag
// accepts both forms; the registry records the count of the package's form
// (the current general chunk's without the flag, the older one's with it).
const BuiltinDef kBackgroundCreation[] = {
    {"background_set_alpha_from_background", F_BackgroundSetAlphaFromBackground, 2, 2, BUILTIN_FLAG_1},
    {"background_create_color", F_BackgroundCreateColour, 3, 4, BUILTIN_FLAG_1},
    {"background_create_colour", F_BackgroundCreateColour, 3, 4, BUILTIN_FLAG_1},
    {"background_replace", F_BackgroundReplace, 4, 5, BUILTIN_FLAG_1},
    {"background_create_from_screen", F_BackgroundCreateFromScreen, 6, 7, BUILTIN_FLAG_1},
    {"background_create_from_surface", F_BackgroundCreateFromSurface, 7, 8, BUILTIN_FLAG_1},
    {"background_create_gradient", F_BackgroundCreateGradient, 5, 6, BUILTIN_FLAG_1},
    {"background_add", F_BackgroundAdd, 3, 4, BUILTIN_FLAG_1},
};

// Registered only without the old general chunk.
const BuiltinDef kBackgroundFromBackground[] = {
    {"background_add_background", F_BackgroundUnsupported, 1, 1, BUILTIN_FLAG_1},
    {"background_replace_background", F_BackgroundUnsupported, 2, 2, BUILTIN_FLAG_1},
};
// Registered only with the old general chunk, in place of the pair above.
const BuiltinDef kBackgroundAlphaFiles[] = {
    {"background_add_alpha", F_BackgroundAddAlpha, 2, 2, BUILTIN_FLAG_1},
    {"background_replace_alpha", F_BackgroundReplaceAlpha, 3, 3, BUILTIN_FLAG_1},
};

// Registered for both kinds of package. The least and greatest counts agree in each row, so no
// count has to be chosen as it is for the creation table.
const BuiltinDef kBackgroundChanges[] = {
    {"background_delete", F_BackgroundDelete, 1, 1, BUILTIN_FLAG_1},
    {"background_duplicate", F_BackgroundDuplicate, 1, 1, BUILTIN_FLAG_1},
    {"background_assign", F_BackgroundAssign, 2, 2, BUILTIN_FLAG_1},
    {"background_save", F_BackgroundSave, 2, 2, BUILTIN_FLAG_1},
    {"background_prefetch", F_BackgroundPrefetch, 1, 1, BUILTIN_FLAG_1},
    {"background_prefetch_multi", F_BackgroundPrefetchMulti, 1, 1, BUILTIN_FLAG_1},
    {"background_flush", F_BackgroundFlush, 1, 1, BUILTIN_FLAG_1},
    {"background_flush_multi", F_BackgroundFlushMulti, 1, 1, BUILTIN_FLAG_1},
};

}  // namespace

void BackgroundBuiltins_Register(bool oldGeneralChunk) {
  Builtins_Register(kBackgroundQueries);
  // A working copy, because the recorded count depends on the package and the table itself is
  // const. It lives only until this function returns, so Builtins_Register has to take what it
  // needs during the call.
  BuiltinDef creation[std::size(kBackgroundCreation)];
  for (size_t i = 0; i < std::size(kBackgroundCreation); ++i) {
    creation[i] = kBackgroundCreation[i];
    // For background_add, with 3 to 4 arguments, the old chunk records 4 and the current one 3.
    // Where both counts agree, as for background_set_alpha_from_background, the choice makes no
    // difference.
    creation[i].registeredCount = oldGeneralChunk ? creation[i].maxArgs : creation[i].minArgs;
  }
  Builtins_Register(creation);
  // Exactly one of the two tables is registered, so a package sees either the alpha-file names or
  // the background-from-background names, not both.
  if (oldGeneralChunk) {
    Builtins_Register(kBackgroundAlphaFiles);
  } else {
    Builtins_Register(kBackgroundFromBackground);
  }
  Builtins_Register(kBackgroundChanges);
}
