/*
 * Keeps the loaded package's globals and turns string indexes into pointers into the image itself,
 * not copies.
 */
#include "core/package_image.h"

#include <cstring>

PackageGlobals g_PackageGlobals;

void Package_SetImage(const PackageImage& image) { g_PackageGlobals.image = image; }

const char* Package_GetString(int32_t index) {
  const PackageImage& image = g_PackageGlobals.image;
  if (g_StringTable == nullptr || image.base == nullptr || index < 0 || index >= g_StringCount) return nullptr;
  size_t offset = g_StringTable[index];
  if (offset > image.size || image.size - offset < 4) return nullptr;
  uint32_t length;
  memcpy(&length, image.base + offset, 4);
  // With size 100 and offset 90 the text starts at 94, leaving 6 bytes: length 5 still fits its
  // zero, 6 is refused.
  size_t textStart = offset + 4;
  // The text and its terminating zero must lie inside the image.
  if (image.size - textStart <= length || image.base[textStart + length] != 0) return nullptr;
  return (const char*)(image.base + textStart);
}

void Package_ClearGlobals() { g_PackageGlobals = PackageGlobals{}; }
