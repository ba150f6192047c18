/*
 * Carries out the script calls that draw sprites and backgrounds by handing their arguments to the
 * drawing methods of the sprite or background they name. A handler first resolves argument 0,
 * mostly through SpriteArgument or BackgroundArgument, which report a bad index, and draws nothing
 * when that fails. It then passes the other arguments on by position; the plain forms that must
 * name a colour, alpha or scale use white, the current draw alpha and a scale of 1. The table at
 * the end ties each script name to its handler and argument count, so positions and counts have to
 * change together.
 */
#include "resources/sprite_draw_builtins.h"

#include "core/run_settings.h"
#include "graphics/draw_colour.h"
#include "graphics/graphics_builtin_args.h"
#include "graphics/surfaces.h"
#include "resources/background.h"
#include "resources/background_table.h"
#include "resources/sprite.h"
#include "resources/sprite_draw_args.h"
#include "resources/sprite_table.h"
#include "script/error_report.h"

namespace {

using namespace graphics_args;

constexpr uint32_t kWhite = 0xFFFFFF;

// The false marks the error as not fatal, so the script carries on after the skipped draw.
void Report(const char* message) { Error_ShowRuntime(message, false); }

// The sprite and frame of arguments 0 and 1; null, reported, for a missing
// sprite.
CSprite* SpriteArgument(CInstance* self, RValue* args, int32_t* frame) {
  // Index is set only when the call answers true, and it is read only then. The caller's frame
  // likewise stays unset on failure, so callers test the returned pointer before they use the
  // frame.
  int32_t index;
  return Function_GetSpriteAndFrame(self, args, &index, frame) ? Sprite_Get(index) : nullptr;
}

// The drawing built-ins that take parts of a frame draw bitmap sprites only.
bool RefusedKind(const CSprite* sprite, const char* vectorMessage, const char* skeletonMessage) {
  // The type is read at once, so the caller must have ruled out null. A sprite has one type, so at
  // most one of the two messages is shown.
  if (sprite->type == SpriteType_Vector) Report(vectorMessage);
  if (sprite->type == SpriteType_Skeleton) Report(skeletonMessage);
  return sprite->type == SpriteType_Vector || sprite->type == SpriteType_Skeleton;
}

// Tiled both ways over the current room.
struct RoomRegion {
  float width = 0.0f, height = 0.0f;
  // Built anew inside each tiled draw, so the size is the one in force at that moment and is not
  // kept between calls.
  RoomRegion() {
    int32_t w = 0, h = 0;
    GR_Surface_RoomSize(&w, &h);
    width = (float)w;
    height = (float)h;
  }
};

GRAPHICS_BUILTIN(F_DrawSprite) {
  int32_t frame;
  // No colour or alpha is passed here; SpriteDrawSimple settles both itself.
  if (CSprite* sprite = SpriteArgument(self, args, &frame))
    SpriteDrawSimple(sprite, frame, F(args, 2), F(args, 3));
}

GRAPHICS_BUILTIN(F_DrawSpriteExt) {
  int32_t frame;
  if (CSprite* sprite = SpriteArgument(self, args, &frame)) {
    // Arguments 2 to 8 are x, y, the two scales, the angle in degrees, the colour and the alpha.
    SpriteDraw(sprite, frame, F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6),
               Colour(args, 7), F(args, 8));
  }
}

GRAPHICS_BUILTIN(F_DrawSpritePos) {
  // SpriteArgument would replace a negative frame with the instance's image index, so this
  // built-in looks the sprite up itself and has to report a missing one itself too.
  CSprite* sprite = Sprite_Get(Arg_Int32(args, 0));
  if (sprite == nullptr) {
    Report("Trying to draw non-existing sprite.");
    return;
  }
  // DrawPos skips sprites that are not bitmaps without a word, so the script author learns of the
  // refusal only from this check.
  if (RefusedKind(sprite, "draw_sprite_pos: not supported for vector sprites",
                  "draw_sprite_pos: not supported for skeleton based sprites")) {
    return;
  }
  // A negative frame is wrapped, not taken from the instance.
  sprite->DrawPos(Arg_Int32(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), F(args, 7),
                  F(args, 8), F(args, 9), kWhite, F(args, 10));
}

