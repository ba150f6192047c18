// The voices of the audio engine as the sound tables see them.
#pragma once
#include <cstdint>

// The sound index a voice id plays (playing or paused), -1 when no such
// voice exists.
int32_t Audio_VoiceSound(int32_t voiceId);
