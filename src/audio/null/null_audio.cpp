// The null audio form: no audio device, so the tick plays and outputs
// nothing, no sound loads, no voice plays, there is nothing to stop, a
// sound's voice has nothing to release or make again, and nothing is
// prepared or shut down.
#include "audio/audio_back_end.h"

const AudioBackEnd kNullAudioBackEnd = {
    [] {},
    [](bool) {},
    [](const char*, int32_t, bool) { return -1; },
    [](int32_t, const char*, int32_t, bool) { return false; },
    [](CSound*) {},
    [](CSound*) {},
    [] { return true; },
    [] {},
};
