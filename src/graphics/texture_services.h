// Texture creation from image data in memory ("RAW " blocks, PNG and DDS).
#pragma once
#include <cstddef>
#include <cstdint>

class CTexture;

// What the decoder learnt about the image it read.
struct TextureImageInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t mipLevels = 0;
  uint32_t format = 0;
};

// Makes a texture from `size` bytes of image data and fills `info`; null when
// the data cannot be read or no device exists.
CTexture* Graphics_CreateTextureFromMemory(const void* bytes, size_t size, TextureImageInfo* info,
                                           int32_t option1, int32_t option2);
