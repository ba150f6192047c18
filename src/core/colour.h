// Colour helpers: colours are 0xBBGGRR (red in the low byte); an HSV triple
// holds hue, saturation and value as bytes 0..255 (the hue maps 0..360
// degrees onto 0..255).
#pragma once
#include <cstdint>

struct HSVColour {
  uint8_t h, s, v;
};

void Colour_MakeHSV(HSVColour* out, uint8_t h, uint8_t s, uint8_t v);
// The same triple from arguments in the order value, saturation, hue.
void Colour_MakeVSH(HSVColour* out, uint8_t v, uint8_t s, uint8_t h);
void Colour_ToHSV(HSVColour* out, uint32_t colour);
uint32_t Colour_FromHSV(const HSVColour* hsv);
// a x (1 - t) + b x t per channel; t is not limited to 0..1.
uint32_t Colour_Merge(uint32_t a, uint32_t b, float t);
