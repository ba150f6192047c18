// The engine's single time base (microseconds since start-up), the frame wait
// and the frame timer that turns frames into game time.
#pragma once
#include <cstdint>

// Fixes the start of the clock. Called once by early start-up, before anything
// reads the clock.
void Timing_Init();
// Microseconds since Timing_Init.
int64_t Timing_Time();
// Waits `microseconds` (at most three seconds): sleeps all but the last
// g_SleepMargin milliseconds, then spins on the clock while pumping the
// window messages. Zero or less returns at once.
void Timing_Sleep(int64_t microseconds);
void Timing_Wait(int64_t microseconds);

// The window-message pump that the frame wait calls while it spins. Does
// nothing until the runner installs one; null removes it.
using Timing_PumpFn = void (*)();
void Timing_SetPumpHook(Timing_PumpFn pump);
Timing_PumpFn Timing_PumpHook();

// Replaces the time base: `now` gives microseconds since start-up and `sleep`
// the coarse sleep in milliseconds. Null for either restores the system's.
// Lets tools and tests drive time by hand.
using Timing_ClockFn = int64_t (*)();
using Timing_CoarseSleepFn = void (*)(int64_t milliseconds);
void Timing_SetTimeSource(Timing_ClockFn now, Timing_CoarseSleepFn sleep);

class CFrameTimer {
 public:
  int64_t accumulated = 0;  // sum of the frame deltas while not paused (microseconds)
  int64_t lastTime = 0;     // microseconds
  uint8_t paused = 0;       // deltas are measured but not accumulated
  double targetFPS = 0.0;   // 0 or less: free running
  int64_t lastDelta = 0;    // microseconds

  CFrameTimer() { Reset(); }

  // Stores the rate and resets.
  void SetFPS(double rate);
  // Accumulated time 0, last delta 0, not paused; the last time becomes the
  // clock when a rate is set, else 0.
  void Reset();
  // Once per frame: with a rate, time advances by exactly one frame period
  // (whole microseconds); without one, it follows the clock.
  void Update();
  // The target rate when set; else from the last delta; else 30.
  double GetFPS() const;
};
