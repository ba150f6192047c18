#include "resources/resource_tables.h"
#include "script/constants.h"

#include "core/name_table.h"
#include "resources/font_table.h"
#include "resources/sprite_frames.h"

namespace {

// The names the package's chunks file; ResourceTables_Clear empties them.
struct ResourceNameTables {
  NameTable sprites;
  NameTable backgrounds;
};
ResourceNameTables s_ResourceNames;

NameTable& s_sprites = s_ResourceNames.sprites;
NameTable& s_backgrounds = s_ResourceNames.backgrounds;

}  // namespace

int32_t Sprite_Count() { return s_sprites.count; }
bool Sprite_Exists(int32_t index) { return s_sprites.Exists(index); }
const char* Sprite_GetName(int32_t index) { return s_sprites.GetName(index); }
CSprite* Sprite_Get(int32_t index) { return nullptr; }  // no sprite records until images are loaded
int32_t Sprite_Find(const char* name) { return s_sprites.FindFirst(name); }
int32_t Sprite_AddNamed(const char* name) { return s_sprites.Add(name); }

int32_t Background_Count() { return s_backgrounds.count; }
bool Background_Exists(int32_t index) { return s_backgrounds.Exists(index); }
const char* Background_GetName(int32_t index) { return s_backgrounds.GetName(index); }
int32_t Background_Find(const char* name) { return s_backgrounds.FindFirst(name); }
int32_t Background_AddNamed(const char* name) { return s_backgrounds.Add(name); }

void ResourceTables_Clear() {
  s_sprites.Clear();
  s_backgrounds.Clear();
  Font_Init();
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
