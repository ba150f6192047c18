// JPEG decoding into a new 32-bit pixel block.
#include <cstdio>
// The JPEG header needs the C standard types declared first.
#include <jpeglib.h>

#include <csetjmp>

#include "core/memory_manager.h"
#include "graphics/image_files.h"

namespace {

// As for PNG: no side beyond 16384.
constexpr JDIMENSION kMaxSide = 16384;
// The library's own working memory (a progressive image keeps all its
// coefficients) is bounded: past this it fails instead of allocating.
constexpr long kMaxLibraryMemory = 512L << 20;
// The most pixels one byte of a file can give. Every 8 x 8 block of every
// component costs at least one bit of Huffman-coded data, and with sampling
// factors of at most 4 the blocks of all components together cost at least
// one bit for every 256 pixels (arithmetic-coded data, which can be denser,
// is held to the same bound). The library makes up the rows of data that end
// early, so without this bound a few hundred bytes claiming the largest size
// would be decoded for minutes.
constexpr uint64_t kMaxPixelsPerByte = 8 * 32 * 8;

// A fatal library error returns to the decode, which gives null; the
// library's default ends the program. Warnings (corrupt data it can read
// past, data that ends early) are not shown.
struct JpegErrors {
  jpeg_error_mgr library;
  jmp_buf jump;
};

void FailDecode(j_common_ptr info) { longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1); }
void ShowNothing(j_common_ptr) {}

inline uint8_t MulDiv255(int a, int b) {
  const int t = a * b + 128;
  return (uint8_t)(((t >> 8) + t) >> 8);
}

// Four components are ink (cyan, magenta, yellow, black, or the library's
// conversion of YCCK to them), not colour and alpha: they become opaque red,
// green, blue. Files with the Adobe marker store the inks inverted.
void CmykRowToBgra(const uint8_t* in, uint32_t* out, JDIMENSION width, bool inverted) {
  for (JDIMENSION x = 0; x < width; ++x, in += 4) {
    const int flip = inverted ? 255 : 0;
    const int c = in[0] ^ flip, m = in[1] ^ flip, y = in[2] ^ flip, k = in[3] ^ flip;
    const int nk = 255 - k;
    const uint32_t r = (uint32_t)(nk - MulDiv255(c, nk));
    const uint32_t g = (uint32_t)(nk - MulDiv255(m, nk));
    const uint32_t b = (uint32_t)(nk - MulDiv255(y, nk));
    out[x] = 0xFF000000u | r << 16 | g << 8 | b;
  }
}

// The steps after the error return is set; only plain locals live across it.
// On success *block holds the pixels.
bool DecodeInto(jpeg_decompress_struct* info, JpegErrors* errors, const uint8_t* data, int32_t size,
                uint32_t** block, uint8_t** row, int32_t* width, int32_t* height) {
  if (setjmp(errors->jump)) return false;
  jpeg_create_decompress(info);
  info->mem->max_memory_to_use = kMaxLibraryMemory;
  // The library's memory source hands over the whole block; when the data
  // ends early it supplies an end-of-image marker (the image so far is kept,
  // the rest grey) and a skip past the end stops at the end.
  jpeg_mem_src(info, data, (unsigned long)size);
  int header;
  while ((header = jpeg_read_header(info, FALSE)) == JPEG_HEADER_TABLES_ONLY) {
  }
  if (header != JPEG_HEADER_OK) return false;
  if (info->image_width > kMaxSide || info->image_height > kMaxSide) return false;
  if ((uint64_t)info->image_width * info->image_height > (uint64_t)size * kMaxPixelsPerByte) return false;
  // One and three components come out as blue, green, red and an opaque
  // alpha straight from the library; four are converted row by row.
  const bool ink = info->num_components == 4;
  if (info->num_components != 1 && info->num_components != 3 && !ink) return false;
  info->out_color_space = ink ? JCS_CMYK : JCS_EXT_BGRA;
  jpeg_start_decompress(info);
  const JDIMENSION w = info->output_width, h = info->output_height;
  *block = (uint32_t*)MM_Alloc((size_t)w * h * 4);
  if (ink) *row = (uint8_t*)MM_Alloc((size_t)w * 4);
  if (!*block || (ink && !*row)) return false;
  while (info->output_scanline < h) {
    uint32_t* out = *block + (size_t)info->output_scanline * w;
    JSAMPROW target = ink ? *row : (JSAMPROW)out;
    if (jpeg_read_scanlines(info, &target, 1) != 1) return false;
    if (ink) CmykRowToBgra(*row, out, w, info->saw_Adobe_marker);
  }
  jpeg_finish_decompress(info);
  *width = (int32_t)w;
  *height = (int32_t)h;
  return true;
}

}  // namespace

uint32_t* JPEG_Decode(const void* data, int32_t size, int32_t* width, int32_t* height) {
  if (!data || size <= 0) return nullptr;
  jpeg_decompress_struct info{};
  JpegErrors errors{};
  info.err = jpeg_std_error(&errors.library);
  errors.library.error_exit = FailDecode;
  errors.library.output_message = ShowNothing;
  uint32_t* block = nullptr;
  uint8_t* row = nullptr;
  int32_t w = 0, h = 0;
  const bool ok = DecodeInto(&info, &errors, static_cast<const uint8_t*>(data), size, &block, &row, &w, &h);
  jpeg_destroy_decompress(&info);
  MM_Free(row);
  if (!ok) {
    MM_Free(block);
    return nullptr;
  }
  *width = w;
  *height = h;
  return block;
}
