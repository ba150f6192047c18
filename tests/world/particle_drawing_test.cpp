// Particle systems drawn on the off-screen device with the runtime's own
// shape textures, against a frame Pillow composes from the same shape images
// (decoded from their own bytes), colours, alphas, blending and draw order;
// and the depth walk rooms without layers draw their systems by.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/builtin_images.h"
#include "graphics/graphics_device.h"
#include "graphics/texture_table.h"
#include "graphics/graphics_vertices.h"
#include "offscreen_gl.h"
#include "python_oracle.h"
#include "world/particle_systems.h"

namespace {

// Input: "frame W H", then "shape n" with the hex of each shape image used,
// then per particle in drawing order "part shape x y colour alpha additive"
// (colour 0xBBGGRR, alpha 0..1). Every shape image is 64 x 64, white with a
// coverage in alpha, drawn unscaled with its centre at (x, y). Prints the
// frame's rows.
const char kParticleFrameModel[] = R"(
import sys, io, binascii
import numpy as np
from PIL import Image
lines = open(sys.argv[1]).read().splitlines()
W, H = map(int, lines[0].split()[1:])
shapes = {}
frame = np.zeros((H, W, 3))
for line in lines[1:]:
    f = line.split()
    if f[0] == 'shape':
        shapes[int(f[1])] = np.asarray(Image.open(io.BytesIO(binascii.unhexlify(f[2]))).convert('RGBA'), dtype=float)
        continue
    n, x, y, colour = int(f[1]), int(f[2]), int(f[3]), int(f[4])
    alpha, additive = float(f[5]), int(f[6])
    image = shapes[n]
    tint = np.array([colour & 255, (colour >> 8) & 255, (colour >> 16) & 255]) / 255.0
    a = (image[:, :, 3:4] / 255.0) * (int(alpha * 255) / 255.0)
    src = image[:, :, :3] * tint
    x0, y0 = x - 32, y - 32
    sx0, sy0 = max(0, -x0), max(0, -y0)
    x0, y0 = max(x0, 0), max(y0, 0)
    x1, y1 = min(x - 32 + 64, W), min(y - 32 + 64, H)
    part = (slice(sy0, sy0 + y1 - y0), slice(sx0, sx0 + x1 - x0))
    dst = frame[y0:y1, x0:x1]
    frame[y0:y1, x0:x1] = src[part] * a[part] + (dst if additive else dst * (1 - a[part]))
frame = np.clip(np.rint(frame), 0, 255).astype(int)
for row in frame:
    print(' '.join('%02X%02X%02X' % tuple(p) for p in row))
)";

struct Placed {
  int32_t shape, x, y, colour;
  float alpha;
  bool additive;
};

class ParticleDrawing : public testsupport::OffscreenDeviceTest {
 protected:
  ParticleDrawing() : OffscreenDeviceTest(160, 80) {}

  void SetUp() override {
    OffscreenDeviceTest::SetUp();
    if (IsSkipped()) return;
    Common_SetBuiltinImages(BuiltinImages_Table());
    testgraphics::SetPixelDrawing(width_, height_);
    Graphics_Clear(0xFF000000u, 1.0f, 0, 1);
  }
  void TearDown() override {
    if (context_ != nullptr) {
      Particle_ResetAll();
      Particle_FreeTextures();
      GR_Texture_FreeAll();
    }
    OffscreenDeviceTest::TearDown();
  }

  int32_t Type(int32_t shape, int32_t colour, float alpha, bool additive) {
    const int32_t t = ParticleType_Create();
    ParticleType_Shape(t, shape);
    ParticleType_Colour1(t, colour);
    ParticleType_Alpha1(t, alpha);
    ParticleType_Blend(t, additive);
    return t;
  }

  // The frame read back against the model's frame of the particles, drawn in
  // that order; the number of pixels off by more than the shape images'
  // decoding may round.
  int Differences(const std::vector<Placed>& drawn, std::string* report) {
    GraphicsFlush();
    std::ostringstream in;
    in << "frame " << width_ << " " << height_ << "\n";
    std::vector<bool> sent(PARTICLE_SHAPE_COUNT, false);
    for (const Placed& p : drawn) {
      if (sent[(size_t)p.shape]) continue;
      sent[(size_t)p.shape] = true;
      const uint8_t* bytes = Common_GetBuiltinImage(p.shape + 1);
      in << "shape " << p.shape << " ";
      for (uint32_t i = 0; i < Common_GetBuiltinImageSize(p.shape + 1); ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
        in << hex;
      }
      in << "\n";
    }
    for (const Placed& p : drawn)
      in << "part " << p.shape << " " << p.x << " " << p.y << " " << p.colour << " " << p.alpha << " " << p.additive
         << "\n";
    const std::vector<std::string> want = oracle::RunPython(kParticleFrameModel, in.str());
    EXPECT_EQ(want.size(), (size_t)height_);
    const std::vector<testsupport::Rgba> got = ReadBack();
    int differences = 0;
    for (int y = 0; y < height_ && y < (int)want.size(); y++) {
      std::istringstream row(want[(size_t)y]);
      for (int x = 0; x < width_; x++) {
        std::string word;
        row >> word;
        const uint32_t e = (uint32_t)std::stoul(word, nullptr, 16);
        const testsupport::Rgba& p = got[(size_t)(y * width_ + x)];
        if (std::abs(p.r - (int)(e >> 16)) <= 3 && std::abs(p.g - (int)((e >> 8) & 255)) <= 3 &&
            std::abs(p.b - (int)(e & 255)) <= 3)
          continue;
        if (++differences < 12) {
          char have[8];
          std::snprintf(have, sizeof have, "%02X%02X%02X", p.r, p.g, p.b);
          *report += " (" + std::to_string(x) + "," + std::to_string(y) + ") " + have + " not " + word;
        }
      }
    }
    return differences;
  }
};

