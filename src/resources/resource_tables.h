// What the resources do together: the sprite, background and font tables
// are their own (sprite_table.h, background_table.h, font_table.h); this
// header lets constant look-ups find them by name and empties them all.
#pragma once
#include <cstdint>

#include "resources/background_table.h"
#include "resources/sprite_table.h"

// Lets constant look-ups find sprites, backgrounds and fonts by name.
void ResourceTables_RegisterNameFinders();

// Empties the sprite, background and font tables (the fonts: font_table.h).
void ResourceTables_Clear();
// The resources' reset (Runner_ResetRunState): the tables empty, as a fresh
// run has them.
void Resources_ResetRunState();
