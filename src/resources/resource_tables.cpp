#include "resources/resource_tables.h"
#include "script/constants.h"

#include "core/name_table.h"
#include "resources/sprite_frames.h"

namespace {

// The names the package's chunks file; ResourceTables_Clear empties them.
struct ResourceNameTables {
  NameTable sprites;
  NameTable fonts;
};
ResourceNameTables s_ResourceNames;

NameTable& s_sprites = s_ResourceNames.sprites;
NameTable& s_fonts = s_ResourceNames.fonts;

}  // namespace

int32_t Sprite_Count() { return s_sprites.count; }
bool Sprite_Exists(int32_t index) { return s_sprites.Exists(index); }
const char* Sprite_GetName(int32_t index) { return s_sprites.GetName(index); }
CSprite* Sprite_Get(int32_t index) { return nullptr; }  // no sprite records until images are loaded
int32_t Sprite_Find(const char* name) { return s_sprites.FindFirst(name); }
int32_t Sprite_AddNamed(const char* name) { return s_sprites.Add(name); }

int32_t Font_Count() { return s_fonts.count; }
bool Font_Exists(int32_t index) { return s_fonts.Exists(index); }
const char* Font_GetName(int32_t index) { return s_fonts.GetName(index); }
int32_t Font_Find(const char* name) { return s_fonts.FindFirst(name); }
int32_t Font_AddNamed(const char* name) { return s_fonts.Add(name); }

void ResourceTables_Clear() {
  s_sprites.Clear();
  Background_Clear();
  s_fonts.Clear();
}

void Resources_ResetRunState() {
  ResourceTables_Clear();
  Sprite_ClearShapes();
}

void ResourceTables_RegisterNameFinders() {
  Constants_SetResourceFinder(ConstantResourceKind::Sprite, Sprite_Find);
  Constants_SetResourceFinder(ConstantResourceKind::Background, Background_Find);
  Constants_SetResourceFinder(ConstantResourceKind::Font, Font_Find);
}
