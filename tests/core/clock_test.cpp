/*
 * Checks waiting and frame timing against a simulated clock, then briefly against the real one.
 * The fixture installs FakeTime's functions as time source, sleep and pump hook, so waits pass in
 * simulated time and leave a record of their reads, sleeps and pumps. That state is static because
 * the hooks carry no object, so SetUp has to reset it before each test. TearDown passes null
 * hooks, which keeps the fake clock away from the real-clock test.
 */
#include "core/clock.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/run_settings.h"
#include "run_settings_builder.h"

namespace {

// A hand-driven time base: every read advances by `step` microseconds, the
// coarse sleep advances by the milliseconds asked for.
struct FakeTime {
  static int64_t now;
  static int64_t step;
  static int64_t reads;
  static std::vector<int64_t> sleeps;
  static int pumps;
  static int64_t Read() {
    ++reads;
    // Returns the time before advancing it, so the first read gives exactly the start value.
    int64_t t = now;
    now += step;
    return t;
  }
  static void Sleep(int64_t ms) {
    sleeps.push_back(ms);
    now += ms * 1000;
  }
  static void Pump() { ++pumps; }
};
int64_t FakeTime::now = 0;
int64_t FakeTime::step = 0;
int64_t FakeTime::reads = 0;
std::vector<int64_t> FakeTime::sleeps;
int FakeTime::pumps = 0;

class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeTime::now = 1000000;
    FakeTime::step = 100;
    FakeTime::reads = 0;
    FakeTime::sleeps.clear();
    FakeTime::pumps = 0;
    // In milliseconds: the last part of a wait, which is spun and not slept.
    settings_.SleepMargin(10);
    Timing_SetTimeSource(&FakeTime::Read, &FakeTime::Sleep);
    Timing_SetPumpHook(&FakeTime::Pump);
  }
  void TearDown() override {
    Timing_SetTimeSource(nullptr, nullptr);
    Timing_SetPumpHook(nullptr);
  }
  harness::RunSettings settings_;
};

TEST_F(ClockTest, ZeroAndNegativeWaitsReturnAtOnce) {
  for (int64_t t : {int64_t{0}, int64_t{-1}, int64_t{-5000000}}) {
    Timing_Sleep(t);
    Timing_Wait(t);
  }
  EXPECT_EQ(FakeTime::pumps, 0);
  // Such a wait returns before it even reads the clock.
  EXPECT_EQ(FakeTime::reads, 0);
  EXPECT_TRUE(FakeTime::sleeps.empty());
}

TEST_F(ClockTest, AShortWaitSpinsTheWholeTime) {
  const int64_t start = FakeTime::now;
  // 8 ms is less than the 10 ms margin, so nothing is left for the coarse sleep.
  Timing_Sleep(8000);
  EXPECT_TRUE(FakeTime::sleeps.empty());
  EXPECT_GE(FakeTime::now - start, 8000);
  EXPECT_LE(FakeTime::now - start, 8000 + 2 * FakeTime::step);
  EXPECT_EQ(FakeTime::pumps, 8000 / FakeTime::step);  // one pump per clock read while spinning
}

TEST_F(ClockTest, AFrameWaitSleepsAllButTheMarginThenSpins) {
  const int64_t start = FakeTime::now;
  Timing_Sleep(16667);
  ASSERT_EQ(FakeTime::sleeps.size(), 1u);
  // 16667 - 10000 leaves 6667 microseconds, of which only the 6 whole milliseconds are slept.
  // Spinning covers the rest.
  EXPECT_EQ(FakeTime::sleeps[0], 6);
  EXPECT_GE(FakeTime::now - start, 16667);
  EXPECT_LE(FakeTime::now - start, 16667 + 2 * FakeTime::step);
  EXPECT_GT(FakeTime::pumps, 0);
}

TEST_F(ClockTest, TheMarginDecidesTheSleep) {
  settings_.SleepMargin(0);
  Timing_Sleep(16667);
  settings_.SleepMargin(20);
  Timing_Sleep(16667);
  // The single entry belongs to the margin of 0. A margin of 20 ms exceeds the whole wait, so the
  // second call only spins.
  ASSERT_EQ(FakeTime::sleeps.size(), 1u);
  EXPECT_EQ(FakeTime::sleeps[0], 16);
}

TEST_F(ClockTest, LongWaitsAreCutToThreeSeconds) {
  FakeTime::step = 1000;
  const int64_t start = FakeTime::now;
  Timing_Sleep(5000000);
  ASSERT_EQ(FakeTime::sleeps.size(), 1u);
  // The wait is cut to 3000 ms first, and then the 10 ms margin comes off.
  EXPECT_EQ(FakeTime::sleeps[0], 2990);
  EXPECT_GE(FakeTime::now - start, 3000000);
  EXPECT_LE(FakeTime::now - start, 3000000 + 2 * FakeTime::step);
}

