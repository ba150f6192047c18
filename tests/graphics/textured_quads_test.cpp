// The textured-quad writers: the corners, texture coordinates and colours of
// the vertices each one sends the device, read back from the draws
// themselves, for the cases worked out by hand: an item with a target offset
// and size, turned, clipped to part of its image, drawn at angles near the
// writers' thresholds, tiled over a region or a view; and the ids and items
// that must be refused.
#include "graphics/textured_quads.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "core/run_settings.h"
#include "graphics/device_textures.h"
#include "graphics/display_size.h"
#include "graphics/draw_colour.h"
#include "graphics/texture_table.h"
#include "graphics/vertex_capture.h"
#include "graphics/view_area.h"

namespace {

using testgraphics::CapturedDraw;
using testgraphics::TexturedVertex;

constexpr float kPi = std::numbers::pi_v<float>;

// What one corner of a quad should be.
struct Corner {
  float x, y, u, v;
};

// A quad as its four corners: top-left, top-right, bottom-right, bottom-left.
struct Quad {
  Corner c[4];
};

Quad Rect(float left, float top, float right, float bottom, float uLeft, float vTop, float uRight, float vBottom) {
  return {{{left, top, uLeft, vTop}, {right, top, uRight, vTop}, {right, bottom, uRight, vBottom},
           {left, bottom, uLeft, vBottom}}};
}

std::string Describe(const TexturedVertex& v) {
  char text[128];
  std::snprintf(text, sizeof text, "(%g, %g) uv (%g, %g) colour %08X", v.x, v.y, v.u, v.v, v.colour);
  return text;
}

// The six vertices of a triangle-list quad are the corners in the order
// top-left, top-right, bottom-right, bottom-right, bottom-left, top-left.
void ExpectQuad(const std::vector<TexturedVertex>& vertices, size_t first, const Quad& quad, const char* what) {
  ASSERT_GE(vertices.size(), first + 6) << what;
  constexpr int kOrder[6] = {0, 1, 2, 2, 3, 0};
  for (int i = 0; i < 6; i++) {
    const TexturedVertex& v = vertices[first + i];
    const Corner& c = quad.c[kOrder[i]];
    EXPECT_NEAR(v.x, c.x, 1e-4) << what << ", vertex " << i << ": " << Describe(v);
    EXPECT_NEAR(v.y, c.y, 1e-4) << what << ", vertex " << i << ": " << Describe(v);
    EXPECT_FLOAT_EQ(v.u, c.u) << what << ", vertex " << i << ": " << Describe(v);
    EXPECT_FLOAT_EQ(v.v, c.v) << what << ", vertex " << i << ": " << Describe(v);
    EXPECT_EQ(v.z, g_DrawDepth) << what;
  }
}

class TexturedQuadsTest : public testgraphics::CapturingDeviceTest {
 protected:
  void SetUp() override {
    settings_.KeepDrawColour().KeepProjection().KeepViewAreaState();
    CapturingDeviceTest::SetUp();
    if (IsSkipped()) return;
    // A 64 x 32 page; its pixels do not matter here.
    page_ = AddTexture(64, 32);
    ASSERT_GE(page_, 0);
    item_.texturePage = (int16_t)page_;
    half_.texturePage = (int16_t)page_;
  }

  void TearDown() override {
    GR_Texture_FreeAll();
    GR_Quads_SetActiveCameraIs2DQuery(nullptr);
    CapturingDeviceTest::TearDown();
  }

  // A slot holding a new device texture, taken as an image of width x height.
  static int32_t AddTexture(int32_t width, int32_t height) {
    return GR_Texture_AddNative(Graphics_CreateTexture(64, 64, 1, 0, kTextureFormatArgb8), width, height);
  }

