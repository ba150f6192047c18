/*
 * Turns image bytes already in memory into plain pixel arrays. RAW and DXT data go through two
 * steps: a read checks the header and sizes and fills a small descriptor that points into the
 * caller's bytes, then a convert or decode works from that descriptor without checking again. The
 * read must therefore have succeeded, and the bytes must stay alive until the second step is done.
 * The file functions try DXT first and then pick the PNG, GIF or JPEG decoder by the leading
 * bytes. Nothing is kept here between calls.
 */
#include "graphics/texture_images.h"

#include <algorithm>
#include <cstring>

#include "core/byte_reader.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "graphics/image_files.h"

namespace {

bool IsPng(const uint8_t* bytes, size_t size) {
  return size >= 4 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G';
}

constexpr size_t kRawHeaderSize = 16;
constexpr size_t kDdsHeaderSize = 128;

// A 5:6:5 colour as 0xFFRRGGBB.
uint32_t Expand565(uint32_t c) {
  // The top bits of each channel are repeated in its low bits so that full scale reaches 255: red
  // 31 gives 248 + 7 = 255, and red 16 gives 128 + 4 = 132.
  const uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
  return 0xFF000000u | (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
}

// Channel by channel (a * wa + b * wb) / (wa + wb), alpha opaque.
uint32_t Blend(uint32_t a, uint32_t b, uint32_t wa, uint32_t wb) {
  uint32_t out = 0xFF000000u;
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
    // The division rounds down. Channels 255 and 0 give 170 with weights 2 and 1, and 85 with
    // weights 1 and 2.
    out |= ((ca * wa + cb * wb) / (wa + wb)) << shift;
  }
  return out;
}

// The 16 texels of a colour block; `fourColours` for DXT2 to DXT5, whose
// blocks always interpolate four colours.
void DecodeColourBlock(const uint8_t* block, bool fourColours, uint32_t texels[16]) {
  const uint32_t c0 = ReadU16(block), c1 = ReadU16(block + 2);
  uint32_t palette[4] = {Expand565(c0), Expand565(c1), 0, 0};
  // The order of the two raw 16-bit colours selects the mode: c0 <= c1 means three colours and a
  // transparent entry, unless the caller forces four colours.
  if (fourColours || c0 > c1) {
    palette[2] = Blend(palette[0], palette[1], 2, 1);
    palette[3] = Blend(palette[0], palette[1], 1, 2);
  } else {
    palette[2] = Blend(palette[0], palette[1], 1, 1);
    palette[3] = 0;  // transparent black
  }
  const uint32_t indices = ReadU32(block + 4);
  // Two bits per texel, lowest bits first, row by row: texel 5 (second row, second column) uses
  // bits 10 and 11.
  for (int i = 0; i < 16; i++) texels[i] = palette[(indices >> (2 * i)) & 3];
}

// Four bits of alpha per texel, low nibble first. Replaces only the top byte, so the colours must
// already be in `texels`. Multiplying by 17 spreads 0..15 over 0..255: 8 becomes 136.
void DecodeExplicitAlpha(const uint8_t* block, uint32_t texels[16]) {
  for (int i = 0; i < 16; i++) {
    const uint32_t nibble = (block[i / 2] >> (4 * (i & 1))) & 15;
    texels[i] = (texels[i] & 0x00FFFFFFu) | ((nibble * 17) << 24);
  }
}

void DecodeInterpolatedAlpha(const uint8_t* block, uint32_t texels[16]) {
  const uint32_t a0 = block[0], a1 = block[1];
  uint32_t values[8] = {a0, a1};
  // The order of the end values selects the table. With 255 and 0, six steps lie between them,
  // from 218 down to 36; with 0 and 255, only four do (51 to 204), and the last two entries are
  // fixed at 0 and 255.
  if (a0 > a1) {
    for (uint32_t k = 2; k < 8; k++) values[k] = ((8 - k) * a0 + (k - 1) * a1) / 7;
  } else {
    for (uint32_t k = 2; k < 6; k++) values[k] = ((6 - k) * a0 + (k - 1) * a1) / 5;
    values[6] = 0;
    values[7] = 255;
  }
  uint64_t bits = 0;
  // Sixteen 3-bit indices fill these 48 bits, lowest first, and some straddle a byte, so they are
  // gathered into one integer.
  for (int i = 0; i < 6; i++) bits |= (uint64_t)block[2 + i] << (8 * i);
  for (int i = 0; i < 16; i++) texels[i] = (texels[i] & 0x00FFFFFFu) | (values[(bits >> (3 * i)) & 7] << 24);
}

// Bytes of one 4 x 4 block.
size_t BlockBytes(int32_t kind) { return kind == 1 ? 8 : 16; }

}  // namespace