GRAPHICS_BUILTIN(F_DrawSpriteStretched) {
  int32_t frame;
  if (CSprite* sprite = SpriteArgument(self, args, &frame)) {
    // Arguments 4 and 5 are the wanted size in pixels, not scales; DrawStretched derives the
    // scales from them. Vector sprites are accepted here, so there is no RefusedKind check.
    sprite->DrawStretched(frame, F(args, 2), F(args, 3), F(args, 4), F(args, 5), kWhite,
                          GR_Draw_GetAlpha());
  }
}

GRAPHICS_BUILTIN(F_DrawSpriteStretchedExt) {
  int32_t frame;
  if (CSprite* sprite = SpriteArgument(self, args, &frame)) {
    sprite->DrawStretched(frame, F(args, 2), F(args, 3), F(args, 4), F(args, 5), Colour(args, 6),
                          F(args, 7));
  }
}

GRAPHICS_BUILTIN(F_DrawSpritePart) {
  int32_t frame;
  CSprite* sprite = SpriteArgument(self, args, &frame);
  // The null test has to stand first: it keeps RefusedKind from reading the type of a missing
  // sprite, which SpriteArgument has already reported.
  if (sprite == nullptr || RefusedKind(sprite, "draw_sprite_part: not supported for vector sprites",
                                       "draw_sprite_part: not supported for skeleton based sprites")) {
    return;
  }
  // Arguments 2 to 5 are the left, top, width and height of the piece within the frame, and 6 and
  // 7 say where that piece goes.
  sprite->DrawPart(frame, F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), F(args, 7),
                   1.0f, 1.0f, kWhite, GR_Draw_GetAlpha());
}

GRAPHICS_BUILTIN(F_DrawSpritePartExt) {
  int32_t frame;
  CSprite* sprite = SpriteArgument(self, args, &frame);
  if (sprite == nullptr || RefusedKind(sprite, "draw_sprite_part_ext: not supported for vector sprites",
                                       "draw_sprite_part_ext: not supported for skeleton based sprites")) {
    return;
  }
  // Same layout as draw_sprite_part up to argument 7; then come the two scales, the colour and the
  // alpha in place of the fixed values.
  sprite->DrawPart(frame, F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), F(args, 7),
                   F(args, 8), F(args, 9), Colour(args, 10), F(args, 11));
}

GRAPHICS_BUILTIN(F_DrawSpriteGeneral) {
  int32_t frame;
  CSprite* sprite = SpriteArgument(self, args, &frame);
  if (sprite == nullptr || RefusedKind(sprite, "draw_sprite_general: not supported for vector sprites",
                                       "draw_sprite_general: not supported for skeleton based sprites")) {
    return;
  }
  // The piece, its position and the scales fill arguments 2 to 9, the angle in degrees is 10, four
  // separate colours are 11 to 14, and the alpha is 15.
  sprite->DrawGeneral(frame, F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6),
                      F(args, 7), F(args, 8), F(args, 9), F(args, 10), Colour(args, 11), Colour(args, 12),
                      Colour(args, 13), Colour(args, 14), F(args, 15));
}

GRAPHICS_BUILTIN(F_DrawSpriteTiled) {
  int32_t frame;
  if (CSprite* sprite = SpriteArgument(self, args, &frame)) {
    // The room size is asked for only once the sprite is known to exist.
    const RoomRegion room;
    // The two true flags repeat the frame along both axes, and the region starts at 0, 0 and is as
    // large as the room.
    sprite->DrawTiled(frame, F(args, 2), F(args, 3), 1.0f, 1.0f, true, true, 0.0f, 0.0f,
                      room.width, room.height, kWhite, GR_Draw_GetAlpha());
  }
}

