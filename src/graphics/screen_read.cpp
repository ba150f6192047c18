#include "graphics/screen_read.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/memory_manager.h"
#include "graphics/device_ops.h"
#include "graphics/display_size.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/image_files.h"
#include "graphics/view_area.h"
#include "graphics/window_control.h"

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

namespace {

// A read BGRA pixel (blue, green, red, alpha from the low byte up) with red
// in the low byte; frees it. 0 for none.
uint32_t TakePixel(uint8_t* pixel) {
  if (pixel == nullptr) return 0;
  const uint32_t colour =
      (uint32_t)pixel[2] | (uint32_t)pixel[1] << 8 | (uint32_t)pixel[0] << 16 | (uint32_t)pixel[3] << 24;
  MM_Free(pixel);
  return colour;
}

}  // namespace

uint32_t GR_Screen_GetPixel(int32_t x, int32_t y) {
  int32_t width = 1;
  int32_t height = 1;
  return TakePixel(Graphics_ReadScreenPixels(g_DisplayWidth, g_DisplayHeight, x, y, &width, &height));
}

// The window's client area (the back buffer's size off-screen).
int32_t GR_Screen_ClientWidth() { return Graphics_HasDevice() ? GR_Window_GetWidth() : 0; }
int32_t GR_Screen_ClientHeight() { return Graphics_HasDevice() ? GR_Window_GetHeight() : 0; }

bool GR_Screen_Save(const char* name, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (name == nullptr || name[0] == '\0') return false;
  const int32_t clientWidth = GR_Screen_ClientWidth();
  const int32_t clientHeight = GR_Screen_ClientHeight();
  // In 64 bits: a rectangle far outside must not wrap around into the area.
  int64_t left = x, top = y, w = width, h = height;
  if (left < 0) w += left, left = 0;
  if (top < 0) h += top, top = 0;
  w = std::min<int64_t>(w, clientWidth - left);
  h = std::min<int64_t>(h, clientHeight - top);
  if (w <= 0 || h <= 0) return false;
  int32_t readWidth = (int32_t)w;
  int32_t readHeight = (int32_t)h;
  uint8_t* pixels =
      Graphics_ReadScreenPixels(clientWidth, clientHeight, (int32_t)left, (int32_t)top, &readWidth, &readHeight);
  if (pixels == nullptr) return false;
  // BGRA rows into RGBA; the window shows no alpha, so none is saved.
  Pixels_SwapRedBlue(pixels, readWidth, readHeight);
  Pixels_SetOpaque(pixels, readWidth, readHeight);
  const bool written = write_png_file(name, pixels, readWidth, readHeight);
  MM_Free(pixels);
  return written;
}

uint32_t GR_Draw_GetPixel(float x, float y) {
  if (!Graphics_HasDevice() || g_Viewport[2] <= 0 || g_Viewport[3] <= 0) return 0;
  float view[16], projection[16];
  Graphics_GetMatrix(kMatrixView, view);
  Graphics_GetMatrix(kMatrixProjection, projection);
  // The row vector (x, y, 0, 1) through the view, then the projection.
  double eye[4], clip[4];
  for (int c = 0; c < 4; c++) eye[c] = (double)x * view[c] + (double)y * view[4 + c] + view[12 + c];
  for (int c = 0; c < 4; c++) {
    clip[c] = eye[0] * projection[c] + eye[1] * projection[4 + c] + eye[2] * projection[8 + c] +
              eye[3] * projection[12 + c];
  }
  if (clip[3] == 0.0) return 0;
  // Device coordinates have y upwards; the viewport counts rows from the top.
  // The projection's half-pixel correction is taken out again.
  const double half = g_HalfPixelCorrection ? 0.5 : 0.0;
  const double px = g_Viewport[0] + (clip[0] / clip[3] + 1.0) * 0.5 * g_Viewport[2] + half;
  const double py = g_Viewport[1] + (1.0 - clip[1] / clip[3]) * 0.5 * g_Viewport[3] + half;
  const double column = std::floor(px + 0.5), row = std::floor(py + 0.5);
  if (!(column >= 0.0 && row >= 0.0 && column < 65536.0 && row < 65536.0)) return 0;
  const int32_t ix = (int32_t)column, iy = (int32_t)row;
  // The current target clips the read; the source does not.
  int32_t width = 1;
  int32_t height = 1;
  return TakePixel(Graphics_ReadScreenPixels(INT32_MAX, INT32_MAX, ix, iy, &width, &height));
}
