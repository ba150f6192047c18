// Sprites made from a surface and from the screen on the off-screen device:
// the older forms of the frame-adding built-ins end with the rectangle and
// read no flags past it, and a screen rectangle that misses the screen still
// makes a sprite, without frames.
#include <gtest/gtest.h>

#include <vector>

#include "builtin_call.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/surfaces.h"
#include "offscreen_gl.h"
#include "resources/sprite.h"
#include "resources/sprite_builtins.h"
#include "resources/sprite_table.h"
#include "run_harness.h"

namespace {

class SpriteFromSurface : public testsupport::OffscreenDeviceTest {
 protected:
  SpriteFromSurface() : OffscreenDeviceTest(16, 8) {}

  void SetUp() override {
    OffscreenDeviceTest::SetUp();
    if (IsSkipped()) return;
    // The older general chunk, in a registry emptied first: the newer form
    // shares its names, so one left by an earlier test would stand for it.
    harness::ResetRun();
    SpriteBuiltins_Register(true, false);
    surface_ = GR_Surface_Create(4, 4, -1);
    ASSERT_GE(surface_, 0);
    ASSERT_TRUE(GR_Surface_SetTarget(0, surface_));
    Graphics_Clear(0xFF305070u, 1.0f, 0, 1);
    ASSERT_TRUE(GR_Surface_ResetTarget());
  }
  void TearDown() override {
    Sprite_Reset();
    if (surface_ >= 0) GR_Surface_Free(surface_, true);
    harness::ResetRun();
    OffscreenDeviceTest::TearDown();
  }

  // Calls the built-in with the first argc of the values: the rest lie past
  // the call's arguments, where a routine must not look.
  static void CallWithCount(const char* name, std::vector<double> values, int argc) {
    int32_t id = -1;
    ASSERT_TRUE(Function_Find(name, &id)) << name;
    std::vector<RValue> args;
    for (double v : values) args.push_back(RValue_MakeReal(v));
    RValue result = RValue_MakeReal(0);
    Builtin_Invoke(&g_BuiltinFunctions[id], result, nullptr, nullptr, argc, args.data());
    RValue_Free(&result);
  }

  int32_t surface_ = -1;
};

TEST_F(SpriteFromSurface, TheOlderAddFromSurfaceReadsNoFlagsPastItsArguments) {
  // Eleven arguments: the four flags off, the surface's own alpha kept.
  const double index = builtincall::Number(
      "sprite_create_from_surface", {(double)surface_, 0.0, 0.0, 4.0, 4.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0});
  ASSERT_GE(index, 0);
  const CSprite* sprite = Sprite_Get((int32_t)index);
  ASSERT_EQ(sprite->frameCount, 1);
  const uint32_t cleared = sprite->bitmaps[0]->buffer.pixels[0];
  EXPECT_EQ(cleared >> 24, 0xFFu);
  // Six arguments; a remove-background and a smooth flag set beyond them
  // would clear the whole one-colour frame.
  CallWithCount("sprite_add_from_surface", {index, (double)surface_, 0.0, 0.0, 4.0, 4.0, 1.0, 1.0}, 6);
  ASSERT_EQ(sprite->frameCount, 2);
  for (uint32_t pixel : {sprite->bitmaps[1]->buffer.pixels[0], sprite->bitmaps[1]->buffer.pixels[15]}) {
    EXPECT_EQ(pixel, cleared);
  }
}

TEST_F(SpriteFromSurface, AScreenRectangleOutsideTheScreenMakesASpriteWithoutFrames) {
  const double index =
      builtincall::Number("sprite_create_from_screen", {-100.0, -100.0, 4.0, 4.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0});
  ASSERT_GE(index, 0);
  EXPECT_EQ(builtincall::Number("sprite_get_number", {index}), 0);
  // Five arguments: no frame is added from nothing.
  CallWithCount("sprite_add_from_screen", {index, -100.0, -100.0, 4.0, 4.0, 1.0, 1.0}, 5);
  EXPECT_EQ(builtincall::Number("sprite_get_number", {index}), 0);
}

}  // namespace
