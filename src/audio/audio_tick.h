// The per-frame sound work and stopping every voice. No audio output exists
// yet: these do nothing.
#pragma once

// The older sound hardware's tick, then the audio engine's.
void SoundTick();
// Stops every voice of the audio engine (unless audio is off).
void Audio_StopAll(bool flag);
