// The frame pacing of the alternate synchronisation mode: each frame end
// waits until shortly before the vertical blank that the frame rate asks
// for, carrying the error of the last frame into the next.
#pragma once
#include <cstdint>

struct FramePacing {
  // When the last paced frame ended (-1 before the first), and the error
  // carried over, in microseconds.
  int64_t frameEnd = -1;
  int64_t error = 0;
};
extern FramePacing g_FramePacing;

// The wait before a frame ending at `now` at targetFps on a display of the
// refresh period (microseconds); notes `now` as the frame end when none is
// noted yet.
int64_t FramePacing_Wait(FramePacing& pacing, int64_t now, int32_t targetFps, double period);
// After the wait: the frame end becomes `now` and the error takes in how far
// the frame missed its length.
void FramePacing_Ended(FramePacing& pacing, int64_t earlier, int64_t now, int32_t targetFps, double period);

// What the pacing asks of the frame tick: its frame rate, and whether the
// display change it counts down resets the device at the next frame.
struct FramePacingSource {
  int32_t (*targetFps)() = nullptr;
  bool (*resetDue)() = nullptr;
};
void Graphics_SetFramePacingSource(const FramePacingSource& source);
const FramePacingSource& Graphics_FramePacingSource();

// Paces the frame when the alternate mode and vertical synchronisation are
// on and no reset is due; else nothing.
void Graphics_WaitForFrame();
