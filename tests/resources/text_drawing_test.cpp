// Text on the off-screen device: the quads the glyph writers send (bleed,
// the unturned and turned paths, alpha bytes, gradient corners), the layout
// of the text layer (alignment, line steps), and a TrueType line's pixels
// against FreeType's own rendering composed in Python, with a tolerance.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/debug_overlay.h"
#include "graphics/drawing_settings.h"
#include "graphics/graphics_services.h"
#include "graphics/texture_table.h"
#include "graphics/vertex_capture.h"
#include "graphics/view_area.h"
#include "python_oracle.h"
#include "run_harness.h"
#include "resources/font.h"
#include "resources/font_table.h"
#include "resources/glyph_cache.h"
#include "resources/text_drawing.h"
#include "sprite_fixture.h"
#include "test_fonts.h"

namespace {

using testgraphics::TexturedVertex;

class TextQuadsTest : public testgraphics::CapturingDeviceTest {
 protected:
  TextQuadsTest() : CapturingDeviceTest(64, 32) {}
  void SetUp() override {
    CapturingDeviceTest::SetUp();
    if (IsSkipped()) return;
    std::vector<uint8_t> alpha(512 * 512, 255);
    texture_ = GR_Texture_CreateFromAlpha(512, 512, alpha.data());
    font_ = testfonts::FixedFont(texture_, 512);
  }
  void TearDown() override {
    font_.reset();
    GR_Text_Shutdown();
    Font_Init();
    CapturingDeviceTest::TearDown();
  }
  int32_t texture_ = -1;
  std::unique_ptr<CFontTS> font_;
};

// Glyph quads are widened by the font's bleed (0.5 here) on every side, and
// so are their texture rectangles.
TEST_F(TextQuadsTest, PlainGlyphsAreWidenedByTheBleed) {
  font_->DrawText(10, 20, U"AB", 0x0000FF, 1.0f);
  const std::vector<TexturedVertex> v = TakeVertices();
  ASSERT_EQ(v.size(), 12u);
  // Top-left, top-right, bottom-right, bottom-right, bottom-left, top-left.
  EXPECT_FLOAT_EQ(v[0].x, 9.5f);
  EXPECT_FLOAT_EQ(v[0].y, 19.5f);
  EXPECT_FLOAT_EQ(v[1].x, 14.5f);
  EXPECT_FLOAT_EQ(v[2].y, 30.5f);
  EXPECT_FLOAT_EQ(v[6].x, 14.5f);  // B starts one advance (5) on
  // 'A' is glyph 12 of the table: at x 96 of the 512-pixel page.
  EXPECT_FLOAT_EQ(v[0].u, 95.5f / 512);
  EXPECT_FLOAT_EQ(v[1].u, 100.5f / 512);
  EXPECT_FLOAT_EQ(v[2].v, 10.5f / 512);
  // Red as a vertex colour, opaque.
  EXPECT_EQ(v[0].colour, 0xFFFF0000u);
}

TEST_F(TextQuadsTest, AlphaIsClampedToAByte) {
  struct Case {
    float alpha;
    uint32_t byte;
  };
  for (const Case& c : {Case{1.2f, 255}, Case{-0.1f, 0}, Case{0.5f, 127}}) {
    font_->DrawText(0, 0, U"A", 0xFFFFFF, c.alpha);
    const std::vector<TexturedVertex> v = TakeVertices();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].colour >> 24, c.byte) << c.alpha;
  }
}

// Below a thousandth of a degree the line is not turned; above it is.
TEST_F(TextQuadsTest, TurnsOnlyFromAThousandthOfADegree) {
  font_->DrawTextTransformed(10, 10, U"A", 2, 1, 0.0005f, 0xFFFFFF, 1);
  std::vector<TexturedVertex> v = TakeVertices();
  ASSERT_EQ(v.size(), 6u);
  EXPECT_FLOAT_EQ(v[0].x, v[4].x);  // top-left above bottom-left
  EXPECT_FLOAT_EQ(v[1].x, 9.5f + 8 + 1);
  font_->DrawTextTransformed(10, 10, U"A", 2, 1, 90.0f, 0xFFFFFF, 1);
  v = TakeVertices();
  ASSERT_EQ(v.size(), 6u);
  // Turned a quarter counter-clockwise: the top edge runs up the screen.
  EXPECT_NEAR(v[0].x, 9.5f, 1e-4);
  EXPECT_NEAR(v[1].y, 10 - 8 - 0.5f, 1e-4);
  EXPECT_NEAR(v[4].x, 10 + 10 + 0.5f, 1e-4);
}

