#include "core/package_image.h"

#include <cstring>

PackageGlobals g_PackageGlobals;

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

void Package_ClearGlobals() { g_PackageGlobals = PackageGlobals{}; }
