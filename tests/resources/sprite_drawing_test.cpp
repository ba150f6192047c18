// Sprites drawn on the off-screen device against a frame that Pillow
// composes from the same frames and commands: frames wrapped modulo the
// count, scaled, mirrored, stretched and in part, from owned bitmaps and from
// trimmed package items. Then the culling against the visible area and the
// report of a frame that cannot be drawn.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "graphics/display_size.h"
#include "graphics/drawing_settings.h"
#include "graphics/graphics_vertices.h"
#include "graphics/texture_table.h"
#include "graphics/vertex_batch.h"
#include "graphics/view_area.h"
#include "offscreen_gl.h"
#include "python_oracle.h"
#include "resources/sprite.h"
#include "resources/sprite_table.h"
#include "run_settings_builder.h"
#include "sprite_composer.h"
#include "sprite_fixture.h"
#include "string_console.h"

namespace {

using spritecomposer::kBackground;

class SpriteDrawingTest : public testsupport::OffscreenDeviceTest {
 protected:
  SpriteDrawingTest() : OffscreenDeviceTest(64, 40) {}

  void SetUp() override {
    OffscreenDeviceTest::SetUp();
    if (IsSkipped()) return;
    testgraphics::SetPixelCamera(width_, height_);
    GR_Texture_SetInterpolation(false);
    settings_.ViewArea(0, 0, width_, height_);
    Graphics_Clear(kBackground, 1.0f, 0, 1);
  }
  void TearDown() override {
    Sprite_Reset();
    OffscreenDeviceTest::TearDown();
  }

  // The colour of pixel (x, y) of the frame buffer, RRGGBB.
  std::string At(const std::vector<testsupport::Rgba>& pixels, int x, int y) const {
    const testsupport::Rgba& p = pixels[(size_t)(y * width_ + x)];
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", p.r, p.g, p.b);
    return text;
  }

