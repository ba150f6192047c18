#include "audio/sound_tables.h"

#include <cstring>

#include "core/memory_manager.h"

namespace {

struct NameTable {
  char** names = nullptr;
  int32_t count = 0;

  bool Exists(int32_t index) const { return index >= 0 && index < count && names[index] != nullptr; }
  const char* GetName(int32_t index) const { return Exists(index) ? names[index] : "<undefined>"; }
  int32_t FindFirst(const char* name) const {
    if (!name) return -1;
    for (int32_t i = 0; i < count; ++i) {
      if (names[i] && std::strcmp(names[i], name) == 0) return i;
    }
    return -1;
  }
  int32_t FindLast(const char* name) const {
    if (!name) return -1;
    for (int32_t i = count - 1; i >= 0; --i) {
      if (names[i] && std::strcmp(names[i], name) == 0) return i;
    }
    return -1;
  }
  int32_t Add(const char* name) {
    names = (char**)MM_Realloc(names, sizeof(char*) * (size_t)(count + 1));
    const size_t len = name ? std::strlen(name) : 0;
    char* copy = (char*)MM_Alloc(len + 1);
    if (len) std::memcpy(copy, name, len);
    copy[len] = 0;
    names[count] = copy;
    return count++;
  }
  void Clear() {
    for (int32_t i = 0; i < count; ++i) {
      if (names[i]) MM_Free(names[i]);
    }
    if (names) MM_Free(names);
    names = nullptr;
    count = 0;
  }
};

NameTable s_sounds;
NameTable s_audio;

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