  int32_t page_ = -1;
  // Source (16, 8) 10 x 12 on the page; target offset (4, 2) with the same
  // size inside a 20 x 16 bounding box.
  TPageEntry item_ = {16, 8, 10, 12, 4, 2, 10, 12, 20, 16, 0};
  // The same image stored at half size: 5 x 6 pixels on the page.
  TPageEntry half_ = {16, 8, 5, 6, 4, 2, 10, 12, 20, 16, 0};
};

constexpr float U(float x) { return x / 64.0f; }
constexpr float V(float y) { return y / 32.0f; }

TEST_F(TexturedQuadsTest, WritersPlaceTheirImagesAsWorkedOutByHand) {
  struct Case {
    const char* what;
    std::function<bool()> draw;
    std::vector<Quad> quads;  // none: nothing drawn
  };
  // The item's whole image.
  const float uL = U(16), vT = V(8), uR = U(26), vB = V(20);
  const std::vector<Case> cases = {
      {"item at (100, 50)", [&] { return GR_TPageEntry_Draw(&item_, 0, 0, 100, 50, 1, 1, 0, 0xFFFFFF, 1); },
       {Rect(104, 52, 114, 64, uL, vT, uR, vB)}},
      {"item with origin (2, 3) scaled (2, 0.5)",
       [&] { return GR_TPageEntry_Draw(&item_, 2, 3, 100, 50, 2, 0.5f, 0, 0xFFFFFF, 1); },
       {Rect(104, 49.5f, 124, 55.5f, uL, vT, uR, vB)}},
      // A quarter turn counter-clockwise: offset (dx, dy) lands at (x + dy, y - dx).
      {"item turned by pi/2", [&] { return GR_TPageEntry_Draw(&item_, 0, 0, 100, 50, 1, 1, kPi / 2, 0xFFFFFF, 1); },
       {{{{102, 46, uL, vT}, {102, 36, uR, vT}, {114, 36, uR, vB}, {114, 46, uL, vB}}}}},
      {"item drawn simply", [&] { return GR_TPageEntry_DrawSimple(&item_, 10, 20); },
       {Rect(14, 22, 24, 34, uL, vT, uR, vB)}},
      {"item on four points",
       [&] { return GR_TPageEntry_DrawPos(&item_, 1, 2, 30, 4, 28, 40, 3, 35, 0xFFFFFF, 1); },
       {{{{1, 2, uL, vT}, {30, 4, uR, vT}, {28, 40, uR, vB}, {3, 35, uL, vB}}}}},
      // A part larger than the image draws the stored pixels where they are.
      {"part covering the item",
       [&] { return GR_TPageEntry_DrawPart(&item_, 0, 0, 100, 100, 100, 50, 1, 1, 0, 0xFFFFFF, 1); },
       {Rect(104, 52, 114, 64, uL, vT, uR, vB)}},
      {"part covering the item, turned by pi/2",
       [&] { return GR_TPageEntry_DrawPart(&item_, 0, 0, 100, 100, 100, 50, 1, 1, kPi / 2, 0xFFFFFF, 1); },
       {{{{102, 46, uL, vT}, {102, 36, uR, vT}, {114, 36, uR, vB}, {114, 46, uL, vB}}}}},
      {"part inside the item, scaled 2",
       [&] { return GR_TPageEntry_DrawPart(&item_, 6, 5, 4, 3, 100, 50, 2, 2, 0, 0xFFFFFF, 1); },
       {Rect(100, 50, 108, 56, U(18), V(11), U(22), V(14))}},
      {"part running past the item's right and bottom",
       [&] { return GR_TPageEntry_DrawPart(&item_, 10, 8, 50, 50, 0, 0, 1, 1, 0, 0xFFFFFF, 1); },
       {Rect(0, 0, 4, 6, U(22), V(14), U(26), V(20))}},
      // Stored at half size: the part's pixels are half as many on the page.
      {"part of an item stored at half size",
       [&] { return GR_TPageEntry_DrawPart(&half_, 6, 6, 4, 2, 0, 0, 1, 1, 0, 0xFFFFFF, 1); },
       {Rect(0, 0, 4, 2, U(17), V(10), U(19), V(11))}},
      {"part wholly right of the stored pixels",
       [&] { return GR_TPageEntry_DrawPart(&item_, 20, 0, 100, 100, 100, 50, 1, 1, 0, 0xFFFFFF, 1); },
       {}},
      {"part wholly above the stored pixels",
       [&] { return GR_TPageEntry_DrawPart(&item_, 0, 0, 100, 2, 100, 50, 1, 1, 0, 0xFFFFFF, 1); },
       {}},
      // The general writer takes no page scale and does not shorten the part
      // by its offset into the stored pixels.
      {"general part covering the item",
       [&] {
         return GR_TPageEntry_DrawGeneral(&item_, 0, 0, 100, 100, 100, 50, 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
                                          0xFFFFFF, 1);
       },
       {Rect(104, 52, 114, 64, uL, vT, uR, vB)}},
      {"general part running past the item",
       [&] {
         return GR_TPageEntry_DrawGeneral(&item_, 10, 8, 50, 50, 0, 0, 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
                                          0xFFFFFF, 1);
       },
       {Rect(0, 0, 10, 12, U(22), V(14), U(32), V(26))}},
      {"whole texture", [&] { return GR_Texture_Draw(page_, 3, 4); }, {Rect(3, 4, 67, 36, 0, 0, 1, 1)}},
      {"texture with origin and scale",
       [&] { return GR_Texture_DrawExt(page_, 32, 16, 100, 100, 0.5f, 2, 0, 0xFFFFFF, 1); },
       {Rect(84, 68, 116, 132, 0, 0, 1, 1)}},
      {"part of a texture, not clipped",
       [&] { return GR_Texture_DrawPart(page_, 8, 4, 100, 8, 0, 0, 1, 1, 0, 0xFFFFFF, 1); },
       {Rect(0, 0, 100, 8, U(8), V(4), U(108), V(12))}},
      {"general part of a texture",
       [&] {
         return GR_Texture_DrawGeneral(page_, 8, 4, 16, 8, 5, 5, 2, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1);
       },
       {Rect(5, 5, 37, 13, U(8), V(4), U(24), V(12))}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.draw()) << c.what;
    const std::vector<TexturedVertex> vertices = TakeVertices();
    ASSERT_EQ(vertices.size(), c.quads.size() * 6) << c.what;
    for (size_t q = 0; q < c.quads.size(); q++) ExpectQuad(vertices, q * 6, c.quads[q], c.what);
  }
}

TEST_F(TexturedQuadsTest, SmallAnglesTurnOnlyTheGeneralWriters) {
  // 0.0005 radians lies between the thresholds 0.0001 and 0.001.
  const float angle = 0.0005f;
  struct Case {
    const char* what;
    std::function<bool()> draw;
    bool turned;
  };
  const std::vector<Case> cases = {
      {"texture ext", [&] { return GR_Texture_DrawExt(page_, 0, 0, 0, 0, 1, 1, angle, 0xFFFFFF, 1); }, false},
      {"item", [&] { return GR_TPageEntry_Draw(&item_, 0, 0, 0, 0, 1, 1, angle, 0xFFFFFF, 1); }, false},
      {"texture part", [&] { return GR_Texture_DrawPart(page_, 0, 0, 64, 32, 0, 0, 1, 1, angle, 0xFFFFFF, 1); },
       false},
      {"item part", [&] { return GR_TPageEntry_DrawPart(&item_, 4, 2, 10, 12, 0, 0, 1, 1, angle, 0xFFFFFF, 1); },
       false},
      {"texture general",
       [&] { return GR_Texture_DrawGeneral(page_, 0, 0, 64, 32, 0, 0, 1, 1, angle, 0, 0, 0, 0, 1); }, true},
      {"item general",
       [&] { return GR_TPageEntry_DrawGeneral(&item_, 4, 2, 10, 12, 0, 0, 1, 1, angle, 0, 0, 0, 0, 1); }, true},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.draw()) << c.what;
    const std::vector<TexturedVertex> vertices = TakeVertices();
    ASSERT_EQ(vertices.size(), 6u) << c.what;
    // The top edge: level unless turned.
    const float dx = vertices[1].x - vertices[0].x;
    const float dy = vertices[1].y - vertices[0].y;
    if (c.turned) {
      EXPECT_NEAR(dy, -dx * std::sin(angle), 1e-5) << c.what;
      EXPECT_LT(dy, -0.004f) << c.what;
    } else {
      EXPECT_EQ(dy, 0.0f) << c.what;
    }
  }
}

