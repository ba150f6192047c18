/*
 * Keeps the draw colour ready as a vertex colour beside its alpha byte; setting either one
 * rebuilds the colour with the other.
 */
#include "graphics/draw_colour.h"

#include <algorithm>
#include <cmath>

DrawColourState g_DrawColourState;

uint32_t GR_Alpha_ToRoundedByte(float alpha) {
  const float scaled = std::clamp(alpha * 255.0f, 0.0f, 255.0f);
  // 0.5 scales to 127.5 and rounds to 128; NaN passes through the clamp.
  return std::isnan(scaled) ? 0 : (uint32_t)std::nearbyint(scaled);
}

void GR_Draw_SetColour(uint32_t colour) { g_DrawColour = GR_Colour_WithDrawAlpha(colour); }

void GR_Draw_SetAlpha(float alpha) {
  g_DrawAlpha = (int32_t)GR_Alpha_ToRoundedByte(alpha);
  g_DrawColour = (g_DrawColour & 0xFFFFFFu) | ((uint32_t)g_DrawAlpha << 24);
}

uint32_t GR_Draw_GetColour() { return Colour_SwapRedBlue(g_DrawColour); }

float GR_Draw_GetAlpha() { return (float)g_DrawAlpha / 255.0f; }
