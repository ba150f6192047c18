// Backgrounds drawn on the off-screen device through their own page items
// and through bare textures (whole, scaled, stretched, turned, tinted, a
// part, tiled), against a frame Pillow composes from the same image and
// commands; and a package's backgrounds loaded by the chunk pass with the
// device in place and drawn from its texture page. Pixels whose centre falls
// on a texel edge of a stretched image are not compared.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/bitmap32.h"
#include "graphics/drawing_settings.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/surfaces.h"
#include "graphics/graphics_vertices.h"
#include "graphics/texture_table.h"
#include "graphics/vertex_batch.h"
#include "graphics/view_area.h"
#include "offscreen_gl.h"
#include "pixel_frame.h"
#include "package_fixture.h"
#include "package_source.h"
#include "python_oracle.h"
#include "resources/background.h"
#include "resources/background_table.h"
#include "resources/memory_bitmap.h"

namespace {

// Input: "frame W H", "image w h" with its 0xRRGGBB pixels, then per command
// "paste x y dw dh sx sy sw sh turned mask": the source rectangle of the
// image scaled to dw x dh at (x, y), turned half a circle or not, its colour
// multiplied by the mask. Prints the frame's rows, "??????" for a pixel not
// compared.
const char kFrameModel[] = R"(
import sys
from PIL import Image, ImageChops
lines = open(sys.argv[1]).read().splitlines()
W, H = map(int, lines[0].split()[1:])
f = lines[1].split()
w, h = int(f[1]), int(f[2])
image = Image.new('RGB', (w, h))
image.putdata([((int(p, 16) >> 16) & 255, (int(p, 16) >> 8) & 255, int(p, 16) & 255) for p in f[3:]])
frame = Image.new('RGB', (W, H))
unsure = set()
for line in lines[2:]:
    x, y, dw, dh, sx, sy, sw, sh, turned, mask = map(int, line.split()[1:])
    part = image.crop((sx, sy, sx + sw, sy + sh)).resize((dw, dh), Image.NEAREST)
    if turned:
        part = part.rotate(180)
    part = ImageChops.multiply(part, Image.new('RGB', (dw, dh), ((mask >> 16) & 255, (mask >> 8) & 255, mask & 255)))
    frame.paste(part, (x, y))
    for i in range(dw):
        for j in range(dh):
            u, v = (i + 0.5) * sw / dw, (j + 0.5) * sh / dh
            near = abs(u - round(u)) < 0.02 or abs(v - round(v)) < 0.02
            if near and 0 <= x + i < W and 0 <= y + j < H:
                unsure.add((x + i, y + j))
            else:
                unsure.discard((x + i, y + j))
for row in range(H):
    print(' '.join('??????' if (c, row) in unsure else '%02X%02X%02X' % frame.getpixel((c, row)) for c in range(W)))
)";

struct Paste {
  int x, y, dw, dh, sx, sy, sw, sh, turned;
  uint32_t mask = 0xFFFFFF;  // 0xRRGGBB
};

// Distinct opaque colours, 0xAARRGGBB.
std::vector<uint32_t> ImagePixels(int w, int h) {
  std::vector<uint32_t> pixels;
  for (int i = 0; i < w * h; i++) pixels.push_back(0xFF000000u | (uint32_t)(40 + 17 * i) << 16 | (uint32_t)(250 - 19 * i) << 8 | (uint32_t)(60 * (i % 4) + 20));
  return pixels;
}

class BackgroundDrawing : public testsupport::PixelDrawingTest {
 protected:
  BackgroundDrawing() : PixelDrawingTest(40, 28) {}

  // The frame as "RRGGBB" words, row after row.
  std::vector<std::string> Frame() {
    GraphicsFlush();
    const std::vector<testsupport::Rgba> pixels = ReadBack();
    std::vector<std::string> rows;
    for (int y = 0; y < height_; y++) {
      std::string row;
      for (int x = 0; x < width_; x++) {
        const testsupport::Rgba& p = pixels[y * width_ + x];
        char word[8];
        std::snprintf(word, sizeof word, "%02X%02X%02X", p.r, p.g, p.b);
        row += (x ? " " : "") + std::string(word);
      }
      rows.push_back(row);
    }
    return rows;
  }

  // Compares the frame with the expected rows; "" when they agree.
  static std::string Differences(const std::vector<std::string>& got, const std::vector<std::string>& want,
                                 int* compared) {
    std::string out;
    for (size_t y = 0; y < want.size() && y < got.size(); y++) {
      std::istringstream a(got[y]), b(want[y]);
      std::string g, w;
      for (int x = 0; b >> w && a >> g; x++) {
        if (w == "??????") continue;
        ++*compared;
        if (g != w && out.size() < 2000) out += " (" + std::to_string(x) + "," + std::to_string(y) + ") " + g + " not " + w;
      }
    }
    return out;
  }
};

