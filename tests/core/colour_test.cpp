#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/colour.h"
#include "core/rvalue.h"
#include "data/text_support.h"
#include "data/ds_services.h"
#include "core/run_settings.h"
#include "save_area_fixture.h"
#include "run_settings_builder.h"

TEST(Colour, ToHsv) {
  struct Case {
    uint32_t colour;
    int h, s, v;
  } cases[] = {
      {0x0000FF, 0, 255, 255},    // red
      {0xFF0000, 170, 255, 255},  // blue: 240 degrees
      {0x00FF00, 85, 255, 255},   // green: 120 degrees
      {0x000000, 0, 0, 0},
      {0xFFFFFF, 0, 0, 255},
      {0x800080, 213, 255, 128},  // purple: 300 degrees
      {0x4080FF, 14, 191, 255},   // r 255, g 128, b 64: 20.1 degrees
  };
  for (const Case& c : cases) {
    HSVColour hsv;
    Colour_ToHSV(&hsv, c.colour);
    EXPECT_EQ(hsv.h, c.h) << std::hex << c.colour;
    EXPECT_EQ(hsv.s, c.s) << std::hex << c.colour;
    EXPECT_EQ(hsv.v, c.v) << std::hex << c.colour;
  }
}

TEST(Colour, FromHsvAndBack) {
  HSVColour hsv;
  Colour_MakeHSV(&hsv, 0, 0, 128);
  EXPECT_EQ(Colour_FromHSV(&hsv), 0x808080u);
  Colour_MakeHSV(&hsv, 0, 255, 255);
  EXPECT_EQ(Colour_FromHSV(&hsv), 0x0000FFu);
  Colour_MakeVSH(&hsv, 255, 255, 170);  // value, saturation, hue
  EXPECT_EQ(hsv.h, 170);
  EXPECT_EQ(Colour_FromHSV(&hsv), 0xFF0000u);
  Colour_MakeHSV(&hsv, 255, 255, 255);  // hue 360 is hue 0
  EXPECT_EQ(Colour_FromHSV(&hsv), 0x0000FFu);
  // Hues that are whole multiples of 120 degrees survive the byte hue.
  for (uint32_t c : {0x0000FFu, 0x00FF00u, 0xFF0000u}) {
    Colour_ToHSV(&hsv, c);
    EXPECT_EQ(Colour_FromHSV(&hsv), c) << std::hex << c;
  }
  // Yellow's 60 degrees become hue byte 43, i.e. 60.7 degrees: sector 1 with
  // f = 0.0118, so red is q = 1 - f -> 252.
  Colour_ToHSV(&hsv, 0x00FFFF);
  EXPECT_EQ(hsv.h, 43);
  EXPECT_EQ(Colour_FromHSV(&hsv), 0x00FFFCu);
  // Hue byte 128 is 180.7 degrees: sector 3 (cyan side), green q = 0.988 -> 252.
  Colour_MakeHSV(&hsv, 128, 255, 255);
  EXPECT_EQ(Colour_FromHSV(&hsv), 0xFFFC00u);
}

TEST(Colour, MergeRoundsTiesToEven) {
  EXPECT_EQ(Colour_Merge(0x000000, 0xFFFFFF, 0.5f), 0x808080u);  // 127.5 -> 128
  EXPECT_EQ(Colour_Merge(0x000000, 0x010101, 0.5f), 0x000000u);  // 0.5 -> 0
  EXPECT_EQ(Colour_Merge(0x000000, 0x030303, 0.5f), 0x020202u);  // 1.5 -> 2
  EXPECT_EQ(Colour_Merge(0x112233, 0x445566, 0.0f), 0x112233u);
  EXPECT_EQ(Colour_Merge(0x112233, 0x445566, 1.0f), 0x445566u);
  EXPECT_EQ(Colour_Merge(0x0000FF, 0x000000, 0.25f), 0x0000BFu);  // 191.25
  // Amounts outside 0..1 are not limited: only the low byte is kept.
  EXPECT_EQ(Colour_Merge(0x000000, 0x000080, 2.0f), 0x000000u);  // 256 -> 0x00
}

TEST(Colour, LerpBlendsEachChannelToTheNearestEven) {
  const struct {
    uint32_t c1, c2;
    double t;
    uint32_t want;
  } cases[] = {
      {0x000000, 0xFFFFFF, 0.5, 0x808080},  // 127.5 -> 128
      {0x000000, 0x010203, 0.5, 0x000102},  // 0.5 -> 0, 1.0 -> 1, 1.5 -> 2
      {0x0000FF, 0xFF0000, 0.0, 0x0000FF},  // red to blue
      {0x0000FF, 0xFF0000, 0.25, 0x4000BF},
      {0x102030, 0x102030, 0.7, 0x102030},
      {0x000000, 0x0000FF, 1.0 / 3.0, 0x000055},  // 85.0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    // Both blends agree where single precision rounds the same way.
    EXPECT_EQ(Colour_Lerp(c.c1, c.c2, c.t), c.want);
    EXPECT_EQ(Colour_LerpF(c.c1, c.c2, (float)c.t), c.want);
  }
  // Where they part: 45 x 0.7 is 31.5 in single precision but 31.4999.. in
  // double.
  EXPECT_EQ(Colour_LerpF(0x000000, 0x00002D, 0.7f), 0x000020u);
  EXPECT_EQ(Colour_Lerp(0x000000, 0x00002D, 0.7), 0x00001Fu);
}

