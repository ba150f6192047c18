/*
 * Keeps a resizable array of managed name copies in which a null entry marks an index without a
 * script. Changes of size, the final release included, go through ScriptNames_Resize, so that the
 * array and its count change together.
 */
#include "script/script_names.h"
#include "script/constants.h"

#include <cstring>

#include "core/memory_manager.h"

char** g_ScriptNames = nullptr;
int32_t g_ScriptCount = 0;

void ScriptNames_Resize(int32_t count) {
  if (count < 0) count = 0;
  // The names past the new end are freed while the array still reaches them; shrinking the block
  // first would lose their pointers.
  for (int32_t i = count; i < g_ScriptCount; ++i) MM_Free(g_ScriptNames[i]);
  if (count == 0) {
    MM_Free(g_ScriptNames);
    g_ScriptNames = nullptr;
    g_ScriptCount = 0;
    return;
  }
  g_ScriptNames = (char**)MM_Realloc(g_ScriptNames, sizeof(char*) * (size_t)count);
  // ScriptNames_Set frees what an entry holds before storing, so new entries need a defined null:
  // growing from 3 to 5 clears entries 3 and 4.
  for (int32_t i = g_ScriptCount; i < count; ++i) g_ScriptNames[i] = nullptr;
  g_ScriptCount = count;
}

void ScriptNames_Set(int32_t index, const char* name) {
  if (index < 0 || index >= g_ScriptCount) return;
  MM_Free(g_ScriptNames[index]);
  g_ScriptNames[index] = name != nullptr ? MM_CopyText(name) : nullptr;
}

void ScriptNames_FreeAll() { ScriptNames_Resize(0); }

int32_t Script_Find(const char* name) {
  if (name == nullptr) return -1;
  for (int32_t i = g_ScriptCount - 1; i >= 0; --i) {
    if (g_ScriptNames[i] != nullptr && strcmp(g_ScriptNames[i], name) == 0) return i;
  }
  return -1;
}

const char* Script_GetName(int32_t index) {
  if (index < 0 || index >= g_ScriptCount || g_ScriptNames[index] == nullptr) return "<undefined>";
  return g_ScriptNames[index];
}

void ScriptNames_RegisterNameFinder() { Constants_SetResourceFinder(ConstantResourceKind::Script, Script_Find); }
