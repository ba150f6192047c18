// The draw colour and alpha that shapes and images take when their caller
// gives no colour, the conversion of a script colour (0x00BBGGRR) and an
// alpha into a vertex colour (0xAARRGGBB), and the corner ids a shader can
// read from the two lowest colour bits of each corner.
#pragma once
#include <cstdint>

#include "core/colour.h"

struct DrawColourState {
  // The draw colour as a vertex colour; its alpha byte always equals alpha.
  uint32_t colour = 0xFF000000u;
  // 0..255.
  int32_t alpha = 255;
  // While set, the image and glyph writers put a corner id into each vertex
  // colour.
  uint8_t shaderCornerId = 0;
};
extern DrawColourState g_DrawColourState;

inline uint32_t& g_DrawColour = g_DrawColourState.colour;
inline int32_t& g_DrawAlpha = g_DrawColourState.alpha;
inline uint8_t& g_ShaderCornerId = g_DrawColourState.shaderCornerId;

// A script colour and an alpha of 0..1 as a vertex colour.
inline uint32_t GR_Colour_ToARGB(uint32_t colour, float alpha) {
  return Colour_ToVertex(colour, Colour_FloatToByte(alpha));
}

// An alpha of 0..1 as a byte: clamped, times 255, rounded to the nearest
// integer (halves to even); NaN gives 0.
uint32_t GR_Alpha_ToRoundedByte(float alpha);

// The draw colour becomes the script colour under the draw alpha.
void GR_Draw_SetColour(uint32_t colour);
// The draw alpha becomes the rounded byte of alpha; the draw colour keeps
// its colour under it.
void GR_Draw_SetAlpha(float alpha);
// The draw colour as a script colour, its alpha byte kept in the top byte.
uint32_t GR_Draw_GetColour();
// The draw alpha as 0..1.
float GR_Draw_GetAlpha();
// A script colour from the low byte of each channel.
inline uint32_t GR_Colour_MakeRGB(uint32_t red, uint32_t green, uint32_t blue) {
  return (red & 0xFF) | (green & 0xFF) << 8 | (blue & 0xFF) << 16;
}
// A script colour under the draw alpha, as a vertex colour.
inline uint32_t GR_Colour_WithDrawAlpha(uint32_t colour) { return Colour_ToVertex(colour, (uint32_t)g_DrawAlpha); }

// The corners of an image, and the bits that tell them apart: the lowest bit
// of blue and the lowest bit of red.
enum QuadCorner : int { kCornerTopLeft = 0, kCornerTopRight = 1, kCornerBottomRight = 2, kCornerBottomLeft = 3 };
constexpr uint32_t kCornerIdBits = 0x00010001u;
inline uint32_t Colour_WithCornerId(uint32_t colour, QuadCorner corner) {
  constexpr uint32_t kIds[4] = {0x0u, 0x1u, 0x10000u, 0x10001u};
  return (colour & ~kCornerIdBits) | kIds[corner];
}
