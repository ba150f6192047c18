// The texture table: slot reuse, what a slot answers when its creation failed,
// and the u and v ranges the texture_get_width/height built-ins report.
#include "graphics/texture_table.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/console.h"
#include "graphics/device_textures.h"
#include "offscreen_gl.h"
#include "run_settings_builder.h"
#include "string_console.h"

namespace {

// Without a device: the records are made and wait for one.
class TextureTableTest : public ::testing::Test {
 protected:
  void SetUp() override { settings_.DebugConsole(&console_); }
  // The tests expect literal ids counted from 0, so each must leave the table empty for the next.
  void TearDown() override { GR_Texture_FreeAll(); }

  // Opaque white texels; the size goes in as bytes, so 2 x 2 passes 16.
  int32_t Pixels(int32_t width, int32_t height) {
    const std::vector<uint32_t> pixels((size_t)width * height, 0xFFFFFFFFu);
    return GR_Texture_CreateFromData(width, height, pixels.data(), width * height * 4);
  }

  // Declared before settings_ and so destroyed after it: the console outlives the setting that
  // points to it.
  testsupport::StringConsole console_;
  harness::RunSettings settings_;
};

TEST_F(TextureTableTest, FreedSlotsAreHandedOutAgainLowestFirst) {
  for (int32_t i = 0; i < 5; i++) EXPECT_EQ(Pixels(2, 2), i);
  // Freed in the order 3, 1, 4, so that handing out the lowest first differs from both the oldest
  // (3) and the latest (4) freed slot.
  GR_Texture_Free(3);
  GR_Texture_Free(1);
  GR_Texture_Free(4);
  EXPECT_FALSE(GR_Texture_Exists(3));
  EXPECT_EQ(Pixels(2, 2), 1);
  EXPECT_EQ(Pixels(2, 2), 3);
  EXPECT_EQ(Pixels(2, 2), 4);
  // No hole is left, so the table grows: slots 0 to 5 make the count 6.
  EXPECT_EQ(Pixels(2, 2), 5);
  EXPECT_EQ(g_TextureCount, 6);
  // Ids outside the table are never errors.
  GR_Texture_Free(-1);
  GR_Texture_Free(99);
  EXPECT_FALSE(GR_Texture_Exists(-1));
  EXPECT_EQ(GR_Texture_GetNative(99), nullptr);
}

TEST_F(TextureTableTest, ASlotWhoseTextureFailedIsTakenButDoesNotExist) {
  // Six bytes cannot hold 4 x 4 pixels, which take 64.
  const uint8_t notAnImage[6] = {'R', 'A', 'W', ' ', 1, 2};
  const int32_t id = GR_Texture_CreateFromData(4, 4, notAnImage, sizeof notAnImage);
  ASSERT_EQ(id, 0);
  // The record is read directly, since the accessors below answer as if the slot were empty.
  EXPECT_TRUE(g_Textures[id]->inUse);
  EXPECT_FALSE(GR_Texture_Exists(id));
  EXPECT_EQ(GR_Texture_GetEntry(id), nullptr);
  EXPECT_EQ(GR_Texture_GetNative(id), nullptr);
  // The slot stays taken until freed.
  EXPECT_EQ(Pixels(1, 1), 1);
  GR_Texture_Free(id);
  EXPECT_EQ(Pixels(1, 1), 0);
}

TEST_F(TextureTableTest, PixelTexturesReportTheShareOfTheRoundedTextureTheyCover) {
  const int32_t id = Pixels(3, 5);
  ASSERT_TRUE(GR_Texture_Exists(id));
  // Sides are rounded up to powers of two: 3 x 5 becomes 4 x 8, so the image covers 3/4 of the
  // width and 5/8 of the height.
  EXPECT_EQ(GR_Texture_GetNative(id)->width, 4);
  EXPECT_FLOAT_EQ(GR_Texture_GetUVWidth(id), 0.75f);
  EXPECT_FLOAT_EQ(GR_Texture_GetUVHeight(id), 5.0f / 8.0f);
  EXPECT_FLOAT_EQ(GR_Texture_GetUVWidth(77), 1.0f);

  // Alpha maps: white with the map's alpha.
  const uint8_t alpha[2] = {0x00, 0x80};
  const int32_t glyphs = GR_Texture_CreateFromAlpha(2, 1, alpha);
  ASSERT_TRUE(GR_Texture_Exists(glyphs));
  // With no device to take them, the pixels still wait in keptPixels and can be read here.
  const auto* kept = reinterpret_cast<const uint32_t*>(GR_Texture_GetNative(glyphs)->keptPixels);
  EXPECT_EQ(kept[0], 0x00FFFFFFu);
  EXPECT_EQ(kept[1], 0x80FFFFFFu);
}

class TextureTableDeviceTest : public testsupport::OffscreenDeviceTest {
 protected:
  void TearDown() override {
    // Textures go first, while the context still exists; without a context there is nothing to
    // free on it.
    if (context_ != nullptr) GR_Texture_FreeAll();
    OffscreenDeviceTest::TearDown();
  }
};

TEST_F(TextureTableDeviceTest, RenderTargetsAreMadeAtTheirExactSize) {
  // Neither side is a power of two. Rounding would give 512 x 256 and a u range of about 0.59
  // instead of 1.
  const int32_t id = GR_Texture_CreateRenderTarget(300, 200, true, false, 0);
  ASSERT_TRUE(GR_Texture_Exists(id));
  EXPECT_NE(GR_Texture_GetNative(id)->renderFramebuffer, 0u);
  EXPECT_FLOAT_EQ(GR_Texture_GetUVWidth(id), 1.0f);
  EXPECT_FLOAT_EQ(GR_Texture_GetUVHeight(id), 1.0f);
  EXPECT_EQ(GR_Texture_GetEntry(id)->width, 300);
}

}  // namespace