  harness::RunSettings settings_;
};

TEST_F(SpriteDrawingTest, FramesLandWhereTheComposerPutsThem) {
  std::ostringstream input;
  input << width_ << " " << height_ << "\n";
  // Sprite 0: three 4 x 4 bitmap frames, origin (1, 2); sprite 1: two 8 x 6
  // frames on one texture page, stored trimmed.
  CSprite* owned = spritecomposer::OwnedSprite(0, input);
  static spritecomposer::TrimmedFrames trimmed;
  CSprite* package = spritecomposer::PackageSprite(1, trimmed, input);

  // What each call draws, for the composer: the part and where it lands.
  SpriteDraw(owned, 7, 10, 10, 1, 1, 0, 0xFFFFFF, 1);  // frame 1
  input << "draw a1 0 0 4 4 9 8 1 1\n";
  SpriteDraw(owned, -1, 20, 10, 2, 3, 0, 0xFFFFFF, 1);  // frame 2
  input << "draw a2 0 0 4 4 18 4 2 3\n";
  SpriteDraw(owned, 0, 40, 4, -2, 1, 0, 0xFFFFFF, 1);  // mirrored about x = 40
  input << "draw a0 0 0 4 4 42 2 -2 1\n";
  SpriteDrawSimple(package, 3, 34, 20);  // frame 1
  input << "draw b1 0 0 8 6 30 17 1 1\n";
  package->DrawStretched(-2, 44, 20, 16, 12, 0xFFFFFF, 1);  // frame 0, twice its size
  input << "draw b0 0 0 8 6 44 20 2 2\n";
  package->DrawPart(0, 1, 1, 5, 4, 4, 28, 2, 1, 0xFFFFFF, 1);
  input << "draw b0 1 1 6 5 4 28 2 1\n";
  owned->DrawGeneral(4, 1, 0, 3, 2, 20, 30, 1, 2, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1);  // frame 1
  input << "draw a1 1 0 4 2 20 30 1 2\n";
  GraphicsFlush();

  EXPECT_EQ(spritecomposer::Differences(input.str(), ReadBack(), width_, height_), "");
}

// A 4 x 4 sprite with its origin at its top left has the culling radius 6:
// drawn while its origin lies within 6 pixels of the visible area.
TEST_F(SpriteDrawingTest, SpritesOutsideTheVisibleAreaBeyondTheirRadiusAreSkipped) {
  CSprite* s = testsprite::Make(0, {.frames = 1, .width = 4, .height = 4, .right = 3, .bottom = 3});
  for (int i = 0; i < 16; ++i) s->bitmaps[0]->buffer.pixels[i] = 0xFFFFFFFFu;
  s->MakeTextures();
  s->MakeOwnEntries();
  ASSERT_EQ(s->cullRadius, 6);
  enum Entry { Draw, Simple, General };
  struct Case {
    const char* what;
    Entry entry;
    float x, xscale;
    bool culling, mode3D, drawn;
  } cases[] = {
      {"within the radius", Draw, 25, 1, false, false, true},
      {"past the radius", Draw, 27, 1, false, false, false},
      {"scaled radius", Draw, 30, 2, false, false, true},
      {"mirrored scale counts as its size", Draw, 36, -3, false, false, true},
      {"culling off", Draw, 40, 1, true, false, true},
      {"3-D mode does not cull", Draw, 40, 1, false, true, true},
      {"simple: unscaled radius", Simple, 27, 1, false, false, false},
      {"simple: 3-D mode still culls", Simple, 40, 1, false, true, false},
      {"simple: culling off", Simple, 40, 1, true, false, true},
      // The part's circle: centre 2 pixels past the area's edge, radius 2.83,
      // which the larger scale as signed turns negative.
      {"general: drawn", General, 19, 1, false, false, true},
      {"general: signed scale culls", General, 23, -1, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Graphics_Clear(kBackground, 1.0f, 0, 1);
    // The visible area ends at x = 19; the frame buffer shows past it.
    harness::RunSettings drawing;
    drawing.MatrixDirty(false).CullRect(0, 0, 19, 39).SpriteCulling(c.culling).Mode3D(c.mode3D);
    if (c.entry == Draw) SpriteDraw(s, 0, c.x, 10, c.xscale, 1, 0, 0xFFFFFF, 1);
    if (c.entry == Simple) SpriteDrawSimple(s, 0, c.x, 10);
    if (c.entry == General) s->DrawGeneral(0, 0, 0, 4, 4, c.x, 10, c.xscale, c.xscale, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1);
    GraphicsFlush();
    const std::vector<testsupport::Rgba> pixels = ReadBack();
    bool white = false;
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) white |= At(pixels, x, y) == "FFFFFF";
    }
    EXPECT_EQ(white, c.drawn);
  }
}

TEST_F(SpriteDrawingTest, AFrameThatCannotBeDrawnIsReportedOnce) {
  testsupport::StringConsole console;
  harness::RunSettings settings;
  settings.DebugConsole(&console);
  CSprite* s = testsprite::Slot(0);
  s->frameCount = 2;
  s->width = s->height = 4;
  s->packageItems = std::make_shared<std::vector<TPageEntry*>>(2, nullptr);
  settings.SpriteCulling(true);
  SpriteDraw(s, 1, 10, 10, 1, 1, 0, 0xFFFFFF, 1);
  EXPECT_EQ(console.text, "Error attempting to draw sprite spr_0\n");
  console.text.clear();
  s->DrawStretched(0, 10, 10, 0, 5, 0xFFFFFF, 1);  // nothing to draw, nothing reported
  EXPECT_EQ(console.text, "");

  // The tiled writer refuses a mirrored scale.
  CSprite* made = testsprite::Make(1, {.frames = 1, .width = 2, .height = 2, .right = 1, .bottom = 1});
  made->DrawTiled(0, 0, 0, -1, 1, true, true, 0, 0, 64, 40, 0xFFFFFF, 1);
  EXPECT_EQ(console.text, "Error attempting to draw sprite spr_1\n");
}

}  // namespace
