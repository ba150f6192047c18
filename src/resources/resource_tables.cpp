/*
 * Forwards to the three resource tables: one call empties sprites, backgrounds and fonts in turn,
 * another hands their find functions to the constant look-up.
 */
#include "resources/resource_tables.h"
#include "script/constants.h"

#include "resources/font_table.h"

void ResourceTables_Clear() {
  Sprite_Reset();
  Background_Clear();
  Font_Init();
}

void Resources_ResetRunState() { ResourceTables_Clear(); }

void ResourceTables_RegisterNameFinders() {
  Constants_SetResourceFinder(ConstantResourceKind::Sprite, Sprite_Find);
  Constants_SetResourceFinder(ConstantResourceKind::Background, Background_Find);
  Constants_SetResourceFinder(ConstantResourceKind::Font, Font_Find);
}
