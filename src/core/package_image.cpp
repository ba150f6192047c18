#include "core/package_image.h"

#include <cstring>

const uint8_t* g_PackageBase = nullptr;
size_t g_PackageSize = 0;
const uint32_t* g_StringTable = nullptr;
int32_t g_StringCount = 0;
uint8_t g_HasCodeChunk = 0;
const uint32_t* g_CodeEntries = nullptr;
int32_t g_CodeEntryCount = 0;
int32_t g_GlobalVarCount = 0;
int32_t g_InstanceVarCount = 2;
int32_t g_LocalVarCount = 0;
const uint32_t* g_GlobalInitCodes = nullptr;
int32_t g_GlobalInitCodeCount = 0;
PackageConstant* g_PackageConstantNames = nullptr;
int32_t g_PackageConstantCount = 0;
const uint8_t* g_DebugInfoImage = nullptr;
size_t g_DebugInfoSize = 0;
const uint32_t* g_DebugInfoINST = nullptr;
int32_t g_DebugInfoINSTCount = 0;

const char* Package_GetString(int32_t index) {
  if (g_StringTable == nullptr || g_PackageBase == nullptr || index < 0 || index >= g_StringCount)
    return nullptr;
  size_t offset = g_StringTable[index];
  if (offset > g_PackageSize || g_PackageSize - offset < 4) return nullptr;
  uint32_t length;
  memcpy(&length, g_PackageBase + offset, 4);
  size_t textStart = offset + 4;
  // The text and its terminating zero must lie inside the image.
  if (g_PackageSize - textStart <= length || g_PackageBase[textStart + length] != 0) return nullptr;
  return (const char*)(g_PackageBase + textStart);
}

void Package_ClearGlobals() {
  g_PackageBase = nullptr;
  g_PackageSize = 0;
  g_StringTable = nullptr;
  g_StringCount = 0;
  g_HasCodeChunk = 0;
  g_CodeEntries = nullptr;
  g_CodeEntryCount = 0;
  g_GlobalVarCount = 0;
  g_InstanceVarCount = 2;
  g_LocalVarCount = 0;
  g_GlobalInitCodes = nullptr;
  g_GlobalInitCodeCount = 0;
  g_PackageConstantNames = nullptr;
  g_PackageConstantCount = 0;
  g_DebugInfoImage = nullptr;
  g_DebugInfoSize = 0;
  g_DebugInfoINST = nullptr;
  g_DebugInfoINSTCount = 0;
}
