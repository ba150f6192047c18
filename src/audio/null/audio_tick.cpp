// Null audio back end: no audio device exists yet, so the tick plays and
// outputs nothing and there is nothing to stop.
#include "audio/audio_tick.h"

void SoundTick() {}
void Audio_StopAll(bool) {}
