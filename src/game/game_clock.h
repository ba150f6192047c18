// The game's clock as game code reads it: the frame timer that turns frames
// into game time, the frames counted in the last whole second, and the time
// between the last two step starts. The frame tick and the step write it.
#pragma once
#include <cstdint>

#include "core/clock.h"

struct GameClockState {
  CFrameTimer frameTimer;
  int32_t fps = 0;            // fps: frames counted in the last whole second
  int64_t deltaTime = 0;      // delta_time: microseconds between the last two step starts
  int64_t lastStepTime = 0;   // the clock at the start of the last step
};
extern GameClockState g_GameClock;

inline CFrameTimer& g_FrameTimer = g_GameClock.frameTimer;
inline int32_t& g_Fps = g_GameClock.fps;
inline int64_t& g_DeltaTime = g_GameClock.deltaTime;
inline int64_t& g_LastStepTime = g_GameClock.lastStepTime;

// Puts the clock back as a fresh run has it (Runner_ResetRunState).
void GameClock_Reset();