bool RawBlock_Is(const void* data, size_t size) {
  return data != nullptr && size >= 4 && std::memcmp(data, "RAW ", 4) == 0;
}

// `block` is written only once every check has passed, so a refused block leaves it as it was. Its
// pixels point into `data` and are not copied.
bool RawBlock_Read(const void* data, size_t size, RawBlock* block) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (!RawBlock_Is(data, size) || size < kRawHeaderSize) {
    g_DebugConsole->Output("RAW texture block is shorter than its header\n");
    return false;
  }
  const uint32_t width = ReadU32(bytes + 4), height = ReadU32(bytes + 8), format = ReadU32(bytes + 12);
  if (format > 1) {
    g_DebugConsole->Output("RAW texture block has unknown pixel format %u\n", format);
    return false;
  }
  const uint64_t bytesPerPixel = format == 1 ? 2 : 4;
  // Width and height are each below 2^32: the product fits in 64 bits.
  const uint64_t pixelBytes = (uint64_t)width * height * bytesPerPixel;
  // The header check above ensures that size - 16 cannot wrap. Bytes beyond the pixels are
  // accepted.
  if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX ||
      pixelBytes > (uint64_t)size - kRawHeaderSize) {
    g_DebugConsole->Output("RAW texture block of %ux%u does not fit in its %zu bytes\n", width, height, size);
    return false;
  }
  block->width = (int32_t)width;
  block->height = (int32_t)height;
  block->bytesPerPixel = (int32_t)bytesPerPixel;
  block->kind = format == 1 ? 11 : 6;
  block->pixels = bytes + kRawHeaderSize;
  return true;
}

// `out` must hold width x height x bytesPerPixel bytes; neither buffer's length is checked here.
void RawBlock_Convert(const RawBlock& block, uint8_t* out) {
  const size_t count = (size_t)block.width * (size_t)block.height;
  const uint8_t* in = block.pixels;
  if (block.bytesPerPixel == 2) {
    for (size_t i = 0; i < count; i++, in += 2, out += 2) {
      const uint32_t v = in[0] | (in[1] << 8);
      // The lowest nibble moves to the top, the second up by 4 bits, the third down by 4 and the
      // highest to the bottom.
      const uint32_t reversed = ((v & 0xF) << 12) | ((v & 0xF0) << 4) | ((v >> 4) & 0xF0) | (v >> 12);
      out[0] = (uint8_t)reversed;
      out[1] = (uint8_t)(reversed >> 8);
    }
    return;
  }
  for (size_t i = 0; i < count; i++, in += 4, out += 4) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
    out[3] = in[3];
  }
}

bool Dds_Is(const void* data, size_t size) {
  return data != nullptr && size >= 4 && std::memcmp(data, "DDS ", 4) == 0;
}

bool Dds_Read(const void* data, size_t size, DdsImage* image) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  // The size field at byte 4 counts the header without its 4-byte magic, hence 124 against the 128
  // bytes skipped.
  if (!Dds_Is(data, size) || size < kDdsHeaderSize || ReadU32(bytes + 4) != 124) return false;
  const uint32_t height = ReadU32(bytes + 12), width = ReadU32(bytes + 16);
  if ((ReadU32(bytes + 80) & 0x4) == 0) return false;  // no four-character code: not DXT
  const char* code = reinterpret_cast<const char*>(bytes + 84);
  if (std::memcmp(code, "DXT", 3) != 0 || code[3] < '1' || code[3] > '5') return false;
  const int32_t kind = code[3] - '0';
  // The upper bound also keeps the rounding up in width + 3 and height + 3 from wrapping.
  if (width == 0 || height == 0 || width > 65536 || height > 65536) return false;
  // Partial blocks at the edges are stored whole: a 10 x 6 DXT1 image takes 3 x 2 blocks of 8
  // bytes, 48 in all.
  const size_t levelBytes = (size_t)((width + 3) / 4) * ((height + 3) / 4) * BlockBytes(kind);
  if (levelBytes > size - kDdsHeaderSize) return false;
  // The decoded pixels must fit one block of the memory manager's 32-bit
  // sizes: a larger one would be cut short and overrun.
  if ((uint64_t)width * height * 4 > INT32_MAX) return false;
  image->width = (int32_t)width;
  image->height = (int32_t)height;
  // A stored level count of 0 is taken as 1.
  image->mipLevels = (int32_t)std::max<uint32_t>(1, ReadU32(bytes + 28));
  image->kind = kind;
  image->blocks = bytes + kDdsHeaderSize;
  image->topLevelBytes = levelBytes;
  return true;
}