GRAPHICS_BUILTIN(F_DrawSpriteTiledExt) {
  int32_t frame;
  if (CSprite* sprite = SpriteArgument(self, args, &frame)) {
    const RoomRegion room;
    sprite->DrawTiled(frame, F(args, 2), F(args, 3), F(args, 4), F(args, 5), true, true, 0.0f,
                      0.0f, room.width, room.height, Colour(args, 6), F(args, 7));
  }
}

// A background argument: in newer packages backgrounds are sprites, drawn
// at frame 0; in older ones the background record. Both null, reported, when
// the index names neither.
struct BackgroundImage {
  // At most one of the two is set. Handlers can therefore test both in turn without an else, and
  // no call draws twice.
  CSprite* sprite = nullptr;
  const CBackground* background = nullptr;
  explicit operator bool() const { return sprite != nullptr || background != nullptr; }
};

BackgroundImage BackgroundArgument(RValue* args) {
  const int32_t index = Arg_Int32(args, 0);
  BackgroundImage image;
  // The same number means a sprite or a background depending on the package format, so only the
  // table that fits the package is searched.
  if (g_PackageV2) {
    image.sprite = Sprite_Get(index);
  } else {
    image.background = Background_Get(index);
  }
  // Reporting here lets the handlers fall through both of their tests in silence when nothing was
  // found.
  if (!image) Report("Trying to draw non-existing background.");
  return image;
}

GRAPHICS_BUILTIN(F_DrawBackground) {
  const BackgroundImage image = BackgroundArgument(args);
  // Background calls carry no frame argument, so each position is one lower than in the matching
  // sprite call: x is argument 1 here and argument 2 in draw_sprite.
  if (image.sprite != nullptr) SpriteDrawSimple(image.sprite, 0, F(args, 1), F(args, 2));
  if (image.background != nullptr) image.background->Draw(F(args, 1), F(args, 2));
}

GRAPHICS_BUILTIN(F_DrawBackgroundExt) {
  const BackgroundImage image = BackgroundArgument(args);
  if (image.sprite != nullptr) {
    SpriteDraw(image.sprite, 0, F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), Colour(args, 6),
               F(args, 7));
  }
  if (image.background != nullptr) {
    image.background->DrawExt(F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), Colour(args, 6), F(args, 7));
  }
}

// Shared by the plain and extended forms. It reads only arguments 1 to 4, which both have; the
// colour and alpha come from the caller because their source differs.
void DrawBackgroundStretched(RValue* args, uint32_t colour, float alpha) {
  const BackgroundImage image = BackgroundArgument(args);
  if (image.sprite != nullptr)
    image.sprite->DrawStretched(0, F(args, 1), F(args, 2), F(args, 3), F(args, 4), colour, alpha);
  if (image.background != nullptr)
    image.background->DrawStretched(F(args, 1), F(args, 2), F(args, 3), F(args, 4), colour, alpha);
}

// The plain form has five arguments, so positions 5 and 6 must not be read here; the extended form
// has seven.
GRAPHICS_BUILTIN(F_DrawBackgroundStretched) { DrawBackgroundStretched(args, kWhite, GR_Draw_GetAlpha()); }
GRAPHICS_BUILTIN(F_DrawBackgroundStretchedExt) { DrawBackgroundStretched(args, Colour(args, 5), F(args, 6)); }

// Arguments 1 to 6, the piece and its position, are common to both forms. Scales, colour and alpha
// are passed in, since only the extended form has them as arguments.
void DrawBackgroundPart(RValue* args, float xScale, float yScale, uint32_t colour, float alpha) {
  const BackgroundImage image = BackgroundArgument(args);
  if (image.sprite != nullptr) {
    image.sprite->DrawPart(0, F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), xScale, yScale,
                           colour, alpha);
  }
  if (image.background != nullptr) {
    image.background->DrawPart(F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), xScale,
                               yScale, colour, alpha);
  }
}

GRAPHICS_BUILTIN(F_DrawBackgroundPart) { DrawBackgroundPart(args, 1.0f, 1.0f, kWhite, GR_Draw_GetAlpha()); }
GRAPHICS_BUILTIN(F_DrawBackgroundPartExt) {
  DrawBackgroundPart(args, F(args, 7), F(args, 8), Colour(args, 9), F(args, 10));
}

