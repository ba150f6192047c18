// CBitmap32: the plain in-memory image of 32-bit pixels that sprites and
// backgrounds keep their frames in while they are edited at run time, and that
// hands its pixels to the texture table.
//
// A pixel is 0xAARRGGBB (in memory blue, green, red, alpha). Script colours
// are 0x00BBGGRR; the constructors convert where they take one. Inputs that do
// not qualify give an empty bitmap (valid 0, sizes 0, no pixels) or change
// nothing: callers test `valid`.
#pragma once
#include <cstdint>

class CStream;

class CBitmap32 {
 public:
  CBitmap32() = default;
  virtual ~CBitmap32();
  CBitmap32(const CBitmap32&) = delete;
  CBitmap32& operator=(const CBitmap32&) = delete;

  // The layout GetBuffer hands out: callers read the pixel pointer from it
  // and may write pixels in place.
  struct Buffer {
    int32_t byteSize = 0;
    uint32_t* pixels = nullptr;
  };

  // The constructors replace whatever the bitmap held.
  //
  // A copy of another bitmap; an empty or missing one gives an empty bitmap.
  void ConstructCopy(const CBitmap32* other);
  // The w x h rectangle at (x, y) of another bitmap, which must lie wholly
  // inside it.
  void ConstructRegion(const CBitmap32* other, int32_t x, int32_t y, int32_t w, int32_t h);
  // w x h (sizes below 1 become 1) of the script colour made opaque.
  void ConstructFilled(int32_t w, int32_t h, uint32_t colour);
  // w x h (sizes below 1 become 1), opaque, blending the script colours c1
  // and c2 by kind: 0 horizontal, 1 vertical, 2 rectangle (c1 at the border),
  // 3 ellipse, 4 double horizontal, 5 double vertical; another kind is
  // opaque black.
  void ConstructGradient(int32_t w, int32_t h, uint32_t c1, uint32_t c2, int32_t kind);
  // Reads the stream form: a tag of 540 (then a valid flag, width, height and
  // the pixels as a compressed block) or 800 (width, height and the pixels as
  // a length-prefixed block). Another tag, a clear valid flag, a size below 1
  // or a block holding fewer than width x height x 4 bytes leaves the bitmap
  // empty.
  void ConstructFromStream(CStream* stream);

  // The two steps that conversions from a 24- or 32-bit in-memory bitmap
  // run on the converted pixels when asked for transparency (the colour key)
  // and then smoothing.
  //
  // The colour of the bottom-left pixel is the key: every pixel of that
  // colour gets alpha 0. Then each pixel of alpha 0, row by row from the top,
  // takes the colour (not the alpha) of its first neighbour of non-zero
  // alpha, tried left, right, above, below, so that filtering does not bleed
  // the key's colour into the image.
  void ApplyColourKey();
  // For each pixel of alpha 0, row by row, every pixel of the 3 x 3 block
  // around it with alpha 0x20 or more loses 0x20 of alpha, in place: a pixel
  // next to several transparent ones loses 0x20 for each, and one that
  // reaches 0 counts as transparent for the pixels visited after it.
  void SmoothEdges();

  int32_t GetWidth() const { return width; }
  int32_t GetHeight() const { return height; }
  Buffer* GetBuffer() { return &buffer; }

  // Over the overlap of both sizes, each alpha becomes the smaller of itself
  // and the other's intensity there ((red + green + blue) / 3).
  void SetAlphaFromIntensity(const CBitmap32* other);
  // Nearest-pixel resize to w x h (both positive), toward the top-left.
  void Stretch(int32_t w, int32_t h);
  // A new managed rectangle {left, top, right, bottom} around the pixels of
  // non-zero alpha (MM_Free it); {0, 0, 0, 0} for an empty bitmap, and left
  // greater than right when no pixel has alpha.
  int32_t* GetOpaqueBounds() const;
  // Replaces this bitmap with a copy of the other.
  void Assign(const CBitmap32* other);

  uint8_t valid = 0;
  int32_t width = 0;
  int32_t height = 0;
  Buffer buffer;

 private:
  // Frees the pixels and empties the bitmap.
  void Clear();
  // Empties the bitmap and makes it a valid w x h, its pixels zero or not; false
  // (and empty) when the size is not positive or the block cannot be had.
  bool Allocate(int32_t w, int32_t h, bool zeroed);
};
