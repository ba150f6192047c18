#include "resources/resource_tables.h"
#include "script/constants.h"

#include "core/name_table.h"

namespace {

// The names the package's chunks file; ResourceTables_Clear empties them.
struct ResourceNameTables {
  NameTable fonts;
};
ResourceNameTables s_ResourceNames;

NameTable& s_fonts = s_ResourceNames.fonts;

}  // namespace

int32_t Font_Count() { return s_fonts.count; }
bool Font_Exists(int32_t index) { return s_fonts.Exists(index); }
const char* Font_GetName(int32_t index) { return s_fonts.GetName(index); }
int32_t Font_Find(const char* name) { return s_fonts.FindFirst(name); }
int32_t Font_AddNamed(const char* name) { return s_fonts.Add(name); }

void ResourceTables_Clear() {
  Sprite_Reset();
  Background_Clear();
  s_fonts.Clear();
}

void Resources_ResetRunState() { ResourceTables_Clear(); }

void ResourceTables_RegisterNameFinders() {
  Constants_SetResourceFinder(ConstantResourceKind::Sprite, Sprite_Find);
  Constants_SetResourceFinder(ConstantResourceKind::Background, Background_Find);
  Constants_SetResourceFinder(ConstantResourceKind::Font, Font_Find);
}
