// The sprite and background tables as the rest of the runtime sees them:
// counts, names and look-ups by name (the font table is font_table.h). Until the graphic resources are
// loaded from the package the tables start empty; entries can be added by
// name (the package loader, and tests of asset-name look-ups).
#pragma once
#include <cstdint>

struct CSprite;

int32_t Sprite_Count();
bool Sprite_Exists(int32_t index);
const char* Sprite_GetName(int32_t index);  // "<undefined>" for an empty slot
CSprite* Sprite_Get(int32_t index);         // null for an empty slot
int32_t Sprite_Find(const char* name);      // -1 when there is none
// Appends a sprite slot holding a sprite of that name (no image data yet);
// returns its index.
int32_t Sprite_AddNamed(const char* name);

int32_t Background_Count();
bool Background_Exists(int32_t index);
const char* Background_GetName(int32_t index);
int32_t Background_Find(const char* name);  // first match among occupied slots
int32_t Background_AddNamed(const char* name);

// Lets constant look-ups find sprites, backgrounds and fonts by name.
void ResourceTables_RegisterNameFinders();

// Empties the sprite, background and font tables (the fonts: font_table.h).
void ResourceTables_Clear();
// The resources' reset (Runner_ResetRunState): the name tables and the sprite
// shapes empty, as a fresh run has them.
void Resources_ResetRunState();
