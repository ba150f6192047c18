#include "audio/sound_tables.h"
#include "script/constants.h"

#include "core/name_table.h"

namespace {

// The names the package's sound chunks file; SoundTables_Clear empties them.
struct SoundNameTables {
  NameTable sounds;
  NameTable audio;
};
SoundNameTables s_SoundNames;

NameTable& s_sounds = s_SoundNames.sounds;
NameTable& s_audio = s_SoundNames.audio;

}  // namespace

int32_t Sound_Count() { return s_sounds.count; }
bool Sound_Exists(int32_t index) { return s_sounds.Exists(index); }
const char* Sound_GetName(int32_t index) { return s_sounds.GetName(index); }
int32_t Sound_Find(const char* name) { return s_sounds.FindFirst(name); }
int32_t Sound_AddNamed(const char* name) { return s_sounds.Add(name); }

int32_t Audio_Count() { return s_audio.count; }
bool Audio_Exists(int32_t index) { return s_audio.Exists(index); }
const char* Audio_GetName(int32_t index) { return s_audio.GetName(index); }
int32_t Audio_FindSound(const char* name) { return s_audio.FindLast(name); }
int32_t Audio_AddNamed(const char* name) { return s_audio.Add(name); }

void SoundTables_Clear() {
  s_sounds.Clear();
  s_audio.Clear();
}

bool CDAudio_Present() { return false; }
bool CDAudio_Playing() { return false; }
int32_t CDAudio_Track() { return 0; }

void SoundTables_RegisterNameFinders() {
  Constants_SetResourceFinder(ConstantResourceKind::Sound, Sound_Find);
  Constants_SetResourceFinder(ConstantResourceKind::Audio, Audio_FindSound);
}