// Corners of each glyph take the gradient at its share of the line.
TEST_F(TextQuadsTest, GradientCornersFollowTheAdvance) {
  font_->DrawTextColour(0, 0, U"AB", 0x000000, 0x0000FF, 0x0000FF, 0x000000, 1.0f);
  const std::vector<TexturedVertex> v = TakeVertices();
  ASSERT_EQ(v.size(), 12u);
  // A covers 0..5 of 10: red 0 to 128 (127.5 rounded to even); B 128 to 255.
  EXPECT_EQ(v[0].colour, 0xFF000000u);
  EXPECT_EQ((v[1].colour >> 16) & 0xFF, 128u);
  EXPECT_EQ((v[7].colour >> 16) & 0xFF, 255u);
  EXPECT_EQ(v[4].colour, 0xFF000000u);
}

// A glyph quad without area (no width or no height, and no bleed) covers no
// pixel and is not sent; with a bleed the same glyph covers a sliver and is.
// The pen moves on by every glyph's advance either way.
TEST_F(TextQuadsTest, QuadsWithoutAreaAreNotSent) {
  // ' ' is 0 wide, 'B' 0 high, 'A' and 'C' 4 x 10; all advance 5 but the
  // space, 3.
  std::vector<FontGlyph> table;
  auto add = [&](char32_t code, int16_t width, int16_t height, int16_t shift) {
    FontGlyph g;
    g.code = (uint32_t)code;
    g.x = (int16_t)(8 * table.size());
    g.width = width;
    g.height = height;
    g.shift = shift;
    table.push_back(g);
  };
  add(' ', 0, 10, 3);
  add('A', 4, 10, 5);
  add('B', 4, 0, 5);
  add('C', 4, 10, 5);
  CFontTS font;
  font.CreateBuiltIn(table, 32, 127, texture_, 512, 512, 10);
  const struct {
    float bleed;
    std::vector<float> lefts;  // the left edge of each quad sent, in order
  } cases[] = {
      // Pens: A 10, space 15, B 18, C 23.
      {0.0f, {10.0f, 23.0f}},
      {0.5f, {9.5f, 14.5f, 17.5f, 22.5f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bleed);
    font.glyphBleed = c.bleed;
    font.DrawText(10, 20, U"A BC", 0xFFFFFF, 1.0f);
    const std::vector<TexturedVertex> v = TakeVertices();
    ASSERT_EQ(v.size(), 6 * c.lefts.size());
    for (size_t q = 0; q < c.lefts.size(); q++) {
      EXPECT_FLOAT_EQ(v[6 * q].x, c.lefts[q]) << q;
      EXPECT_FLOAT_EQ(v[6 * q + 4].x, c.lefts[q]) << q;
    }
  }
  // A TrueType face's space has no quad of its own.
  const int32_t index = Font_Add("DejaVu Sans", 12, false, false, 32, 127);
  CFontTS* face = Font_Get(index);
  ASSERT_FALSE(face->Glyphs().empty()) << "fonts-dejavu-core is not installed";
  face->DrawText(0, 0, U"A A  A", 0xFFFFFF, 1.0f);
  EXPECT_EQ(TakeVertices().size(), 18u);
}

// A line of thousands of glyphs: every quad is sent once, in order, at its
// pen, with the six corners of the quad writer (top-left, top-right,
// bottom-right, bottom-right, bottom-left, top-left).
TEST_F(TextQuadsTest, LongLinesSendEveryQuadInOrder) {
  const size_t count = 3000;
  std::u32string text;
  for (size_t i = 0; i < count; i++) text += (char32_t)(i % 7 == 6 ? U'#' : U'A' + (char32_t)(i % 26));
  font_->DrawText(10, 20, text.c_str(), 0xFFFFFF, 1.0f);
  const std::vector<TexturedVertex> v = TakeVertices();
  ASSERT_EQ(v.size(), 6 * count);
  for (size_t q = 0; q < count; q++) {
    // Every glyph advances 5 and is 4 x 10, widened by the bleed of 0.5.
    const float left = 10.0f + 5.0f * (float)q - 0.5f;
    const float xs[6] = {left, left + 5, left + 5, left + 5, left, left};
    const float ys[6] = {19.5f, 19.5f, 30.5f, 30.5f, 30.5f, 19.5f};
    for (int k = 0; k < 6; k++) {
      ASSERT_FLOAT_EQ(v[6 * q + k].x, xs[k]) << q << " " << k;
      ASSERT_FLOAT_EQ(v[6 * q + k].y, ys[k]) << q << " " << k;
    }
    // The glyph's own cell of the table: 'A' + n is glyph 12 + n at x 8 (12 + n),
    // '#' glyph 1.
    const char32_t ch = text[q];
    const float cell = 8.0f * (float)(ch == U'#' ? 1 : 12 + (ch - U'A'));
    ASSERT_FLOAT_EQ(v[6 * q].u, (cell - 0.5f) / 512) << q;
    ASSERT_FLOAT_EQ(v[6 * q + 2].u, (cell + 4.5f) / 512) << q;
  }
}

// A line of more distinct characters than the cache has cells: each cell
// reused in the frame is drawn from first, so the line takes several draws,
// every quad sampling the glyph it was made for.
TEST_F(TextQuadsTest, ReusingACellOfThisFrameDrawsWhatCameBefore) {
  settings_.FontTexturePageSize(64);
  const int32_t index = Font_Add("DejaVu Sans", 12, false, false, 32, 127);
  settings_.FontTexturePageSize(1024);
  CFontTS* font = Font_Get(index);
  ASSERT_FALSE(font->Glyphs().empty()) << "fonts-dejavu-core is not installed";
  const int32_t cells = font->Cache()->CellCount();
  ASSERT_GT(cells, 0);
  std::u32string text;
  for (int32_t i = 0; i < 3 * cells; i++) text += (char32_t)('A' + i);
  font->DrawText(0, 0, text.c_str(), 0xFFFFFF, 1.0f);
  const std::vector<testgraphics::CapturedDraw> draws = TakeDraws();
  size_t quads = 0;
  for (const auto& draw : draws) quads += draw.vertices.size() / 6;
  EXPECT_EQ(quads, text.size());
  // A flush before the first reuse of a cell filled in this frame, and
  // again after every further round of the cells.
  EXPECT_GE(draws.size(), 3u);
}

// A sprite font draws each glyph as its frame; its space only advances.
TEST_F(TextQuadsTest, SpriteFontsDrawTheirFrames) {
  testsprite::Shape shape;
  shape.frames = 2;
  shape.width = 6;
  shape.height = 9;
  testsprite::Make(0, shape);
  // Sprites are culled against the view being drawn: the whole target.
  settings_.ViewArea(0, 0, width_, height_);
  const int32_t index = Font_AddSpriteExt(0, "AB", false, 2);
  CFontTS* font = Font_Get(index);
  font->DrawText(10, 5, U"A BA", 0xFFFFFF, 1.0f);
  std::vector<TexturedVertex> v = TakeVertices();
  ASSERT_EQ(v.size(), 18u);
  // Advances of 8 (the frame and the separation); the space as wide.
  EXPECT_FLOAT_EQ(v[0].x, 10);
  EXPECT_FLOAT_EQ(v[0].y, 5);
  EXPECT_FLOAT_EQ(v[6].x, 26);
  EXPECT_FLOAT_EQ(v[12].x, 34);
  EXPECT_FLOAT_EQ(v[1].x - v[0].x, 6);
  // The gradient takes each frame's share of the line.
  font->DrawTextColour(0, 0, U"AB", 0x000000, 0x0000FF, 0x0000FF, 0x000000, 1.0f);
  v = TakeVertices();
  ASSERT_EQ(v.size(), 12u);
  EXPECT_EQ((v[1].colour >> 16) & 0xFF, 128u);
  EXPECT_EQ((v[7].colour >> 16) & 0xFF, 255u);
  Sprite_Reset();
}

// The plain and the transformed text open the debug overlay's "Text" bar
// (0xFFFF00) around their drawing; the variants with their own colours do
// not.
TEST_F(TextQuadsTest, PlainAndTransformedTextTimeThemselvesInTheTextBar) {
  const struct {
    const char* what;
    std::function<void()> draw;
    int32_t bars;
  } cases[] = {
      {"plain", [] { GR_Text_Draw(2, 2, "AB", -1, -1); }, 1},
      {"transformed", [] { GR_Text_DrawTransformed(2, 2, "AB", -1, -1, 2, 2, 30); }, 1},
      {"coloured", [] { GR_Text_DrawColour(2, 2, "AB", -1, -1, 1, 2, 3, 4, 1); }, 0},
      {"transformed coloured",
       [] { GR_Text_DrawTransformedColour(2, 2, "AB", -1, -1, 2, 2, 30, 1, 2, 3, 4, 1); }, 0},
  };
  harness::RunSettings settings;
  settings.KeepFrameTiming();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TimingBar_StartFrame();
    c.draw();
    int32_t bars = 0;
    for (int32_t i = 0; i < g_FrameTiming.barCount; i++) {
      const TimingBar& bar = g_FrameTiming.bars[i];
      if (bar.label == nullptr || std::string(bar.label) != "Text") continue;
      ++bars;
      EXPECT_EQ(bar.colour, 0xFFFF00u);
      EXPECT_GE(bar.end, bar.start);
    }
    EXPECT_EQ(bars, c.bars);
    // Closed again: only the frame's own bar is open.
    EXPECT_EQ(g_FrameTiming.depth, 1);
    TakeVertices();
  }
}

