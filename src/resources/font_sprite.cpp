// Sprite fonts: the glyphs are the frames of a sprite.
#include <algorithm>

#include "core/utf8.h"
#include "resources/font.h"
#include "resources/sprite_frames.h"

void CFontTS::CreateFromSprite(int32_t spriteIndex, const char* map, bool proportional, int32_t separation) {
  Clear();
  const SpriteShape* shape = Sprite_GetShape(spriteIndex);
  if (shape == nullptr) return;
  sprite = spriteIndex;
  std::vector<uint32_t> codes;
  for (const char* cursor = map != nullptr ? map : ""; *cursor != 0;) codes.push_back(UTF8_DecodeChar(&cursor));
  if ((int32_t)codes.size() > shape->frames) codes.resize((size_t)std::max(shape->frames, 0));
  const bool hasSpace = std::find(codes.begin(), codes.end(), 32u) != codes.end();
  int32_t widest = -999;
  for (size_t j = 0; j < codes.size(); j++) {
    FontGlyph glyph;
    glyph.code = codes[j];
    glyph.width = (int16_t)j;
    glyph.height = (int16_t)shape->height;
    glyph.shift = (int16_t)(separation + shape->width);
    if (glyph.code != 32) widest = std::max<int32_t>(widest, glyph.shift);
    glyphs.push_back(glyph);
  }
  if (!hasSpace) {
    FontGlyph space;
    space.code = 32;
    space.height = (int16_t)shape->height;
    space.shift = (int16_t)widest;
    glyphs.push_back(space);
  }
  std::stable_sort(glyphs.begin(), glyphs.end(), [](const FontGlyph& a, const FontGlyph& b) { return a.code < b.code; });
  lineHeight = shape->height;
  first = glyphs.empty() ? 0 : (int32_t)glyphs.front().code;
  last = first + (int32_t)glyphs.size();
  (void)proportional;
}

void CFontTS::DrawSpriteGlyph(const FontGlyph*, float, float, float, float, float, const uint32_t*, float, bool) {
  // Sprites have no frame images to draw yet.
}
