// Run-time TrueType fonts: glyph metrics against FreeType's own Python
// binding on the same face, the characters beyond the basic plane, the
// missing-glyph stand-in, where font files are found, and the glyph cache
// (its layout, reuse of the oldest cell, a cache without cells, the pixels
// of a cell against the binding's rendering).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/device_textures.h"
#include "graphics/texture_table.h"
#include "python_oracle.h"
#include "resources/font.h"
#include "resources/font_table.h"
#include "resources/glyph_cache.h"
#include "run_harness.h"
#include "save_area_fixture.h"
#include "test_fonts.h"

namespace {

// Prints, for the face at the size, the glyph count (characters + 1) and per
// code asked: code width height shift offset, by the runtime's rules.
const char* const kMetrics = R"(
import sys, freetype
args = open(sys.argv[1]).read().split()
face = freetype.Face(args[0])
size = int(args[1])
face.set_char_size(0, size * 64, 0, 0)
face.select_charmap(freetype.FT_ENCODING_UNICODE)
print(len([c for c, g in face.get_chars() if g != 0]) + 1)
asc = face.size.ascender
c = lambda v: (v + 63) >> 6
print(c(face.size.max_advance), c(face.size.height))
for code in map(int, args[2:]):
    face.load_char(code, freetype.FT_LOAD_DEFAULT)
    m = face.glyph.metrics
    print(code, c(m.width), c(m.height + asc - m.horiBearingY), c(m.horiAdvance), c(m.horiBearingX))
)";

struct Expected {
  size_t glyphs = 0;
  int32_t cellWidth = 0, cellHeight = 0;
  std::vector<std::vector<int32_t>> rows;
};

Expected Oracle(int32_t size, const std::vector<uint32_t>& codes) {
  std::string input = std::string(testfonts::kDejaVuSans) + " " + std::to_string(size);
  for (uint32_t c : codes) input += " " + std::to_string(c);
  std::istringstream out(oracle::RunScript(oracle::Python(), kMetrics, input));
  Expected e;
  out >> e.glyphs >> e.cellWidth >> e.cellHeight;
  for (size_t i = 0; i < codes.size(); i++) {
    std::vector<int32_t> row(5);
    for (int32_t& v : row) out >> v;
    e.rows.push_back(row);
  }
  return e;
}

class TrueTypeFontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!oracle::Installed(oracle::Python())) GTEST_SKIP() << "no Python";
    if (std::system((oracle::Python() + " -c 'import freetype' 2>/dev/null").c_str()) != 0)
      GTEST_SKIP() << "python3-freetype is not installed";
    settings_.FontTexturePageSize(1024);
  }

  // DejaVu Sans, found as an installed family.
  std::unique_ptr<CFontTS> Face(int32_t size) {
    auto font = std::make_unique<CFontTS>();
    font->CreateFromFile("DejaVu Sans", size, false, false, 32, 127);
    return font;
  }

  harness::RunSettings settings_;
};

TEST_F(TrueTypeFontTest, GlyphMetricsAreThoseOfTheFace) {
  // ASCII, Latin-1, a euro sign, combining marks, the stand-in box, and
  // letters beyond the basic plane whose low 16 bits name marks.
  const std::vector<uint32_t> codes = {'A', 'g', 'W', ' ', '.', 0xE9, 0x20AC, 0x300, 0x301, 0x25AF, 0x10300, 0x10301};
  for (int32_t size : {9, 24, 60}) {
    SCOPED_TRACE(size);
    const Expected e = Oracle(size, codes);
    auto font = Face(size);
    ASSERT_EQ(font->Glyphs().size(), e.glyphs);
    // The first glyph made is a space of width 0.
    EXPECT_EQ(font->Glyphs()[0].code, 32u);
    for (size_t i = 0; i < codes.size(); i++) {
      SCOPED_TRACE(codes[i]);
      // The face's own space (not the one made first) is not cached yet.
      const FontGlyph* g = nullptr;
      for (const FontGlyph& candidate : font->Glyphs())
        if (candidate.code == codes[i] && candidate.x == -1) g = &candidate;
      ASSERT_NE(g, nullptr);
      EXPECT_EQ(g->width, e.rows[i][1]);
      EXPECT_EQ(g->height, e.rows[i][2]);
      EXPECT_EQ(g->shift, e.rows[i][3]);
      EXPECT_EQ(g->offset, e.rows[i][4]);
      // Lookups find the character itself: a code beyond U+FFFF never
      // stands in for the mark its low 16 bits name, nor the other way.
      EXPECT_EQ(font->CharWidth(codes[i]), e.rows[i][3]);
    }
    EXPECT_EQ(font->Cache()->CellWidth(), e.cellWidth);
    EXPECT_EQ(font->Cache()->CellHeight(), e.cellHeight);
    const int32_t count = ((1024 - 4) / (e.cellWidth + 2)) * ((1024 - 4) / (e.cellHeight + 2));
    EXPECT_EQ(font->Cache()->CellCount(), count);
    EXPECT_EQ(font->TextHeight(), e.cellHeight);
  }
}

