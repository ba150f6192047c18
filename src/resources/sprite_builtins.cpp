/*
 * Connects script calls to the sprite resources. The routines read their arguments by position,
 * look a sprite up by index, turn away missing or unsuitable sprites, and leave the real work to
 * CSprite or the sprite table; a result goes back through the first parameter. Some makers have
 * two argument layouts, told apart by argc, and the registration at the end decides which of the
 * two counts a program gets. Changes to origin, bounding box, precision or masks are passed on
 * through one shared hook, which runs after the sprite holds its new values.
 */
#include "resources/sprite_builtins.h"

#include <memory>

#include "core/console.h"
#include "core/memory_manager.h"
#include "graphics/device_textures.h"
#include "graphics/screen_read.h"
#include "graphics/surfaces.h"
#include "graphics/texture_table.h"
#include "resources/font_builtins.h"
#include "resources/memory_bitmap.h"
#include "resources/sprite.h"
#include "resources/sprite_runtime.h"
#include "resources/sprite_table.h"
#include "script/builtin_table.h"
#include "script/error_report.h"

namespace {

// One slot for the whole program: setting a hook replaces the one before it, and while it is null
// changes are passed on to nobody.
SpriteChangedHook s_ChangedHook = nullptr;

// Called last in the setters, so that a hook reading the sprite back by this index finds the new
// state. It does not check that anything really changed: a bounding-box call the sprite ignored is
// still passed on.
void MarkInstancesChanged(int32_t sprite) {
  if (s_ChangedHook != nullptr) s_ChangedHook(sprite);
}

// Overwrites the result without releasing it, unlike SetText, so it belongs on a result that owns
// nothing yet.
void SetReal(RValue& result, double d) { result = RValue_MakeReal(d); }

// The result may already hold a value that owns memory, so that value is released before the
// string is stored. Swapping the two calls would release the new string instead.
void SetText(RValue& result, const char* text) {
  RValue_Release(&result);
  RValue_SetString(&result, text);
}

// False for skeleton sprites as well as vector ones, so the messages below that speak of vector
// sprites are also what a script sees for a skeleton sprite.
bool IsBitmap(const CSprite& sprite) { return sprite.type == SpriteType_Bitmap; }

// ---- readers ----

void F_SpriteExists(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  SetReal(result, Sprite_Exists(Arg_Int32(args, 0)) ? 1 : 0);
}

void F_SpriteGetName(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  SetText(result, Sprite_GetName(Arg_Int32(args, 0)));
}

// A field of the sprite, or -1 when there is none.
template <typename Field>
void SpriteField(RValue& result, RValue* args, Field field) {
  // The field is a lambda returning an int32_t, and the cast brings it to the double a script real
  // holds. An origin or box edge can itself be -1, so a script that must be sure asks
  // sprite_exists first.
  const CSprite* sprite = Sprite_Get(Arg_Int32(args, 0));
  SetReal(result, sprite != nullptr ? (double)field(*sprite) : -1);
}

// Makes one complete routine out of a name and an expression over the sprite `s`. The lambda
// captures nothing, so the expression can use `s` and globals but not the routine's arguments.
// SpriteField does the lookup and the missing-sprite answer once for them all.
#define SPRITE_READER(routine, expression)                                 \
  void routine(RValue& result, CInstance*, CInstance*, int, RValue* args) { \
    SpriteField(result, args, [](const CSprite& s) { return expression; }); \
  }
SPRITE_READER(F_SpriteGetNumber, s.frameCount)
SPRITE_READER(F_SpriteGetWidth, s.width)
SPRITE_READER(F_SpriteGetHeight, s.height)
SPRITE_READER(F_SpriteGetTransparent, s.transparent ? 1 : 0)
SPRITE_READER(F_SpriteGetSmooth, s.smooth ? 1 : 0)
SPRITE_READER(F_SpriteGetPreload, s.preload ? 1 : 0)
SPRITE_READER(F_SpriteGetPrecise, s.precise ? 1 : 0)
SPRITE_READER(F_SpriteGetXOffset, s.xOrigin)
SPRITE_READER(F_SpriteGetYOffset, s.yOrigin)
SPRITE_READER(F_SpriteGetBBoxMode, s.bboxMode)
SPRITE_READER(F_SpriteGetBBoxLeft, s.bbox[0])
SPRITE_READER(F_SpriteGetBBoxTop, s.bbox[1])
SPRITE_READER(F_SpriteGetBBoxRight, s.bbox[2])
SPRITE_READER(F_SpriteGetBBoxBottom, s.bbox[3])
#undef SPRITE_READER

// The cache-size and page-entry names answer 0 and do nothing else.
void F_Zero(RValue& result, CInstance*, CInstance*, int, RValue*) { SetReal(result, 0); }

// Rebuilds the masks from nine arguments: sprite, separate, box mode, four box values, kind and
// tolerance. A missing sprite or one without frames ends the call silently, since there is nothing
// to make a mask from; the result is left untouched.
void F_SpriteCollisionMask(RValue&, CInstance*, CInstance*, int, RValue* args) {
  const int32_t index = Arg_Int32(args, 0);
  CSprite* sprite = Sprite_Get(index);
  if (sprite == nullptr || sprite->frameCount <= 0) return;
  if (!IsBitmap(*sprite)) {
    Error_ShowRuntime("sprite_collision_mask: not supported for vector sprites", false);
    return;
  }
  const bool separate = Arg_Int32(args, 1) > 0;
  const int32_t mode = Arg_Int32(args, 2);
  const int32_t box[4] = {Arg_Int32(args, 3), Arg_Int32(args, 4), Arg_Int32(args, 5), Arg_Int32(args, 6)};
  const int32_t kind = Arg_Int32(args, 7);
  const int32_t tolerance = Arg_Int32(args, 8);
  // Turns precision on whatever kind was asked for, even a plain rectangle, so this call also
  // changes what sprite_get_precise answers afterwards.
  sprite->precise = true;
  sprite->BuildCollisionMasks(separate, mode, box, kind, tolerance);
  MarkInstancesChanged(index);
}

// ---- changes ----

void F_SpriteSetOffset(RValue&, CInstance*, CInstance*, int, RValue* args) {
  const int32_t index = Arg_Int32(args, 0);
  CSprite* sprite = Sprite_Get(index);
  if (sprite == nullptr) return;
  // Both coordinates are stored before the hook runs, so it never sees a new x with an old y. The
  // values are not limited to the frame: an origin may be negative or beyond the sprite's size.
  sprite->xOrigin = Arg_Int32(args, 1);
  sprite->yOrigin = Arg_Int32(args, 2);
  MarkInstancesChanged(index);
}

void F_SpriteSetBBoxMode(RValue&, CInstance*, CInstance*, int, RValue* args) {
  const int32_t index = Arg_Int32(args, 0);
  CSprite* sprite = Sprite_Get(index);
  if (sprite == nullptr) return;
  // The sprite itself ignores a mode above 2 or the one it already has, so the argument needs no
  // range check here.
  sprite->SetBoundingBoxMode(Arg_Int32(args, 1));
  MarkInstancesChanged(index);
}

void F_SpriteSetBBox(RValue&, CInstance*, CInstance*, int, RValue* args) {
  const int32_t index = Arg_Int32(args, 0);
  CSprite* sprite = Sprite_Get(index);
  if (sprite == nullptr) return;
  // Has an effect only in manual mode. A script that wants its own box first calls
  // sprite_set_bbox_mode with 2 and then this; in the other order the box given here is dropped.
  sprite->SetBoundingBox(Arg_Int32(args, 1), Arg_Int32(args, 2), Arg_Int32(args, 3), Arg_Int32(args, 4));
  MarkInstancesChanged(index);
}

void F_SpriteSetPrecise(RValue&, CInstance*, CInstance*, int, RValue* args) {
  const int32_t index = Arg_Int32(args, 0);
  CSprite* sprite = Sprite_Get(index);
  if (sprite == nullptr) return;
  const bool precise = Arg_Int32(args, 1) > 0;
  // A bitmap sprite may go on without masks because they can be made from its frames. The masks of
  // other kinds come with their data and cannot be made here, so without any the request is
  // refused. Turning precision off is accepted for every kind.
  if (precise && !IsBitmap(*sprite) && sprite->masks.empty()) {
    Error_ShowRuntime("sprite_set_precise: can't set precise collision on vector sprite with no collision masks generated",
                      false);
    return;
  }
  sprite->SetPrecise(precise);
  MarkInstancesChanged(index);
}

void F_SpriteSetAlphaFromSprite(RValue&, CInstance*, CInstance*, int, RValue* args) {
  CSprite* sprite = Sprite_Get(Arg_Int32(args, 0));
  const CSprite* source = Sprite_Get(Arg_Int32(args, 1));
  if (sprite == nullptr || source == nullptr) return;
  if (!IsBitmap(*sprite)) {
    Error_ShowRuntime("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a vector sprite",
                      false);
    return;
  }
  // The sprite to change was tested first, so when both are of the wrong kind only that one is
  // reported.
  if (!IsBitmap(*source)) {
    Error_ShowRuntime(
        "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive transparency from is a "
        "vector sprite",
        false);
    return;
  }
  // The kind test does not tell whether the frames are really held as bitmaps. A sprite still
  // drawn from package items gets this far and is reported by SetAlphaFromSprite itself.
  sprite->SetAlphaFromSprite(*source);
}

// ---- made from files, the screen and surfaces ----

// The options of the forms with a remove-background and a smooth flag.
SpriteBuildOptions RemoveBackOptions(int32_t frames, bool precise, int32_t removeBack, int32_t smooth, bool preload,
                                     int32_t x, int32_t y) {
  // One flag drives two fields: above 0 it sets transparent and clears keepAlpha, otherwise the
  // reverse. For example (4, false, 1, 0, false, 8, 8) gives 4 frames, transparent on, smooth off,
  // origin 8, 8 and keepAlpha off. The braces fill SpriteBuildOptions in declaration order, so
  // reordering its fields would silently shift these values.
  return {frames, precise, removeBack > 0, smooth > 0, preload, x, y, removeBack <= 0};
}

// The options of the forms with all four flags (each on when above 0).
SpriteBuildOptions FlagOptions(int32_t frames, RValue* args, int first, int32_t x, int32_t y, bool keepAlpha) {
  // Reads precise, transparent, smooth and preload from four neighbouring arguments beginning at
  // `first`; with first = 2 they are arguments 2, 3, 4 and 5. Here too the order of the struct's
  // fields matters. The origin is passed in because its position depends on the caller.
  return {frames, Arg_Int32(args, first) > 0, Arg_Int32(args, first + 1) > 0, Arg_Int32(args, first + 2) > 0,
          Arg_Int32(args, first + 3) > 0, x, y, keepAlpha};
}

void F_SpriteAdd(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  const char* file = Arg_Text(args, 0);
  const int32_t frames = Arg_Int32(args, 1);
  SpriteBuildOptions options;
  // Eight arguments are file, frames, precise, transparent, smooth, preload, x, y; six are file,
  // frames, remove background, smooth, x, y. Arguments 2 and 3 therefore mean different things in
  // the two forms, and argc must be tested before they are read.
  if (argc >= 8) {
    options = FlagOptions(frames, args, 2, Arg_Int32(args, 6), Arg_Int32(args, 7), true);
    // Replaces the true passed just above: the image keeps its own alpha exactly when the
    // transparent flag is off, the same pairing that RemoveBackOptions makes.
    options.keepAlpha = !options.transparent;
  } else {
    options = RemoveBackOptions(frames, false, Arg_Int32(args, 2), Arg_Int32(args, 3), false, Arg_Int32(args, 4),
                                Arg_Int32(args, 5));
  }
  SetReal(result, Sprite_Add(file, options));
}

void F_SpriteReplace(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  const int32_t index = Arg_Int32(args, 0);
  // Tested before anything is loaded, so that -1 stands for a missing sprite and 0 for a
  // replacement that failed.
  if (Sprite_Get(index) == nullptr) {
    SetReal(result, -1);
    return;
  }
  const char* file = Arg_Text(args, 1);
  const int32_t frames = Arg_Int32(args, 2);
  SpriteBuildOptions options;
  // The layouts are those of sprite_add moved up by one, because the sprite index comes first:
  // nine arguments in the long form, seven in the short one.
  if (argc >= 9) {
    options = FlagOptions(frames, args, 3, Arg_Int32(args, 7), Arg_Int32(args, 8), true);
    options.keepAlpha = !options.transparent;
  } else {
    // The short form turns precise and preload on here, while the short form of sprite_add turns
    // both off.
    options = RemoveBackOptions(frames, true, Arg_Int32(args, 3), Arg_Int32(args, 4), true, Arg_Int32(args, 5),
                                Arg_Int32(args, 6));
  }
  // A download that has started answers 1: its outcome arrives with event 60.
  SetReal(result, Sprite_Replace(index, file, options) ? 1 : 0);
}

// A screen or surface rectangle as a bitmap (null when nothing was read).
std::unique_ptr<TBitmap> ScreenBitmap(int32_t x, int32_t y, int32_t w, int32_t h) {
  // The area read can differ from the one asked for, so the bitmap is built with the size reported
  // back. Using w and h instead would misplace the rows whenever the widths differ.
  int32_t readWidth = 0, readHeight = 0;
  uint8_t* pixels = GR_Screen_ToBitmap(x, y, w, h, &readWidth, &readHeight);
  if (pixels == nullptr) return nullptr;
  std::unique_ptr<TBitmap> bitmap(TBitmap_FromPixels32((const uint32_t*)pixels, readWidth, readHeight));
  MM_Free(pixels);
  return bitmap;
}

// The surface read reports no size of its own, so the buffer is taken to be exactly w x h pixels
// of 32 bits. The buffer belongs to this function and is freed once the bitmap has been built; the
// bitmap passes to the caller.
std::unique_ptr<TBitmap> SurfaceBitmap(int32_t surface, int32_t x, int32_t y, int32_t w, int32_t h) {
  uint8_t* pixels = GR_Surface_ToBitmap(surface, x, y, w, h);
  if (pixels == nullptr) return nullptr;
  std::unique_ptr<TBitmap> bitmap(TBitmap_FromPixels32((const uint32_t*)pixels, w, h));
  MM_Free(pixels);
  return bitmap;
}

// The new sprite's index; its frame is the bitmap when there is one.
void CreateFrom(RValue& result, std::unique_ptr<TBitmap> bitmap, const SpriteBuildOptions& options) {
  // The sprite is added and its index answered even when the bitmap is null, so after a failed
  // read the script holds a valid index of a sprite without a frame. The bitmap is only lent to
  // CreateFromBitmap and is destroyed when this function returns.
  const int32_t index = Sprite_AddEmpty();
  SetReal(result, index);
  if (bitmap != nullptr) Sprite_Get(index)->CreateFromBitmap(bitmap.get(), options);
}

void F_SpriteCreateFromScreen(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  const int32_t x = Arg_Int32(args, 0), y = Arg_Int32(args, 1), w = Arg_Int32(args, 2), h = Arg_Int32(args, 3);
  // After the rectangle in arguments 0 to 3, the long form has four flags and then the origin at 8
  // and 9; the short form has two flags and the origin at 6 and 7. The long form drops the alpha
  // read from the screen whatever its flags say, while the short form keeps it unless the
  // background is to be removed.
  const SpriteBuildOptions options =
      argc >= 10 ? FlagOptions(1, args, 4, Arg_Int32(args, 8), Arg_Int32(args, 9), false)
                 : RemoveBackOptions(1, true, Arg_Int32(args, 4), Arg_Int32(args, 5), true, Arg_Int32(args, 6),
                                     Arg_Int32(args, 7));
  CreateFrom(result, ScreenBitmap(x, y, w, h), options);
}

void F_SpriteCreateFromSurface(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  const int32_t surface = Arg_Int32(args, 0);
  const int32_t x = Arg_Int32(args, 1), y = Arg_Int32(args, 2), w = Arg_Int32(args, 3), h = Arg_Int32(args, 4);
  // As for the screen, with each position one higher because the surface comes first. The long
  // form keeps the surface's own alpha even with its transparent flag on, and the short form
  // leaves preload off, where the screen's short form turns it on.
  const SpriteBuildOptions options =
      argc >= 11 ? FlagOptions(1, args, 5, Arg_Int32(args, 9), Arg_Int32(args, 10), true)
                 : RemoveBackOptions(1, true, Arg_Int32(args, 5), Arg_Int32(args, 6), false, Arg_Int32(args, 7),
                                     Arg_Int32(args, 8));
  CreateFrom(result, SurfaceBitmap(surface, x, y, w, h), options);
}

// Adds the bitmap as a new frame of the sprite. The flags follow the
// rectangle when the call supplies them (the newer counts); the older counts
// end with the rectangle, and then the image keeps its own alpha, unsmoothed.
void AddFrameFrom(const char* name, int32_t index, int argc, int flagsAt, RValue* args,
                  std::unique_ptr<TBitmap> (*read)(RValue* args)) {
  // `name` is used only in messages. `read` is a plain function pointer, which is why the callers'
  // lambdas capture nothing and get the arguments again as a parameter.
  CSprite* sprite = Sprite_Get(index);
  if (sprite == nullptr) return;
  if (!IsBitmap(*sprite)) {
    Error_ShowRuntime((std::string(name) + ": not supported with vector sprites").c_str(), false);
    return;
  }
  // flagsAt is the position right after the rectangle. For the screen it is 5, so 7 arguments pass
  // the test (7 >= 7) and 5 do not; for a surface it is 6, with 8 and 6 arguments. Without the
  // test the short counts would read past the last argument.
  const bool hasFlags = argc >= flagsAt + 2;
  const int32_t removeBack = hasFlags ? Arg_Int32(args, flagsAt) : 0;
  const bool smooth = hasFlags && Arg_Int32(args, flagsAt + 1) > 0;
  // The pixels are read only after the sprite has passed its checks, so a refused call costs no
  // screen or surface read. An empty read adds no frame and reports nothing.
  std::unique_ptr<TBitmap> bitmap = read(args);
  if (bitmap == nullptr) return;
  // False means that the frames are package items only, with no bitmaps to append to. Nothing has
  // changed then, and the message tells the script to work on a duplicate.
  if (!sprite->AddFrameFromBitmap(bitmap.get(), removeBack > 0, smooth, removeBack <= 0)) {
    Error_ShowRuntime((std::string(name) + "() requires the destination sprite to have been duplicated").c_str(),
                      false);
  }
}

void F_SpriteAddFromScreen(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
  // Argument 0 is the sprite, 1 to 4 are the rectangle, and the optional flags begin at 5.
  AddFrameFrom("sprite_add_from_screen", Arg_Int32(args, 0), argc, 5, args, [](RValue* a) {
    return ScreenBitmap(Arg_Int32(a, 1), Arg_Int32(a, 2), Arg_Int32(a, 3), Arg_Int32(a, 4));
  });
}

void F_SpriteAddFromSurface(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
  // The surface at argument 1 moves the rectangle to 2 to 5 and the optional flags to 6.
  AddFrameFrom("sprite_add_from_surface", Arg_Int32(args, 0), argc, 6, args, [](RValue* a) {
    return SurfaceBitmap(Arg_Int32(a, 1), Arg_Int32(a, 2), Arg_Int32(a, 3), Arg_Int32(a, 4), Arg_Int32(a, 5));
  });
}

// Takes file, frames, precise, preload, x and y. There is no transparent or smooth argument, so
// this call does not go through the option helpers above.
void F_SpriteAddAlpha(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const char* file = Arg_Text(args, 0);
  const int32_t frames = Arg_Int32(args, 1);
  const bool precise = Arg_Int32(args, 2) > 0;
  const bool preload = Arg_Bool(args, 3);
  SetReal(result, Sprite_AddAlpha(file, frames, precise, preload, Arg_Int32(args, 4), Arg_Int32(args, 5)));
}

void F_SpriteReplaceAlpha(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const int32_t index = Arg_Int32(args, 0);
  const char* file = Arg_Text(args, 1);
  const int32_t frames = Arg_Int32(args, 2);
  const bool precise = Arg_Int32(args, 3) > 0;
  const bool preload = Arg_Int32(args, 4) > 0;
  const int32_t x = Arg_Int32(args, 5), y = Arg_Int32(args, 6);
  // As sprite_replace answers: -1 for no sprite, else whether it loaded.
  if (Sprite_Get(index) == nullptr) {
    SetReal(result, -1);
    return;
  }
  SetReal(result, Sprite_ReplaceAlpha(index, file, frames, precise, preload, x, y) ? 1 : 0);
}

// Registered for names that have no working routine, so a script calling one gets a console line
// and -1 and runs on.
void F_Unsupported(RValue& result, CInstance*, CInstance*, int, RValue*) {
  g_DebugConsole->Output("unsupported function\n");
  SetReal(result, -1);
}

// ---- table operations and saving ----

void F_SpriteDelete(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  // The lookup is made first so that the script can tell the two cases apart: -1 when there was no
  // such sprite, 1 after a deletion.
  const int32_t index = Arg_Int32(args, 0);
  if (Sprite_Get(index) == nullptr) {
    SetReal(result, -1);
    return;
  }
  Sprite_Delete(index);
  SetReal(result, 1);
}

// Answers the index of the copy, or -1 for a missing sprite. For a vector or skeleton sprite the
// error is shown and the result is left as the caller set it.
void F_SpriteDuplicate(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const int32_t index = Arg_Int32(args, 0);
  const CSprite* sprite = Sprite_Get(index);
  if (sprite == nullptr) {
    SetReal(result, -1);
  } else if (sprite->type == SpriteType_Vector) {
    Error_ShowRuntime("sprite_duplicate: not supported for vector sprites", false);
  } else if (sprite->type == SpriteType_Skeleton) {
    Error_ShowRuntime("sprite_duplicate: not supported for skeleton based sprites", false);
  } else {
    SetReal(result, Sprite_Duplicate(index));
  }
}

// The first report that applies to a pair of sprites, in order, or null.
const char* PairReport(const char* name, const char* missing, const CSprite* target, const CSprite* source,
                       std::string* text) {
  // Must come before the table below, whose entries read through both pointers as soon as it is
  // built.
  if (target == nullptr || source == nullptr) return missing;
  const struct {
    bool applies;
    const char* what;
  } reports[] = {
      {target->type == SpriteType_Vector, ": not supported for vector sprites - destination sprite is a vector sprite"},
      {source->type == SpriteType_Vector, ": not supported for vector sprites - source sprite is a vector sprite"},
      {target->type == SpriteType_Skeleton,
       ": not supported for skeleton based sprites - destination sprite is a skeleton sprite"},
      {source->type == SpriteType_Skeleton,
       ": not supported for skeleton based sprites - source sprite is a skeleton sprite"},
  };
  // The first matching row wins, and both vector rows stand before the skeleton rows. A skeleton
  // destination with a vector source is therefore reported for its source, by row 2, although row
  // 3 applies too.
  for (const auto& report : reports) {
    if (!report.applies) continue;
    *text = std::string(name) + report.what;
    // Points into the caller's string, so that string must stay alive and unchanged until the
    // report has been shown. Both callers declare it before the call for this reason.
    return text->c_str();
  }
  return nullptr;
}

void F_SpriteAssign(RValue&, CInstance*, CInstance*, int, RValue* args) {
  const int32_t index = Arg_Int32(args, 0), sourceIndex = Arg_Int32(args, 1);
  std::string text;
  // A null report means that both sprites exist and are bitmap sprites; only then is the table
  // asked to assign, and its own failure gets a general message.
  if (const char* report = PairReport("sprite_assign", "Cannot assign to or from non-existing sprite",
                                      Sprite_Get(index), Sprite_Get(sourceIndex), &text)) {
    Error_ShowRuntime(report, false);
    return;
  }
  if (!Sprite_Assign(index, sourceIndex)) Error_ShowRuntime("Error assigning a sprite.", false);
}

void F_SpriteMerge(RValue&, CInstance*, CInstance*, int, RValue* args) {
  CSprite* sprite = Sprite_Get(Arg_Int32(args, 0));
  const CSprite* source = Sprite_Get(Arg_Int32(args, 1));
  std::string text;
  if (const char* report =
          PairReport("sprite_merge", "Cannot merge to or from non-existing sprite", sprite, source, &text)) {
    Error_ShowRuntime(report, false);
    return;
  }
  // Only the kinds have been checked so far. Sprites drawn from package items, on either side, are
  // turned away and reported inside Merge.
  sprite->Merge(*source);
}

void F_SpriteSave(RValue&, CInstance*, CInstance*, int, RValue* args) {
  const CSprite* sprite = Sprite_Get(Arg_Int32(args, 0));
  const int32_t frame = Arg_Int32(args, 1);
  const char* file = Arg_Text(args, 2);
  if (sprite == nullptr) return;
  if (!IsBitmap(*sprite)) {
    Error_ShowRuntime("sprite_save: not supported for vector sprites", false);
    return;
  }
  if (file != nullptr) Sprite_SaveFrame(*sprite, frame, file);
}

void F_SpriteSaveStrip(RValue&, CInstance*, CInstance*, int, RValue* args) {
  const CSprite* sprite = Sprite_Get(Arg_Int32(args, 0));
  const char* file = Arg_Text(args, 1);
  // A missing file name ends the call before the kind is tested, so no report appears then;
  // sprite_save tests the kind first and the name last.
  if (sprite == nullptr || file == nullptr) return;
  if (!IsBitmap(*sprite)) {
    Error_ShowRuntime("sprite_save_strip: not supported for vector sprites", false);
    return;
  }
  // A strip is as wide as its frames together, so without frames there is nothing to write and no
  // save is started.
  if (sprite->frameCount >= 1) Sprite_SaveStrip(*sprite, file);
}

// ---- textures made ready or released ----

// Prepares (prefetch) or releases every frame's texture of a bitmap sprite.
void ForEachFrameTexture(const CSprite& sprite, bool prefetch) {
  // Going up to frameCount keeps f in the range FrameItem demands. Frames that share a texture
  // page lead to the same texture: three frames on one page make three calls for it.
  for (int32_t f = 0; f < sprite.frameCount; ++f) {
    // Stays -1 for a frame whose package item is null or that has no entry in textureIds; a frame
    // for which no texture is found is then skipped.
    int32_t id = -1;
    if (sprite.HasPackageItems()) {
      if (const TPageEntry* item = sprite.FrameItem(f)) id = item->texturePage;
    } else if ((size_t)f < sprite.textureIds.size()) {
      id = sprite.textureIds[(size_t)f];
    }
    CTexture* texture = GR_Texture_GetNative(id);
    if (texture == nullptr) continue;
    if (prefetch)
      Graphics_PrefetchTexture(texture);
    else
      Graphics_FlushTexture(texture);
  }
}

void PrefetchOne(RValue& result, RValue* args, const char* name, bool prefetch) {
  const int32_t index = Arg_Int32(args, 0);
  const CSprite* sprite = Sprite_Get(index);
  if (sprite == nullptr) {
    // A sprite that is not there has nothing made ready: that is a failure.
    g_DebugConsole->Output("%s: Sprite id %d not found\n", name, index);
    SetReal(result, -1);
    return;
  }
  if (!IsBitmap(*sprite)) {
    g_DebugConsole->Output("%s: not supported for vector sprites (sprite id %d)\n", name, index);
    SetReal(result, -1);
    return;
  }
  ForEachFrameTexture(*sprite, prefetch);
  // 0 says that the sprite was found and is a bitmap sprite. It is answered as well when none of
  // its frames had a texture.
  SetReal(result, 0);
}

void PrefetchMany(RValue& result, RValue* args, const char* name, bool prefetch) {
  const RValue& list = args[0];
  if (list.Kind() != KIND_ARRAY) {
    g_DebugConsole->Output("%s: parameter should be array of sprite indices\n", name);
    SetReal(result, -1);
    return;
  }
  // The array must have exactly one row, the shape of a one-dimensional list. An array with more
  // rows is refused whole instead of being read in part.
  if (list.arr == nullptr || list.arr->rowCount != 1 || list.arr->rows == nullptr) {
    g_DebugConsole->Output("%s: array parameter invalid\n", name);
    SetReal(result, -1);
    return;
  }
  const ArrayRow& row = list.arr->rows[0];
  for (int32_t i = 0; i < row.length; ++i) {
    const RValue& entry = row.elements[i];
    // A wrong entry is reported and passed over without spoiling the result. With the list 3, "a",
    // 99, 5, where 99 does not exist, two lines are printed, sprites 3 and 5 are handled and the
    // answer is 0.
    if (entry.Kind() != KIND_NUMBER) {
      g_DebugConsole->Output("%s: array entry %d has wrong type\n", name, i);
      continue;
    }
    // The cast cuts off the fraction, so 3.9 means sprite 3.
    const int32_t index = (int32_t)entry.val;
    const CSprite* sprite = Sprite_Get(index);
    if (sprite == nullptr) {
      g_DebugConsole->Output("%s: Sprite id %d not found\n", name, index);
      continue;
    }
    // Unlike a missing sprite, one of another kind ends the whole call with -1. Sprites earlier in
    // the list have been handled by then and stay so; later ones are not looked at.
    if (!IsBitmap(*sprite)) {
      g_DebugConsole->Output("%s: not supported for vector sprites (sprite id %d)\n", name, index);
      SetReal(result, -1);
      return;
    }
    ForEachFrameTexture(*sprite, prefetch);
  }
  SetReal(result, 0);
}

void F_SpritePrefetch(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  PrefetchOne(result, args, "sprite_prefetch", true);
}
void F_SpriteFlush(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  PrefetchOne(result, args, "sprite_flush", false);
}
void F_SpritePrefetchMulti(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  PrefetchMany(result, args, "sprite_prefetch_multi", true);
}
void F_SpriteFlushMulti(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  PrefetchMany(result, args, "sprite_flush_multi", false);
}

// ---- playback speed ----

CSprite* SpeedSprite(int32_t index) {
  // Shared by the three speed routines: a missing sprite only leaves a console line, and the
  // caller must still test for null.
  CSprite* sprite = Sprite_Get(index);
  if (sprite == nullptr) g_DebugConsole->Output("Sprite id %d not found\n", index);
  return sprite;
}

void F_SpriteSetSpeed(RValue&, CInstance*, CInstance*, int, RValue* args) {
  const int32_t index = Arg_Int32(args, 0);
  const float speed = Arg_Float(args, 1);
  const int32_t speedType = Arg_Int32(args, 2);
  if (CSprite* sprite = SpeedSprite(index)) {
    // Both values are stored as given. The type decides how the speed is read, so the two are set
    // together: 0.5 with type 1 is one frame every two game steps, with another type one frame
    // every two seconds.
    sprite->playbackSpeed = speed;
    sprite->playbackSpeedType = speedType;
  }
}

void F_SpriteGetSpeedType(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const CSprite* sprite = SpeedSprite(Arg_Int32(args, 0));
  SetReal(result, sprite != nullptr ? sprite->playbackSpeedType : -1);
}

void F_SpriteGetSpeed(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const CSprite* sprite = SpeedSprite(Arg_Int32(args, 0));
  // The speed is kept as a float, so a script that set 0.1 reads back about 0.1000000015;
  // comparing for equality works only for values a float holds exactly, such as 0.5.
  SetReal(result, sprite != nullptr ? sprite->playbackSpeed : -1);
}

constexpr uint8_t F1 = BUILTIN_FLAG_1;

// Run 1: the readers and the names that answer 0 (font_set_cache_size comes
// between the last two).
const BuiltinDef kReaders[] = {
    {"sprite_name", F_SpriteGetName, 1, 1},
    {"sprite_exists", F_SpriteExists, 1, 1},
    {"sprite_get_name", F_SpriteGetName, 1, 1},
    {"sprite_get_number", F_SpriteGetNumber, 1, 1},
    {"sprite_get_width", F_SpriteGetWidth, 1, 1},
    {"sprite_get_height", F_SpriteGetHeight, 1, 1},
    {"sprite_get_transparent", F_SpriteGetTransparent, 1, 1},
    {"sprite_get_smooth", F_SpriteGetSmooth, 1, 1},
    {"sprite_get_preload", F_SpriteGetPreload, 1, 1},
    {"sprite_get_xoffset", F_SpriteGetXOffset, 1, 1},
    {"sprite_get_yoffset", F_SpriteGetYOffset, 1, 1},
    {"sprite_get_bbox_mode", F_SpriteGetBBoxMode, 1, 1},
    {"sprite_get_bbox_left", F_SpriteGetBBoxLeft, 1, 1},
    {"sprite_get_bbox_right", F_SpriteGetBBoxRight, 1, 1},
    {"sprite_get_bbox_top", F_SpriteGetBBoxTop, 1, 1},
    {"sprite_get_bbox_bottom", F_SpriteGetBBoxBottom, 1, 1},
    {"sprite_get_precise", F_SpriteGetPrecise, 1, 1},
    {"sprite_collision_mask", F_SpriteCollisionMask, 9, 9},
    {"sprite_set_cache_size", F_Zero, 2, 2},
    {"sprite_set_cache_size_ext", F_Zero, 3, 3},
};
const BuiltinDef kPageEntry[] = {
    {"sprite_get_tpe", F_Zero, 2, 2},
};

// Run 2.
const BuiltinDef kChanges[] = {
    {"sprite_set_offset", F_SpriteSetOffset, 3, 3, F1},
    {"sprite_set_bbox_mode", F_SpriteSetBBoxMode, 2, 2, F1},
    {"sprite_set_bbox", F_SpriteSetBBox, 5, 5, F1},
    {"sprite_set_precise", F_SpriteSetPrecise, 2, 2, F1},
    {"sprite_set_alpha_from_sprite", F_SpriteSetAlphaFromSprite, 2, 2, F1},
};

// Run 4 (the speed names only in packages of the newer format).
const BuiltinDef kTable[] = {
    {"sprite_delete", F_SpriteDelete, 1, 1, F1},
    {"sprite_duplicate", F_SpriteDuplicate, 1, 1, F1},
    {"sprite_assign", F_SpriteAssign, 2, 2, F1},
    {"sprite_merge", F_SpriteMerge, 2, 2, F1},
    {"sprite_save", F_SpriteSave, 3, 3, F1},
    {"sprite_prefetch", F_SpritePrefetch, 1, 1, F1},
    {"sprite_prefetch_multi", F_SpritePrefetchMulti, 1, 1, F1},
    {"sprite_flush", F_SpriteFlush, 1, 1, F1},
    {"sprite_flush_multi", F_SpriteFlushMulti, 1, 1, F1},
};
const BuiltinDef kSpeed[] = {
    {"sprite_set_speed", F_SpriteSetSpeed, 3, 3, F1},
    {"sprite_get_speed_type", F_SpriteGetSpeedType, 1, 1, F1},
    {"sprite_get_speed", F_SpriteGetSpeed, 1, 1, F1},
};

// Uses one count as both the lowest and the highest. The makers therefore never see an argc
// between their two layouts, which lets their simple >= tests tell the forms apart.
BuiltinDef Exact(const char* name, BuiltinRoutine routine, int16_t count) { return {name, routine, count, count, F1}; }

}  // namespace

