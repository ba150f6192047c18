// The frame pacing of the alternate synchronisation mode: the wait before a
// frame's presentation and the error carried into the next.
#include "graphics/frame_pacing.h"

#include <gtest/gtest.h>

namespace {

constexpr double k60Hz = 16666.666;

TEST(FramePacing, WaitsUntilJustBeforeTheFramesVerticalBlank) {
  // At 60 frames a second on a 60 Hz screen: frame 16666, 0.9 of the period
  // 15000.
  const struct {
    int64_t elapsed, error, wait;
  } cases[] = {
      {0, 0, 1666},         {1000, 0, 666},     {1000, 200, 866},  {1666, 0, 0},
      {5000, 0, 0},         {0, -1000, 666},    {16666, 0, 0},     {16000, 16666, 2332},
  };
  for (const auto& c : cases) {
    FramePacing pacing;
    pacing.frameEnd = 100000;
    pacing.error = c.error;
    EXPECT_EQ(FramePacing_Wait(pacing, 100000 + c.elapsed, 60, k60Hz), c.wait)
        << "elapsed " << c.elapsed << ", error " << c.error;
  }
}

TEST(FramePacing, TheFirstFrameStartsTheClock) {
  FramePacing pacing;
  EXPECT_EQ(FramePacing_Wait(pacing, 5000, 60, k60Hz), 1666);
  EXPECT_EQ(pacing.frameEnd, 5000);
  FramePacing_Ended(pacing, -1, 7000, 60, k60Hz);
  EXPECT_EQ(pacing.frameEnd, 7000);
  EXPECT_EQ(pacing.error, 0) << "no earlier frame, no error";
}

TEST(FramePacing, TheErrorTakesInHowFarAFrameMissedItsLengthWithinOnePeriod) {
  FramePacing pacing;
  pacing.frameEnd = 0;
  // A frame 600 us short of 16666 leaves an error of 600; a long one takes it
  // back; a very long one is capped at minus one period.
  FramePacing_Ended(pacing, 0, 16066, 60, k60Hz);
  EXPECT_EQ(pacing.error, 600);
  FramePacing_Ended(pacing, 16066, 16066 + 17266, 60, k60Hz);
  EXPECT_EQ(pacing.error, 0);
  FramePacing_Ended(pacing, 40000, 140000, 60, k60Hz);
  EXPECT_EQ(pacing.error, -16666);
  FramePacing_Ended(pacing, 140000, 140000, 60, k60Hz);
  EXPECT_EQ(pacing.error, 0);
}

}  // namespace
