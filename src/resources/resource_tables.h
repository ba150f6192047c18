// The sprite, background and font tables as the rest of the runtime sees
// them: counts, names and look-ups by name. Until the graphic resources are
// loaded from the package the tables start empty; entries can be added by
// name (the package loader, and tests of asset-name look-ups). The sprite
// and background tables are their own (sprite_table.h, background_table.h).
#pragma once
#include <cstdint>

#include "resources/background_table.h"
#include "resources/sprite_table.h"

int32_t Font_Count();
bool Font_Exists(int32_t index);
const char* Font_GetName(int32_t index);
int32_t Font_Find(const char* name);        // first match
// Lets constant look-ups find sprites, backgrounds and fonts by name.
void ResourceTables_RegisterNameFinders();
int32_t Font_AddNamed(const char* name);

// Empties all three tables.
void ResourceTables_Clear();
// The resources' reset (Runner_ResetRunState): the tables empty, as a fresh
// run has them.
void Resources_ResetRunState();
