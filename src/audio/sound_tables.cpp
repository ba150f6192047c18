/*
 * Keeps the sound names of both systems and the older system's records, and answers look-ups by
 * index or by name. A position in the older names is also the position of its record, so adding
 * extends both and deleting empties both in place. Ids from AUDIO_VOICE_BASE on are passed to the
 * audio engine's voice look-ups instead of being used as positions.
 */
#include "audio/sound_tables.h"
#include "script/constants.h"

#include "core/memory_manager.h"
#include "core/name_table.h"
#include "audio/audio_engine.h"
#include "audio/sound_voices.h"

AudioSwitches g_AudioSwitches;

namespace {

// The names the package's sound chunks file, and the older system's sound
// records parallel to its names; SoundTables_Clear empties them.
struct SoundNameTables {
  NameTable sounds;
  NameTable audio;
  CSound** records = nullptr;
};
SoundNameTables s_SoundNames;

NameTable& s_sounds = s_SoundNames.sounds;
NameTable& s_audio = s_SoundNames.audio;

}  // namespace

int32_t Sound_Count() { return s_sounds.count; }
bool Sound_Exists(int32_t index) { return s_sounds.Exists(index); }
const char* Sound_GetName(int32_t index) { return s_sounds.GetName(index); }
int32_t Sound_Find(const char* name) { return s_sounds.FindFirst(name); }
int32_t Sound_AddNamed(const char* name) {
  int32_t index = s_sounds.Add(name);
  // The names have already grown here, so count includes the new entry and the last record slot is
  // the one at index.
  s_SoundNames.records = (CSound**)MM_Realloc(s_SoundNames.records, sizeof(CSound*) * (size_t)s_sounds.count);
  s_SoundNames.records[index] = new CSound();
  return index;
}

CSound* Sound_Data(int32_t index) { return Sound_Exists(index) ? s_SoundNames.records[index] : nullptr; }

bool Sound_Delete(int32_t index) {
  if (!Sound_Exists(index)) return false;
  // The voice is released while the record still exists; after the delete nothing here would lead
  // to it.
  s_SoundNames.records[index]->Discard();
  delete s_SoundNames.records[index];
  s_SoundNames.records[index] = nullptr;
  MM_Free(s_sounds.names[index]);
  // The slot stays in the table as an empty one, so the indexes of later sounds do not shift.
  s_sounds.names[index] = nullptr;
  return true;
}

int32_t Audio_Count() { return s_audio.count; }

bool Audio_Exists(int32_t id) {
  // A voice exists while it plays: one whose last sample has been mixed
  // does not, though its record waits for a later play to take it.
  if (id >= AUDIO_VOICE_BASE) return Audio_VoiceIsPlaying(Audio_FindVoice(id));
  return s_audio.Exists(id);
}

const char* Audio_GetName(int32_t id) {
  if (!g_UseNewAudio) return "<undefined>";
  // A voice id is first turned into its sound's index: 400000 and above go through
  // Audio_VoiceSound, 399999 is looked up as it stands.
  return s_audio.GetName(id >= AUDIO_VOICE_BASE ? Audio_VoiceSound(id) : id);
}
int32_t Audio_FindSound(const char* name) { return s_audio.FindLast(name); }
int32_t Audio_AddNamed(const char* name) { return s_audio.Add(name); }
int32_t Audio_AddSlot(const char* name) {
  const int32_t index = s_audio.Add(name);
  if (name == nullptr) {
    // A null name must leave a null entry, the mark of an empty slot, so what Add filed is freed.
    MM_Free(s_audio.names[index]);
    s_audio.names[index] = nullptr;
  }
  return index;
}
void SoundTables_ClearAudioNames() { s_audio.Clear(); }

void SoundTables_Clear() {
  // The count comes from the names, so the records go before the names are cleared; deleted sounds
  // left null here, which delete accepts.
  for (int32_t i = 0; i < s_sounds.count; ++i) delete s_SoundNames.records[i];
  MM_Free(s_SoundNames.records);
  s_SoundNames.records = nullptr;
  s_sounds.Clear();
  s_audio.Clear();
  Audio_ClearSounds();
}

void SoundTables_RegisterNameFinders() {
  Constants_SetResourceFinder(ConstantResourceKind::Sound, Sound_Find);
  Constants_SetResourceFinder(ConstantResourceKind::Audio, Audio_FindSound);
}
