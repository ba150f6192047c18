// Device textures: not made yet; every creation answers that no texture was
// made.
#include "graphics/device_textures.h"

CTexture* Graphics_CreateTextureFromMemory(const void*, size_t, TextureImageInfo* info, int32_t, int32_t) {
  if (info) *info = TextureImageInfo{};
  return nullptr;
}
