// Page items drawn on the off-screen device (plain, scaled, turned, part of an
// image, stored at half size, tiled across the view, and a texture tiled over
// a region) against the frame model of quad_frame_model.h, composed in numpy
// from the same textures and the same draw commands.
#include <gtest/gtest.h>

#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/drawing_settings.h"
#include "graphics/graphics_vertices.h"
#include "graphics/texture_table.h"
#include "graphics/textured_quads.h"
#include "graphics/vertex_batch.h"
#include "graphics/view_area.h"
#include "offscreen_gl.h"
#include "quad_frame_model.h"
#include "python_oracle.h"

namespace {

using ArgList = std::vector<double>;

struct Command {
  std::string kind;
  int texture;  // 0 the page, 1 the small tile
  ArgList args;
};

class TexturedQuadPixelsTest : public testsupport::OffscreenDeviceTest {
 protected:
  TexturedQuadPixelsTest() : OffscreenDeviceTest(96, 64) {}
};

// 0xAARRGGBB words.
std::vector<uint32_t> PagePixels() {
  std::vector<uint32_t> pixels(32 * 32);
  for (int y = 0; y < 32; y++) {
    for (int x = 0; x < 32; x++) {
      pixels[y * 32 + x] = 0xFF000000u | (uint32_t)(x * 8 + 4) << 16 | (uint32_t)(y * 8 + 4) << 8 |
                           (uint32_t)(((x * 3 + y * 5) % 16) * 16 + 8);
    }
  }
  return pixels;
}

std::vector<uint32_t> TilePixels() {
  std::vector<uint32_t> pixels(4 * 4);
  for (int i = 0; i < 16; i++) pixels[i] = ((i / 4 + i % 4) % 2) ? 0xFFF0C020u : 0xFF2040E0u;
  return pixels;
}

TPageEntry Item(const ArgList& a, int32_t page) {
  return {(int16_t)a[0], (int16_t)a[1], (int16_t)a[2], (int16_t)a[3], (int16_t)a[4], (int16_t)a[5],
          (int16_t)a[6], (int16_t)a[7], 0, 0, (int16_t)page};
}

TEST_F(TexturedQuadPixelsTest, PageItemsLandWhereTheModelPutsThem) {
  const std::vector<uint32_t> page = PagePixels();
  const std::vector<uint32_t> tile = TilePixels();
  const int32_t ids[2] = {GR_Texture_CreateFromData(32, 32, page.data(), (int32_t)(page.size() * 4)),
                          GR_Texture_CreateFromData(4, 4, tile.data(), (int32_t)(tile.size() * 4))};
  for (int32_t id : ids) {
    ASSERT_NE(GR_Texture_GetEntry(id), nullptr);
    ASSERT_NE(GR_Texture_GetEntry(id)->texture, nullptr);
  }
  constexpr double kPi = std::numbers::pi;
  // Items: source x, y, width, height on the page, then target x, y, width,
  // height in the image's box.
  const ArgList a = {0, 0, 8, 8, 2, 1, 8, 8};
  const ArgList b = {8, 0, 16, 8, 0, 0, 16, 8};
  const ArgList c = {0, 8, 16, 16, 0, 0, 16, 16};
  const ArgList half = {16, 16, 8, 8, 0, 0, 16, 16};  // stored at half size
  auto with = [](ArgList item, const ArgList& more) {
    item.insert(item.end(), more.begin(), more.end());
    return item;
  };
  const std::vector<Command> commands = {
      {"tileitem", 0, with(a, {12, 10, 3, 44, 1, 1, 1, 0, 0, 0, 96, 64})},
      {"simple", 0, with(a, {2, 2})},
      {"draw", 0, with(b, {0, 0, 20, 2, 2, 1, 0})},
      {"draw", 0, with(c, {8, 8, 64, 12, 1, 1, kPi / 2})},
      {"draw", 0, with(c, {8, 8, 84, 12, 1, 1, kPi / 6})},
      {"part", 0, with(c, {4, 4, 8, 6, 20, 20, 1, 1})},
      {"part", 0, with(a, {0, 0, 20, 20, 40, 20, 2, 2})},
      {"draw", 0, with(half, {0, 0, 2, 24, 1, 1, 0})},
      {"tiletex", 1, {0, 0, 61, 55, 1, 1, 1, 1, 60, 54, 30, 9}},
  };

  std::ostringstream input;
  input << "frame " << width_ << " " << height_ << "\n";
  for (int t = 0; t < 2; t++) {
    const std::vector<uint32_t>& pixels = t == 0 ? page : tile;
    input << "texture " << t << (t == 0 ? " 32 32" : " 4 4");
    for (uint32_t p : pixels) input << " " << std::hex << p << std::dec;
    input << "\n";
  }
  for (const Command& command : commands) {
    input << command.kind << " " << command.texture;
    for (double v : command.args) input << " " << v;
    input << "\n";
  }
  const std::vector<std::string> expected = oracle::RunPython(quadmodel::kQuadFrameModel, input.str());
  ASSERT_EQ(expected.size(), (size_t)height_);

  testgraphics::SetPixelDrawing(width_, height_);
  Graphics_Clear(0xFF000000u, 1.0f, 0, 1);
  for (const Command& command : commands) {
    const ArgList& v = command.args;
    const int32_t id = ids[command.texture];
    TPageEntry item = command.kind == "tiletex" ? TPageEntry{} : Item(v, id);
    bool drawn = false;
    if (command.kind == "simple") {
      drawn = GR_TPageEntry_DrawSimple(&item, v[8], v[9]);
    } else if (command.kind == "draw") {
      drawn = GR_TPageEntry_Draw(&item, v[8], v[9], v[10], v[11], v[12], v[13], v[14], 0xFFFFFF, 1);
    } else if (command.kind == "part") {
      drawn = GR_TPageEntry_DrawPart(&item, v[8], v[9], v[10], v[11], v[12], v[13], v[14], v[15], 0, 0xFFFFFF, 1);
    } else if (command.kind == "tileitem") {
      item.boundingWidth = (int16_t)v[8];
      item.boundingHeight = (int16_t)v[9];
      drawn = GR_TPageEntry_DrawTiled(&item, 0, 0, v[10], v[11], v[12], v[13], v[14] != 0, v[15] != 0, 0, 0, 0, 0,
                                      0xFFFFFF, 1);
    } else if (command.kind == "tiletex") {
      drawn = GR_Texture_DrawTiled(id, v[0], v[1], v[2], v[3], v[4], v[5], v[6] != 0, v[7] != 0, v[8], v[9], v[10],
                                   v[11], 0xFFFFFF, 1);
    }
    EXPECT_TRUE(drawn) << command.kind;
  }
  GraphicsFlush();

  int compared = 0;
  const std::string differences = quadmodel::Differences(expected, ReadBack(), width_, height_, &compared);
  EXPECT_EQ(differences, "");
  // Nearly every pixel is compared: the unsure ones lie along edges only.
  EXPECT_GT(compared, width_ * height_ * 3 / 4);
}

// A tinted item with texture blending on takes the texel times the colour,
// rounded as unsigned bytes; with it off the texel alone. The two draws sit
// side by side in one frame and the modes alternate, so a program kept from
// the draw before shows.
constexpr const char* kTintModel = R"(
import sys
tile = [int(w, 16) for w in sys.stdin.readline().split()]
colour = int(sys.stdin.readline(), 16)
tint = [colour & 255, (colour >> 8) & 255, (colour >> 16) & 255]
for y in range(4):
    row = []
    for x in range(16):
        t = tile[y * 4 + x % 4]
        rgb = [(t >> 16) & 255, (t >> 8) & 255, t & 255]
        if (x // 4) % 2 == 0:
            rgb = [int(c * k / 255 + 0.5) for c, k in zip(rgb, tint)]
        row.append('%02X%02X%02X' % tuple(rgb))
    print(' '.join(row))
)";

TEST_F(TexturedQuadPixelsTest, TextureBlendingTintsTheTexelOrLeavesIt) {
  const std::vector<uint32_t> tile = TilePixels();
  const int32_t id = GR_Texture_CreateFromData(4, 4, tile.data(), (int32_t)(tile.size() * 4));
  ASSERT_NE(GR_Texture_GetEntry(id), nullptr);
  constexpr uint32_t kColour = 0x4080C0;
  std::ostringstream input;
  for (uint32_t p : tile) input << std::hex << p << " ";
  input << "\n" << std::hex << kColour << "\n";
  const std::vector<std::string> expected = oracle::RunPython(kTintModel, input.str());
  ASSERT_EQ(expected.size(), 4u);

  testgraphics::SetPixelDrawing(width_, height_);
  Graphics_Clear(0xFF000000u, 1.0f, 0, 1);
  TPageEntry item = Item({0, 0, 4, 4, 0, 0, 4, 4}, id);
  for (int x = 0; x < 16; x += 4) {
    GR_Texture_SetBlending(x % 8 == 0);
    EXPECT_TRUE(GR_TPageEntry_Draw(&item, 0, 0, x, 0, 1, 1, 0, kColour, 1));
  }
  GR_Texture_SetBlending(true);
  GraphicsFlush();

  // The 16 by 4 corner drawn into.
  const std::vector<testsupport::Rgba> frame = ReadBack();
  std::vector<testsupport::Rgba> corner;
  for (int y = 0; y < 4; y++) corner.insert(corner.end(), frame.begin() + y * width_, frame.begin() + y * width_ + 16);
  int compared = 0;
  EXPECT_EQ(quadmodel::Differences(expected, corner, 16, 4, &compared), "");
  EXPECT_EQ(compared, 64);
}

}  // namespace
