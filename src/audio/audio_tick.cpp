/*
 * Does nothing on a sound tick or a call to stop all voices.
 */
#include "audio/audio_tick.h"

void SoundTick() {}
void Audio_StopAll(bool) {}
