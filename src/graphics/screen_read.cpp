#include "graphics/screen_read.h"

#include <algorithm>
#include <cstring>

#include "core/memory_manager.h"
#include "graphics/display_size.h"
#include "graphics/graphics_device.h"
#include "graphics/view_area.h"

uint8_t* GR_Screen_ToBitmap(int32_t x, int32_t y, int32_t width, int32_t height, int32_t* outWidth,
                            int32_t* outHeight) {
  const int32_t areaWidth = g_ViewArea[2] - g_ViewArea[0];
  const int32_t areaHeight = g_ViewArea[3] - g_ViewArea[1];
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  if (width > areaWidth - x) width = areaWidth - x;
  if (height > areaHeight - y) height = areaHeight - y;
  if (width < 1 || height < 1) return nullptr;
  const size_t row = (size_t)width * 4;
  uint8_t* bitmap = static_cast<uint8_t*>(MM_Alloc(row * (size_t)height));
  std::memset(bitmap, 0, row * (size_t)height);
  *outWidth = width;
  *outHeight = height;
  int32_t readWidth = width;
  int32_t readHeight = height;
  uint8_t* pixels = Graphics_ReadScreenPixels(areaWidth, areaHeight, x, y, &readWidth, &readHeight);
  if (pixels == nullptr) return bitmap;
  for (int32_t r = 0; r < readHeight && r < height; r++) {
    std::memcpy(bitmap + (size_t)r * row, pixels + (size_t)r * readWidth * 4, (size_t)std::min(readWidth, width) * 4);
  }
  MM_Free(pixels);
  return bitmap;
}

uint32_t GR_Screen_GetPixel(int32_t x, int32_t y) {
  int32_t width = 1;
  int32_t height = 1;
  uint8_t* pixel = Graphics_ReadScreenPixels(g_DisplayWidth, g_DisplayHeight, x, y, &width, &height);
  if (pixel == nullptr) return 0;
  uint32_t colour = 0;
  if (width >= 1 && height >= 1) {
    // BGRA bytes: blue, green, red, alpha from the low byte up, turned into
    // red in the low byte.
    colour = (uint32_t)pixel[2] | (uint32_t)pixel[1] << 8 | (uint32_t)pixel[0] << 16 | (uint32_t)pixel[3] << 24;
  }
  MM_Free(pixel);
  return colour;
}
