// The font chunk written from package source, read back with the
// independent reader of package_view.h: records, range words, glyphs, the
// trailing code table, and the faults of a font statement.
#include <gtest/gtest.h>

#include "package_source.h"
#include "package_view.h"
#include "text_source.h"
#include "source_faults.h"

namespace {

using pkgview::text_at;
using pkgview::u16;
using pkgview::u32;

const char* const kSource = R"(format 15
texture page0 raw width=1 height=1
  pixels FFFFFFFF
end
tpage fnt_glyphs page=page0 x=0 y=0 width=1 height=1
font fnt_small size=10 bold=1 first=32 last=127 charset=2 antialias=1 item=fnt_glyphs scale_x=2 scale_y=0.5
  face "Some Face"
  glyph 66 8 0 7 11 8 -1
  glyph 65 0 0 7 11 9 0
end
font -
font fnt_plain
end
font_codes 65 66 67
)";

TEST(FontChunk, RecordsGlyphsAndTheCodeTable) {
  const auto b = tools::build_package_from_source(kSource, "fonts.txt");
  const auto c = pkgview::find(b, "FONT");
  ASSERT_EQ(u32(b, c.data), 3u);
  EXPECT_EQ(u32(b, c.data + 8), 0u);  // the empty index
  const uint32_t r = u32(b, c.data + 4);
  EXPECT_EQ(text_at(b, u32(b, r)), "fnt_small");
  EXPECT_EQ(text_at(b, u32(b, r + 4)), "Some Face");
  EXPECT_EQ(u32(b, r + 8), 10u);
  EXPECT_EQ(u32(b, r + 12), 1u);
  EXPECT_EQ(u32(b, r + 16), 0u);
  // first, charset 2, antialias 1 stored as 2.
  EXPECT_EQ(u32(b, r + 20), 32u | 2u << 16 | 2u << 24);
  EXPECT_EQ(u32(b, r + 24), 127u);
  EXPECT_EQ(u32(b, r + 28), pkgview::find(b, "TPAG").data + 8);  // the only item, after count and offset
  EXPECT_EQ(pkgview::f32(b, r + 32), 2.0f);
  EXPECT_EQ(pkgview::f32(b, r + 36), 0.5f);
  ASSERT_EQ(u32(b, r + 40), 2u);
  const uint32_t g = u32(b, r + 44);  // glyphs in the order given
  const std::vector<uint16_t> first = {66, 8, 0, 7, 11, 8, 0xFFFF, 0};
  for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(u16(b, g + 2 * k), first[k]) << k;
  // A font without fields: the defaults, no item, no antialias.
  const uint32_t plain = u32(b, c.data + 12);
  EXPECT_EQ(text_at(b, u32(b, plain + 4)), "Arial");
  EXPECT_EQ(u32(b, plain + 20), 32u);
  EXPECT_EQ(u32(b, plain + 28), 0u);
  EXPECT_EQ(u32(b, plain + 40), 0u);
  // The last 512 bytes: the codes given, then zeros.
  const uint32_t table = c.data + c.size - 512;
  EXPECT_EQ(u16(b, table), 65);
  EXPECT_EQ(u16(b, table + 4), 67);
  EXPECT_EQ(u16(b, table + 6), 0);
  EXPECT_GT(table, g + 16 * 2 - 1);
}

// Without font_codes the table holds code i at entry i.
TEST(FontChunk, TheCodeTableDefaultsToTheCodesThemselves) {
  const auto b = tools::build_package_from_source("font fnt\nend\n", "fonts.txt");
  const auto c = pkgview::find(b, "FONT");
  const uint32_t table = c.data + c.size - 512;
  for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(u16(b, table + 2 * i), i);
}

TEST(FontChunk, FaultsInTheSourceNameTheirLine) {
  const testtools::SourceFault cases[] = {
      {"font f item=none\nend\n", "unknown texture-page item 'none'"},
      {"font f\n  glyph 65 0 0 7\nend\n", "glyph takes CODE X Y W H SHIFT OFFSET"},
      {"font f first=70000\nend\n", "first takes a number 0..65535"},
      {"font f\n  kerning 1\nend\n", "unknown font statement 'kerning'"},
      {"font f\n", "has no end"},
      {"font f\nend\nfont f\nend\n", "font 'f' defined twice"},
  };
  testtools::ExpectSourceFaults(cases);
}

}  // namespace