TEST_F(TexturedQuadsTest, ColoursCarryTheAlphaAndTheCornerIds) {
  settings_.DrawAlpha(0x40);
  ASSERT_TRUE(GR_Texture_Draw(page_, 0, 0));
  EXPECT_EQ(TakeVertices()[0].colour, 0x40FFFFFFu);
  // Script colours are 0x00BBGGRR; the vertices get 0xAARRGGBB.
  ASSERT_TRUE(GR_TPageEntry_Draw(&item_, 0, 0, 0, 0, 1, 1, 0, 0x00112233u, 0.5f));
  EXPECT_EQ(TakeVertices()[0].colour, 0x7F332211u);
  // The general item writer rounds the alpha, the texture one truncates it.
  ASSERT_TRUE(GR_TPageEntry_DrawGeneral(&item_, 0, 0, 10, 12, 0, 0, 1, 1, 0, 0x0000FF, 0x00FF00, 0xFF0000,
                                        0x123456, 0.5f));
  std::vector<TexturedVertex> v = TakeVertices();
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[0].colour, 0x80FF0000u);
  EXPECT_EQ(v[1].colour, 0x8000FF00u);
  EXPECT_EQ(v[2].colour, 0x800000FFu);
  EXPECT_EQ(v[4].colour, 0x80563412u);
  ASSERT_TRUE(GR_Texture_DrawGeneral(page_, 0, 0, 10, 12, 0, 0, 1, 1, 0, 0x0000FF, 0x00FF00, 0xFF0000, 0x123456,
                                     0.5f));
  v = TakeVertices();
  EXPECT_EQ(v[0].colour, 0x7FFF0000u);
  EXPECT_EQ(v[4].colour, 0x7F563412u);

  // Corner ids: bit 0 (blue) and bit 16 (red) tell the corners apart, on the
  // writers that carry them; the others leave the colour alone.
  settings_.ShaderCornerIds(true);
  const uint32_t ids[6] = {0xFFFEFFFEu, 0xFFFEFFFFu, 0xFFFFFFFEu, 0xFFFFFFFEu, 0xFFFFFFFFu,
                           0xFFFEFFFEu};
  struct Case {
    const char* what;
    std::function<bool()> draw;
    bool marked;
  };
  const std::vector<Case> cases = {
      {"texture", [&] { settings_.DrawAlpha(255); return GR_Texture_Draw(page_, 0, 0); }, true},
      {"item", [&] { return GR_TPageEntry_Draw(&item_, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1); }, true},
      {"item simply", [&] { return GR_TPageEntry_DrawSimple(&item_, 0, 0); }, true},
      {"item part", [&] { return GR_TPageEntry_DrawPart(&item_, 0, 0, 50, 50, 0, 0, 1, 1, 0, 0xFFFFFF, 1); }, true},
      {"item general",
       [&] {
         return GR_TPageEntry_DrawGeneral(&item_, 0, 0, 10, 12, 0, 0, 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
                                          0xFFFFFF, 1);
       },
       true},
      {"texture ext", [&] { return GR_Texture_DrawExt(page_, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1); }, false},
      {"texture part", [&] { return GR_Texture_DrawPart(page_, 0, 0, 8, 8, 0, 0, 1, 1, 0, 0xFFFFFF, 1); }, false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.draw()) << c.what;
    v = TakeVertices();
    ASSERT_EQ(v.size(), 6u) << c.what;
    for (int i = 0; i < 6; i++) {
      EXPECT_EQ(v[i].colour, c.marked ? ids[i] : 0xFFFFFFFFu) << c.what << ", vertex " << i;
    }
  }
}