GRAPHICS_BUILTIN(F_DrawBackgroundGeneral) {
  const BackgroundImage image = BackgroundArgument(args);
  if (image.sprite != nullptr) {
    // The highest position read is 14, one below draw_sprite_general, because there is no frame
    // argument.
    image.sprite->DrawGeneral(0, F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), F(args, 7),
                              F(args, 8), F(args, 9), Colour(args, 10), Colour(args, 11), Colour(args, 12),
                              Colour(args, 13), F(args, 14));
  }
  if (image.background != nullptr) {
    image.background->DrawGeneral(F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), F(args, 7),
                                  F(args, 8), F(args, 9), Colour(args, 10), Colour(args, 11), Colour(args, 12),
                                  Colour(args, 13), F(args, 14));
  }
}

// Both forms share x and y in arguments 1 and 2; what follows exists only in the extended form, so
// its caller reads it.
void DrawBackgroundTiled(RValue* args, float xScale, float yScale, uint32_t colour, float alpha) {
  const BackgroundImage image = BackgroundArgument(args);
  const RoomRegion room;
  if (image.sprite != nullptr) {
    image.sprite->DrawTiled(0, F(args, 1), F(args, 2), xScale, yScale, true, true, 0.0f, 0.0f, room.width,
                            room.height, colour, alpha);
  }
  if (image.background != nullptr) {
    image.background->DrawTiled(F(args, 1), F(args, 2), xScale, yScale, true, true, 0.0f, 0.0f, room.width,
                                room.height, colour, alpha);
  }
}

GRAPHICS_BUILTIN(F_DrawBackgroundTiled) { DrawBackgroundTiled(args, 1.0f, 1.0f, kWhite, GR_Draw_GetAlpha()); }
GRAPHICS_BUILTIN(F_DrawBackgroundTiledExt) {
  DrawBackgroundTiled(args, F(args, 3), F(args, 4), Colour(args, 5), F(args, 6));
}

// Each count is one more than the highest position the handler reads: F_DrawSpriteGeneral reads up
// to argument 15 and is listed with 16. A handler that starts reading a further argument needs its
// count raised as well. The order of the entries is fixed, so new names must not be slipped in
// between.
const BuiltinDef kSpriteDrawFunctions[] = {
    Fixed("draw_sprite", F_DrawSprite, 4),
    Fixed("draw_sprite_ext", F_DrawSpriteExt, 9),
    Fixed("draw_sprite_pos", F_DrawSpritePos, 11),
    Fixed("draw_sprite_stretched", F_DrawSpriteStretched, 6),
    Fixed("draw_sprite_stretched_ext", F_DrawSpriteStretchedExt, 8),
    Fixed("draw_sprite_part", F_DrawSpritePart, 8),
    Fixed("draw_sprite_part_ext", F_DrawSpritePartExt, 12),
    Fixed("draw_sprite_general", F_DrawSpriteGeneral, 16),
    Fixed("draw_sprite_tiled", F_DrawSpriteTiled, 4),
    Fixed("draw_sprite_tiled_ext", F_DrawSpriteTiledExt, 8),
    Fixed("draw_background", F_DrawBackground, 3),
    Fixed("draw_background_ext", F_DrawBackgroundExt, 8),
    Fixed("draw_background_stretched", F_DrawBackgroundStretched, 5),
    Fixed("draw_background_stretched_ext", F_DrawBackgroundStretchedExt, 7),
    Fixed("draw_background_part", F_DrawBackgroundPart, 7),
    Fixed("draw_background_part_ext", F_DrawBackgroundPartExt, 11),
    Fixed("draw_background_general", F_DrawBackgroundGeneral, 15),
    Fixed("draw_background_tiled", F_DrawBackgroundTiled, 3),
    Fixed("draw_background_tiled_ext", F_DrawBackgroundTiledExt, 7),
};

}  // namespace

void GR_RegisterSpriteDrawFunctions() { Builtins_Register(kSpriteDrawFunctions); }
