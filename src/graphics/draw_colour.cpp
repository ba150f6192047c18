#include "graphics/draw_colour.h"

DrawColourState g_DrawColourState;

uint32_t Colour_FloatToByte(double alpha) {
  const double scaled = alpha * 255.0;
  if (!(scaled >= 0.0)) return 0;
  if (scaled >= 255.0) return 255;
  return (uint32_t)scaled;
}
