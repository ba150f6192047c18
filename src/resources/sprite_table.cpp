/*
 * Keeps the sprite slots as two parallel arrays, sprites and names, with a map from a name to the
 * lowest slot that carries it. Sprite_Load fills the table from a package chunk; Sprite_AddNamed
 * and Sprite_EnsureSlot put new sprites in through Occupy, while Sprite_Delete and Sprite_DropLast
 * take them out through ForgetName. A sprite's name field and the map's keys point at text held in
 * the names array, so neither may be used once that text is freed.
 */
#include "resources/sprite_table.h"

#include <cstdio>
#include <cstring>

#include "core/byte_reader.h"
#include "core/memory_manager.h"
#include "core/package_image.h"
#include "resources/sprite.h"

// Between calls a slot has both a sprite and a name or neither, which Sprite_GetName relies on.
SpriteTable g_SpriteTable;

namespace {

CHashMap<const char*, int32_t>* s_NameMap = nullptr;

// Grows both arrays to `count` slots, the new ones empty.
void Resize(int32_t count) {
  SpriteTable& t = g_SpriteTable;
  t.sprites = (CSprite**)MM_Realloc(t.sprites, sizeof(CSprite*) * (size_t)count);
  t.names = (char**)MM_Realloc(t.names, sizeof(char*) * (size_t)count);
  // Starts at the old count, so filled slots are left alone; t.count is therefore raised after the
  // loop.
  for (int32_t i = t.count; i < count; ++i) {
    t.sprites[i] = nullptr;
    t.names[i] = nullptr;
  }
  t.count = count;
}

// Files the name of slot i in the map unless a lower slot holds it already.
void MapName(int32_t i) {
  const char* name = g_SpriteTable.names[i];
  if (name == nullptr) return;
  int32_t* held = Sprite_NameMap().Find(name);
  if (held == nullptr) {
    Sprite_NameMap().Insert(name, i);
  } else if (*held > i) {
    // Keyed by the lower slot's own copy of the name.
    Sprite_NameMap().Delete(name);
    Sprite_NameMap().Insert(name, i);
  }
}

// Takes the slot's name out of the map (the next slot of that name, if any,
// takes its place) and frees it.
void ForgetName(int32_t i) {
  char* name = g_SpriteTable.names[i];
  if (name == nullptr) return;
  const int32_t* held = Sprite_NameMap().Find(name);
  // When a lower slot holds the entry, the map stays as it is.
  if (held != nullptr && *held == i) {
    Sprite_NameMap().Delete(name);
    // Searching upwards is enough, because the map held the lowest slot. With one name in slots 2,
    // 5 and 9, removing 2 files 5.
    for (int32_t j = i + 1; j < g_SpriteTable.count; ++j) {
      if (g_SpriteTable.names[j] != nullptr && std::strcmp(g_SpriteTable.names[j], name) == 0) {
        Sprite_NameMap().Insert(g_SpriteTable.names[j], j);
        break;
      }
    }
  }
  g_SpriteTable.names[i] = nullptr;
  MM_Free(name);
}

// The name of a slot made at run time.
std::string NewSpriteName(int32_t index) { return "__newsprite" + std::to_string(index); }

// Puts a new empty sprite named `name` (the slot's own copy) into the empty
// slot i.
CSprite* Occupy(int32_t i, const char* name) {
  g_SpriteTable.names[i] = MM_CopyText(name);
  auto* sprite = new CSprite();
  sprite->index = i;
  sprite->name = g_SpriteTable.names[i];
  g_SpriteTable.sprites[i] = sprite;
  // Needs names[i], so it follows the copy above.
  MapName(i);
  return sprite;
}

}  // namespace

CHashMap<const char*, int32_t>& Sprite_NameMap() {
  if (s_NameMap == nullptr) s_NameMap = new CHashMap<const char*, int32_t>(128);
  return *s_NameMap;
}