TEST_F(TexturedQuadsTest, EmptySizesAreMendedAndKept) {
  TPageEntry flat = {0, 0, 4, 4, 1, 1, 0, 0, 8, 8, (int16_t)page_};
  ASSERT_TRUE(GR_TPageEntry_Draw(&flat, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
  EXPECT_EQ(flat.targetWidth, 1);
  EXPECT_EQ(flat.targetHeight, 1);
  ExpectQuad(TakeVertices(), 0, Rect(1, 1, 2, 2, 0, 0, U(4), V(4)), "flat item");

  const int32_t empty = AddTexture(0, 0);
  ASSERT_TRUE(GR_Texture_DrawExt(empty, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
  ExpectQuad(TakeVertices(), 0, Rect(0, 0, 8, 8, 0, 0, 1, 1), "empty texture");
  const TextureEntry* slot = GR_Texture_GetEntry(empty);
  EXPECT_EQ(slot->width, 8);
  EXPECT_EQ(slot->inverseHeight, 0.125f);
}

TEST_F(TexturedQuadsTest, UnknownTexturesAndItemsAreRefused) {
  const int32_t freed = AddTexture(8, 8);
  GR_Texture_Free(freed);
  TPageEntry onFreed = item_;
  onFreed.texturePage = (int16_t)freed;
  TPageEntry beyond = item_;
  beyond.texturePage = (int16_t)(g_TextureCount + 5);
  TPageEntry negative = item_;
  negative.texturePage = -1;
  for (TPageEntry* item : {(TPageEntry*)nullptr, &onFreed, &beyond, &negative}) {
    EXPECT_FALSE(GR_TPageEntry_Draw(item, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_FALSE(GR_TPageEntry_DrawSimple(item, 0, 0));
    EXPECT_FALSE(GR_TPageEntry_DrawPos(item, 0, 0, 1, 0, 1, 1, 0, 1, 0xFFFFFF, 1));
    EXPECT_FALSE(GR_TPageEntry_DrawPart(item, 0, 0, 4, 4, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_FALSE(GR_TPageEntry_DrawGeneral(item, 0, 0, 4, 4, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1));
    EXPECT_FALSE(GR_TPageEntry_DrawTiled(item, 0, 0, 0, 0, 1, 1, true, true, 0, 0, 0, 0, 0xFFFFFF, 1));
  }
  for (int32_t id : {freed, -1, g_TextureCount, g_TextureCount + 100}) {
    EXPECT_FALSE(GR_Texture_Draw(id, 0, 0));
    EXPECT_FALSE(GR_Texture_DrawExt(id, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_FALSE(GR_Texture_DrawPart(id, 0, 0, 4, 4, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_FALSE(GR_Texture_DrawGeneral(id, 0, 0, 4, 4, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1));
    EXPECT_FALSE(GR_Texture_DrawTiled(id, 0, 0, 0, 0, 1, 1, true, true, 0, 0, 100, 100, 0xFFFFFF, 1));
  }
  EXPECT_TRUE(TakeDraws().empty());
}

TEST_F(TexturedQuadsTest, TheTextureTilerDrawsOneFanATileFromTheCellBeforeTheRegion) {
  const int32_t tile = AddTexture(8, 8);
  // Tile pitch 8 x 8 from (3, 2): the first cell that reaches into the
  // region (0, 0, 20, 10) is (-5, -6); four columns, two rows.
  ASSERT_TRUE(GR_Texture_DrawTiled(tile, 0, 0, 3, 2, 1, 1, true, true, 0, 0, 20, 10, 0xFFFFFF, 0.5f));
  std::vector<CapturedDraw> draws = TakeDraws();
  ASSERT_EQ(draws.size(), 8u);
  std::vector<std::pair<float, float>> cells;
  for (const CapturedDraw& draw : draws) {
    EXPECT_EQ(draw.mode, gl::kTriangleFan);
    ASSERT_EQ(draw.vertices.size(), 4u);
    const TexturedVertex* v = draw.vertices.data();
    cells.push_back({v[0].x, v[0].y});
    EXPECT_EQ(v[1].x, v[0].x + 8);
    EXPECT_EQ(v[2].y, v[0].y + 8);
    EXPECT_EQ(v[3].x, v[0].x);
    EXPECT_EQ(v[2].u, 1.0f);
    EXPECT_EQ(v[2].v, 1.0f);
    // Alpha 0.5 rounds to 128.
    EXPECT_EQ(v[0].colour, 0x80FFFFFFu);
  }
  const std::vector<std::pair<float, float>> expected = {{-5, -6}, {-5, 2}, {3, -6}, {3, 2},
                                                         {11, -6}, {11, 2}, {19, -6}, {19, 2}};
  EXPECT_EQ(cells, expected);

  // A region far to the right starts at the last cell before it; the origin
  // moves the tile within its cell; without tiling one tile stands at the
  // rounded position.
  ASSERT_TRUE(GR_Texture_DrawTiled(tile, 2, 0, 3, 2, 1, 1, true, false, 1000, 0, 9, 10, 0xFFFFFF, 1));
  draws = TakeDraws();
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].vertices[0].x, 995 - 2);
  EXPECT_EQ(draws[1].vertices[0].x, 1003 - 2);
  EXPECT_EQ(draws[0].vertices[0].y, 2);
  ASSERT_TRUE(GR_Texture_DrawTiled(tile, 0, 0, 2.6f, 1.4f, 1, 1, false, false, 0, 0, 20, 10, 0xFFFFFF, 1));
  draws = TakeDraws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].vertices[0].x, 3);
  EXPECT_EQ(draws[0].vertices[0].y, 1);

  // A scale that makes a tile less than a pixel wide: nothing, and false.
  EXPECT_FALSE(GR_Texture_DrawTiled(tile, 0, 0, 0, 0, 0.1f, 1, true, true, 0, 0, 20, 10, 0xFFFFFF, 1));
  EXPECT_TRUE(TakeDraws().empty());
}

class ItemTilerTest : public TexturedQuadsTest {
 protected:
  void SetView(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    settings_.ViewArea(left, top, right, bottom);
  }

  // An item of pitch 100 x 50: a 100 x 50 bounding box holding a 10 x 12
  // image at (4, 2).
  TPageEntry wide_ = {16, 8, 10, 12, 4, 2, 10, 12, 100, 50, 0};
};

TEST_F(ItemTilerTest, ARowCoversTheViewFromOnePitchBeforeIt) {
  wide_.texturePage = (int16_t)page_;
  SetView(0, 0, 640, 480);
  settings_.ShaderCornerIds(true);
  // Horizontally over a 640-wide view at pitch 100: (640 + 99) / 100 + 2 =
  // 9.39 pitches, so 9 columns, from x = 0 + fmod(30, 100) - 100 = -70.
  ASSERT_TRUE(GR_TPageEntry_DrawTiled(&wide_, 7, 7, 30, 20, 1, 1, true, false, 0, 0, 0, 0, 0xFFFFFF, 1));
  const std::vector<TexturedVertex> v = TakeVertices();
  ASSERT_EQ(v.size(), 9u * 6);
  for (int c = 0; c < 9; c++) {
    // The origin does not apply; the image sits at its target offset in the cell.
    const float left = -70 + c * 100 + 4;
    const float top = 20 + 2;
    const TexturedVertex* q = &v[c * 6];
    // Bottom-left, top-left, top-right, top-right, bottom-right, bottom-left.
    const float xs[6] = {left, left, left + 10, left + 10, left + 10, left};
    const float ys[6] = {top + 12, top, top, top, top + 12, top + 12};
    const float us[6] = {U(16), U(16), U(26), U(26), U(26), U(16)};
    const float vs[6] = {V(20), V(8), V(8), V(8), V(20), V(20)};
    // The ids come in the order of the other writers.
    const uint32_t ids[6] = {0xFFFEFFFEu, 0xFFFEFFFFu, 0xFFFFFFFEu, 0xFFFFFFFEu, 0xFFFFFFFFu, 0xFFFEFFFEu};
    for (int i = 0; i < 6; i++) {
      EXPECT_FLOAT_EQ(q[i].x, xs[i]) << "column " << c << ", vertex " << i;
      EXPECT_FLOAT_EQ(q[i].y, ys[i]) << "column " << c << ", vertex " << i;
      EXPECT_FLOAT_EQ(q[i].u, us[i]) << "column " << c << ", vertex " << i;
      EXPECT_FLOAT_EQ(q[i].v, vs[i]) << "column " << c << ", vertex " << i;
      EXPECT_EQ(q[i].colour, ids[i]) << "column " << c << ", vertex " << i;
    }
  }
}

TEST_F(ItemTilerTest, WithoutTilingOrUnderA3DCameraTheItemIsDrawnOnce) {
  wide_.texturePage = (int16_t)page_;
  SetView(0, 0, 640, 480);
  const Quad once = Rect(100 + 4 - 7, 50 + 2 - 7, 100 + 14 - 7, 50 + 14 - 7, U(16), V(8), U(26), V(20));
  ASSERT_TRUE(GR_TPageEntry_DrawTiled(&wide_, 7, 7, 100, 50, 1, 1, false, false, 0, 0, 0, 0, 0xFFFFFF, 1));
  std::vector<TexturedVertex> v = TakeVertices();
  ASSERT_EQ(v.size(), 6u);
  ExpectQuad(v, 0, once, "untiled");

  // A 3-D camera stops the tiling only for packages of the newer kind.
  GR_Quads_SetActiveCameraIs2DQuery([] { return false; });
  ASSERT_TRUE(GR_TPageEntry_DrawTiled(&wide_, 7, 7, 100, 50, 1, 1, true, true, 0, 0, 0, 0, 0xFFFFFF, 1));
  EXPECT_GT(TakeVertices().size(), 6u);
  settings_.PackageV2(true);
  ASSERT_TRUE(GR_TPageEntry_DrawTiled(&wide_, 7, 7, 100, 50, 1, 1, true, true, 0, 0, 0, 0, 0xFFFFFF, 1));
  v = TakeVertices();
  ASSERT_EQ(v.size(), 6u);
  ExpectQuad(v, 0, once, "under a 3-D camera");
  // Without the world's answer every camera is 2-D.
  GR_Quads_SetActiveCameraIs2DQuery(nullptr);
  ASSERT_TRUE(GR_TPageEntry_DrawTiled(&wide_, 7, 7, 100, 50, 1, 1, true, true, 0, 0, 0, 0, 0xFFFFFF, 1));
  EXPECT_GT(TakeVertices().size(), 6u);
}

TEST_F(ItemTilerTest, TinyScalesAndEmptyBoundingBoxesDrawNothing) {
  SetView(0, 0, 640, 480);
  wide_.texturePage = (int16_t)page_;
  EXPECT_FALSE(GR_TPageEntry_DrawTiled(&wide_, 0, 0, 0, 0, 0.00005f, 1, true, true, 0, 0, 0, 0, 0xFFFFFF, 1));
  EXPECT_FALSE(GR_TPageEntry_DrawTiled(&wide_, 0, 0, 0, 0, 1, -1, true, true, 0, 0, 0, 0, 0xFFFFFF, 1));
  // A bounding box of zero width has no pitch to step by.
  TPageEntry flat = wide_;
  flat.boundingWidth = 0;
  EXPECT_FALSE(GR_TPageEntry_DrawTiled(&flat, 0, 0, 0, 0, 1, 1, true, false, 0, 0, 0, 0, 0xFFFFFF, 1));
  flat = wide_;
  flat.boundingHeight = 0;
  EXPECT_FALSE(GR_TPageEntry_DrawTiled(&flat, 0, 0, 0, 0, 1, 1, false, true, 0, 0, 0, 0, 0xFFFFFF, 1));
  EXPECT_TRUE(TakeDraws().empty());
}

// Every cell of the tiling, checked by its top-left corner: the n x m
// quads come in row order whatever the grouping of the requests.
void ExpectGrid(const std::vector<TexturedVertex>& v, int columns, int rows, float firstLeft, float firstTop,
                float pitchX, float pitchY) {
  ASSERT_EQ(v.size(), (size_t)columns * rows * 6);
  int wrong = 0;
  for (int r = 0; r < rows; r++) {
    for (int c = 0; c < columns; c++) {
      const TexturedVertex& topLeft = v[((size_t)r * columns + c) * 6 + 1];
      if (topLeft.x != firstLeft + c * pitchX || topLeft.y != firstTop + r * pitchY) {
        if (wrong++ < 5) ADD_FAILURE() << "cell (" << c << ", " << r << ") at " << Describe(topLeft);
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(ItemTilerTest, LargeTilingsAreSentInRequestsOfAtMost65536Vertices) {
  wide_.texturePage = (int16_t)page_;
  TPageEntry small = wide_;
  small.boundingWidth = 10;
  small.boundingHeight = 10;
  // 9 columns over 10,002 rows: 540,108 vertices, sent as groups of 1213 rows.
  SetView(0, 0, 640, 100000);
  small.boundingWidth = 100;
  ASSERT_TRUE(GR_TPageEntry_DrawTiled(&small, 0, 0, 0, 0, 1, 1, true, true, 0, 0, 0, 0, 0xFFFFFF, 1));
  ExpectGrid(TakeVertices(), 9, 10002, -100 + 4, -10 + 2, 100, 10);

  // One row of 13,002 columns is longer than a request can be: it goes out
  // in pieces of columns (a row was once expected to fit, and the tiler sent
  // groups of no rows for ever).
  small.boundingWidth = 10;
  SetView(0, 0, 130000, 100);
  ASSERT_TRUE(GR_TPageEntry_DrawTiled(&small, 0, 0, 0, 0, 1, 1, true, false, 0, 0, 0, 0, 0xFFFFFF, 1));
  ExpectGrid(TakeVertices(), 13002, 1, -10 + 4, 0 + 2, 10, 10);
  // Both ways at once: rows of 13,002 columns, each in two pieces.
  SetView(0, 0, 130000, 30);
  ASSERT_TRUE(GR_TPageEntry_DrawTiled(&small, 0, 0, 0, 0, 1, 1, true, true, 0, 0, 0, 0, 0xFFFFFF, 1));
  ExpectGrid(TakeVertices(), 13002, 5, -10 + 4, -10 + 2, 10, 10);
}

}  // namespace