class TextLayoutTest : public TextQuadsTest {
 protected:
  void SetUp() override {
    TextQuadsTest::SetUp();
    if (IsSkipped()) return;
    font_index_ = Font_Add("DejaVu Sans", 10, false, false, 32, 127);
    ASSERT_FALSE(Font_Get(font_index_)->Glyphs().empty()) << "fonts-dejavu-core is not installed";
    GR_Text_SetFont(font_index_);
  }
  // The top-left corner of the first quad drawn.
  std::pair<float, float> FirstCorner() {
    const std::vector<TexturedVertex> v = TakeVertices();
    EXPECT_FALSE(v.empty());
    return v.empty() ? std::pair<float, float>{} : std::pair<float, float>{v[0].x, v[0].y};
  }
  int32_t font_index_ = -1;
};

TEST_F(TextLayoutTest, AlignsLinesByTheirWidth) {
  CFontTS* font = Font_Get(font_index_);
  // A text of odd width, drawn from a glyph of offset 0.
  std::string text = "I";
  while (GR_Text_StringWidth(text.c_str(), -1, -1) % 2 == 0) text += "I";
  const int32_t width = GR_Text_StringWidth(text.c_str(), -1, -1);
  const float offset = font->FindGlyph('I')->offset;
  GR_Text_SetHAlign(1);
  GR_Text_Draw(20, 4, text.c_str(), -1, -1);
  EXPECT_FLOAT_EQ(FirstCorner().first, 20 - width / 2 + offset);
  GR_Text_SetHAlign(2);
  GR_Text_Draw(20, 4, text.c_str(), -1, -1);
  EXPECT_FLOAT_EQ(FirstCorner().first, 20 - width + offset);
  // Three lines of separation 10 in the middle start 15 above y.
  GR_Text_SetHAlign(0);
  GR_Text_SetVAlign(1);
  GR_Text_Draw(20, 40, "I\nI\nI", 10, -1);
  EXPECT_FLOAT_EQ(FirstCorner().second, 25);
  GR_Text_SetVAlign(2);
  GR_Text_Draw(20, 40, "I\nI\nI", 10, -1);
  EXPECT_FLOAT_EQ(FirstCorner().second, 10);
  // Turned by 90 degrees, each line steps along x.
  GR_Text_SetVAlign(0);
  GR_Text_DrawTransformed(20, 40, "I\nI", 10, -1, 1, 2, 90);
  const std::vector<TexturedVertex> v = TakeVertices();
  ASSERT_EQ(v.size(), 12u);
  EXPECT_NEAR(v[6].x - v[0].x, 20, 1e-3);
  EXPECT_NEAR(v[6].y - v[0].y, 0, 1e-3);
  GR_Text_Reset();
  EXPECT_EQ(GR_Text_GetFont(), -1);
}

