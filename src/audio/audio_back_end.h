// The audio back end: what plays sounds, as a table of forms chosen at
// start-up (core/back_end_table.h). The sound tables and the frame's tick
// reach it through SoundTick, Audio_StopAll, Sound_Add, Sound_Replace,
// CSound::Discard/Restore, and start-up and the end of a run through
// Sound_PrepareAll and Sound_End.
#pragma once

#include <cstdint>

#include "core/back_end_table.h"

class CSound;

struct AudioBackEnd {
  // The older sound hardware's tick, then the audio engine's.
  void (*tick)();
  void (*stopAll)(bool flag);
  // A sound loaded from a file: its index, -1 when it cannot be loaded.
  int32_t (*addSound)(const char* file, int32_t kind, bool preload);
  bool (*replaceSound)(int32_t sound, const char* file, int32_t kind, bool preload);
  // Releases / makes again a sound's voice.
  void (*discard)(CSound* sound);
  void (*restore)(CSound* sound);
  // The game's sound preparation: the device's sound layer, the older
  // system's preloaded sounds, the audio engine's sounds.
  bool (*prepare)();
  // The end of a run: the sound layer and the engine shut down.
  void (*end)();
};

// The form that plays through OpenAL (audio/openal/); its probe opens the
// default output device, and declines in a headless run.
extern const AudioBackEnd kOpenALAudioBackEnd;
bool OpenALAudio_Probe();

// The loopback form (audio/openal/): the same engine on OpenAL's loopback
// device, mixed at LOOPBACK_AUDIO_RATE in LOOPBACK_AUDIO_CHANNELS 16-bit
// channels and rendered by the game's frame clock; the streaming work is
// stepped by the mix (Audio_StreamsStepped). Chosen by a headless run and by
// a window run without a device, which says so once.
extern const AudioBackEnd kLoopbackAudioBackEnd;
bool LoopbackAudio_Probe();
constexpr int32_t LOOPBACK_AUDIO_RATE = 44100;
constexpr int32_t LOOPBACK_AUDIO_CHANNELS = 2;

// The loopback clock. Each tick renders the frames of one frame of the game:
// LOOPBACK_AUDIO_RATE / fps, the remainder carried (a fraction of a frame,
// kept across a change of fps), with a pass of the streaming work before
// every slice of at most 1024 frames and one after the last.
// FramesOfNextFrame counts the next frame's share on the clock (the render's
// first step).
int32_t LoopbackAudio_FramesOfNextFrame(int32_t fps);
// Renders the next frame at the engine's frame rate (Audio_FrameRateSource,
// 30 without one).
void LoopbackAudio_RenderFrame();
// Frames rendered since the clock was reset (the loopback device opened).
int64_t LoopbackAudio_FramesRendered();
void LoopbackAudio_ResetClock();
// Hands every rendered slice (frames x channels interleaved samples) to the
// tap, null for none: how tests hear the mix.
using LoopbackAudioTap = void (*)(const int16_t* samples, int32_t frames);
void LoopbackAudio_SetTap(LoopbackAudioTap tap);

// The null form (audio/null/): no device, nothing plays.
extern const AudioBackEnd kNullAudioBackEnd;

// The forms in the order start-up tries them, and the one in use.
BackEndTable<AudioBackEnd>& Audio_BackEnds();
