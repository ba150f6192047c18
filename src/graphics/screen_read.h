// Reading the drawn screen back: a rectangle of the view area for sprites
// and backgrounds made from the screen, and single pixels.
#pragma once
#include <cstdint>

// The rectangle clipped to the view area's size: null when less than a pixel
// is left. Else a new buffer (free with MM_Free) of *width x *height BGRA
// pixels, rows from the top, zero where the read found nothing (it is
// clipped to the drawn target as well). Stands for the 32-bit bitmap the
// caller makes of it.
uint8_t* GR_Screen_ToBitmap(int32_t x, int32_t y, int32_t width, int32_t height, int32_t* outWidth,
                            int32_t* outHeight);
// The pixel at (x, y) of the display as a script colour (0xAABBGGRR); 0 when
// nothing could be read.
uint32_t GR_Screen_GetPixel(int32_t x, int32_t y);
