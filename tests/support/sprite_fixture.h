// Real sprites for the tests of the game model: a sprite of a given frame
// size, origin, box and frame count whose frames are opaque bitmaps (so a
// precise one is solid over its whole frame), or whose first frame's pixels
// the test gives. The table grows with empty sprites up to the index asked
// for; Sprite_Reset empties it.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "graphics/bitmap32.h"
#include "resources/sprite.h"
#include "resources/sprite_table.h"

namespace testsprite {

struct Shape {
  int32_t frames = 0;
  int32_t width = 0, height = 0;
  int32_t originX = 0, originY = 0;
  // Collision box in frame pixels, inclusive; kept as given (manual mode).
  int32_t left = 0, top = 0, right = -1, bottom = -1;
  uint8_t precise = 0;
  int32_t playbackType = 0;
  float playbackSpeed = 0.0f;
};

// A w x h bitmap, every pixel 0xAARRGGBB `pixel`.
inline std::unique_ptr<CBitmap32> Bitmap(int32_t w, int32_t h, uint32_t pixel) {
  auto bitmap = std::make_unique<CBitmap32>();
  bitmap->ConstructFilled(w, h, 0);
  std::fill_n(bitmap->buffer.pixels, (size_t)bitmap->width * bitmap->height, pixel);
  return bitmap;
}

// The sprite at index (appending named empty sprites up to it).
inline CSprite* Slot(int32_t index) {
  while (Sprite_Count() <= index) Sprite_AddNamed(("spr_" + std::to_string(Sprite_Count())).c_str());
  return Sprite_Get(index);
}

// Sprite `index`: one precise w x h frame whose opaque pixels are those
// solid(x, y) picks, origin at the top left.
template <typename Rule>
inline CSprite* Masked(int32_t index, int32_t w, int32_t h, Rule solid) {
  std::vector<std::unique_ptr<CBitmap32>> frames;
  frames.push_back(Bitmap(w, h, 0));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (solid(x, y)) frames[0]->buffer.pixels[(size_t)(y * w + x)] = 0xFFFFFFFFu;
  CSprite* sprite = Slot(index);
  sprite->SetFrameBitmaps(std::move(frames), true, 0, 0);
  return sprite;
}

// Files sprite `index` with the shape: opaque frames, the box as given.
inline CSprite* Make(int32_t index, const Shape& shape) {
  CSprite* sprite = Slot(index);
  std::vector<std::unique_ptr<CBitmap32>> frames;
  for (int32_t f = 0; f < shape.frames; ++f) {
    frames.push_back(Bitmap(std::max(shape.width, 1), std::max(shape.height, 1), 0xFF000000u));
  }
  sprite->SetFrameBitmaps(std::move(frames), shape.precise != 0, shape.originX, shape.originY);
  sprite->width = shape.width;
  sprite->height = shape.height;
  sprite->bboxMode = BBoxMode_Manual;
  sprite->SetBoundingBox(shape.left, shape.top, shape.right, shape.bottom);
  sprite->playbackSpeedType = shape.playbackType;
  sprite->playbackSpeed = shape.playbackSpeed;
  return sprite;
}

}  // namespace testsprite
