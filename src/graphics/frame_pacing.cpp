/*
 * Turns a target frame rate and the screen's refresh period into a wait at the end of a frame.
 * Graphics_WaitForFrame gathers both, waits, then stores the frame end and error in g_FramePacing
 * for the next call. The two FramePacing functions read no clock themselves.
 */
#include "graphics/frame_pacing.h"

#include <algorithm>

#include "core/clock.h"
#include "graphics/device.h"
#include "graphics/display_modes.h"
#include "graphics/gl/graphics_device.h"

FramePacing g_FramePacing;

namespace {

FramePacingSource s_Source;

constexpr double kMicrosPerSecond = 1000000.0;

// The refresh period of the first screen; 60 Hz when it does not say.
double RefreshPeriod() {
  double period = 16666.666;
  if (!g_Adapters.empty() && g_Adapters[0].refreshRate != 0) {
    period = kMicrosPerSecond / g_Adapters[0].refreshRate;
    if (g_Adapters[0].interlaced) period /= 2.0;
  }
  return period;
}

// A target of 0 or less counts as 1, so the division is never by zero.
int64_t FrameLength(int32_t targetFps) { return (int64_t)(kMicrosPerSecond / std::max(targetFps, 1)); }

}  // namespace

int64_t FramePacing_Wait(FramePacing& pacing, int64_t now, int32_t targetFps, double period) {
  if (pacing.frameEnd == -1) pacing.frameEnd = now;
  const int64_t elapsed = now - pacing.frameEnd;
  const int64_t frame = FrameLength(targetFps);
  if (elapsed - pacing.error >= frame) return 0;
  // At 60 fps and 60 Hz, with no error and 1000 elapsed, 16666 - 15000 - 1000 leaves 666.
  const int64_t wait = (int64_t)((double)frame - 0.9 * period - (double)elapsed + (double)pacing.error);
  return std::clamp<int64_t>(wait, 0, (int64_t)kMicrosPerSecond);
}

void FramePacing_Ended(FramePacing& pacing, int64_t earlier, int64_t now, int32_t targetFps, double period) {
  pacing.frameEnd = now;
  if (earlier == -1) return;
  const int64_t limit = (int64_t)period;
  // A short frame raises the error and lengthens the next wait; the clamp keeps one long stall
  // from shortening many later waits.
  pacing.error = std::clamp<int64_t>(pacing.error + FrameLength(targetFps) - (now - earlier), -limit, limit);
}

void Graphics_SetFramePacingSource(const FramePacingSource& source) { s_Source = source; }
const FramePacingSource& Graphics_FramePacingSource() { return s_Source; }

void Graphics_WaitForFrame() {
  if (!g_GraphicsOptions.manualVSync || !g_DeviceSettings.vsync) return;
  if (s_Source.resetDue != nullptr && s_Source.resetDue()) return;
  const int32_t targetFps = s_Source.targetFps != nullptr ? s_Source.targetFps() : 60;
  const double period = RefreshPeriod();
  // Read before FramePacing_Wait replaces -1, so that FramePacing_Ended can still skip the error
  // on the first frame.
  const int64_t earlier = g_FramePacing.frameEnd;
  Timing_Wait(FramePacing_Wait(g_FramePacing, Timing_Time(), targetFps, period));
  // The swap that follows waits for the vertical blank itself (swap interval
  // 1): there is no raster position to poll.
  FramePacing_Ended(g_FramePacing, earlier, Timing_Time(), targetFps, period);
}
