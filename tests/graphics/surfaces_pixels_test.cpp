// Drawing into a surface and drawing it back, on the off-screen device,
// against the frame model of quad_frame_model.h: the surface's pixels read
// back must be the model's composition of what was drawn into it, and the
// screen the model's composition of the surface drawn plain, scaled, turned,
// stretched, in part and tiled. Rows must not come out upside down on
// either side.
#include <gtest/gtest.h>

#include <cstring>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "graphics/display_size.h"
#include "graphics/drawing_settings.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/graphics_vertices.h"
#include "graphics/surfaces.h"
#include "graphics/texture_table.h"
#include "graphics/textured_quads.h"
#include "python_oracle.h"
#include "quad_frame_model.h"
#include "surface_device_test.h"

namespace {

using testsupport::Rgba;

class SurfacePixelsTest : public SurfaceDeviceTest {
 protected:
  SurfacePixelsTest() : SurfaceDeviceTest(96, 64) {}

  void SetUp() override {
    SurfaceDeviceTest::SetUp();
    if (!IsSkipped()) GR_Texture_SetInterpolation(false);
  }
};

// 0xAARRGGBB words: every texel its own opaque colour.
std::vector<uint32_t> Pattern(int width, int height, uint32_t seed) {
  std::vector<uint32_t> pixels((size_t)width * height);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      pixels[(size_t)y * width + x] = 0xFF000000u | (uint32_t)(x * 29 + seed) % 256 << 16 |
                                      (uint32_t)(y * 31 + seed * 3) % 256 << 8 | (uint32_t)((x + y) * 17) % 256;
    }
  }
  return pixels;
}

std::string TextureLine(int t, int width, int height, const std::vector<uint32_t>& pixels) {
  std::ostringstream line;
  line << "texture " << t << " " << width << " " << height << std::hex;
  for (uint32_t p : pixels) line << " " << p;
  return line.str();
}

// A read surface's BGRA bytes as colours, and as 0xAARRGGBB words.
std::vector<Rgba> Colours(const uint8_t* bgra, size_t count) {
  std::vector<Rgba> colours(count);
  for (size_t i = 0; i < count; i++) colours[i] = {bgra[4 * i + 2], bgra[4 * i + 1], bgra[4 * i], bgra[4 * i + 3]};
  return colours;
}
std::vector<uint32_t> Words(const uint8_t* bgra, size_t count) {
  std::vector<uint32_t> words(count);
  std::memcpy(words.data(), bgra, count * 4);
  return words;
}