TEST_F(TrueTypeFontTest, MissingCharactersShowTheBoxOrNothing) {
  auto font = Face(16);
  const int32_t box = font->CharWidth(0x25AF);
  ASSERT_GT(box, 0);
  // The face has no Han characters.
  EXPECT_EQ(font->CharWidth(0x4E2D), box);
  const char32_t text[] = {'A', 0x4E2D, 0};
  EXPECT_EQ(font->TextWidth(text), font->CharWidth('A') + box);
  // A font without the box measures a missing character as 0.
  auto fixed = testfonts::FixedFont();
  EXPECT_EQ(fixed->FindGlyph(0x4E2D), nullptr);
  const char32_t unmapped[] = {0x4E2D, 0x4E2E, 0};
  EXPECT_EQ(fixed->TextWidth(unmapped), 0);
}

TEST_F(TrueTypeFontTest, KeepsTheRangeWithinABytesCharacters) {
  auto font = std::make_unique<CFontTS>();
  font->CreateFromFile("DejaVu Sans", 12, true, false, -5, 300);
  EXPECT_EQ(font->first, 0);
  EXPECT_EQ(font->last, 255);
  EXPECT_TRUE(font->bold);
  EXPECT_EQ(font->faceName, "DejaVu Sans");
}

class FontFileTest : public SaveAreaFixture {};

// A file of the game's folder, one of the save area before it, an installed
// family by name or file name, and a name that is none of these.
TEST_F(FontFileTest, FindsFontFilesWhereAGameKeepsThem) {
  harness::ErrorCapture errors;
  const std::string face = ReadFile(testfonts::kDejaVuSans);
  ASSERT_FALSE(face.empty());
  WriteFile(game + "/fonts/mine.ttf", face);
  EXPECT_GT(Font_Get(Font_Add("fonts/mine.ttf", 12, false, false, 32, 127))->Glyphs().size(), 100u);
  WriteFile(save + "/saved.ttf", face);
  EXPECT_GT(Font_Get(Font_Add("saved.ttf", 12, false, false, 32, 127))->Glyphs().size(), 100u);
  EXPECT_GT(Font_Get(Font_Add("DejaVuSans.ttf", 12, false, false, 32, 127))->Glyphs().size(), 100u);
  WriteFile(game + "/broken.ttf", "not a font");
  const int32_t broken = Font_Add("broken.ttf", 12, false, false, 32, 127);
  const int32_t missing = Font_Add("NoSuchFamilyAnywhere.ttf", 12, false, false, 32, 127);
  // Both still take a slot, without glyphs.
  EXPECT_TRUE(Font_Exists(broken));
  EXPECT_TRUE(Font_Get(broken)->Glyphs().empty());
  EXPECT_TRUE(Font_Get(missing)->Glyphs().empty());
  EXPECT_EQ(Font_Get(missing)->TextWidth(U"abc"), 0);
  EXPECT_NE(errors.Reports().find("Unable to open font file broken.ttf"), std::string::npos) << errors.Reports();
  EXPECT_NE(errors.Reports().find("FreeType :: unable to find font file NoSuchFamilyAnywhere.ttf"),
            std::string::npos);
  Font_Init();
}

// Measuring fills the cache too; more distinct characters than cells reuse
// the cell filled longest ago, and a cached glyph's cell is its position.
TEST_F(TrueTypeFontTest, ReusesTheCellFilledLongestAgo) {
  settings_.FontTexturePageSize(64);
  auto font = Face(12);
  const GlyphCache* cache = font->Cache();
  const int32_t cells = cache->CellCount();
  ASSERT_GT(cells, 2);
  std::u32string text;
  for (int32_t i = 0; i <= cells; i++) text += (char32_t)('A' + i);
  font->TextWidth(text.c_str());
  auto glyph = [&](char32_t c) { return font->FindGlyph(c); };
  // Cells are filled from the last one laid out; 'A' went first, so its cell
  // took the last letter.
  const FontGlyph* last = glyph(text.back());
  EXPECT_EQ(last->x, cache->CellX(cells - 1));
  EXPECT_EQ(last->y, cache->CellY(cells - 1));
  int32_t cached = 0;
  for (const FontGlyph& g : font->Glyphs()) cached += g.x >= 0 && g.code != 32 ? 1 : 0;
  EXPECT_EQ(cached, cells);
  // Asking for 'A' again puts it in the next oldest cell, 'B''s.
  const FontGlyph* a = &font->Glyphs()[0];
  for (const FontGlyph& g : font->Glyphs()) if (g.code == 'A') a = &g;
  EXPECT_EQ(a->x, -1);
  glyph('A');
  EXPECT_EQ(a->x, cache->CellX(cells - 2));
  EXPECT_EQ(a->y, cache->CellY(cells - 2));
}