bool Sprite_Load(const uint8_t* chunk, uint32_t chunkSize, const PackageImage& image, std::string* error) {
  Sprite_Reset();
  if (chunkSize < 4) {
    *error = "The game package's sprite chunk is damaged: it has no slot count";
    return false;
  }
  const uint32_t n = ReadU32(chunk);
  // Dividing the room avoids n * 4, which could wrap in 32 bits. A 20-byte chunk has room for (20
  // - 4) / 4 = 4 slots.
  if (n > (chunkSize - 4) / 4) {
    *error = "The game package's sprite chunk is damaged: its slot count runs past the chunk";
    return false;
  }
  const size_t chunkStart = (size_t)(chunk - image.base);
  const size_t chunkEnd = chunkStart + chunkSize;
  Resize((int32_t)n);
  for (uint32_t i = 0; i < n; ++i) {
    // The offsets follow the 4-byte count, so slot 2 is read at byte 12. They are relative to
    // image.base and not to the chunk.
    const uint32_t offset = ReadU32(chunk + 4 + 4 * i);
    // A zero offset leaves the slot empty but still numbered, so later sprites keep their indexes.
    if (offset == 0) continue;
    auto* sprite = new CSprite();
    std::string why;
    if (!sprite->Load(image, offset, chunkStart, chunkEnd, &why)) {
      // This sprite is not in the table yet, so Sprite_Reset would miss it.
      delete sprite;
      *error = "The game package's sprite chunk is damaged: sprite " + std::to_string(i) + " " + why;
      Sprite_Reset();
      return false;
    }
    g_SpriteTable.names[i] = MM_CopyText(TextAt(image.base, image.size, ReadU32(image.base + offset)));
    g_SpriteTable.sprites[i] = sprite;
    sprite->index = (int32_t)i;
    sprite->name = g_SpriteTable.names[i];
    MapName((int32_t)i);
  }
  return true;
}

void Sprite_Reset() {
  SpriteTable& t = g_SpriteTable;
  // The map's keys are the names freed below.
  if (s_NameMap != nullptr) s_NameMap->Clear();
  for (int32_t i = 0; i < t.count; ++i) {
    delete t.sprites[i];
    MM_Free(t.names[i]);
  }
  MM_Free(t.sprites);
  MM_Free(t.names);
  t = SpriteTable{};
}

void Sprite_InitTextures() {
  for (int32_t i = 0; i < g_SpriteTable.count; ++i) {
    if (CSprite* sprite = g_SpriteTable.sprites[i]) {
      sprite->MakeTextures();
      sprite->MakeOwnEntries();
    }
  }
}

int32_t Sprite_Count() { return g_SpriteTable.count; }

bool Sprite_Exists(int32_t index) {
  return index >= 0 && index < g_SpriteTable.count && g_SpriteTable.sprites[index] != nullptr;
}

CSprite* Sprite_Get(int32_t index) {
  return index >= 0 && index < g_SpriteTable.count ? g_SpriteTable.sprites[index] : nullptr;
}

const char* Sprite_GetName(int32_t index) {
  return Sprite_Exists(index) ? g_SpriteTable.names[index] : "<undefined>";
}

int32_t Sprite_Find(const char* name) {
  if (name == nullptr) return -1;
  const int32_t* index = Sprite_NameMap().Find(name);
  return index != nullptr ? *index : -1;
}

// The count is the index the new slot will get: with 12 slots the name is "__newsprite12".
int32_t Sprite_AddEmpty() { return Sprite_AddNamed(NewSpriteName(g_SpriteTable.count).c_str()); }

int32_t Sprite_AddNamed(const char* name) {
  const int32_t index = g_SpriteTable.count;
  Resize(index + 1);
  Occupy(index, name);
  return index;
}

void Sprite_DropLast() {
  const int32_t last = g_SpriteTable.count - 1;
  if (last < 0) return;
  delete g_SpriteTable.sprites[last];
  g_SpriteTable.sprites[last] = nullptr;
  ForgetName(last);
  // The arrays keep their allocation; the next Resize starts from the lowered count.
  g_SpriteTable.count = last;
}

CSprite* Sprite_EnsureSlot(int32_t index) {
  if (index < 0 || index >= g_SpriteTable.count) return nullptr;
  if (g_SpriteTable.sprites[index] != nullptr) return g_SpriteTable.sprites[index];
  return Occupy(index, NewSpriteName(index).c_str());
}

bool Sprite_Delete(int32_t index) {
  if (!Sprite_Exists(index)) return false;
  delete g_SpriteTable.sprites[index];
  g_SpriteTable.sprites[index] = nullptr;
  // The name goes after the sprite that points to it. The count stays, so other indexes hold and
  // Sprite_EnsureSlot can refill this slot.
  ForgetName(index);
  return true;
}

int32_t Sprite_GetFrameCount(int32_t index) {
  const CSprite* sprite = Sprite_Get(index);
  return sprite != nullptr ? sprite->frameCount : 0;
}

bool Sprite_GetPlayback(int32_t index, int32_t* speedType, float* speed) {
  const CSprite* sprite = Sprite_Get(index);
  if (sprite == nullptr) return false;
  *speedType = sprite->playbackSpeedType;
  *speed = sprite->playbackSpeed;
  return true;
}
