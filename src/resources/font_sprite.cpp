// Sprite fonts: the glyphs are the frames of a sprite.
#include <algorithm>

#include "core/memory_manager.h"
#include "core/utf8.h"
#include "resources/font.h"
#include "resources/sprite.h"
#include "resources/sprite_table.h"

void CFontTS::CreateFromSprite(int32_t spriteIndex, const char* map, bool proportional, int32_t separation) {
  Clear();
  const CSprite* source = Sprite_Get(spriteIndex);
  if (source == nullptr) return;
  sprite = spriteIndex;
  std::vector<uint32_t> codes;
  // UTF8_DecodeChar moves the cursor past the character it read, which is what ends the loop.
  for (const char* cursor = map != nullptr ? map : ""; *cursor != 0;) codes.push_back(UTF8_DecodeChar(&cursor));
  // Characters beyond the frames are dropped: five characters on a three-frame sprite keep the
  // first three. The max keeps a negative frame count from becoming a huge size.
  if ((int32_t)codes.size() > source->frameCount) codes.resize((size_t)std::max(source->frameCount, 0));
  const bool hasSpace = std::find(codes.begin(), codes.end(), 32u) != codes.end();
  int32_t widest = -999;
  for (size_t j = 0; j < codes.size(); j++) {
    FontGlyph glyph;
    glyph.code = codes[j];
    // Storing the frame number in the glyph keeps the link to its frame when the table is sorted
    // below.
    glyph.width = (int16_t)j;
    glyph.height = (int16_t)source->height;
    int32_t shift = separation + source->width;
    if (proportional) {
      // The frame's columns that hold pixels: of its bitmap when it has one
      // (an item made for a bitmap covers it whole), else of its item.
      int32_t* bounds = j < source->bitmaps.size() ? source->bitmaps[j]->GetOpaqueBounds()
                                                   : source->GetFrameBounds((int32_t)j);
      // With opaque columns from 3 to 10 and a separation of 2, offset is -3, which puts the first
      // opaque column at the pen, and shift is 2 + 10 - 3 = 9.
      glyph.offset = (int16_t)-bounds[0];
      shift = separation + bounds[2] - bounds[0];
      MM_Free(bounds);
    }
    glyph.shift = (int16_t)shift;
    if (glyph.code != 32) widest = std::max<int32_t>(widest, glyph.shift);
    glyphs.push_back(glyph);
  }
  // A map without a space gets one whose advance is that of the widest other glyph.
  if (!hasSpace) {
    FontGlyph space;
    space.code = 32;
    space.height = (int16_t)source->height;
    space.shift = (int16_t)widest;
    glyphs.push_back(space);
  }
  FontGlyphs_SortByCode(glyphs);
  // Must follow the sort, since the index stores positions in the glyph table.
  IndexGlyphs();
  lineHeight = source->height;
  first = glyphs.empty() ? 0 : (int32_t)glyphs.front().code;
  // Counts glyphs rather than naming the highest code: a map "ABC" gains a space, so first is 32
  // and last is 36.
  last = first + (int32_t)glyphs.size();
}

void CFontTS::DrawSpriteGlyph(const FontGlyph* glyph, float x, float y, float xscale, float yscale, float angle,
                              const uint32_t colours[4], float alpha, bool general) {
  // The sprite is looked up by index on each draw, so one deleted after the font was made draws
  // nothing instead of leaving a stale pointer.
  CSprite* source = Sprite_Get(sprite);
  if (source == nullptr) return;
  if (general) {
    source->DrawGeneral(glyph->width, 0, 0, (float)source->width, (float)source->height, x, y, xscale, yscale, angle,
                        colours[0], colours[1], colours[2], colours[3], alpha);
  } else {
    SpriteDraw(source, glyph->width, x, y, xscale, yscale, angle, colours[0], alpha);
  }
}
