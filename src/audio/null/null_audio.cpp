// The null audio form (-noaudio): no audio device, so the tick plays and
// outputs nothing, no sound loads, no voice plays, there is nothing to stop,
// a sound's voice has nothing to release or make again, and nothing is shut
// down. Preparing clears the new-audio switch as the engine's start-up does
// with audio off: the sound built-ins then answer from the older system's
// (empty) table.
#include "audio/audio_back_end.h"
#include "audio/sound_tables.h"

const AudioBackEnd kNullAudioBackEnd = {
    [] {},
    [](bool) {},
    [](const char*, int32_t, bool) { return -1; },
    [](int32_t, const char*, int32_t, bool) { return false; },
    [](CSound*) {},
    [](CSound*) {},
    [] {
      g_UseNewAudio = 0;
      return true;
    },
    [] {},
};
