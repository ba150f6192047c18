// The older sound system, used by packages whose options leave the
// new-audio switch clear: each sound (CSound, audio/sound_tables.h) is
// prepared into a slot; a slot plays a sample (one OpenAL buffer and four
// sources, so a sound overlaps itself up to four times) or, for MP3 files,
// the one music track (audio/music_player.h). Its tick runs before the audio
// engine's every frame, for every package.
#pragma once

#include <cstdint>
#include <string>

class CSound;
struct PackageImage;

// The package's SOND and AUDO chunks read the older way. False with the
// reason when an entry or text lies outside the package.
bool Sound_Init(const uint8_t* data, uint32_t size, const PackageImage& image, std::string* error);
bool Wave_Init(const uint8_t* data, uint32_t size, const PackageImage& image, std::string* error);

// Start-up of the sound layer (then the audio engine's Audio_Init), and the
// preloaded sounds.
void LegacySound_PrepareSystem();
bool LegacySound_PrepareAll();
// The end of a run: the engine, the music and the samples shut down.
void LegacySound_End();

// A sound's slot: prepared on first use, -1 when it cannot be.
int32_t LegacySound_GetSlot(CSound* sound);
bool LegacySound_Prepare(CSound* sound);
// Forgets the sound's slot and frees its sample (buffer and sources).
void LegacySound_Release(CSound* sound);
// Clears the record and loads it from a file of the game or save area.
bool LegacySound_LoadFromFile(CSound* sound, const char* file, int32_t kind, bool preload);
int32_t LegacySound_Add(const char* file, int32_t kind, bool preload);
bool LegacySound_Replace(int32_t index, const char* file, int32_t kind, bool preload);

// Playing by file name and slot (music goes by its name).
void Sound_Play(const char* name, int32_t slot, bool loop);
void Sound_Stop(const char* name, int32_t slot);
bool Sound_IsPlaying(const char* name, int32_t slot);
void Sound_StopAll();
void Sound_SetVolume(int32_t slot, float volume, int32_t milliseconds);
void Sound_SetMasterVolume(float volume);
// The sample layer's step: fades, then the music's queue.
void LegacySound_Tick();

// Read-outs for the tests.
int32_t LegacySound_SlotCount();
int32_t LegacySound_SlotsInUse();
// The sample's gain of a slot, -1 without a sample.
float LegacySound_SampleGain(int32_t slot);
// The OpenAL source of a slot's sample (0..3), 0 without one.
uint32_t LegacySound_SampleSource(int32_t slot, int32_t index);
float LegacySound_MusicVolume();
const char* LegacySound_MusicName();
// The music file a MIDI sound's name plays: the same name ending in ".mp3".
std::string LegacySound_MidiMusicName(const char* name);
