// The image data device textures are made from, read without the device:
// "RAW " blocks (pixels as the package stores them), DDS files of DXT1, DXT3
// or DXT5 blocks, and the other image files (PNG, JPEG, GIF) through the
// image decoders. Every reader checks the data against its length bound and
// refuses damaged data with a message instead of reading past it.
#pragma once
#include <cstddef>
#include <cstdint>

// "RAW " block: "RAW ", u32 width, u32 height, u32 pixel format (0: 32-bit
// pixels stored R, G, B, A; 1: 16-bit 4:4:4:4), the pixels from byte 16.
struct RawBlock {
  int32_t width = 0;
  int32_t height = 0;
  // 4 or 2.
  int32_t bytesPerPixel = 0;
  // The format kind of the converted pixels: 32-bit (6) or 4:4:4:4 (11).
  int32_t kind = 0;
  const uint8_t* pixels = nullptr;
};

bool RawBlock_Is(const void* data, size_t size);
// Reads the header; false, with the reason on the debug console, for another
// pixel format, an empty size or pixels reaching past `size`.
bool RawBlock_Read(const void* data, size_t size, RawBlock* block);
// The block's pixels in the device's layout (width x height x bytes per pixel
// into `out`): 32-bit pixels become B, G, R, A; every 16-bit pixel has its
// four nibbles reversed (0xABCD becomes 0xDCBA), giving A4R4G4B4.
void RawBlock_Convert(const RawBlock& block, uint8_t* out);

// A DDS file of DXT blocks: the top level only.
struct DdsImage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t mipLevels = 0;
  // 1 to 5 for DXT1 to DXT5.
  int32_t kind = 0;
  const uint8_t* blocks = nullptr;
  size_t topLevelBytes = 0;
};

bool Dds_Is(const void* data, size_t size);
// False for a DDS file of another format, or whose top level reaches past
// `size`.
bool Dds_Read(const void* data, size_t size, DdsImage* image);
// Decodes the top level into width x height pixels 0xAARRGGBB.
void Dds_Decode(const DdsImage& image, uint32_t* out);

// Decodes a PNG, JPEG, GIF or DXT DDS file into a new block of pixels
// 0xAARRGGBB, rows from the top (free with MM_Free); null when the data is
// none of them or damaged. `scaled` divides a PNG image by the global texture
// scale.
uint32_t* TextureFile_Decode(const void* data, size_t size, int32_t* width, int32_t* height, bool scaled);
// The size of such a file without keeping its pixels; false as above.
bool TextureFile_GetSize(const void* data, size_t size, int32_t* width, int32_t* height);
