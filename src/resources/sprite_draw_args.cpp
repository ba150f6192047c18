/*
 * Turns the first two arguments of a sprite-drawing call into a checked sprite and frame, reading
 * the calling instance's image index through an installed reader when the frame is negative.
 */
#include "resources/sprite_draw_args.h"

#include <cmath>

#include "core/crt_compat.h"
#include "resources/sprite_table.h"
#include "script/builtin_table.h"
#include "script/error_report.h"

namespace {

ImageIndexReader s_ImageIndex = nullptr;

}  // namespace

void SpriteDrawArgs_SetImageIndexReader(ImageIndexReader reader) { s_ImageIndex = reader; }
ImageIndexReader SpriteDrawArgs_ImageIndexReader() { return s_ImageIndex; }

float SpriteDrawArgs_ImageIndex(CInstance* self) {
  return self != nullptr && s_ImageIndex != nullptr ? s_ImageIndex(self) : 0.0f;
}

bool Function_GetSpriteAndFrame(CInstance* self, RValue* args, int32_t* sprite, int32_t* frame) {
  int32_t f = Arg_Int32(args, 1);
  // Floor, not rounding, keeps the frame on screen until the next one is fully reached: an
  // image_index of 2.7 gives 2.
  if (f < 0) f = Crt_DoubleToInt32(std::floor((double)SpriteDrawArgs_ImageIndex(self)));
  const int32_t s = Arg_Int32(args, 0);
  if (!Sprite_Exists(s)) {
    Error_ShowRuntime("Trying to draw non-existing sprite.", false);
    return false;
  }
  *sprite = s;
  *frame = f;
  return true;
}
