/*
 * Time is the monotonic clock minus a start mark, unless an installed function supplies it. The
 * frame wait sleeps coarsely, then spins on that same time base, so a replacement drives both. The
 * frame timer advances by a fixed period when it has a rate and samples the clock otherwise.
 */
#include "core/clock.h"

#include <cerrno>
#include <ctime>

#include "core/crt_compat.h"
#include "core/run_settings.h"

namespace {

int64_t MonotonicMicroseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void SystemSleepMs(int64_t ms) {
  if (ms <= 0) return;
  timespec req{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
  // A signal can cut the sleep short; the loop then resumes with only the remainder.
  timespec rem{};
  while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

int64_t g_ClockStart = 0;
Timing_PumpFn g_PumpHook = nullptr;
Timing_ClockFn g_ClockOverride = nullptr;
Timing_CoarseSleepFn g_SleepOverride = nullptr;

constexpr int64_t kMaxWait = 3000000;

}  // namespace

void Timing_Init() { g_ClockStart = MonotonicMicroseconds(); }

int64_t Timing_Time() {
  if (g_ClockOverride) return g_ClockOverride();
  return MonotonicMicroseconds() - g_ClockStart;
}

void Timing_SetPumpHook(Timing_PumpFn pump) { g_PumpHook = pump; }

Timing_PumpFn Timing_PumpHook() { return g_PumpHook; }

// An installed clock must move forward during the coarse sleep, the pump or its own calls, or the
// spin in Timing_Sleep never ends.
void Timing_SetTimeSource(Timing_ClockFn now, Timing_CoarseSleepFn sleep) {
  g_ClockOverride = now;
  g_SleepOverride = sleep;
}

void Timing_Sleep(int64_t t) {
  if (t <= 0) return;
  if (t > kMaxWait) t = kMaxWait;
  const int64_t start = Timing_Time();
  const int64_t end = start + t;
  // The coarse sleep stops g_SleepMargin milliseconds short of the target
  // because its resolution is poorer than a frame's needs.
  const int64_t ms = (t - static_cast<int64_t>(g_SleepMargin) * 1000) / 1000;
  if (ms > 0) {
    if (g_SleepOverride)
      g_SleepOverride(ms);
    else
      SystemSleepMs(ms);
  }
  // The pump runs at least once per positive wait, even when the coarse sleep overshot. A clock
  // that falls behind start also ends the wait.
  for (;;) {
    if (g_PumpHook) g_PumpHook();
    int64_t now = Timing_Time();
    if (now >= end || now < start) break;
  }
}

void Timing_Wait(int64_t microseconds) { Timing_Sleep(microseconds); }

void CFrameTimer::SetFPS(double rate) {
  targetFPS = rate;
  Reset();
}

void CFrameTimer::Reset() {
  accumulated = 0;
  lastDelta = 0;
  paused = 0;
  lastTime = targetFPS > 0.0 ? Timing_Time() : 0;
}

void CFrameTimer::Update() {
  int64_t now;
  if (targetFPS > 0.0) {
    // One frame period in whole microseconds, truncated toward zero. A rate
    // so small that the period does not fit gives the hardware's indefinite
    // integer; the sums wrap rather than overflow.
    int64_t negPeriod = Crt_DoubleToInt64((1.0 / targetFPS) * -1000000.0);
    // Subtracting the negative period adds it: at 60 FPS, -16666.67 truncates to -16666, so time
    // moves on 16666 microseconds.
    now = static_cast<int64_t>(static_cast<uint64_t>(lastTime) - static_cast<uint64_t>(negPeriod));
  } else {
    now = Timing_Time();
  }
  lastDelta = static_cast<int64_t>(static_cast<uint64_t>(now) - static_cast<uint64_t>(lastTime));
  if (!paused) accumulated = static_cast<int64_t>(static_cast<uint64_t>(accumulated) + static_cast<uint64_t>(lastDelta));
  // Stored even while paused, so paused time is not added on resuming.
  lastTime = now;
}

double CFrameTimer::GetFPS() const {
  if (targetFPS > 0.0) return targetFPS;
  if (lastDelta > 0) return 1000000.0 / static_cast<double>(lastDelta);
  return 30.0;
}
