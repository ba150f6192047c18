#include "resources/resource_tables.h"

#include <cstring>

#include "core/memory_manager.h"

namespace {

// A table of named slots; a null name is an empty slot.
struct NameTable {
  char** names = nullptr;
  int32_t count = 0;

  bool Exists(int32_t index) const { return index >= 0 && index < count && names[index] != nullptr; }
  const char* GetName(int32_t index) const { return Exists(index) ? names[index] : "<undefined>"; }
  int32_t Find(const char* name) const {
    if (!name) return -1;
    for (int32_t i = 0; i < count; ++i) {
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

NameTable s_sprites;
NameTable s_backgrounds;
NameTable s_fonts;

}  // namespace

int32_t Sprite_Count() { return s_sprites.count; }
bool Sprite_Exists(int32_t index) { return s_sprites.Exists(index); }
const char* Sprite_GetName(int32_t index) { return s_sprites.GetName(index); }
CSprite* Sprite_Get(int32_t index) { return nullptr; }  // no sprite records until images are loaded
int32_t Sprite_Find(const char* name) { return s_sprites.Find(name); }
int32_t Sprite_AddNamed(const char* name) { return s_sprites.Add(name); }

int32_t Background_Count() { return s_backgrounds.count; }
bool Background_Exists(int32_t index) { return s_backgrounds.Exists(index); }
const char* Background_GetName(int32_t index) { return s_backgrounds.GetName(index); }
int32_t Background_Find(const char* name) { return s_backgrounds.Find(name); }
int32_t Background_AddNamed(const char* name) { return s_backgrounds.Add(name); }

int32_t Font_Count() { return s_fonts.count; }
bool Font_Exists(int32_t index) { return s_fonts.Exists(index); }
const char* Font_GetName(int32_t index) { return s_fonts.GetName(index); }
int32_t Font_Find(const char* name) { return s_fonts.Find(name); }
int32_t Font_AddNamed(const char* name) { return s_fonts.Add(name); }

void ResourceTables_Clear() {
  s_sprites.Clear();
  s_backgrounds.Clear();
  s_fonts.Clear();
}
