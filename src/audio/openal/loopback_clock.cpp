// The clock of the loopback audio form (openal_audio.cpp): the whole engine
// runs on OpenAL's loopback device, whose mix is rendered by the game's own
// frame clock instead of a sound card's. Each tick renders the samples of one frame's time (the
// mixing rate over the frames per second, the remainder carried to the next
// frame), in slices with a pass of the streaming work before each and one
// after the last, and only then runs the engine's tick. Nothing waits on the wall clock, so voices,
// fades, streams, queues, sync groups and group loads advance exactly as the
// game's time does, however fast the frames are stepped: a headless run of
// a recording hears the same thing on every run and every machine.
#include <algorithm>
#include <string>
#include <vector>

#include "audio/audio_back_end.h"
#include "audio/audio_engine.h"
#include "platform/openal_device.h"

namespace {

// At most this many frames are mixed before the streams are served again: a
// streaming buffer (16 KB) holds at least 4096 frames, so a long frame (a
// game at 1 frame a second) cannot run its streams dry.
constexpr int32_t kSliceFrames = 1024;

struct LoopbackClock {
  int32_t fps = 0;       // the rate the carry is counted in
  int64_t carry = 0;     // mixing rate x frames not yet rendered, below fps
  int64_t rendered = 0;  // frames rendered since the device opened
  std::vector<int16_t> slice = std::vector<int16_t>((size_t)kSliceFrames * LOOPBACK_AUDIO_CHANNELS);
  LoopbackAudioTap tap = nullptr;
};
LoopbackClock s_Clock;

int32_t FrameRate() {
  const Audio_FrameRateFn source = Audio_FrameRateSource();
  const double fps = source != nullptr ? source() : 30.0;
  return fps >= 1.0 ? (int32_t)std::min(fps, 1.0e6) : 1;
}

}  // namespace

void LoopbackAudio_ResetClock() { s_Clock = LoopbackClock{.tap = s_Clock.tap}; }

int32_t LoopbackAudio_FramesOfNextFrame(int32_t fps) {
  fps = std::max(fps, 1);
  // The carry is a fraction of a frame in units of 1/fps: a new rate keeps
  // the fraction.
  if (s_Clock.fps != 0 && s_Clock.fps != fps) s_Clock.carry = s_Clock.carry * fps / s_Clock.fps;
  s_Clock.fps = fps;
  s_Clock.carry += LOOPBACK_AUDIO_RATE;
  const int64_t frames = s_Clock.carry / fps;
  s_Clock.carry -= frames * fps;
  return (int32_t)frames;
}

void LoopbackAudio_RenderFrame() {
  int32_t frames = LoopbackAudio_FramesOfNextFrame(FrameRate());
  while (frames > 0) {
    const int32_t n = std::min(frames, kSliceFrames);
    Audio_StepStreams();
    if (!OpenAL_Render(s_Clock.slice.data(), n)) return;
    if (s_Clock.tap != nullptr) s_Clock.tap(s_Clock.slice.data(), n);
    s_Clock.rendered += n;
    frames -= n;
  }
  // A stream whose last sample this frame rendered is closed now, so the
  // tick that follows ends its voice in this frame.
  Audio_StepStreams();
}

int64_t LoopbackAudio_FramesRendered() { return s_Clock.rendered; }

void LoopbackAudio_SetTap(LoopbackAudioTap tap) { s_Clock.tap = tap; }
