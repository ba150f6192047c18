// The whole-block pixel operations of image files: halving, and the red/blue
// swap and alpha forcing of screenshots.
#include <algorithm>

#include "graphics/image_files.h"

void Image_HalveRGBA(int32_t newWidth, int32_t newHeight, uint32_t* destination, int32_t sourceWidth,
                     int32_t sourceHeight, const uint32_t* source) {
  if (newWidth <= 0 || newHeight <= 0 || sourceWidth <= 0 || sourceHeight <= 0 || !destination || !source) return;
  // 16.16 fixed-point steps through the source. Each destination pixel reads
  // source pixels at or after its own place, so the rows can be written in
  // order over the source.
  const int64_t stepX = ((int64_t)sourceWidth << 16) / newWidth;
  const int64_t stepY = ((int64_t)sourceHeight << 16) / newHeight;
  uint32_t* out = destination;
  for (int32_t y = 0; y < newHeight; ++y) {
    const int32_t sy = std::min<int32_t>((int32_t)((y * stepY) >> 16), sourceHeight - 1);
    const int32_t sy1 = std::min(sy + 1, sourceHeight - 1);
    const uint32_t* row0 = source + (size_t)sy * sourceWidth;
    const uint32_t* row1 = source + (size_t)sy1 * sourceWidth;
    for (int32_t x = 0; x < newWidth; ++x) {
      const int32_t sx = std::min<int32_t>((int32_t)((x * stepX) >> 16), sourceWidth - 1);
      const int32_t sx1 = std::min(sx + 1, sourceWidth - 1);
      const uint32_t a = row0[sx], b = row0[sx1], c = row1[sx], d = row1[sx1];
      uint32_t pixel = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t sum = ((a >> shift) & 0xFF) + ((b >> shift) & 0xFF) + ((c >> shift) & 0xFF) + ((d >> shift) & 0xFF);
        pixel |= (sum / 4) << shift;
      }
      *out++ = pixel;
    }
  }
}

void Pixels_SwapRedBlue(uint8_t* pixels, int32_t width, int32_t height) {
  if (!pixels || width <= 0 || height <= 0) return;
  const size_t count = (size_t)width * height;
  for (size_t i = 0; i < count; ++i) std::swap(pixels[4 * i], pixels[4 * i + 2]);
}

void Pixels_SetOpaque(uint8_t* pixels, int32_t width, int32_t height) {
  if (!pixels || width <= 0 || height <= 0) return;
  const size_t count = (size_t)width * height;
  for (size_t i = 0; i < count; ++i) pixels[4 * i + 3] = 255;
}
