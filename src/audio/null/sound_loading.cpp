// Null back end of sound loading and voices: no audio device or decoder
// exists yet, so no sound loads, no voice plays and a sound's voice has
// nothing to release or make again.
#include "audio/sound_tables.h"
#include "audio/sound_voices.h"

void CSound::Discard() {}
void CSound::Restore() {}

int32_t Sound_Add(const char*, int32_t, bool) { return -1; }
bool Sound_Replace(int32_t, const char*, int32_t, bool) { return false; }

int32_t Audio_VoiceSound(int32_t) { return -1; }
