// The sound tables as the rest of the runtime sees them (the older sound
// system's and the audio engine's), and the CD-audio queries. The tables start
// empty until the sounds are loaded from the package; entries can be added by
// name (the package loader, and tests of asset-name look-ups).
#pragma once
#include <cstdint>

// Older sound system.
int32_t Sound_Count();
bool Sound_Exists(int32_t index);
const char* Sound_GetName(int32_t index);  // "<undefined>" for an empty slot
int32_t Sound_Find(const char* name);      // first match, or -1
int32_t Sound_AddNamed(const char* name);

// Audio engine.
int32_t Audio_Count();
bool Audio_Exists(int32_t index);
const char* Audio_GetName(int32_t index);  // "<undefined>" outside the table
int32_t Audio_FindSound(const char* name); // last match wins, or -1
// Lets constant look-ups find old-system sounds and sounds by name.
void SoundTables_RegisterNameFinders();
int32_t Audio_AddNamed(const char* name);

// Empties both tables: the audio's reset (the chunk pass and
// Runner_ResetRunState).
void SoundTables_Clear();

// CD audio. This platform has no CD drive: no disc is ever present.
bool CDAudio_Present();
bool CDAudio_Playing();
int32_t CDAudio_Track();