TEST_F(BackgroundDrawing, EveryEntryPointDrawsWhereTheModelPutsIt) {
  const int w = 4, h = 3;
  const std::vector<uint32_t> pixels = ImagePixels(w, h);
  std::unique_ptr<TBitmap> image(TBitmap_FromPixels32(pixels.data(), w, h));
  const int32_t index = Background_AddEmpty();
  CBackground* b = Background_Get(index);
  b->CreateFromBitmap(image.get(), false, false, true, true);
  ASSERT_NE(b->pageEntry, nullptr);
  // A record drawn through its bare texture.
  CBackground bare;
  bare.texture = GR_Texture_CreateFromData(w, h, pixels.data(), w * h * 4);
  bare.width = w;
  bare.height = h;

  const uint32_t white = 0xFFFFFF;
  EXPECT_TRUE(b->Draw(1, 1));
  EXPECT_TRUE(b->DrawExt(7, 1, 2, 2, 0, white, 1));
  EXPECT_TRUE(b->DrawStretched(17, 1, 6, 5, white, 1));
  EXPECT_TRUE(bare.Draw(26, 1));
  EXPECT_TRUE(bare.DrawStretched(32, 1, 8, 6, white, 1));
  EXPECT_TRUE(b->DrawPart(1, 1, 2, 2, 1, 9, 2, 2, white, 1));
  EXPECT_TRUE(b->DrawExt(7, 9, 1, 1, 0, 0x00FFFF, 1));  // script colour: red and green, no blue
  EXPECT_TRUE(b->DrawExt(17, 12, 1, 1, 180, white, 1));
  EXPECT_TRUE(b->DrawGeneral(1, 0, 3, 3, 20, 9, 1, 1, 0, white, white, white, white, 1));
  EXPECT_TRUE(bare.DrawPart(1, 0, 2, 3, 26, 9, 1, 1, white, 1));
  EXPECT_TRUE(bare.DrawGeneral(0, 0, 4, 3, 30, 9, 2, 1, 0, white, white, white, white, 1));
  EXPECT_TRUE(b->DrawTiled(1, 16, 1, 1, true, false, 0, 0, 0, 0, white, 1));
  EXPECT_TRUE(bare.DrawTiled(2, 21, 1, 1, true, false, 0, 21, 40, 7, white, 1));
  // Nothing for a size of 0.
  EXPECT_TRUE(b->DrawStretched(1, 25, 0, 3, white, 1));
  EXPECT_TRUE(b->DrawStretched(1, 25, 3, -1, white, 1));
  const std::vector<std::string> got = Frame();

  std::vector<Paste> pastes = {
      {1, 1, 4, 3, 0, 0, 4, 3, 0},        {7, 1, 8, 6, 0, 0, 4, 3, 0},  {17, 1, 6, 5, 0, 0, 4, 3, 0},
      {26, 1, 4, 3, 0, 0, 4, 3, 0},       {32, 1, 8, 6, 0, 0, 4, 3, 0}, {1, 9, 4, 4, 1, 1, 2, 2, 0},
      {7, 9, 4, 3, 0, 0, 4, 3, 0, 0xFFFF00}, {13, 9, 4, 3, 0, 0, 4, 3, 1}, {20, 9, 3, 3, 1, 0, 3, 3, 0},
      {26, 9, 2, 3, 1, 0, 2, 3, 0},       {30, 9, 8, 3, 0, 0, 4, 3, 0},
  };
  for (int x = -3; x < width_; x += 4) pastes.push_back({x, 16, 4, 3, 0, 0, 4, 3, 0});
  for (int x = -2; x < width_; x += 4) pastes.push_back({x, 21, 4, 3, 0, 0, 4, 3, 0});
  std::ostringstream input;
  input << "frame " << width_ << " " << height_ << "\nimage " << w << " " << h << std::hex;
  for (uint32_t p : pixels) input << " " << (p & 0xFFFFFF);
  input << std::dec << "\n";
  for (const Paste& p : pastes) {
    input << "paste " << p.x << " " << p.y << " " << p.dw << " " << p.dh << " " << p.sx << " " << p.sy << " " << p.sw
          << " " << p.sh << " " << p.turned << " " << p.mask << "\n";
  }
  const std::vector<std::string> want = oracle::RunPython(kFrameModel, input.str());
  ASSERT_EQ(want.size(), (size_t)height_);
  int compared = 0;
  EXPECT_EQ(Differences(got, want, &compared), "");
  EXPECT_GT(compared, width_ * height_ * 9 / 10);

  // The drawn screen read back into a background gives the image again.
  const CBackground* screen = Background_Get(Background_CreateFromScreen(1, 1, w, h, false, false, false, true));
  ASSERT_NE(screen->bitmap, nullptr);
  EXPECT_EQ(screen->GetWidth(), w);
  EXPECT_EQ(screen->GetHeight(), h);
  EXPECT_EQ(std::vector<uint32_t>(screen->bitmap->buffer.pixels, screen->bitmap->buffer.pixels + w * h), pixels);
}

