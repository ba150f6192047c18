// Reading a texture's pixels back and copying between textures on the
// device: the surface reads, saves and copies, and the reading of a surface
// into a bitmap, go through here. A texture's rows are stored from the top
// of its image (render targets too), so rectangles count rows from the top.
#pragma once
#include <cstdint>

class CTexture;

// The width x height rectangle at (x, y) of the texture as a new buffer
// (free with MM_Free) of width x height BGRA pixels, rows from the top: the
// pixel at (x, y) comes first, and what lies outside the texture stays zero.
// Null without a device, for a size below 1, a texture whose device objects
// cannot be made, or a rectangle that misses the texture. Drawing still
// pending is drawn first.
uint8_t* Graphics_ReadTexturePixels(CTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height);

// Copies the width x height rectangle at (sx, sy) of the source to (dx, dy)
// of the destination, clipped to both textures (a negative position on one
// side moves the other side's by as much); nothing when nothing is left.
void Graphics_CopyTextureRegion(CTexture* destination, int32_t dx, int32_t dy, CTexture* source, int32_t sx,
                                int32_t sy, int32_t width, int32_t height);
