// Finding a font's glyph by character code: the first codes by a table made
// when the glyphs are set, the others by searching the sorted glyphs; both
// must answer as the search over the whole table does, the missing-glyph
// stand-in included, and a font given new glyphs must forget the old ones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources/font.h"

namespace {

// A glyph told apart from others of its code by its x.
FontGlyph Glyph(uint32_t code, int16_t x) {
  FontGlyph g;
  g.code = code;
  g.x = x;
  g.width = 4;
  g.height = 10;
  g.shift = (int16_t)(x + 1);
  return g;
}

std::unique_ptr<CFontTS> FontOf(const std::vector<FontGlyph>& glyphs) {
  auto font = std::make_unique<CFontTS>();
  font->CreateBuiltIn(glyphs, 0, 0x10FFFF, -1, 64, 64, 10);
  return font;
}

// The x of the glyph found, -1 for none.
int32_t Found(CFontTS* font, uint32_t code) {
  const FontGlyph* g = font->FindGlyph(code);
  return g == nullptr ? -1 : g->x;
}

TEST(FontGlyphLookupTest, FindsTheFirstGlyphOfACodeOrTheStandIn) {
  // Out of order, two glyphs for 'A' and for U+4E2D (the first given is the
  // one found), the codes either side of the table's end, and the stand-in.
  const std::vector<FontGlyph> withBox = {Glyph('B', 2),   Glyph('A', 1),    Glyph(0x4E2D, 20), Glyph('A', 3),
                                          Glyph(255, 4),   Glyph(256, 5),    Glyph(0, 6),       Glyph(0x25AF, 9),
                                          Glyph(0x4E2D, 21), Glyph(0x10FFFF, 7)};
  std::vector<FontGlyph> withoutBox = withBox;
  withoutBox.erase(withoutBox.begin() + 7);
  struct Case {
    uint32_t code;
    int32_t withBox, withoutBox;
  };
  const Case cases[] = {
      {'A', 1, 1},   {'B', 2, 2},       {0, 6, 6},          {255, 4, 4},       {256, 5, 5},
      {0x4E2D, 20, 20}, {0x10FFFF, 7, 7}, {'C', 9, -1},      {254, 9, -1},      {257, 9, -1},
      {0x25AE, 9, -1}, {0x25AF, 9, -1},  {0x110000, 9, -1}, {0xFFFFFFFF, 9, -1},
  };
  auto boxed = FontOf(withBox);
  auto plain = FontOf(withoutBox);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(Found(boxed.get(), c.code), c.withBox);
    EXPECT_EQ(Found(plain.get(), c.code), c.withoutBox);
    EXPECT_EQ(boxed->CharWidth(c.code), c.withBox < 0 ? 0 : c.withBox + 1);
  }
  // The glyph answered is the font's own, not a copy.
  EXPECT_EQ(boxed->FindGlyph('A'), &boxed->Glyphs()[1]);
}

// Glyphs set again replace the old ones whole, and an emptied font finds
// nothing.
TEST(FontGlyphLookupTest, AFontGivenNewGlyphsForgetsItsOldOnes) {
  CFontTS font;
  font.CreateBuiltIn({Glyph('A', 1), Glyph('Z', 2), Glyph(0x25AF, 9)}, 0, 255, -1, 64, 64, 10);
  ASSERT_EQ(Found(&font, 'A'), 1);
  font.CreateBuiltIn({Glyph('Z', 3), Glyph('a', 4)}, 0, 255, -1, 64, 64, 10);
  EXPECT_EQ(Found(&font, 'A'), -1);
  EXPECT_EQ(Found(&font, 'Z'), 3);
  EXPECT_EQ(Found(&font, 'a'), 4);
  EXPECT_EQ(Found(&font, 0x4E2D), -1);
  font.Clear();
  EXPECT_EQ(Found(&font, 'Z'), -1);
  EXPECT_EQ(font.TextWidth(U"Za"), 0);
}

}  // namespace
