// TBitmap: the exchange form of images in memory. Decoded image files,
// read-backs of the screen and of surfaces, and the conversions from and to
// CBitmap32 pass through it. Its pixels live in one block laid out like a BMP
// file without the two signature bytes: a 52-byte header (pixel offset at 8,
// header size 40 at 12, width at 16, height at 20, planes 1 at 24, bits per
// pixel at 26), then the rows, top row first, each `pitch` bytes with no
// padding. 32-bit pixels are 0xAARRGGBB words, as CBitmap32 keeps them.
//
// BitmapLoader wraps one decoded 32-bit image and hands out TBitmap copies of
// it.
#pragma once
#include <cstdint>

class CBitmap32;

// Pixel formats and their bits per pixel; any other bit count reads as 32.
enum TBitmapFormat : int32_t {
  kBitmapFormat1 = 1,   // 1 bit
  kBitmapFormat4 = 2,   // 4 bits
  kBitmapFormat8 = 3,   // 8 bits
  kBitmapFormat15 = 4,  // 15 bits, 5:5:5
  kBitmapFormat16 = 5,  // 16 bits, 5:6:5
  kBitmapFormat24 = 6,  // 24 bits, blue, green, red
  kBitmapFormat32 = 7,  // 32 bits
};

// The offset of the pixel rows in every block this system builds.
constexpr uint32_t kBitmapPixelOffset = 52;

// The row pitch in bytes of a format for a width (integer division, no padding).
int32_t TBitmap_Pitch(int32_t format, int32_t width);

class TBitmap {
 public:
  // An empty bitmap: 32-bit format, no block, size 0.
  TBitmap() = default;
  ~TBitmap();
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  // Each setter recomputes the pitch and counts a change.
  void SetWidth(int32_t w);
  void SetHeight(int32_t h);
  void SetFormat(int32_t format);
  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }
  int32_t GetFormat() const { return format_; }
  int32_t GetPitch() const { return pitch_; }
  int32_t GetChangeCount() const { return changes_; }
  uint32_t GetBlockSize() const { return blockSize_; }
  const uint8_t* GetBlock() const { return block_; }

  // Without a block yet, allocates pitch x height + 52 bytes, cleared, with
  // only the pixel offset in the header. Sets *rowPointer to row `row` and
  // *pitch to the pitch (either may be null) and returns the pixel pointer;
  // null when the block cannot be had (a size that is negative or too big).
  uint8_t* Lock(int32_t row, uint8_t** rowPointer, int32_t* pitch);
  void Unlock() {}
  // Frees the block; counts a change.
  void FreePixels();
  // Takes a managed block of `size` bytes holding a 32-bit image as its own:
  // size and pixel offset from the header. False (and the block freed) when
  // the header does not fit the block.
  bool Attach(uint8_t* block, uint32_t size);

 private:
  uint8_t* block_ = nullptr;
  uint8_t* pixels_ = nullptr;
  uint32_t blockSize_ = 0;
  int32_t format_ = kBitmapFormat32;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t pitch_ = 0;
  int32_t changes_ = -1;
};

class BitmapLoader {
 public:
  // Wraps a copy of w x h 32-bit pixels; an image that is empty or too big
  // leaves the loader without images.
  BitmapLoader(const uint32_t* pixels, int32_t width, int32_t height);
  ~BitmapLoader();
  BitmapLoader(const BitmapLoader&) = delete;
  BitmapLoader& operator=(const BitmapLoader&) = delete;

  int32_t GetImageCount() const { return imageCount_; }
  // A new bitmap holding a copy of image n, or null when n is not below the
  // image count.
  TBitmap* GetBitmap(int32_t n) const;

 private:
  uint8_t* block_ = nullptr;
  uint32_t blockSize_ = 0;
  int32_t imageCount_ = 0;
};

// A new 32-bit bitmap of w x h pixels given rows from the top, each pixel
// 0xAARRGGBB; null for an empty or too big size.
TBitmap* TBitmap_FromPixels32(const uint32_t* pixels, int32_t width, int32_t height);

// Conversions into CBitmap32; a bitmap without pixels gives an empty one.
// From any format: the pixels become opaque. From 32 bits: the pixels keep
// their alpha. Then, with removeBack, the bottom-left pixel's colour becomes
// transparent (CBitmap32::ApplyColourKey), and with removeBack and smooth the
// edges are smoothed (CBitmap32::SmoothEdges).
void Bitmap32_FromTBitmap(CBitmap32* out, TBitmap* bitmap, bool removeBack, bool smooth);
void Bitmap32_From32BitTBitmap(CBitmap32* out, TBitmap* bitmap, bool removeBack, bool smooth);
// A new 32-bit bitmap of the pixels; null for an empty bitmap.
TBitmap* Bitmap32_ToTBitmap32(const CBitmap32* bitmap);
