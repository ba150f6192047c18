// The background table as the rest of the runtime sees it: counts, names and
// look-ups by name; the sprite and font tables are their own
// (sprite_table.h, font_table.h). Until the graphic resources are loaded
// from the package the tables start empty; entries can be added by name (the
// package loader, and tests of asset-name look-ups).
#pragma once
#include <cstdint>

#include "resources/sprite_table.h"

int32_t Background_Count();
bool Background_Exists(int32_t index);
const char* Background_GetName(int32_t index);
int32_t Background_Find(const char* name);  // first match among occupied slots
int32_t Background_AddNamed(const char* name);

// Lets constant look-ups find sprites, backgrounds and fonts by name.
void ResourceTables_RegisterNameFinders();

// Empties the sprite, background and font tables (the fonts: font_table.h).
void ResourceTables_Clear();
// The resources' reset (Runner_ResetRunState): the tables empty, as a fresh
// run has them.
void Resources_ResetRunState();
