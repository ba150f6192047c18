// PNG decoding through the one cached decode slot, and PNG writing into the
// save area.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "core/console.h"
#include "core/file_layer.h"
#include "core/memory_manager.h"
#include "graphics/image_files.h"

namespace {

// No side of a decoded image may exceed this: a header claiming more is
// refused by the library before anything is allocated for the pixels (16384
// x 16384 is already a 1 GiB block).
constexpr png_uint_32 kMaxSide = 16384;

// Deflate never packs more than 1032 bytes into one (its longest match run),
// so filtered rows that could not have come from the bytes present are
// refused before the pixel block is allocated.
constexpr uint64_t kMaxDeflateRatio = 1032;

struct PngRecord {
  int32_t state = 0;  // 1 after a failed read
  const uint8_t* data = nullptr;
  int32_t size = 0;
  int32_t position = 0;  // the read position, after the signature
  int32_t width = 0;
  int32_t height = 0;
  png_structp read = nullptr;
  png_infop info = nullptr;
  png_infop endInfo = nullptr;
  uint32_t* pixels = nullptr;
  png_bytep* rows = nullptr;
};

PngRecord* s_slot = nullptr;

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* record = static_cast<PngRecord*>(png_get_io_ptr(png));
  if ((uint64_t)record->position + length > (uint64_t)record->size) png_error(png, "read past the end of the data");
  std::memcpy(out, record->data + record->position, length);
  record->position += (int32_t)length;
}

// Library messages are not shown: a failed read says so once on the debug
// console.
void SilentError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void SilentWarning(png_structp, png_const_charp) {}

void DestroyStructures(PngRecord* record) {
  if (record->read) png_destroy_read_struct(&record->read, &record->info, &record->endInfo);
  record->read = nullptr;
  record->info = nullptr;
  record->endInfo = nullptr;
}

void DeleteRecord(PngRecord* record) {
  DestroyStructures(record);
  MM_Free(record->pixels);
  MM_Free(record->rows);
  delete record;
}

// The steps after the structures are made; a library error returns to the
// setjmp here. Only plain locals live across it.
bool ReadInto(PngRecord* record, bool headerOnly) {
  png_structp png = record->read;
  png_infop info = record->info;
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, record, ReadFromMemory);
  png_set_sig_bytes(png, 8);
  png_set_user_limits(png, kMaxSide, kMaxSide);
  // Only the header, the palette, its transparency and the image data are
  // used. Every other chunk (text, colour space, suggested palettes, scale,
  // unknown chunks) is passed over a piece at a time by its length, never
  // read into memory whole: a length reaching past the data fails at the
  // first piece beyond the bytes present.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_read_info(png, info);

  const int bitDepth = png_get_bit_depth(png, info);
  const int colourType = png_get_color_type(png, info);
  const bool paletteAlpha = colourType == PNG_COLOR_TYPE_PALETTE && png_get_valid(png, info, PNG_INFO_tRNS);

  // Every image comes out as 8-bit blue, green, red, alpha: 16-bit channels
  // keep their high byte, grey below 8 bits is widened, grey is spread over
  // three channels, and images without alpha get an opaque one. Only a
  // palette's transparency becomes alpha; that of grey and colour images is
  // not used.
  if (bitDepth == 16) png_set_strip_16(png);
  if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_RGB ||
      (colourType == PNG_COLOR_TYPE_PALETTE && !paletteAlpha))
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_expand(png);
  png_set_bgr(png);
  png_set_interlace_handling(png);

  png_uint_32 width = png_get_image_width(png, info);
  png_uint_32 height = png_get_image_height(png, info);
  const uint64_t packedRow = ((uint64_t)width * png_get_channels(png, info) * bitDepth + 7) / 8 + 1;
  png_read_update_info(png, info);
  record->width = (int32_t)width;
  record->height = (int32_t)height;
  if (headerOnly) return true;

  const size_t rowBytes = png_get_rowbytes(png, info);
  if (rowBytes != (size_t)width * 4) return false;
  if (packedRow * height > (uint64_t)record->size * kMaxDeflateRatio) return false;
  if (!record->pixels) record->pixels = (uint32_t*)MM_Alloc((size_t)rowBytes * height);
  MM_Free(record->rows);
  record->rows = (png_bytep*)MM_Alloc(sizeof(png_bytep) * height);
  if (!record->pixels || !record->rows) return false;
  for (png_uint_32 y = 0; y < height; ++y) record->rows[y] = (png_bytep)record->pixels + (size_t)y * rowBytes;
  png_read_image(png, record->rows);
  return true;
}

