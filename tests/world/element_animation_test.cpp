// The per-step animation of layer elements: image indexes by speed type and
// frame rate with their wrap, and tilemap frames, which must not divide by a
// frame time, rate or frame count of 0.
#include <gtest/gtest.h>

#include <cmath>

#include "game/instance.h"
#include "layer_room.h"
#include "resources/background.h"
#include "resources/background_table.h"
#include "sprite_fixture.h"
#include "run_settings_builder.h"
#include "world/element_animation.h"

namespace {

TEST(ElementAnimationTest, ImagesAdvanceByStepOrBySecondAndWrapOnce) {
  struct Case {
    float index, speed;
    int32_t speedType;
    double fps;
    int32_t frames;
    float expected;
  };
  const Case cases[] = {
      {3.5f, 0.5f, 1, 60, 4, 0.0f},    // reaches the count: back to 0
      {1.0f, 0.5f, 1, 60, 4, 1.5f},    // per step
      {1.0f, 30.0f, 0, 60, 4, 1.5f},   // per second at 60 a second
      {1.0f, 30.0f, 0, 0, 4, 1.0f},    // no rate yet: still
      {0.25f, -0.5f, 1, 60, 4, 3.75f}, // below 0: up by the count
      {3.0f, 9.0f, 1, 60, 4, 8.0f},    // one wrap only
      {0.0f, 1.0f, 1, 60, 0, 1.0f},    // no frames: 0 <= 1 takes off nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.index << " " << c.speed << " " << c.speedType << " " << c.fps);
    EXPECT_FLOAT_EQ(ElementAnimation_NextImage(c.index, c.speed, c.speedType, c.fps, c.frames), c.expected);
  }
}

TEST(ElementAnimationTest, TileFramesAdvanceByTheFrameTimeAndNeverDivideByZero) {
  // 100 ms a frame at 20 steps a second: half a frame a step.
  EXPECT_DOUBLE_EQ(ElementAnimation_NextTileFrame(1.0, 100000, 4, 20.0), 1.5);
  EXPECT_DOUBLE_EQ(ElementAnimation_NextTileFrame(3.75, 100000, 4, 20.0), 0.25);
  struct Still {
    const char* why;
    int64_t frameTime;
    int32_t frames;
    double fps;
  };
  for (const Still& s : {Still{"a background that is no tile set", 0, 4, 60.0}, Still{"no rate yet", 100000, 4, 0.0},
                         Still{"no animation frames", 100000, 0, 60.0}, Still{"a negative frame time", -5, 4, 60.0}}) {
    const double next = ElementAnimation_NextTileFrame(2.0, s.frameTime, s.frames, s.fps);
    EXPECT_TRUE(std::isfinite(next)) << s.why;
    EXPECT_EQ(next, 2.0) << s.why;
  }
}

using RoomLayerStepTest = layertest::LayerRoomTest;

TEST_F(RoomLayerStepTest, LayersScrollAndTheirImagesAnimateUpToADeactivatedInstance) {
  harness::RunSettings settings;
  settings.PackageV2();
  testsprite::Shape four;
  four.frames = 4;
  four.width = four.height = 1;
  testsprite::Make(3, four);
  CLayer* near = Layer_Create(&room_, -10, "near");
  CLayer* far = Layer_Create(&room_, 10, "far");
  near->hspeed = 2.0f;
  far->vspeed = -1.5f;
  auto sprite = [](float index, float speed, int32_t type) {
    LayerSpriteElement* s = g_SpriteElementPool.Take();
    s->spriteIndex = 3;
    s->imageIndex = index;
    s->imageSpeed = speed;
    s->speedType = type;
    return s;
  };
  // Elements are linked at the front: the later one comes first.
  LayerSpriteElement* perStep = sprite(3.5f, 0.5f, 1);
  LayerSpriteElement* perSecond = sprite(1.0f, 30.0f, 0);
  Layer_AddElement(&room_, near, perStep, true);
  Layer_AddElement(&room_, near, perSecond, true);
  // Behind the element of a deactivated instance nothing animates.
  LayerSpriteElement* behind = sprite(1.0f, 1.0f, 1);
  Layer_AddElement(&room_, far, behind, true);
  CInstance sleeper(0.0f, 0.0f, 100001, -1, false);
  sleeper.i_deactivated = 1;
  LayerInstanceElement* asleep = g_InstanceElementPool.Take();
  Layer_AddElement(&room_, far, asleep, true);
  asleep->instance = &sleeper;

  room_.UpdateLayers(60.0);
  EXPECT_EQ(near->x, 2.0f);
  EXPECT_EQ(far->y, -1.5f);
  EXPECT_EQ(perStep->imageIndex, 0.0f);  // 3.5 + 0.5 reaches the frame count
  EXPECT_EQ(perSecond->imageIndex, 1.5f);
  EXPECT_EQ(behind->imageIndex, 1.0f);
  asleep->instance = nullptr;

  // Older packages have no layers to step.
  settings.PackageV2(false);
  room_.UpdateLayers(60.0);
  EXPECT_EQ(near->x, 2.0f);
}

// A tilemap steps through its tile set's animation frames at the set's frame
// time; one on a background that is no tile set stays at frame 0.
TEST_F(RoomLayerStepTest, TilemapsStepAtTheirTileSetsFrameTime) {
  harness::RunSettings settings;
  settings.PackageV2();
  CBackground* tileSet = Background_Get(Background_AddEmpty());
  tileSet->frameTime = 100000;  // ten frames a second
  tileSet->framesPerTile = 4;
  const int32_t plain = Background_AddEmpty();
  CLayer* layer = Layer_Create(&room_, 0, "tiles");
  LayerTilemapElement* animated = g_TilemapElementPool.Take();
  animated->tileSet = 0;
  LayerTilemapElement* still = g_TilemapElementPool.Take();
  still->tileSet = plain;
  LayerTilemapElement* missing = g_TilemapElementPool.Take();
  missing->tileSet = 7;
  for (LayerTilemapElement* t : {animated, still, missing}) Layer_AddElement(&room_, layer, t, true);
  room_.UpdateLayers(60.0);
  EXPECT_NEAR(animated->frame, 1.0f / 6.0f, 1e-6);
  for (int step = 1; step < 30; ++step) room_.UpdateLayers(60.0);
  EXPECT_NEAR(animated->frame, 1.0f, 1e-4);  // five frames, wrapped at four
  EXPECT_EQ(still->frame, 0.0f);
  EXPECT_EQ(missing->frame, 0.0f);
  // A rate of 0 leaves the frame where it is.
  room_.UpdateLayers(0.0);
  EXPECT_NEAR(animated->frame, 1.0f, 1e-4);
}

}  // namespace
