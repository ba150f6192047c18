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

  uint8_t valid = 0;
  int32_t width = 0;
  int32_t height = 0;
  Buffer buffer;
};
