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
// The pixel at (x, y) of the current target, within the display's size, as a
// script colour (0xAABBGGRR); 0 when nothing could be read.
uint32_t GR_Screen_GetPixel(int32_t x, int32_t y);

// The window's client area: the back buffer's size without a window (0 x 0
// without a device).
int32_t GR_Screen_ClientWidth();
int32_t GR_Screen_ClientHeight();
// Saves the rectangle of the client area, read from the current target (and
// cut to its size), as an opaque 8-bit RGBA PNG file at `name` in the save
// area. A part reaching past the left or top edge shrinks
// the rectangle by as much, one past the right or bottom edge is cut back.
// False, with no file, when nothing is left, nothing could be read or the
// file could not be written.
bool GR_Screen_Save(const char* name, int32_t x, int32_t y, int32_t width, int32_t height);
// The pixel of the current target (a surface set as target, else the back
// buffer) under the room position (x, y), taken through the current view
// and projection into the viewport (each coordinate rounded to the nearest
// pixel), as 0xAABBGGRR; 0 when nothing could be read.
uint32_t GR_Draw_GetPixel(float x, float y);
