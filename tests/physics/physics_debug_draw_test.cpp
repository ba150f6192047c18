// The physics debug view on the off-screen device: the world drawn by the
// library through our drawer in the parts its flags choose (and nothing for
// the flags the library has no part for), the flags cleared after, and a
// body's own outline in the current draw colour.
#include <gtest/gtest.h>

#include "graphics/draw_colour.h"
#include "graphics/graphics_vertices.h"
#include "graphics/vertex_batch.h"
#include "physics_test_world.h"
#include "pixel_frame.h"

namespace {

class PhysicsDebugDrawTest : public testsupport::PixelDrawingTest {
 protected:
  PhysicsDebugDrawTest() : PixelDrawingTest(32, 32) {}
  harness::PhysicsLibrary library_;

  testsupport::Rgba At(const std::vector<testsupport::Rgba>& p, int x, int y) { return p[(size_t)(y * 32 + x)]; }
  int Lit(const std::vector<testsupport::Rgba>& p) {
    int n = 0;
    for (const testsupport::Rgba& c : p) n += (c.r | c.g | c.b) != 0 ? 1 : 0;
    return n;
  }
  std::vector<testsupport::Rgba> Frame() {
    GraphicsFlush();
    return ReadBack();
  }
};

TEST_F(PhysicsDebugDrawTest, TheWorldIsDrawnInThePartsItsFlagsChoose) {
  if (IsSkipped()) return;
  CPhysicsWorld world(0.1f, 60);
  Owner owner;
  CPhysicsFixture* f = Fixture_Create();
  f->SetBox(0.8f, 0.8f);  // 16 × 16 pixels around (16, 16)
  ASSERT_EQ(world.BindFixture(f, &owner, 0, &owner.body, 16, 16, 0, 0, 0), 0);
  Fixture_Delete(f->id);
  // Oriented boxes and core shapes have no part in the library: nothing.
  world.DrawDebug(16 | 32);
  EXPECT_EQ(Lit(Frame()), 0);
  // Shapes: a static body's solid polygon in the library's (0.5, 0.9, 0.5),
  // each channel × 256 and truncated.
  world.DrawDebug(1);
  const std::vector<testsupport::Rgba> shapes = Frame();
  EXPECT_EQ(At(shapes, 16, 16), (testsupport::Rgba{128, 230, 128, 255}));
  EXPECT_EQ(At(shapes, 2, 2), (testsupport::Rgba{0, 0, 0, 255}));
  // The drawer's flags are 0 again: the library drawing on its own draws nothing.
  Graphics_Clear(0xFF000000u, 1.0f, 0, 1);
  world.Library()->DebugDraw();
  EXPECT_EQ(Lit(Frame()), 0);
  // The body's own outline, in the current colour, its inside left alone.
  GR_Draw_SetColour(0x0000FF);
  owner.body->DebugDraw(1.0f / 0.1f);
  const std::vector<testsupport::Rgba> outline = Frame();
  EXPECT_GT(Lit(outline), 16);
  EXPECT_EQ(At(outline, 16, 16), (testsupport::Rgba{0, 0, 0, 255}));
  bool redEdge = false;
  for (int y = 6; y <= 10; ++y) redEdge = redEdge || At(outline, 16, y) == testsupport::Rgba{255, 0, 0, 255};
  EXPECT_TRUE(redEdge);
  delete owner.body;
}

}  // namespace