TEST_F(ParticleDrawing, ShapesDrawTintedBlendedAndInTheSystemsOrder) {
  const int32_t red = Type(ParticleShape_Disk, 0x0000FF, 1.0f, false);
  const int32_t blue = Type(ParticleShape_Square, 0xFF8000, 0.5f, false);
  const int32_t green = Type(ParticleShape_Star, 0x00FF00, 0.75f, true);
  for (bool oldestFirst : {true, false}) {
    const int32_t s = ParticleSystem_Create(-1, true);
    ParticleSystem_Position(s, 10, -5);
    ParticleSystem_CreateParticles(s, 30, 45, red, 1);
    ParticleSystem_CreateParticles(s, 60, 45, blue, 1);
    ParticleSystem_CreateParticles(s, 100, 45, green, 1);
    ParticleSystem_CreateParticles(s, 90, 45, red, 1);
    ParticleSystem_DrawOrder(s, oldestFirst);
    Graphics_Clear(0xFF000000u, 1.0f, 0, 1);
    ParticleSystem_Draw(s);
    std::vector<Placed> drawn = {{ParticleShape_Disk, 40, 40, 0x0000FF, 1.0f, false},
                                 {ParticleShape_Square, 70, 40, 0xFF8000, 0.5f, false},
                                 {ParticleShape_Star, 110, 40, 0x00FF00, 0.75f, true},
                                 {ParticleShape_Disk, 100, 40, 0x0000FF, 1.0f, false}};
    if (!oldestFirst) std::reverse(drawn.begin(), drawn.end());
    std::string report;
    EXPECT_EQ(Differences(drawn, &report), 0) << (oldestFirst ? "oldest first:" : "newest first:") << report;
    ParticleSystem_Destroy(s);
  }
}

// A particle that has no life to live, or whose shape is not one of the
// shapes, is passed over: the particles after it still show.
TEST_F(ParticleDrawing, AParticleWithNothingToShowHidesNoOther) {
  const int32_t lifeless = Type(ParticleShape_Disk, 0xFFFFFF, 1.0f, false);
  ParticleType_Life(lifeless, 0, 0);
  const int32_t unknown = Type(ParticleShape_Disk, 0xFFFFFF, 1.0f, false);
  ParticleType_Shape(unknown, PARTICLE_SHAPE_COUNT);
  const int32_t shown = Type(ParticleShape_Sphere, 0x40C0FF, 1.0f, false);
  const int32_t s = ParticleSystem_Create(-1, true);
  ParticleSystem_CreateParticles(s, 40, 40, lifeless, 1);
  ParticleSystem_CreateParticles(s, 40, 40, unknown, 1);
  ParticleSystem_CreateParticles(s, 100, 40, shown, 1);
  ParticleSystem_Draw(s);
  std::string report;
  EXPECT_EQ(Differences({{ParticleShape_Sphere, 100, 40, 0x40C0FF, 1.0f, false}}, &report), 0) << report;
}

TEST_F(ParticleDrawing, RoomsWithoutLayersWalkTheSystemsByDepth) {
  const int32_t t = Type(ParticleShape_Square, 0xFFFFFF, 1.0f, false);
  EXPECT_EQ(ParticleSystem_MaxDrawDepth(), -1e9f);
  const int32_t a = ParticleSystem_Create(-1, true), b = ParticleSystem_Create(-1, true),
                c = ParticleSystem_Create(-1, true), d = ParticleSystem_Create(-1, true);
  ParticleSystem_Depth(a, 50);
  ParticleSystem_Depth(b, -20);
  ParticleSystem_Depth(c, 50.005f);
  ParticleSystem_Depth(d, 300);
  ParticleSystem_AutomaticDraw(d, false);
  EXPECT_EQ(ParticleSystem_MaxDrawDepth(), 50.005f);
  EXPECT_EQ(ParticleSystem_NextDrawDepth(50.005f), 50.0f);
  EXPECT_EQ(ParticleSystem_NextDrawDepth(50.0f), -20.0f);
  EXPECT_EQ(ParticleSystem_NextDrawDepth(-20.0f), -1e9f);
  // Systems within 0.01 of the depth draw together; the one at -20 does not.
  ParticleSystem_CreateParticles(a, 40, 40, t, 1);
  ParticleSystem_CreateParticles(c, 80, 40, t, 1);
  ParticleSystem_CreateParticles(b, 120, 40, t, 1);
  ParticleSystem_DrawAtDepth(50.0f);
  std::string report;
  EXPECT_EQ(Differences({{ParticleShape_Square, 40, 40, 0xFFFFFF, 1.0f, false},
                         {ParticleShape_Square, 80, 40, 0xFFFFFF, 1.0f, false}},
                        &report),
            0)
      << report;
}

}  // namespace