// A page too small for one cell (a large size, or a small size set by the
// script): the glyphs are measured but have no cell to be drawn from.
// Before, the first glyph took the tail of an empty cell list.
TEST_F(TrueTypeFontTest, ACacheWithoutCellsStillMeasures) {
  for (int32_t page : {16, 0, -64}) {
    SCOPED_TRACE(page);
    settings_.FontTexturePageSize(page);
    auto font = Face(48);
    EXPECT_EQ(font->Cache()->CellCount(), 0);
    const int32_t width = font->TextWidth(U"Hello");
    EXPECT_GT(width, 0);
    EXPECT_EQ(font->FindGlyph('H')->x, -1);
    font->DrawText(0, 0, U"Hello", 0xFFFFFF, 1.0f);
    font->DrawTextTransformedColour(0, 0, U"Hello", 1, 1, 30, 1, 2, 3, 4, 1.0f);
  }
}

// Prints the rendered coverage of the character, one row a line, with its
// first row below the top of a cell whose baseline is the ascender.
const char* const kRender = R"(
import sys, freetype
path, size, code = open(sys.argv[1]).read().split()
face = freetype.Face(path)
face.set_char_size(0, int(size) * 64, 0, 0)
face.load_char(int(code), freetype.FT_LOAD_DEFAULT | freetype.FT_LOAD_RENDER)
g = face.glyph
print(((face.size.ascender - g.metrics.horiBearingY) + 63) >> 6, g.bitmap.width, g.bitmap.rows)
for r in range(g.bitmap.rows):
    print(' '.join(str(v) for v in g.bitmap.buffer[r * g.bitmap.pitch: r * g.bitmap.pitch + g.bitmap.width]))
)";

TEST_F(TrueTypeFontTest, ACellHoldsTheGlyphOnTheFacesBaseline) {
  auto font = Face(20);
  for (char32_t c : {U'A', U'g', U'\u00C9'}) {
    SCOPED_TRACE((uint32_t)c);
    std::istringstream out(oracle::RunScript(
        oracle::Python(), kRender, std::string(testfonts::kDejaVuSans) + " 20 " + std::to_string((uint32_t)c)));
    int32_t top = 0, width = 0, rows = 0;
    out >> top >> width >> rows;
    const FontGlyph* g = font->FindGlyph(c);
    ASSERT_GE(g->x, 0);
    const CTexture* texture = GR_Texture_GetNative(font->Cache()->TextureId());
    ASSERT_NE(texture, nullptr);
    const auto* pixels = reinterpret_cast<const uint32_t*>(texture->keptPixels);
    int64_t difference = 0, ink = 0;
    for (int32_t y = 0; y < font->Cache()->CellHeight(); y++) {
      for (int32_t x = 0; x < font->Cache()->CellWidth(); x++) {
        const uint32_t pixel = pixels[(size_t)(g->y + y) * texture->width + g->x + x];
        EXPECT_EQ(pixel & 0xFFFFFF, 0xFFFFFFu);
        ink += pixel >> 24;
      }
    }
    std::vector<int32_t> coverage((size_t)width * rows);
    for (int32_t& v : coverage) out >> v;
    for (int32_t y = 0; y < rows; y++) {
      for (int32_t x = 0; x < width; x++) {
        const uint32_t pixel = pixels[(size_t)(g->y + top + y) * texture->width + g->x + x];
        difference += std::abs((int32_t)(pixel >> 24) - coverage[(size_t)y * width + x]);
      }
    }
    int64_t expectedInk = 0;
    for (int32_t v : coverage) expectedInk += v;
    ASSERT_GT(expectedInk, 0);
    // The same library renders the same coverage; allow a little.
    EXPECT_LE(difference, expectedInk / 50);
    EXPECT_NEAR((double)ink, (double)expectedInk, expectedInk / 50.0);
  }
}

}  // namespace