// Passing null turns the notices off.
void SpriteBuiltins_SetChangedHook(SpriteChangedHook hook) { s_ChangedHook = hook; }
// Lets a caller keep the present hook, so that it can call it from a new one or put it back later.
SpriteChangedHook SpriteBuiltins_ChangedHook() { return s_ChangedHook; }

// `old` picks the argument counts of the makers and which extra names exist; `packageV2` adds the
// speed functions. The two are independent of each other.
void SpriteBuiltins_Register(bool old, bool packageV2) {
  Builtins_Register(kReaders);
  Font_RegisterCacheSizeFunction();
  Builtins_Register(kPageEntry);
  Builtins_Register(kChanges);
  // Run 3: the older general chunk has other counts and its own names.
  const BuiltinDef makers[] = {
      Exact("sprite_add", F_SpriteAdd, old ? 8 : 6),
      Exact("sprite_create_from_screen", F_SpriteCreateFromScreen, old ? 10 : 8),
      Exact("sprite_add_from_screen", F_SpriteAddFromScreen, old ? 5 : 7),
      Exact("sprite_create_from_surface", F_SpriteCreateFromSurface, old ? 11 : 9),
      Exact("sprite_add_from_surface", F_SpriteAddFromSurface, old ? 6 : 8),
      Exact("sprite_replace", F_SpriteReplace, old ? 9 : 7),
  };
  // The older counts are the longer ones for adding, creating and replacing, which take four flags
  // there, but the shorter ones for the two functions that add a frame, which take no flags there.
  // The table is a local because its counts depend on `old`, so no pointer into it may be used
  // after this function returns.
  Builtins_Register(makers);
  // The two sets exclude each other: the names that carry alpha exist only with `old`, and
  // sprite_save_strip and the two unsupported names only without it.
  if (!old) {
    const BuiltinDef newer[] = {
        Exact("sprite_add_sprite", F_Unsupported, 1),
        Exact("sprite_replace_sprite", F_Unsupported, 2),
        Exact("sprite_save_strip", F_SpriteSaveStrip, 2),
    };
    Builtins_Register(newer);
  } else {
    const BuiltinDef older[] = {
        Exact("sprite_add_alpha", F_SpriteAddAlpha, 6),
        Exact("sprite_replace_alpha", F_SpriteReplaceAlpha, 7),
    };
    Builtins_Register(older);
  }
  Builtins_Register(kTable);
  if (packageV2) Builtins_Register(kSpeed);
}
