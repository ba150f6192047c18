// Null texture back end: there is no graphics device, so no texture is made
// and nothing is output.
#include "graphics/texture_services.h"

CTexture* Graphics_CreateTextureFromMemory(const void* bytes, size_t size, TextureImageInfo* info,
                                           int32_t option1, int32_t option2) {
  (void)bytes;
  (void)size;
  (void)option1;
  (void)option2;
  if (info) *info = TextureImageInfo{};
  return nullptr;
}