// Reads the data of a fresh record; on failure the structures are destroyed
// and the state is 1.
bool ReadPng(PngRecord* record, bool headerOnly) {
  bool ok = false;
  if (record->size < 8 || png_sig_cmp(record->data, 0, 8) != 0) {
    if (g_DebugConsole) g_DebugConsole->Output("Not a PNG\n");
  } else {
    record->position = 8;
    record->read = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, SilentError, SilentWarning);
    if (record->read) record->info = png_create_info_struct(record->read);
    if (record->info) record->endInfo = png_create_info_struct(record->read);
    ok = record->endInfo && ReadInto(record, headerOnly);
  }
  if (!ok) {
    DestroyStructures(record);
    record->state = 1;
    if (g_DebugConsole) g_DebugConsole->Output("ReadPNG :: a PNG error occured\n");
  }
  return ok;
}

PngRecord* NewRecord(const void* data, int32_t size) {
  auto* record = new PngRecord;
  record->data = static_cast<const uint8_t*>(data);
  record->size = data ? size : 0;
  return record;
}

// A scaled image is halved while the remaining factor is 2 or more and both
// sides are at least 2; the size probe takes the same steps without pixels,
// so that it reports the size the decode gives.
void HalveForScale(PngRecord* record, bool scaled, bool pixels) {
  for (int32_t factor = scaled ? g_TextureGlobalScale : 1; factor >= 2 && record->width >= 2 && record->height >= 2;
       factor /= 2) {
    if (pixels)
      Image_HalveRGBA(record->width / 2, record->height / 2, record->pixels, record->width, record->height,
                      record->pixels);
    record->width /= 2;
    record->height /= 2;
  }
}

// Reads the data into the slot unless it holds an image already, and reports
// the slot's size; false with -1, -1 (the slot left empty) when the read
// fails.
bool FillSlot(const void* data, int32_t size, int32_t* width, int32_t* height, bool scaled, bool headerOnly) {
  if (!s_slot) {
    PngRecord* record = NewRecord(data, size);
    if (!ReadPng(record, headerOnly)) {
      DeleteRecord(record);
      *width = -1;
      *height = -1;
      return false;
    }
    HalveForScale(record, scaled, !headerOnly);
    s_slot = record;
  }
  *width = s_slot->width;
  *height = s_slot->height;
  return true;
}

}  // namespace

int32_t g_TextureGlobalScale = 1;

uint32_t* PNG_Decode(const void* data, int32_t size, int32_t* width, int32_t* height, bool scaled) {
  return FillSlot(data, size, width, height, scaled, false) ? s_slot->pixels : nullptr;
}

void PNG_FreeDecoded() {
  if (!s_slot) return;
  DeleteRecord(s_slot);
  s_slot = nullptr;
}

bool PNG_GetSize(const void* data, int32_t size, int32_t* width, int32_t* height, bool scaled) {
  if (!FillSlot(data, size, width, height, scaled, true)) return false;
  PNG_FreeDecoded();
  return true;
}

namespace {

void WriteToMemory(png_structp png, png_bytep bytes, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), bytes, bytes + length);
}
void FlushNothing(png_structp) {}

// The encoding stages, each with its own message when the library fails in
// it. Only plain locals live across the setjmp.
bool EncodePng(png_structp png, png_infop info, std::vector<uint8_t>* out, const uint8_t* pixels, int32_t width,
               int32_t height, png_bytep** rows) {
  const char* volatile failure = "[write_png_file] Error during init_io\n";
  if (setjmp(png_jmpbuf(png))) {
    if (g_DebugConsole) g_DebugConsole->Output("%s", failure);
    return false;
  }
  png_set_write_fn(png, out, WriteToMemory, FlushNothing);
  failure = "[write_png_file] Error during writing header\n";
  png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  failure = "[write_png_file] Error during writing bytes";
  *rows = (png_bytep*)MM_Alloc(sizeof(png_bytep) * (size_t)height);
  if (!*rows) png_error(png, "no room for the row pointers");
  for (int32_t y = 0; y < height; ++y) (*rows)[y] = (png_bytep)pixels + (size_t)y * width * 4;
  png_write_image(png, *rows);
  failure = "[write_png_file] Error during end of write";
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

bool write_png_file(const char* path, const uint8_t* pixels, int32_t width, int32_t height) {
  if (!pixels) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, SilentError, SilentWarning);
  if (!png) {
    if (g_DebugConsole) g_DebugConsole->Output("[write_png_file] png_create_write_struct failed\n");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    if (g_DebugConsole) g_DebugConsole->Output("[write_png_file] png_create_info_struct failed\n");
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // The file is made in memory and written whole into the save area (its
  // path resolved there, the folders on the way created), so that a failed
  // encoding leaves no file behind.
  std::vector<uint8_t> encoded;
  png_bytep* rows = nullptr;
  bool ok = EncodePng(png, info, &encoded, pixels, width, height, &rows);
  MM_Free(rows);
  png_destroy_write_struct(&png, &info);
  return ok && LoadSave_WriteSaveFile(path, encoded.data(), encoded.size());
}
