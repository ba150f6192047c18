// The primitive scripts build vertex by vertex, drawn on the off-screen
// device: an item's texture coordinates span the item's image on its page,
// texture values that name nothing draw untextured (never followed), the
// vertex limit and the primitive counts of each kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "graphics/draw_colour.h"
#include "graphics/drawing_settings.h"
#include "graphics/graphics_vertices.h"
#include "graphics/texture_handles.h"
#include "graphics/texture_table.h"
#include "graphics/user_primitive.h"
#include "graphics/vertex_batch.h"
#include "offscreen_gl.h"
#include "run_harness.h"

namespace {

constexpr int kPage = 16;

// 0xAARRGGBB: red from x, green from y, so that each texel differs.
uint32_t Texel(int x, int y) {
  return 0xFF000000u | (uint32_t)(x * 16 + 8) << 16 | (uint32_t)(y * 16 + 8) << 8 | 0x40u;
}

class UserPrimitiveTest : public testsupport::OffscreenDeviceTest {
 protected:
  UserPrimitiveTest() : OffscreenDeviceTest(32, 24) {}
  void SetUp() override {
    OffscreenDeviceTest::SetUp();
    if (IsSkipped()) return;
    testgraphics::SetPixelCamera(width_, height_);
    TextureItem_ForgetAllHandles();
    GR_Draw_SetAlpha(1.0f);
    GR_Draw_SetColour(0xFFFFFF);
    GR_Texture_SetInterpolation(false);
    std::vector<uint32_t> pixels(kPage * kPage);
    for (int y = 0; y < kPage; y++) {
      for (int x = 0; x < kPage; x++) pixels[y * kPage + x] = Texel(x, y);
    }
    page_ = GR_Texture_CreateFromData(kPage, kPage, pixels.data(), (int32_t)(pixels.size() * 4));
    ASSERT_NE(GR_Texture_GetNative(page_), nullptr);
    // Source (4, 8), 8 x 4 texels, untrimmed.
    item_ = {4, 8, 8, 4, 0, 0, 8, 4, 8, 4, (int16_t)page_};
  }
  void TearDown() override {
    TextureItem_ForgetAllHandles();
    OffscreenDeviceTest::TearDown();
  }

  // A 16 x `height` pixel quad at the top-left as a triangle strip, (0, 0)
  // .. (1, 1) of the texture coordinates over it.
  std::vector<testsupport::Rgba> DrawQuad(int32_t texture, float height = 8) {
    Graphics_Clear(0xFF000000u, 1.0f, 0, 7);
    GR_Draw_PrimitiveBegin(kPrimitiveTriangleStrip, texture);
    GR_Draw_VertexTexture(0, 0, 0, 0);
    GR_Draw_VertexTexture(16, 0, 1, 0);
    GR_Draw_VertexTexture(0, height, 0, 1);
    GR_Draw_VertexTexture(16, height, 1, 1);
    GR_Draw_PrimitiveEnd();
    GraphicsFlush();
    return ReadBack();
  }

  static uint32_t Rgb(const testsupport::Rgba& p) { return (uint32_t)p.r << 16 | (uint32_t)p.g << 8 | p.b; }

