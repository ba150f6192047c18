// draw_self on the off-screen device against a frame Pillow composes from
// the same sprite frames and the instances' image settings: the frame is
// floor(image_index) wrapped to the frame count, the origin, scales and
// mirroring place it, the blend colour tints it. An instance without a
// sprite is reported and draws nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "game/instance.h"
#include "game/instance_drawing.h"
#include "graphics/display_size.h"
#include "graphics/drawing_settings.h"
#include "graphics/graphics_vertices.h"
#include "graphics/view_area.h"
#include "interpreter_fakes.h"
#include "offscreen_gl.h"
#include "python_oracle.h"
#include "resources/sprite.h"
#include "resources/sprite_table.h"
#include "run_harness.h"
#include "sprite_fixture.h"

namespace {

// The clear colour, 0xAABBGGRR: red 0x20, green 0x40, blue 0x60.
constexpr uint32_t kBackground = 0xFF604020u;

// Input: "W H", then per frame "frame NAME w h pixels..." (0xAARRGGBB), then
// per draw "draw NAME x y xorigin yorigin xscale yscale blend" (blend a script
// colour, 0xBBGGRR). Output: the frame's rows of RRGGBB words.
const char kComposer[] = R"(
import sys
from PIL import Image
lines = open(sys.argv[1]).read().splitlines()
W, H = map(int, lines[0].split())
frames = {}
canvas = Image.new('RGBA', (W, H), (0x20, 0x40, 0x60, 255))
for line in lines[1:]:
    f = line.split()
    if f[0] == 'frame':
        w, h = int(f[2]), int(f[3])
        image = Image.new('RGBA', (w, h))
        image.putdata([((v >> 16) & 255, (v >> 8) & 255, v & 255, v >> 24) for v in (int(p, 16) for p in f[4:])])
        frames[f[1]] = image
        continue
    name = f[1]
    x, y, xo, yo, xs, ys = map(int, f[2:8])
    blend = int(f[8], 16)
    tint = (blend & 255, (blend >> 8) & 255, (blend >> 16) & 255)
    image = frames[name].copy()
    image.putdata([(r * tint[0] // 255, g * tint[1] // 255, b * tint[2] // 255, a) for r, g, b, a in image.getdata()])
    w, h = image.size
    image = image.resize((w * abs(xs), h * abs(ys)), Image.NEAREST)
    if xs < 0: image = image.transpose(Image.FLIP_LEFT_RIGHT)
    if ys < 0: image = image.transpose(Image.FLIP_TOP_BOTTOM)
    left = min(x - xo * xs, x + (w - xo) * xs)
    top = min(y - yo * ys, y + (h - yo) * ys)
    layer = Image.new('RGBA', (W, H), (0, 0, 0, 0))
    layer.paste(image, (left, top))
    canvas = Image.alpha_composite(canvas, layer)
for row in range(H):
    print(' '.join('%02X%02X%02X' % canvas.getpixel((c, row))[:3] for c in range(W)))
)";

class DrawSelfPixelsTest : public testsupport::OffscreenDeviceTest {
 protected:
  DrawSelfPixelsTest() : OffscreenDeviceTest(48, 24) {}

  void SetUp() override {
    OffscreenDeviceTest::SetUp();
    if (IsSkipped()) return;
    counts_.Instances(4);
    testgraphics::SetPixelCamera(width_, height_);
    GR_Texture_SetInterpolation(false);
    settings_.ViewArea(0, 0, width_, height_);
    Graphics_Clear(kBackground, 1.0f, 0, 1);
    int32_t id;
    if (!Function_Find("draw_self", &id)) InstanceDrawing_RegisterFunctions();
  }
  void TearDown() override {
    Sprite_Reset();
    OffscreenDeviceTest::TearDown();
  }

  static void DrawSelf(CInstance* self) {
    int32_t id = -1;
    ASSERT_TRUE(Function_Find("draw_self", &id));
    RValue result = RValue_MakeReal(0.0);
    Builtin_Invoke(&g_BuiltinFunctions[id], result, self, nullptr, 0, nullptr);
  }

  harness::ErrorCapture errors_;
  harness::VariableCounts counts_;
  harness::RunSettings settings_;
};

std::string Hex(uint32_t v) {
  char text[12];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

TEST_F(DrawSelfPixelsTest, InstancesDrawTheirOwnFrameWhereThePythonModelPutsIt) {
  // Sprite 0: three opaque 4 x 4 frames of distinct colours, origin (1, 2).
  std::vector<std::unique_ptr<CBitmap32>> frames;
  std::ostringstream input;
  input << width_ << " " << height_ << "\n";
  for (int f = 0; f < 3; f++) {
    auto bitmap = testsprite::Bitmap(4, 4, 0);
    input << "frame f" << f << " 4 4";
    for (int i = 0; i < 16; i++) {
      bitmap->buffer.pixels[i] =
          0xFF000000u | (uint32_t)(60 + 60 * f) << 16 | (uint32_t)(i * 15) << 8 | (uint32_t)(250 - 16 * i);
      input << " " << Hex(bitmap->buffer.pixels[i]);
    }
    input << "\n";
    frames.push_back(std::move(bitmap));
  }
  testsprite::Slot(0)->SetFrameBitmaps(std::move(frames), false, 1, 2);

  auto* first = new CInstance(10, 12, 100001, -1, false);
  first->i_spriteindex = 0;
  first->i_imageindex = 1.7f;  // frame 1
  first->i_imagescalex = 2;
  first->i_imagescaley = -1;
  DrawSelf(first);
  input << "draw f1 10 12 1 2 2 -1 FFFFFF\n";

  auto* second = new CInstance(30, 5, 100002, -1, false);
  second->i_spriteindex = 0;
  second->i_imageindex = -0.5f;  // floor -1, wrapped to frame 2
  second->i_imagescaley = 2;
  second->i_imageblend = 0x00FFFF;  // script colour: red and green kept, blue dropped
  DrawSelf(second);
  input << "draw f2 30 5 1 2 1 2 00FFFF\n";
  EXPECT_EQ(g_CurrentDrawInstance, nullptr);
  GraphicsFlush();

  const std::vector<std::string> expected = oracle::RunPython(kComposer, input.str());
  ASSERT_EQ(expected.size(), (size_t)height_);
  const std::vector<testsupport::Rgba> pixels = ReadBack();
  std::string differences;
  for (int y = 0; y < height_; y++) {
    std::istringstream row(expected[(size_t)y]);
    for (int x = 0; x < width_; x++) {
      std::string want;
      row >> want;
      const testsupport::Rgba& p = pixels[(size_t)(y * width_ + x)];
      char got[8];
      std::snprintf(got, sizeof got, "%02X%02X%02X", p.r, p.g, p.b);
      if (want != got && differences.size() < 2000) {
        differences += " (" + std::to_string(x) + "," + std::to_string(y) + ") " + got + " not " + want;
      }
    }
  }
  EXPECT_EQ(differences, "");
  EXPECT_TRUE(errors_.Empty()) << errors_.Reports();
  delete first;
  delete second;
}

TEST_F(DrawSelfPixelsTest, AnInstanceWithoutASpriteIsReportedAndDrawsNothing) {
  auto* self = new CInstance(10, 10, 100001, -1, false);
  self->i_spriteindex = -1;
  DrawSelf(self);
  GraphicsFlush();
  EXPECT_NE(errors_.Reports().find("Trying to draw non-existing sprite."), std::string::npos);
  EXPECT_TRUE(errors_.Fatal().empty());
  for (const testsupport::Rgba& p : ReadBack()) ASSERT_EQ(p, (testsupport::Rgba{0x20, 0x40, 0x60, 0xFF}));
  EXPECT_EQ(g_CurrentDrawInstance, nullptr);
  delete self;
}

}  // namespace
