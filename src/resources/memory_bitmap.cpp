/*
 * Builds, locks and converts image blocks. A TBitmap's setters change only its numbers; the block
 * itself comes with the first Lock or with Attach and keeps its size afterwards, so Convert
 * compares the two before it reads. 32-bit pixels enter through NewBlock32, are held by a
 * BitmapLoader and leave as copies attached to new TBitmaps. Convert goes the other way, carrying
 * rows of any format into a CBitmap32. Each block has one owner, which frees it through the memory
 * manager.
 */
#include "resources/memory_bitmap.h"

#include <algorithm>
#include <cstring>

#include "core/byte_reader.h"
#include "core/memory_manager.h"
#include "graphics/bitmap32.h"

namespace {

constexpr uint32_t kHeaderSize = 40;

void PutU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void PutU16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// A new block holding the full header of a 32-bit w x h image; pixels not
// set. Null when the size does not fit 32 bits.
uint8_t* NewBlock32(int32_t width, int32_t height, uint32_t* size) {
  // Worked out in 64 bits so that a large image cannot wrap to a small size: 30000 x 30000 needs
  // 3,600,000,052 bytes and is refused. A negative size gives a meaningless product here but is
  // caught by the next test.
  const uint64_t bytes = (uint64_t)width * (uint64_t)height * 4 + kBitmapPixelOffset;
  if (width <= 0 || height <= 0 || bytes > INT32_MAX) return nullptr;
  auto* block = static_cast<uint8_t*>(MM_AllocClear((size_t)bytes));
  PutU32(block + 8, kBitmapPixelOffset);
  PutU32(block + 12, kHeaderSize);
  PutU32(block + 16, (uint32_t)width);
  PutU32(block + 20, (uint32_t)height);
  PutU16(block + 24, 1);
  PutU16(block + 26, 32);
  *size = (uint32_t)bytes;
  return block;
}

// 5-bit and 6-bit channels widened to 8 bits.
uint32_t Widen5(uint32_t v) { return (v << 3) | (v >> 2); }
// Repeating the top bits at the bottom reaches the full range: 63 becomes 252 | 3 = 255, where the
// shift alone would stop at 252.
uint32_t Widen6(uint32_t v) { return (v << 2) | (v >> 4); }

// Pixel x of a row of the format as 0xAARRGGBB with the row's own alpha (32
// bits) or opaque. Formats without a palette read their index as a grey
// level. A pixel past the row's bytes (the pitch of the 1- and 4-bit formats
// is rounded down) reads as black.
uint32_t ReadPixel(const uint8_t* row, int32_t pitch, int32_t format, int32_t x) {
  auto grey = [](uint32_t v) { return 0xFF000000u | v << 16 | v << 8 | v; };
  switch (format) {
    case kBitmapFormat1:
      if (x / 8 >= pitch) return 0xFF000000u;
      // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5.
      return grey(((row[x / 8] >> (7 - x % 8)) & 1) ? 0xFF : 0);
    case kBitmapFormat4:
      if (x / 2 >= pitch) return 0xFF000000u;
      // Even x takes the high half of the byte. Times 17 spreads 0 to 15 over 0 to 255.
      return grey(((row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF) * 17);
    case kBitmapFormat8: return grey(row[x]);
    case kBitmapFormat15: {
      const uint32_t v = ReadU16(row + 2 * x);
      return 0xFF000000u | Widen5((v >> 10) & 31) << 16 | Widen5((v >> 5) & 31) << 8 | Widen5(v & 31);
    }
    case kBitmapFormat16: {
      const uint32_t v = ReadU16(row + 2 * x);
      return 0xFF000000u | Widen5((v >> 11) & 31) << 16 | Widen6((v >> 5) & 63) << 8 | Widen5(v & 31);
    }
    case kBitmapFormat24: {
      const uint8_t* p = row + 3 * x;
      return 0xFF000000u | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
    }
    default: return ReadU32(row + 4 * x);
  }
}

// Converts the bitmap's rows; keepAlpha takes a 32-bit bitmap's alpha as it
// is, else every pixel is opaque.
void Convert(CBitmap32* out, TBitmap* bitmap, bool keepAlpha, bool removeBack, bool smooth) {
  int32_t pitch = 0;
  // Locking may allocate: a bitmap with a size but no block yet gets a cleared one here and is
  // converted as zero pixels.
  uint8_t* pixels = bitmap ? bitmap->Lock(0, nullptr, &pitch) : nullptr;
  const int32_t w = bitmap ? bitmap->GetWidth() : 0, h = bitmap ? bitmap->GetHeight() : 0;
  // The rows must lie inside the block (its size or format may have changed
  // after it was made).
  const bool fits = pixels != nullptr && w > 0 && h > 0 &&
                    (uint64_t)pitch * (uint64_t)h + kBitmapPixelOffset <= bitmap->GetBlockSize() &&
                    (uint64_t)w * h * 4 <= INT32_MAX;
  if (!fits) {
    out->ConstructCopy(nullptr);
    return;
  }
  out->ConstructFilled(w, h, 0);
  if (!out->valid) return;
  // An unknown format is read as 32 bits, matching the 4 bytes a pixel that TBitmap_Pitch gives it
  // by default.
  const int32_t format = bitmap->GetFormat() >= kBitmapFormat1 && bitmap->GetFormat() <= kBitmapFormat24
                             ? bitmap->GetFormat()
                             : kBitmapFormat32;
  uint32_t* target = out->GetBuffer()->pixels;
  for (int32_t y = 0; y < h; y++) {
    const uint8_t* row = pixels + (size_t)y * pitch;
    for (int32_t x = 0; x < w; x++) {
      const uint32_t pixel = ReadPixel(row, pitch, format, x);
      // ReadPixel already makes the smaller formats opaque; the OR matters for 32-bit pixels
      // without keepAlpha, turning 0x00123456 into 0xFF123456.
      target[(size_t)y * w + x] = keepAlpha && format == kBitmapFormat32 ? pixel : (pixel | 0xFF000000u);
    }
  }
  if (removeBack) {
    out->ApplyColourKey();
    if (smooth) out->SmoothEdges();
  }
}

}  // namespace

int32_t TBitmap_Pitch(int32_t format, int32_t width) {
  switch (format) {
    // The division drops a partial byte: width 10 gives a pitch of 1, so pixels 8 and 9 have no
    // storage and ReadPixel answers black for them.
    case kBitmapFormat1: return width / 8;
    case kBitmapFormat4: return width / 2;
    case kBitmapFormat8: return width;
    case kBitmapFormat15:
    case kBitmapFormat16: return width * 2;
    case kBitmapFormat24: return width * 3;
    default: return width * 4;
  }
}

TBitmap::~TBitmap() { MM_Free(block_); }

void TBitmap::SetWidth(int32_t w) {
  width_ = w;
  pitch_ = TBitmap_Pitch(format_, width_);
  changes_++;
}

void TBitmap::SetHeight(int32_t h) {
  height_ = h;
  pitch_ = TBitmap_Pitch(format_, width_);
  changes_++;
}

void TBitmap::SetFormat(int32_t format) {
  format_ = format;
  pitch_ = TBitmap_Pitch(format_, width_);
  changes_++;
}

uint8_t* TBitmap::Lock(int32_t row, uint8_t** rowPointer, int32_t* pitch) {
  if (block_ == nullptr) {
    // A zero width or height still gives a block, of 52 bytes holding just the header, so a
    // non-null result does not mean there are pixels.
    const int64_t bytes = (int64_t)pitch_ * height_ + kBitmapPixelOffset;
    if (pitch_ < 0 || height_ < 0 || bytes > INT32_MAX) return nullptr;
    block_ = static_cast<uint8_t*>(MM_AllocClear((size_t)bytes));
    PutU32(block_ + 8, kBitmapPixelOffset);
    blockSize_ = (uint32_t)bytes;
    pixels_ = block_ + kBitmapPixelOffset;
  }
  if (rowPointer) *rowPointer = pixels_ + (ptrdiff_t)row * pitch_;
  if (pitch) *pitch = pitch_;
  return pixels_;
}

void TBitmap::FreePixels() {
  MM_Free(block_);
  block_ = pixels_ = nullptr;
  blockSize_ = 0;
  changes_++;
}

// The bitmap owns `block` from the call on, whatever the answer, so the caller must not free it.
// The former block goes first: after a failure the bitmap has no pixels but keeps its old size and
// format.
bool TBitmap::Attach(uint8_t* block, uint32_t size) {
  MM_Free(block_);
  block_ = pixels_ = nullptr;
  blockSize_ = 0;
  if (block == nullptr || size < kBitmapPixelOffset) {
    MM_Free(block);
    return false;
  }
  // The size test above guarantees 52 bytes, which covers the header fields read here, the last
  // ending at byte 24.
  const uint32_t offset = ReadU32(block + 8);
  const int32_t w = ReadI32(block + 16), h = ReadI32(block + 20);
  if (w < 0 || h < 0 || !Inside(size, offset, (uint64_t)w * (uint64_t)h * 4)) {
    MM_Free(block);
    return false;
  }
  block_ = block;
  blockSize_ = size;
  pixels_ = block + offset;
  width_ = w;
  height_ = h;
  format_ = kBitmapFormat32;
  pitch_ = w * 4;
  changes_++;
  return true;
}

BitmapLoader::BitmapLoader(const uint32_t* pixels, int32_t width, int32_t height) {
  if (pixels == nullptr) return;
  block_ = NewBlock32(width, height, &blockSize_);
  if (block_ == nullptr) return;
  std::memcpy(block_ + kBitmapPixelOffset, pixels, (size_t)width * height * 4);
  // Each early return above leaves the count at 0, which makes GetBitmap answer null instead of
  // copying from a missing block.
  imageCount_ = 1;
}

BitmapLoader::~BitmapLoader() { MM_Free(block_); }

TBitmap* BitmapLoader::GetBitmap(int32_t n) const {
  if (n < 0 || n >= imageCount_) return nullptr;
  // Attach takes over the block it is given, so every bitmap needs its own copy; the result then
  // outlives the loader, and the caller deletes it.
  auto* copy = static_cast<uint8_t*>(MM_Alloc(blockSize_));
  std::memcpy(copy, block_, blockSize_);
  auto* bitmap = new TBitmap();
  // The answer needs no check: NewBlock32 wrote this header to match the block's size.
  bitmap->Attach(copy, blockSize_);
  return bitmap;
}

TBitmap* TBitmap_FromPixels32(const uint32_t* pixels, int32_t width, int32_t height) {
  // The loader's block is freed on return; the bitmap handed out holds a second copy.
  const BitmapLoader loader(pixels, width, height);
  return loader.GetBitmap(0);
}

void Bitmap32_FromTBitmap(CBitmap32* out, TBitmap* bitmap, bool removeBack, bool smooth) {
  Convert(out, bitmap, false, removeBack, smooth);
}

void Bitmap32_From32BitTBitmap(CBitmap32* out, TBitmap* bitmap, bool removeBack, bool smooth) {
  Convert(out, bitmap, true, removeBack, smooth);
}

TBitmap* Bitmap32_ToTBitmap32(const CBitmap32* bitmap) {
  if (bitmap == nullptr || !bitmap->valid) return nullptr;
  return TBitmap_FromPixels32(bitmap->buffer.pixels, bitmap->width, bitmap->height);
}
