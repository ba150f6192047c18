// The sprite table: every sprite of a run in one array addressed by sprite
// index, a parallel array of owned names and a map from name to index. The
// SPRT chunk fills it when the package is read; sprites made while the game
// runs are appended. Deleted slots stay empty and indexes are not reused.
#pragma once
#include <cstdint>
#include <string>

#include "core/containers.h"

class CSprite;
struct PackageImage;

struct SpriteTable {
  CSprite** sprites = nullptr;
  // One owned name a slot (null for an empty slot); a sprite's name points here.
  char** names = nullptr;
  int32_t count = 0;
};
extern SpriteTable g_SpriteTable;
// Name -> sprite index, made on first use. Its keys are the table's names
// (not copies): a name leaves the map before it is freed. With two sprites
// of one name the map holds the lower index.
CHashMap<const char*, int32_t>& Sprite_NameMap();

// Reads the SPRT chunk: a slot count and one record offset a slot (0: empty).
// Every offset, count and field is checked against the chunk and the
// package; a damaged chunk is refused with the sprite named in *error.
bool Sprite_Load(const uint8_t* chunk, uint32_t chunkSize, const PackageImage& image, std::string* error);
// Deletes every sprite (with its textures) and name and empties the name
// map: before a package is read and when the run ends.
void Sprite_Reset();
// Gives sprites made from bitmaps their textures and items again (after the
// device is made); package sprites are untouched.
void Sprite_InitTextures();

int32_t Sprite_Count();
bool Sprite_Exists(int32_t index);
// The slot's sprite, null for an empty slot or a bad index.
CSprite* Sprite_Get(int32_t index);
// "<undefined>" for an empty slot or a bad index.
const char* Sprite_GetName(int32_t index);
// -1 when no sprite has that name.
int32_t Sprite_Find(const char* name);

// Appends a slot holding a new empty sprite named "__newsprite<index>";
// returns its index.
int32_t Sprite_AddEmpty();
// The same with a name of the caller's choosing.
int32_t Sprite_AddNamed(const char* name);
// Gives back the last slot (a sprite added at run time whose load failed):
// its sprite and name are deleted and the table shrinks by one.
void Sprite_DropLast();
// The slot's sprite, a new empty one (named "__newsprite<index>" when the
// slot has no name) when the slot is empty; null for an index outside the
// table.
CSprite* Sprite_EnsureSlot(int32_t index);
// Deletes the sprite; its slot stays empty and its name is no longer found.
// False for a bad index or an empty slot.
bool Sprite_Delete(int32_t index);

// What the game model reads of a sprite by index: its frame count (0 for no
// sprite) and its playback speed and speed type (false for no sprite).
int32_t Sprite_GetFrameCount(int32_t index);
bool Sprite_GetPlayback(int32_t index, int32_t* speedType, float* speed);
