// The per-step animation of layer elements: image indexes by speed type and
// frame rate with their wrap, and tilemap frames, which must not divide by a
// frame time, rate or frame count of 0.
#include <gtest/gtest.h>

#include <cmath>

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

}  // namespace
