// GIF decoding of the first image into a new 32-bit pixel block.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "core/memory_manager.h"
#include "graphics/image_files.h"

namespace {

// As for PNG: no side of the screen or the image beyond 16384.
constexpr int kMaxSide = 16384;

// The most pixels one byte of a file can give: a compressed code is at least
// one bit and stands for at most 4096 pixels (the longest string the code
// table holds). A screen or image larger than the file's bytes can give is
// refused before its pixels are allocated.
constexpr uint64_t kMaxPixelsPerByte = 8 * 4096;

bool FitsTheData(int width, int height, int32_t size) {
  return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
         (uint64_t)width * (uint64_t)height <= (uint64_t)size * kMaxPixelsPerByte;
}

struct MemoryReader {
  const uint8_t* data;
  int32_t size;
  int32_t position;
};

// Copies what is there of a request; a short count fails the library's read.
int ReadFromMemory(GifFileType* gif, GifByteType* out, int length) {
  auto* reader = static_cast<MemoryReader*>(gif->UserData);
  const int count = std::max(0, std::min(length, reader->size - reader->position));
  if (count) std::memcpy(out, reader->data + reader->position, (size_t)count);
  reader->position += count;
  return count;
}

// Reads the records up to the first image's descriptor, noting the
// transparent index of the graphics control extensions on the way (a later
// one replaces an earlier one). False when the file has no image or is
// damaged.
bool ReadToFirstImage(GifFileType* gif, int* transparent) {
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return false;
    if (type == IMAGE_DESC_RECORD_TYPE) return DGifGetImageDesc(gif) != GIF_ERROR;
    if (type == TERMINATE_RECORD_TYPE) return false;
    if (type != EXTENSION_RECORD_TYPE) continue;
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
    if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] == 4 && (block[1] & 1)) *transparent = block[4];
    while (block)
      if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
  }
}

// The first image's lines onto the logical screen. The image may be smaller
// than the screen and lie anywhere on it: the part outside the screen is
// dropped, and the screen outside the image stays transparent 0. The
// image's own colour map is used when it has one, else the global one; an
// index past the map's end stays transparent 0 too.
bool ReadFirstImage(GifFileType* gif, int transparent, uint32_t* pixels, uint8_t* line) {
  const GifImageDesc& image = gif->Image;
  const ColorMapObject* map = image.ColorMap ? image.ColorMap : gif->SColorMap;
  if (!map || !map->Colors) return false;
  uint32_t colours[256];
  const int count = std::min(map->ColorCount, 256);
  for (int i = 0; i < 256; ++i) {
    if (i >= count) {
      colours[i] = 0;
      continue;
    }
    const GifColorType& c = map->Colors[i];
    const uint32_t alpha = i == transparent ? 0 : 0xFF000000u;
    colours[i] = alpha | (uint32_t)c.Red << 16 | (uint32_t)c.Green << 8 | c.Blue;
  }
  // Interlaced images send rows 0, 8, 16.. then 4, 12.. then 2, 6.. then 1, 3..
  static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  const int passes = image.Interlace ? 4 : 1;
  const int firstX = std::max(0, image.Left), endX = std::min(gif->SWidth, image.Left + image.Width);
  for (int pass = 0; pass < passes; ++pass) {
    const int start = image.Interlace ? kStart[pass] : 0, step = image.Interlace ? kStep[pass] : 1;
    for (int row = start; row < image.Height; row += step) {
      if (DGifGetLine(gif, line, image.Width) == GIF_ERROR) return false;
      const int y = image.Top + row;
      if (y < 0 || y >= gif->SHeight) continue;
      uint32_t* out = pixels + (size_t)y * gif->SWidth;
      for (int x = firstX; x < endX; ++x) out[x] = colours[line[x - image.Left]];
    }
  }
  return true;
}

}  // namespace

uint32_t* GIF_Decode(const void* data, int32_t size, int32_t* width, int32_t* height) {
  if (!data || size <= 0) return nullptr;
  MemoryReader reader{static_cast<const uint8_t*>(data), size, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, ReadFromMemory, &error);
  if (!gif) return nullptr;
  uint32_t* pixels = nullptr;
  uint8_t* line = nullptr;
  int transparent = -1;
  bool ok = FitsTheData(gif->SWidth, gif->SHeight, size) && ReadToFirstImage(gif, &transparent) &&
            FitsTheData(gif->Image.Width, gif->Image.Height, size);
  if (ok) {
    pixels = (uint32_t*)MM_AllocClear((size_t)gif->SWidth * gif->SHeight * 4);
    line = (uint8_t*)MM_Alloc((size_t)gif->Image.Width);
    ok = pixels && line && ReadFirstImage(gif, transparent, pixels, line);
  }
  if (ok) {
    *width = gif->SWidth;
    *height = gif->SHeight;
  }
  MM_Free(line);
  DGifCloseFile(gif, &error);
  if (!ok) {
    MM_Free(pixels);
    return nullptr;
  }
  return pixels;
}