// A surface read into a background: its pixels with their own alpha, made
// opaque by the general conversion; a missing surface leaves the slot empty.
TEST_F(BackgroundDrawing, ASurfaceReadsIntoABackground) {
  const int32_t surface = GR_Surface_Create(3, 2, -1);
  ASSERT_GE(surface, 0);
  ASSERT_TRUE(GR_Surface_SetTarget(0, surface));
  Graphics_Clear(0x80302010u, 1.0f, 0, 1);  // 0xAABBGGRR
  ASSERT_TRUE(GR_Surface_ResetTarget());
  const CBackground* kept = Background_Get(Background_CreateFromSurface(surface, 0, 0, 2, 2, false, false, false, true));
  ASSERT_NE(kept->bitmap, nullptr);
  EXPECT_EQ(kept->GetWidth(), 2);
  EXPECT_EQ(std::vector<uint32_t>(kept->bitmap->buffer.pixels, kept->bitmap->buffer.pixels + 4),
            std::vector<uint32_t>(4, 0x80102030u));
  const CBackground* opaque =
      Background_Get(Background_CreateFromSurface(surface, 0, 0, 2, 2, false, false, false, false));
  ASSERT_NE(opaque->bitmap, nullptr);
  EXPECT_EQ(opaque->bitmap->buffer.pixels[0], 0xFF102030u);
  const CBackground* missing =
      Background_Get(Background_CreateFromSurface(surface + 100, 0, 0, 2, 2, false, false, false, true));
  EXPECT_EQ(missing->GetWidth(), 0);
  GR_Surface_Free(surface, false);
}

// A package's background loads with the device in place and draws from its
// texture page, trimmed item and all.
TEST_F(BackgroundDrawing, APackagesBackgroundLoadsAndDraws) {
  const std::string source = R"(
format 15
general
  version 2 0 0 0
end
texture p0 raw width=4 height=2
  pixels FF0000FF 00FF00FF 0000FFFF FFFF00FF
  pixels 00FFFFFF FF00FFFF 808080FF 102030FF
end
tpage whole page=p0 x=0 y=0 width=4 height=2
tpage trimmed page=p0 x=1 y=0 width=2 height=2 target_x=1 target_y=1 bounding_width=4 bounding_height=3
background bg_whole item=whole
background bg_trimmed item=trimmed transparent=1
)";
  std::vector<uint8_t> image = tools::build_package_from_source(source, "bg.txt");
  pkgtest::RegisterTestBuiltins();
  std::string error;
  ASSERT_TRUE(Package_PrePass(image.data(), image.size(), &error)) << error;
  InitTSLFunctions({g_BytecodeVersion, g_PackageV2 != 0, g_GeneralChunkKind});
  ASSERT_TRUE(Package_ProcessChunks(image.data(), image.size(), &error)) << error;
  ASSERT_EQ(Background_Find("bg_trimmed"), 1);
  EXPECT_TRUE(Background_Get(0)->Draw(2, 2));
  EXPECT_TRUE(Background_Get(1)->Draw(10, 2));
  EXPECT_TRUE(Background_Get(1)->DrawExt(20, 2, 2, 2, 0, 0xFFFFFF, 1));
  const std::vector<std::string> got = Frame();
  auto at = [&](int x, int y) { return got[y].substr((size_t)x * 7, 6); };
  const char* const page[2][4] = {{"FF0000", "00FF00", "0000FF", "FFFF00"}, {"00FFFF", "FF00FF", "808080", "102030"}};
  for (int y = 0; y < 2; y++) {
    for (int x = 0; x < 4; x++) {
      EXPECT_EQ(at(2 + x, 2 + y), page[y][x]) << x << "," << y;
    }
  }
  // The trimmed item's pixels sit at (1, 1) of its 4 x 3 box; the rest is empty.
  for (int y = 0; y < 3; y++) {
    for (int x = 0; x < 4; x++) {
      const bool stored = x >= 1 && x <= 2 && y >= 1;
      const std::string want = stored ? page[y - 1][x] : "000000";
      EXPECT_EQ(at(10 + x, 2 + y), want) << x << "," << y;
      for (int k = 0; k < 4; k++) EXPECT_EQ(at(20 + 2 * x + k % 2, 2 + 2 * y + k / 2), want) << x << "," << y;
    }
  }
  harness::ResetRun();
}

}  // namespace