TEST(Colour, VertexAndPackedColours) {
  // Script red with alpha 128: alpha on top, red third from the bottom.
  EXPECT_EQ(Colour_ToVertex(0x0000FF, 128), 0x80FF0000u);
  EXPECT_EQ(Colour_ToVertex(0x123456, 0x1FF), 0xFF563412u);
  EXPECT_EQ(Colour_SetAlpha(0xAB123456, 0x40), 0x40123456u);
  EXPECT_EQ(Colour_PackARGB(0x112, 0x34, 0x56, 0x178), 0x78123456u);
  const struct {
    float f;
    int want;
  } bytes[] = {{-0.5f, 0}, {0.0f, 0}, {0.5f, 127}, {0.999f, 254}, {1.0f, 255}, {7.0f, 255}, {NAN, 0}};
  for (const auto& c : bytes) EXPECT_EQ(Colour_FloatToByte(c.f), c.want) << c.f;
}

TEST(TextSupport, HashToNewlineAndLineBreaks) {
  harness::RunSettings settings;
  settings.PackageV2(false);
  struct Case {
    const char* in;
    const char* out;
    int count;
  } cases[] = {
      {"a#b", "a\rb", 3},
      {"a\\#b", "a#b", 3},
      {"##", "\r\r", 2},
      {"\\##", "#\r", 2},
      {"\xE2\x82\xAC#", "\xE2\x82\xAC\r", 2},
      {"", "", 0},
      {"cut\xE2", "cut\xE2", 4},  // a sequence cut short is copied as it is
  };
  for (const Case& c : cases) {
    char buf[32];
    std::strcpy(buf, c.in);
    EXPECT_EQ(Support_HashToNewline(buf), c.count) << c.in;
    EXPECT_STREQ(buf, c.out) << c.in;
  }
  EXPECT_EQ(Support_HashToNewline(nullptr), 0);
  settings.PackageV2(true);
  char buf[] = "a#b\xE2\x82\xAC";
  EXPECT_EQ(Support_HashToNewline(buf), 4);
  EXPECT_STREQ(buf, "a#b\xE2\x82\xAC");

  EXPECT_EQ(Support_CountLineBreaks("a\r\nb\rc\nd"), 3);
  EXPECT_EQ(Support_CountLineBreaks("\n\n"), 2);
  EXPECT_EQ(Support_CountLineBreaks(""), 0);
  EXPECT_EQ(Support_CountLineBreaks(nullptr), 0);
  EXPECT_FALSE(Support_IsBigEndian());
}

using CsvFiles = SaveAreaFixture;

namespace {
std::string Cell(int32_t grid, int x, int y) {
  CDS_Grid* g = g_DsGrids.Get(grid);
  if (!g || x >= g->width || y >= g->height) return "<out>";
  const RValue& v = g->cells[x + y * g->width];
  if (v.Kind() != KIND_STRING) return "<not a string>";
  return RValue_GetStringPointer(&v);
}
}  // namespace

TEST_F(CsvFiles, QuotedFieldsAndLineEnds) {
  for (const char* text : {"a,\"b,c\"\r\nd,e\r\n", "a,\"b,c\"\nd,e", "a,\"b,c\"\rd,e\r"}) {
    WriteFile(game + "/t.csv", text);
    int32_t g = Support_LoadCSV("t.csv");
    ASSERT_GE(g, 0);
    EXPECT_EQ(g_DsGrids.Get(g)->width, 2);
    EXPECT_EQ(g_DsGrids.Get(g)->height, 2);
    EXPECT_EQ(Cell(g, 0, 0), "a");
    EXPECT_EQ(Cell(g, 1, 0), "b,c");
    EXPECT_EQ(Cell(g, 0, 1), "d");
    EXPECT_EQ(Cell(g, 1, 1), "e");
  }
  WriteFile(game + "/q.csv", "\"say \"\"hi\"\"\",x,y\nlonger,row,with,extra\n\nlast");
  int32_t g = Support_LoadCSV("q.csv");
  ASSERT_GE(g, 0);
  EXPECT_EQ(g_DsGrids.Get(g)->width, 3);
  EXPECT_EQ(g_DsGrids.Get(g)->height, 4);
  EXPECT_EQ(Cell(g, 0, 0), "say \"hi\"");
  EXPECT_EQ(Cell(g, 2, 1), "with");  // "extra" lies beyond the grid
  EXPECT_EQ(Cell(g, 0, 2), "");      // an empty row
  EXPECT_EQ(Cell(g, 0, 3), "last");

  WriteFile(save + "/t.csv", "from,save");  // the save area comes first
  g = Support_LoadCSV("t.csv");
  EXPECT_EQ(Cell(g, 1, 0), "save");

  WriteFile(game + "/empty.csv", "");
  EXPECT_EQ(Support_LoadCSV("empty.csv"), -1);
  EXPECT_EQ(Support_LoadCSV("missing.csv"), -1);
  EXPECT_EQ(Support_LoadCSV("../outside.csv"), -1);
}