  int32_t page_ = -1;
  TPageEntry item_ = {};
};

TEST_F(UserPrimitiveTest, AnItemsTextureCoordinatesSpanItsImage) {
  const std::vector<testsupport::Rgba> pixels = DrawQuad(TextureItem_Handle(&item_));
  for (int y = 0; y < 8; y++) {
    for (int x = 0; x < 16; x++) {
      // Each texel of the item covers 2 x 2 pixels.
      EXPECT_EQ(Rgb(pixels[y * width_ + x]), Texel(4 + x / 2, 8 + y / 2) & 0xFFFFFFu) << x << "," << y;
    }
  }
  EXPECT_EQ(Rgb(pixels[10 * width_ + 4]), 0u) << "outside the quad";
}

TEST_F(UserPrimitiveTest, ATextureIdSpansTheWholeTexture) {
  const std::vector<testsupport::Rgba> pixels = DrawQuad(page_, kPage);
  for (int y = 0; y < kPage; y++) {
    for (int x = 0; x < kPage; x++) EXPECT_EQ(Rgb(pixels[y * width_ + x]), Texel(x, y) & 0xFFFFFFu) << x << "," << y;
  }
}

// Numbers from 16385 up that no item was given out for draw without a
// texture, in the vertex colours; the item's own address, as a script number
// would carry it, is one of them.
TEST_F(UserPrimitiveTest, NumbersThatNameNoItemDrawUntextured) {
  const int32_t handle = TextureItem_Handle(&item_);
  const auto address = (int32_t)((uint32_t)(uintptr_t)&item_ & 0x7FFFFFFFu);
  const int32_t values[] = {handle + 1, handle + 4096, kTextureItemHandleBase + 1000000, INT32_MAX,
                            std::max(address, kTextureItemHandleBase)};
  for (int32_t value : values) {
    if (value == handle) continue;
    harness::ErrorCapture errors;
    const std::vector<testsupport::Rgba> pixels = DrawQuad(value);
    EXPECT_EQ(Rgb(pixels[3 * width_ + 5]), 0xFFFFFFu) << value;
    EXPECT_TRUE(errors.Fatal().empty()) << value;
  }
  // A forgotten item's handle names nothing either.
  TextureItem_ForgetHandle(&item_);
  const std::vector<testsupport::Rgba> pixels = DrawQuad(handle);
  EXPECT_EQ(Rgb(pixels[3 * width_ + 5]), 0xFFFFFFu);
}

TEST_F(UserPrimitiveTest, ASmallNumberThatIsNoTextureIsAnError) {
  harness::ErrorCapture errors;
  const std::vector<testsupport::Rgba> pixels = DrawQuad(500);
  EXPECT_EQ(errors.LastFatal(), "Illegal texture supplied.");
  EXPECT_EQ(Rgb(pixels[3 * width_ + 5]), 0xFFFFFFu) << "drawn without a texture";
  errors.Fatal().clear();
  DrawQuad(-1);
  EXPECT_TRUE(errors.Fatal().empty()) << "-1 is no texture, without an error";
}

TEST_F(UserPrimitiveTest, VerticesPastTheLimitAreDropped) {
  GR_Draw_PrimitiveBegin(kPrimitivePointList, -1);
  for (int i = 0; i < kUserPrimitiveMaxVertices + 1; i++) GR_Draw_Vertex((float)(i % 32), 23);
  EXPECT_EQ(GR_Draw_PrimitiveVertexCount(), kUserPrimitiveMaxVertices);
  GR_Draw_PrimitiveBegin(kPrimitivePointList, -1);
  EXPECT_EQ(GR_Draw_PrimitiveVertexCount(), 0) << "a begin starts afresh";
}

TEST_F(UserPrimitiveTest, EachKindDrawsWholePrimitivesOnly) {
  struct Case {
    int32_t kind;
    std::vector<float> xy;
    bool drawn;
  };
  // The centre of pixel (5, 5) is inside every triangle below.
  const std::vector<float> triangle = {0, 0, 20, 0, 0, 20};
  const Case cases[] = {
      {kPrimitiveTriangleList, triangle, true},
      {kPrimitiveTriangleList, {0, 0, 20, 0}, false},
      {kPrimitiveTriangleFan, triangle, true},
      {kPrimitiveTriangleStrip, {0, 0, 20, 0}, false},
      {kPrimitiveLineStrip, {5.5f, 5.5f}, false},
      {kPrimitiveLineList, {0, 5.5f, 20, 5.5f}, true},
      {kPrimitivePointList, {5.5f, 5.5f}, true},
      {0, triangle, false},
      {7, triangle, false},
  };
  for (const Case& c : cases) {
    Graphics_Clear(0xFF000000u, 1.0f, 0, 7);
    GR_Draw_PrimitiveBegin(c.kind, -1);
    for (size_t i = 0; i + 1 < c.xy.size(); i += 2) GR_Draw_VertexColour(c.xy[i], c.xy[i + 1], 0x00FF00, 1.0f);
    GR_Draw_PrimitiveEnd();
    GraphicsFlush();
    const std::vector<testsupport::Rgba> pixels = ReadBack();
    EXPECT_EQ(Rgb(pixels[5 * width_ + 5]), c.drawn ? 0x00FF00u : 0u) << c.kind << " " << c.xy.size() / 2;
  }
}

}  // namespace
