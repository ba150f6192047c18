// Drawing a world's particles as textured quads on the off-screen device,
// against frames composed by a Python model: the plain form in each
// particle's colour with the frame's origin, the selection by flags and
// category, the extended form scaled, turned and coloured, and more
// particles than one reservation of the vertex batch holds.
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/gl/graphics_device.h"
#include "graphics/vertex_batch.h"
#include "physics_harness.h"
#include "pixel_frame.h"
#include "python_oracle.h"

namespace {

constexpr int kSize = 32;

class PhysicsParticleDrawTest : public testsupport::PixelDrawingTest {
 protected:
  PhysicsParticleDrawTest() : PixelDrawingTest(kSize, kSize) {}
  harness::PhysicsLibrary library_;
  TPageEntry frame_{};

  // A 4 x 4 texture of quarters: red, green above; blue, white below.
  void MakeFrame() {
    uint32_t texels[16];
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        texels[y * 4 + x] = y < 2 ? (x < 2 ? 0xFFFF0000u : 0xFF00FF00u) : (x < 2 ? 0xFF0000FFu : 0xFFFFFFFFu);
    const int32_t id = GR_Texture_CreateFromData(4, 4, texels, sizeof texels);
    ASSERT_GE(id, 0);
    frame_ = TPageEntry{0, 0, 4, 4, 0, 0, 4, 4, 4, 4, (int16_t)id};
  }
  std::vector<testsupport::Rgba> Frame() {
    GraphicsFlush();
    return ReadBack();
  }
  void Compare(const std::vector<testsupport::Rgba>& got, const std::string& model) {
    const std::vector<std::string> want = oracle::RunPython(R"(
import numpy as np
f32 = np.float32
tex = np.zeros((4, 4, 3))
tex[:2, :2] = (255, 0, 0); tex[:2, 2:] = (0, 255, 0); tex[2:, :2] = (0, 0, 255); tex[2:, 2:] = (255, 255, 255)
img = np.zeros((32, 32, 3))
def put(x, y, image, colour, alpha):
    h, w = image.shape[:2]
    tinted = image * np.array(colour) / 255.0
    img[y:y + h, x:x + w] = tinted * alpha + img[y:y + h, x:x + w] * (1 - alpha)
def particle_alpha(a):  # the particle's alpha byte as the plain drawing takes it
    return int(f32(a) / f32(255) * f32(255)) / 255.0
)" + model + R"(
for row in np.clip(np.rint(img), 0, 255).astype(int):
    print(' '.join('%02X%02X%02X' % tuple(p) for p in row))
)", "");
    std::string report;
    EXPECT_EQ(testsupport::FrameDifferences(got, kSize, want, 2, &report), 0) << report;
  }
};

TEST_F(PhysicsParticleDrawTest, PlainQuadsTakeEachParticlesColourAndTheFramesOrigin) {
  if (IsSkipped()) return;
  MakeFrame();
  CPhysicsWorld world(0.1f, 60);
  // Colours as scripts give them: 0xBBGGRR and an alpha.
  world.CreateParticle(0, 8, 8, 0, 0, 0xFFFFFF, 1.0f, 0);     // drawn: flags 0
  world.CreateParticle(0, 20, 8, 0, 0, 0x0080FF, 0.5f, 3);    // drawn, half seen
  world.CreateParticle(4, 8, 20, 0, 0, 0xFFFF00, 1.0f, 0);    // drawn: a wall meets the mask
  world.CreateParticle(64, 20, 20, 0, 0, 0xFFFFFF, 1.0f, 0);  // powder: not in the mask
  world.DrawParticles(4, 0, &frame_, 2, 2);
  Compare(Frame(), R"(
put(6, 6, tex, (255, 255, 255), 1.0)
put(18, 6, tex, (255, 128, 0), particle_alpha(127))
put(6, 18, tex, (0, 255, 255), 1.0)
)");
  // A category picks its own particles only.
  Graphics_Clear(0xFF000000u, 1.0f, 0, 1);
  world.DrawParticles(0xFFFFFFFFu, 3, &frame_, 0, 0);
  Compare(Frame(), "put(20, 8, tex, (255, 128, 0), particle_alpha(127))\n");
}

TEST_F(PhysicsParticleDrawTest, ExtendedQuadsAreScaledTurnedAndColouredAsGiven) {
  if (IsSkipped()) return;
  MakeFrame();
  CPhysicsWorld world(0.1f, 60);
  world.CreateParticle(0, 16, 16, 0, 0, 0x0000FF, 1.0f, 5);
  world.CreateParticle(0, 4, 4, 0, 0, 0x0000FF, 1.0f, 6);
  // Twice the size, a quarter turn counter-clockwise about the origin (2, 2),
  // in yellow at full alpha, category 5 only.
  world.DrawParticlesExt(1, 5, &frame_, 2, 2, 2.0f, 2.0f, (float)(kPhysicsPi / 2), 0x00FFFF, 1.0f);
  Compare(Frame(), R"(
big = np.repeat(np.repeat(tex, 2, axis=0), 2, axis=1)
put(12, 12, np.rot90(big), (255, 255, 0), 1.0)
)");
  // Unturned, mirrored by a negative x scale, at half alpha.
  Graphics_Clear(0xFF000000u, 1.0f, 0, 1);
  world.DrawParticlesExt(1, 6, &frame_, 0, 0, -1.0f, 1.0f, 0.0f, 0xFFFFFF, 0.5f);
  Compare(Frame(), "put(0, 4, tex[:, ::-1], (255, 255, 255), int(f32(0.5) * f32(255)) / 255.0)\n");
}

TEST_F(PhysicsParticleDrawTest, MoreParticlesThanOneReservationAreAllDrawn) {
  if (IsSkipped()) return;
  MakeFrame();
  CPhysicsWorld world(0.1f, 60);
  // The last of them, past the first reservation of 65,536 vertices.
  const int32_t perReservation = Graphics_GetMaxVerts() / 6;
  for (int32_t i = 0; i < perReservation; ++i) world.CreateParticle(0, -100, -100, 0, 0, 0xFFFFFF, 1, 0);
  world.CreateParticle(0, 20, 20, 0, 0, 0xFFFFFF, 1, 0);
  world.DrawParticles(1, 0, &frame_, 0, 0);
  Compare(Frame(), "put(20, 20, tex, (255, 255, 255), 1.0)\n");
  // A frame whose texture is gone draws nothing.
  Graphics_Clear(0xFF000000u, 1.0f, 0, 1);
  GR_Texture_Free(frame_.texturePage);
  world.DrawParticles(1, 0, &frame_, 0, 0);
  Compare(Frame(), "");
}

}  // namespace