TEST_F(SurfacePixelsTest, ASurfaceHoldsWhatWasDrawnIntoItAndDrawsItBack) {
  constexpr int kSurfaceWidth = 24, kSurfaceHeight = 16;
  const std::vector<uint32_t> pattern = Pattern(8, 8, 5);
  const int32_t texture = GR_Texture_CreateFromData(8, 8, pattern.data(), (int32_t)pattern.size() * 4);
  const int32_t surface = GR_Surface_Create(kSurfaceWidth, kSurfaceHeight, -1);
  ASSERT_GE(surface, 0);

  // Into the surface: a ground, the pattern whole, and cut by the right and
  // bottom edges.
  ASSERT_TRUE(GR_Surface_SetTarget(0, surface));
  Graphics_Clear(0xFF305070u, 1.0f, 0, 1);
  ASSERT_TRUE(GR_Texture_Draw(texture, 3, 2));
  ASSERT_TRUE(GR_Texture_DrawExt(texture, 0, 0, 20, 10, 1, 1, 0, 0xFFFFFF, 1));
  ASSERT_TRUE(GR_Surface_ResetTarget());
  std::ostringstream inside;
  inside << "frame " << kSurfaceWidth << " " << kSurfaceHeight << "\nclear 705030\n"
         << TextureLine(0, 8, 8, pattern) << "\nsimple 0 0 0 8 8 0 0 8 8 3 2\nsimple 0 0 0 8 8 0 0 8 8 20 10\n";
  const std::vector<std::string> surfaceModel = oracle::RunPython(quadmodel::kQuadFrameModel, inside.str());
  ASSERT_EQ(surfaceModel.size(), (size_t)kSurfaceHeight);

  uint8_t* read = GR_Surface_ToBitmap(surface, 0, 0, kSurfaceWidth, kSurfaceHeight);
  ASSERT_NE(read, nullptr);
  const size_t count = (size_t)kSurfaceWidth * kSurfaceHeight;
  const std::vector<Rgba> surfacePixels = Colours(read, count);
  const std::vector<uint32_t> surfaceWords = Words(read, count);
  MM_Free(read);
  int compared = 0;
  EXPECT_EQ(quadmodel::Differences(surfaceModel, surfacePixels, kSurfaceWidth, kSurfaceHeight, &compared), "");
  EXPECT_EQ(compared, (int)count);
  for (const Rgba& p : surfacePixels) ASSERT_EQ(p.a, 255);

  // Back onto the screen: the model draws the surface as it was read.
  constexpr double kPi = std::numbers::pi;
  const std::string whole = "0 0 24 16 0 0 24 16";
  std::ostringstream screen;
  screen.precision(17);
  screen << "frame " << width_ << " " << height_ << "\nclear 102030\n"
         << TextureLine(1, kSurfaceWidth, kSurfaceHeight, surfaceWords) << "\n"
         << "simple 1 " << whole << " 2 2\n"
         << "draw 1 " << whole << " 0 0 30 2 2 1 0\n"
         << "draw 1 " << whole << " 0 0 78 62 1 1 " << kPi / 2 << "\n"
         << "draw 1 " << whole << " 0 0 2 22 1.5 1.25 0\n"
         << "part 1 " << whole << " 4 2 10 8 44 24 2 2\n"
         << "part 1 " << whole << " 0 0 12 8 70 2 1 1\n"
         << "tiletex 1 0 0 5 48 1 1 1 0 0 46 40 18\n";
  const std::vector<std::string> screenModel = oracle::RunPython(quadmodel::kQuadFrameModel, screen.str());
  ASSERT_EQ(screenModel.size(), (size_t)height_);

  Graphics_Clear(0xFF302010u, 1.0f, 0, 1);
  GR_Surface_DrawSimple(surface, 2, 2);
  GR_Surface_DrawExt(surface, 30, 2, 2, 1, 0, 0xFFFFFF, 1);
  GR_Surface_DrawExt(surface, 78, 62, 1, 1, 90, 0xFFFFFF, 1);
  GR_Surface_DrawStretched(surface, 2, 22, 36, 20, 0xFFFFFF, 1);
  EXPECT_TRUE(GR_Surface_DrawPart(surface, 4, 2, 10, 8, 44, 24, 2, 2, 0xFFFFFF, 1));
  GR_Surface_DrawGeneral(surface, 0, 0, 12, 8, 70, 2, 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1);
  GR_Surface_DrawTiled(surface, 5, 48, 1, 1, true, false, 0, 46, 40, 18, 0xFFFFFF, 1);
  GraphicsFlush();
  const std::string differences = quadmodel::Differences(screenModel, ReadBack(), width_, height_, &compared);
  EXPECT_EQ(differences, "");
  EXPECT_GT(compared, width_ * height_ * 3 / 4);
}

TEST_F(SurfacePixelsTest, ARectangleReadLeavesZeroWhereItLeavesTheSurface) {
  const int32_t surface = GR_Surface_Create(6, 4, -1);
  ASSERT_TRUE(GR_Surface_SetTarget(0, surface));
  Graphics_Clear(0x80FF0000u, 1.0f, 0, 1);
  ASSERT_TRUE(GR_Surface_ResetTarget());
  // 3 x 3 from (-1, 2): column 0 and row 2 lie outside.
  uint8_t* read = GR_Surface_ToBitmap(surface, -1, 2, 3, 3);
  ASSERT_NE(read, nullptr);
  const std::vector<uint32_t> words = Words(read, 9);
  MM_Free(read);
  const uint32_t blue = 0x800000FFu;
  EXPECT_EQ(words, (std::vector<uint32_t>{0, blue, blue, 0, blue, blue, 0, 0, 0}));
  EXPECT_EQ(GR_Surface_ToBitmap(surface, 6, 0, 2, 2), nullptr);
  EXPECT_EQ(GR_Surface_ToBitmap(surface, 0, 0, 0, 2), nullptr);
  EXPECT_EQ(GR_Surface_ToBitmap(surface + 1, 0, 0, 2, 2), nullptr);
}

}  // namespace