TEST_F(TextLayoutTest, MeasuresTheWidestLineAndTheLines) {
  const int32_t m = Font_Get(font_index_)->TextHeight();
  EXPECT_EQ(GR_Text_StringHeight("A\nB\nC", -1, -1), 3 * m);
  EXPECT_EQ(GR_Text_StringHeight("A\nB\nC", 4, -1), m + 8);
  // A text that ends in a break counts only the lines it makes.
  EXPECT_EQ(GR_Text_StringHeight("A\n", -1, -1), m);
  EXPECT_EQ(GR_Text_StringHeight("", -1, -1), 0);
  EXPECT_EQ(GR_Text_StringWidth("AB\nABCD\nA", -1, -1), GR_Text_StringWidth("ABCD", -1, -1));
  EXPECT_EQ(GR_Text_StringWidth(nullptr, -1, -1), 0);
  // An index that is no font selects the built-in one.
  GR_Text_SetFont(99);
  EXPECT_EQ(GR_Text_GetFont(), -1);
  EXPECT_NE(GR_Text_FontInUse(), Font_Get(font_index_));
}

// Prints the frame FreeType's own rendering gives: each glyph's coverage
// placed at the pen plus its offset, one cell ascender below y, in white on
// black; one row a line of coverage values.
const char* const kLine = R"(
import sys, freetype
args = open(sys.argv[1]).read().split()
path, size, W, H, x, y = args[0], int(args[1]), int(args[2]), int(args[3]), int(args[4]), int(args[5])
text = [int(c) for c in args[6:]]
face = freetype.Face(path)
face.set_char_size(0, size * 64, 0, 0)
c = lambda v: (v + 63) >> 6
img = [[0] * W for _ in range(H)]
pen = x
for code in text:
    face.load_char(code, freetype.FT_LOAD_DEFAULT | freetype.FT_LOAD_RENDER)
    g = face.glyph
    top = y + c(face.size.ascender - g.metrics.horiBearingY)
    left = pen + c(g.metrics.horiBearingX)
    for r in range(g.bitmap.rows):
        for k in range(g.bitmap.width):
            if 0 <= top + r < H and 0 <= left + k < W:
                v = g.bitmap.buffer[r * g.bitmap.pitch + k]
                img[top + r][left + k] = min(255, img[top + r][left + k] + v)
    pen += c(g.metrics.horiAdvance)
