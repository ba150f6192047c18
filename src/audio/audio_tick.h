// The per-frame sound work and stopping every voice, done by the audio back
// end in use (audio/audio_back_end.h).
#pragma once

// The older sound hardware's tick, then the audio engine's.
void SoundTick();
// Stops every voice of the audio engine (unless audio is off).
void Audio_StopAll(bool flag);
// The game's sound preparation (the device's sound layer, the older system's
// preloaded sounds, the engine's sounds) and the end of a run's sound.
bool Sound_PrepareAll();
void Sound_End();
// Closes the audio device the runs played on (it stays open across restarts
// of the game); the process's last use of sound.
void Sound_CloseDevice();