TEST_F(ClockTest, AClockThatGoesBackwardsEndsTheSpin) {
  Timing_SetTimeSource(
      [] {
        ++FakeTime::reads;
        // The first read is the start; after it the clock reads earlier.
        return FakeTime::reads == 1 ? int64_t{500000} : int64_t{400000};
      },
      &FakeTime::Sleep);
  Timing_Sleep(8000);
  // The second read gives an elapsed time of -100000. Taking that as the end keeps the wait from
  // lasting until the clock has caught up.
  EXPECT_EQ(FakeTime::reads, 2);
  EXPECT_EQ(FakeTime::pumps, 1);
}

TEST_F(ClockTest, FixedRateTimerAdvancesOnePeriodPerFrame) {
  CFrameTimer timer;
  timer.SetFPS(60.0);
  const int64_t t0 = timer.lastTime;
  EXPECT_EQ(timer.accumulated, 0);
  for (int i = 1; i <= 5; ++i) {
    FakeTime::now += 123456;  // real time is ignored
    timer.Update();
    // 1000000 / 60 is cut to 16666. GetFPS still returns the 60 that was set, not a rate worked
    // out from this period.
    EXPECT_EQ(timer.lastDelta, 16666);
    EXPECT_EQ(timer.lastTime, t0 + 16666 * i);
    EXPECT_EQ(timer.accumulated, 16666 * i);
  }
  EXPECT_EQ(timer.GetFPS(), 60.0);

  // Setting a rate also restarts the accumulated time, so the next update gives 33333 alone.
  timer.SetFPS(30.0);
  timer.Update();
  EXPECT_EQ(timer.lastDelta, 33333);
  EXPECT_EQ(timer.accumulated, 33333);
}

TEST_F(ClockTest, PausedTimerMeasuresButDoesNotAccumulate) {
  CFrameTimer timer;
  timer.SetFPS(50.0);
  timer.Update();
  timer.paused = 1;
  timer.Update();
  EXPECT_EQ(timer.lastDelta, 20000);
  // Still the 20000 of the first update: the paused one changed only lastDelta.
  EXPECT_EQ(timer.accumulated, 20000);
  timer.Reset();
  EXPECT_EQ(timer.paused, 0);
  EXPECT_EQ(timer.accumulated, 0);
  EXPECT_EQ(timer.lastDelta, 0);
}

TEST_F(ClockTest, FreeRunningTimerFollowsTheClock) {
  CFrameTimer timer;
  timer.SetFPS(0.0);
  EXPECT_EQ(timer.lastTime, 0);  // no rate: the last time starts at 0
  EXPECT_EQ(timer.GetFPS(), 30.0);
  FakeTime::step = 0;
  FakeTime::now = 40000;
  timer.Update();
  EXPECT_EQ(timer.lastDelta, 40000);
  FakeTime::now = 60000;
  timer.Update();
  EXPECT_EQ(timer.lastDelta, 20000);
  EXPECT_EQ(timer.accumulated, 60000);
  // Taken from the latest delta alone, 1000000 / 20000, and not from the average of both frames.
  EXPECT_DOUBLE_EQ(timer.GetFPS(), 50.0);

  CFrameTimer negative;
  negative.SetFPS(-5.0);
  EXPECT_EQ(negative.GetFPS(), 30.0);
}

TEST_F(ClockTest, AbsurdRatesStayDefined) {
  CFrameTimer timer;
  timer.SetFPS(1e-30);
  timer.Update();  // the period does not fit 64 bits; no overflow trap
  timer.SetFPS(1e300);
  timer.Update();
  // A period of 1e6 / 1e300 microseconds is cut to 0.
  EXPECT_EQ(timer.lastDelta, 0);
}

// The real clock, with bounds wide enough for a loaded machine.
TEST(ClockSystemTest, RealClockIsMonotonicAndWaitsAtLeastTheTime) {
  Timing_Init();
  int64_t a = Timing_Time();
  EXPECT_GE(a, 0);
  Timing_Sleep(20000);
  int64_t b = Timing_Time();
  EXPECT_GE(b - a, 20000);
  EXPECT_LT(b - a, 5000000);
  int64_t prev = Timing_Time();
  for (int i = 0; i < 1000; ++i) {
    int64_t t = Timing_Time();
    // Equal readings are allowed, since two calls can fall within the same microsecond.
    ASSERT_GE(t, prev);
    prev = t;
  }
}

}  // namespace