for row in img:
    print(' '.join(map(str, row)))
)";

class TextPixelsTest : public testsupport::OffscreenDeviceTest {
 protected:
  TextPixelsTest() : OffscreenDeviceTest(160, 40) {}
  void TearDown() override {
    Font_Init();
    OffscreenDeviceTest::TearDown();
  }
  // Draws a line of DejaVu Sans 24 through a glyph cache of the page size
  // and compares its pixels with FreeType's rendering composed in Python.
  void DrawsAsFreeTypeRendersIt(int32_t pageSize);
};


void TextPixelsTest::DrawsAsFreeTypeRendersIt(int32_t pageSize) {
  if (std::system((oracle::Python() + " -c 'import freetype' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "python3-freetype is not installed";
  harness::RunSettings settings;
  settings.FontTexturePageSize(pageSize);
  const int32_t index = Font_Add("DejaVu Sans", 24, false, false, 32, 127);
  settings.FontTexturePageSize(1024);
  CFontTS* font = Font_Get(index);
  ASSERT_FALSE(font->Glyphs().empty());
  const std::u32string text = U"Hgjx, 12!";
  std::ostringstream input;
  input << testfonts::kDejaVuSans << " 24 " << width_ << " " << height_ << " 4 2";
  for (char32_t ch : text) input << " " << (uint32_t)ch;
  const std::vector<std::string> expected = oracle::Lines(oracle::RunScript(oracle::Python(), kLine, input.str()));
  ASSERT_EQ(expected.size(), (size_t)height_);

  testgraphics::SetPixelCamera(width_, height_);
  GR_Texture_SetInterpolation(false);
  Graphics_Clear(0xFF000000u, 1.0f, 0, 1);
  font->DrawText(4, 2, text.c_str(), 0xFFFFFF, 1.0f);
  GraphicsFlush();
  const std::vector<testsupport::Rgba> pixels = ReadBack();
  if (const char* dump = std::getenv("RUNNER_TEXT_FRAME")) {
    std::ofstream out(dump, std::ios::binary);
    out << "P6\n" << width_ << " " << height_ << "\n255\n";
    for (const auto& p : pixels) out << (char)p.r << (char)p.g << (char)p.b;
  }
  int64_t difference = 0, ink = 0;
  for (int y = 0; y < height_; y++) {
    std::istringstream row(expected[y]);
    for (int x = 0; x < width_; x++) {
      int want = 0;
      row >> want;
      const testsupport::Rgba& p = pixels[(size_t)y * width_ + x];
      EXPECT_TRUE(p.r == p.g && p.g == p.b) << x << "," << y;
      difference += std::abs((int)p.r - want);
      ink += want;
    }
  }
  ASSERT_GT(ink, 0);
  // Blending rounds each pixel on its own: a sliver of the ink may differ.
  EXPECT_LE(difference, ink / 50) << "ink " << ink;
}

TEST_F(TextPixelsTest, ATrueTypeLineLooksAsFreeTypeRendersIt) {
  DrawsAsFreeTypeRendersIt(1024);
}

// With a cache of a few cells the line's glyphs take turns in them: each
// glyph is still drawn from its own pixels.
TEST_F(TextPixelsTest, ALineOfMoreGlyphsThanCellsLooksTheSame) {
  DrawsAsFreeTypeRendersIt(64);
}

}  // namespace
