/*
 * Answers scripts asking which texture an image is drawn from and where it lies on it. Each
 * built-in turns argument 0 into a resource through a helper that reports a missing one and
 * answers null; the built-in then returns with result untouched. Otherwise it takes the image's
 * texture-page item, or its own texture id, and writes the value. The routines are local and are
 * reached through the table that ResourceTextures_InstallRoutines fills.
 */
#include "resources/resource_texture_builtins.h"

#include <cmath>

#include "core/crt_compat.h"
#include "graphics/graphics_builtin_args.h"
#include "graphics/primitive_builtins.h"
#include "graphics/texture_handles.h"
#include "resources/background.h"
#include "resources/background_table.h"
#include "resources/font.h"
#include "resources/font_table.h"
#include "resources/sprite.h"
#include "resources/sprite_draw_args.h"
#include "resources/sprite_table.h"
#include "script/error_report.h"

namespace {

void Report(const char* message) { Error_ShowRuntime(message, false); }

// What a script holds of an image: the handle of its texture-page item when
// it is drawn from one, else its texture id (-1 for none).
int32_t TextureValue(TPageEntry* item, int32_t texture) {
  return item != nullptr ? TextureItem_Handle(item) : texture;
}

// The sprite of argument 0 and its frame (argument 1, wrapped), with the
// report for a missing sprite.
CSprite* SpriteArgument(CInstance* self, RValue* args, int32_t* frame) {
  CSprite* sprite = Sprite_Get(Arg_Int32(args, 0));
  if (sprite == nullptr) {
    Report("Trying to get texture from non-existing sprite.");
    return nullptr;
  }
  // A negative sub-image is the calling instance's image_index rounded down.
  const int32_t given = Arg_Int32(args, 1);
  // Rounding down differs from truncation below zero: an image_index of 2.7 gives 2, but -0.5
  // gives -1, which is left to Sprite_WrapFrame.
  const int32_t f = given >= 0 ? given : Crt_DoubleToInt32(std::floor((double)SpriteDrawArgs_ImageIndex(self)));
  *frame = Sprite_WrapFrame(f, sprite->frameCount);
  return sprite;
}

// The frame's package item; null for frames held as textures of their own.
TPageEntry* PackageItem(const CSprite* sprite, int32_t frame) {
  // A sprite without frames has no item to ask for, so the count is tested before FrameItem.
  return sprite->HasPackageItems() && sprite->frameCount > 0 ? sprite->FrameItem(frame) : nullptr;
}

// `item` may be null, as PackageItem answers for frames with textures of their own, and is passed
// on as it is. Eight values are worked out and `n` picks how many reach the script: 8 for sprites
// and backgrounds, 4 for fonts.
void SetUVs(RValue& result, const TPageEntry* item, int n) {
  double uvs[8];
  TextureItem_UVs(item, uvs);
  graphics_args::SetRealRow(result, uvs, n);
}

GRAPHICS_BUILTIN(F_SpriteGetTexture) {
  int32_t frame = 0;
  const CSprite* sprite = SpriteArgument(self, args, &frame);
  if (sprite == nullptr) return;
  if (sprite->type == SpriteType_Vector || sprite->type == SpriteType_Skeleton) {
    Report(sprite->type == SpriteType_Vector ? "sprite_get_texture: not supported for vector sprites"
                                             : "sprite_get_texture: not supported for skeleton based sprites");
    result = RValue_MakeReal(-1);
    return;
  }
  // The index is tested against the id list as well as the frame count, so a list shorter than the
  // count gives -1. TextureValue ignores this id when the frame has a package item.
  const int32_t texture =
      sprite->frameCount > 0 && (size_t)frame < sprite->textureIds.size() ? sprite->textureIds[(size_t)frame] : -1;
  Function_MakeTextureValue(result, TextureValue(PackageItem(sprite, frame), texture));
}

GRAPHICS_BUILTIN(F_SpriteGetUvs) {
  int32_t frame = 0;
  const CSprite* sprite = SpriteArgument(self, args, &frame);
  if (sprite == nullptr) return;
  // Every type but SpriteType_Bitmap stops here, skeleton sprites included, and result is left as
  // it was; sprite_get_texture sets -1 for the types it refuses.
  if (sprite->type != SpriteType_Bitmap) {
    Report("sprite_get_uvs: not supported for vector sprites");
    return;
  }
  SetUVs(result, PackageItem(sprite, frame), 8);
}

const CBackground* BackgroundArgument(RValue* args) {
  const CBackground* background = Background_Get(Arg_Int32(args, 0));
  if (background == nullptr) Report("Trying to get texture from non-existing background.");
  return background;
}

GRAPHICS_BUILTIN(F_BackgroundGetTexture) {
  if (const CBackground* background = BackgroundArgument(args))
    Function_MakeTextureValue(result, TextureValue(background->pageEntry, background->texture));
}

GRAPHICS_BUILTIN(F_BackgroundGetUvs) {
  if (const CBackground* background = BackgroundArgument(args)) SetUVs(result, background->pageEntry, 8);
}

const CFontTS* FontArgument(RValue* args) {
  const CFontTS* font = Font_Get(Arg_Int32(args, 0));
  if (font == nullptr) Report("trying to get texture from non-existing font");
  return font;
}

GRAPHICS_BUILTIN(F_FontGetTexture) {
  if (const CFontTS* font = FontArgument(args))
    Function_MakeTextureValue(result, TextureValue(font->pageEntry, font->texture));
}

GRAPHICS_BUILTIN(F_FontGetUvs) {
  if (const CFontTS* font = FontArgument(args)) SetUVs(result, font->pageEntry, 4);
}

}  // namespace

void ResourceTextures_InstallRoutines() {
  // This must stay a reference: filling a copy would leave the shared table without these
  // routines.
  PrimitiveRunRoutines& routines = GR_PrimitiveRunRoutines();
  routines.spriteGetUvs = F_SpriteGetUvs;
  routines.backgroundGetUvs = F_BackgroundGetUvs;
  routines.fontGetUvs = F_FontGetUvs;
  routines.spriteGetTexture = F_SpriteGetTexture;
  routines.backgroundGetTexture = F_BackgroundGetTexture;
  routines.fontGetTexture = F_FontGetTexture;
}
