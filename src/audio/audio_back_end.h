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
// default output device.
extern const AudioBackEnd kOpenALAudioBackEnd;
bool OpenALAudio_Probe();

// The null form (audio/null/): no device, nothing plays.
extern const AudioBackEnd kNullAudioBackEnd;

// The forms in the order start-up tries them, and the one in use.
BackEndTable<AudioBackEnd>& Audio_BackEnds();