void Dds_Decode(const DdsImage& image, uint32_t* out) {
  const uint8_t* block = image.blocks;
  const size_t step = BlockBytes(image.kind);
  for (int32_t by = 0; by < image.height; by += 4) {
    // `block` advances once for every 4 x 4 cell, including those cut by the right or bottom edge,
    // which keeps it in step with the stored order.
    for (int32_t bx = 0; bx < image.width; bx += 4, block += step) {
      uint32_t texels[16];
      // In DXT2 to DXT5 the 8 alpha bytes come before the colour bytes. Colours are decoded first
      // because that writes whole texels, and the alpha step then replaces the top byte.
      const uint8_t* colour = image.kind == 1 ? block : block + 8;
      DecodeColourBlock(colour, image.kind != 1, texels);
      if (image.kind == 2 || image.kind == 3) DecodeExplicitAlpha(block, texels);
      if (image.kind == 4 || image.kind == 5) DecodeInterpolatedAlpha(block, texels);
      // Texels of an edge block that fall outside the image are dropped, so `out` needs no
      // padding.
      for (int32_t y = 0; y < 4 && by + y < image.height; y++) {
        for (int32_t x = 0; x < 4 && bx + x < image.width; x++) {
          out[(size_t)(by + y) * image.width + bx + x] = texels[y * 4 + x];
        }
      }
    }
  }
}

uint32_t* TextureFile_Decode(const void* data, size_t size, int32_t* width, int32_t* height, bool scaled) {
  *width = *height = -1;
  if (data == nullptr || size < 4) return nullptr;
  DdsImage dds;
  // A DDS file refused here matches none of the signatures below either, and so ends in null.
  if (Dds_Read(data, size, &dds)) {
    auto* pixels = static_cast<uint32_t*>(MM_Alloc((size_t)dds.width * dds.height * 4));
    Dds_Decode(dds, pixels);
    *width = dds.width;
    *height = dds.height;
    return pixels;
  }
  // The decoders take a signed 32-bit length, so a larger size is clamped instead of turning
  // negative.
  const int32_t bound = (int32_t)std::min<size_t>(size, INT32_MAX);
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (IsPng(bytes, size)) {
    const uint32_t* decoded = PNG_Decode(data, bound, width, height, scaled);
    uint32_t* pixels = nullptr;
    if (decoded != nullptr) {
      const size_t count = (size_t)*width * (size_t)*height;
      // The decoder's pixels are released by PNG_FreeDecoded, while the caller frees its result
      // with MM_Free, so they are copied into a managed block first.
      pixels = static_cast<uint32_t*>(MM_Alloc(count * 4));
      std::memcpy(pixels, decoded, count * 4);
    }
    // Must follow the copy; it also runs when decoding failed.
    PNG_FreeDecoded();
    return pixels;
  }
  if (bytes[0] == 'G' && bytes[1] == 'I' && bytes[2] == 'F') return GIF_Decode(data, bound, width, height);
  if (bytes[0] == 0xFF && bytes[1] == 0xD8) return JPEG_Decode(data, bound, width, height);
  return nullptr;
}

bool TextureFile_GetSize(const void* data, size_t size, int32_t* width, int32_t* height) {
  DdsImage dds;
  if (Dds_Read(data, size, &dds)) {
    *width = dds.width;
    *height = dds.height;
    return true;
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (IsPng(bytes, size)) {
    return PNG_GetSize(data, (int32_t)std::min<size_t>(size, INT32_MAX), width, height, false);
  }
  // GIF and JPEG sizes come from a full decode whose pixels are dropped at once, so this costs as
  // much as loading the image.
  uint32_t* pixels = TextureFile_Decode(data, size, width, height, false);
  if (pixels == nullptr) return false;
  MM_Free(pixels);
  return true;
}
