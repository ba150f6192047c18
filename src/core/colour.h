// Colour helpers: colours are 0xBBGGRR (red in the low byte), vertex and
// pixel colours 0xAARRGGBB (blue in the low byte); an HSV triple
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

// The per-channel blend c1 x (1 - t) + c2 x t of two 0xBBGGRR colours in
// doubles, each channel to the nearest integer (halves to even); used by the
// gradients.
uint32_t Colour_Lerp(uint32_t c1, uint32_t c2, double t);
// Its single-precision twin, c2 x t + c1 x (1 - t) per channel.
uint32_t Colour_LerpF(uint32_t c1, uint32_t c2, float t);

// A 0xBBGGRR colour and an alpha byte as 0xAARRGGBB.
inline uint32_t Colour_ToVertex(uint32_t colour, uint32_t alpha) {
  return (alpha & 0xFF) << 24 | (colour & 0xFF) << 16 | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}
// Red and blue exchanged, the other bytes kept: a script colour as a device
// colour and back.
inline uint32_t Colour_SwapRedBlue(uint32_t colour) {
  return (colour & 0xFF00FF00u) | ((colour & 0xFFu) << 16) | ((colour >> 16) & 0xFFu);
}
// The low 24 bits of the colour under the alpha byte, as they are.
uint32_t Colour_SetAlpha(uint32_t colour, uint32_t alpha);
// 0xAARRGGBB from the low byte of each argument.
uint32_t Colour_PackARGB(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha);
// 0..1 onto 0..255: 255 above 1, 0 below 0 (and for NaN), else the integer
// part of f x 255.
uint8_t Colour_FloatToByte(float f);
