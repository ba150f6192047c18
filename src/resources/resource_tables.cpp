#include "resources/resource_tables.h"
#include "script/constants.h"

#include "core/name_table.h"
#include "resources/font_table.h"

namespace {

// The names the package's chunks file; ResourceTables_Clear empties them.
struct ResourceNameTables {
  NameTable backgrounds;
};
ResourceNameTables s_ResourceNames;

NameTable& s_backgrounds = s_ResourceNames.backgrounds;

}  // namespace

int32_t Background_Count() { return s_backgrounds.count; }
bool Background_Exists(int32_t index) { return s_backgrounds.Exists(index); }
const char* Background_GetName(int32_t index) { return s_backgrounds.GetName(index); }
int32_t Background_Find(const char* name) { return s_backgrounds.FindFirst(name); }
int32_t Background_AddNamed(const char* name) { return s_backgrounds.Add(name); }

void ResourceTables_Clear() {
  Sprite_Reset();
  s_backgrounds.Clear();
  Font_Init();
}

void Resources_ResetRunState() { ResourceTables_Clear(); }

void ResourceTables_RegisterNameFinders() {
  Constants_SetResourceFinder(ConstantResourceKind::Sprite, Sprite_Find);
  Constants_SetResourceFinder(ConstantResourceKind::Background, Background_Find);
  Constants_SetResourceFinder(ConstantResourceKind::Font, Font_Find);
}
