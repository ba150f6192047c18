/*
 * Converts packed 0xBBGGRR colours to byte HSV triples and back, blends two colours channel by
 * channel, and packs or rescales channel bytes. The HSV conversions work in floating point on 0..1
 * fractions and finish in RoundByte, which clamps. The blends finish in NearestLowByte, which
 * wraps instead. No state is kept between calls.
 */
#include "core/colour.h"

#include <cfenv>
#include <cmath>

namespace {

// The integer part of x + 0.5, limited to 0..255.
uint8_t RoundByte(double x) {
  double r = x + 0.5;
  // Written as a negated test so that NaN, which fails every comparison, also gives 0 and never
  // reaches the integer cast.
  if (!(r > 0.0)) return 0;
  if (r >= 255.0) return 255;
  return (uint8_t)(int)r;
}

}  // namespace

void Colour_MakeHSV(HSVColour* out, uint8_t h, uint8_t s, uint8_t v) {
  out->h = h;
  out->s = s;
  out->v = v;
}

void Colour_MakeVSH(HSVColour* out, uint8_t v, uint8_t s, uint8_t h) { Colour_MakeHSV(out, h, s, v); }

void Colour_ToHSV(HSVColour* out, uint32_t colour) {
  float r = (float)((colour & 0xFF) / 255.0);
  float g = (float)(((colour >> 8) & 0xFF) / 255.0);
  float b = (float)(((colour >> 16) & 0xFF) / 255.0);
  float mx = std::fmax(r, std::fmax(g, b));
  float mn = std::fmin(r, std::fmin(g, b));
  float delta = mx - mn;
  float s = 0.0f, h = 0.0f;
  // Black skips this block and grey the inner one, keeping hue 0, because mx or delta would be a
  // zero divisor.
  if (mx != 0.0f) {
    s = delta / mx;
    if (s != 0.0f) {
      if (r == mx)
        h = (g - b) * 60.0f / delta;
      else if (g == mx)
        h = (b - r) * 60.0f / delta + 120.0f;
      else
        h = (r - g) * 60.0f / delta + 240.0f;
      // Magenta (r = b = 1, g = 0) takes the red branch and gives -60, which becomes 300 and is
      // stored as 213.
      if (h < 0.0f) h += 360.0f;
    }
  }
  out->v = RoundByte((double)mx * 255.0);
  out->s = RoundByte((double)s * 255.0);
  out->h = RoundByte((double)h * 255.0 / 360.0);
}

uint32_t Colour_FromHSV(const HSVColour* hsv) {
  float S = (float)(hsv->s / 255.0);
  float V = (float)(hsv->v / 255.0);
  float r, g, b;
  if (S == 0.0f) {
    r = g = b = V;
  } else {
    float H = (float)(hsv->h * 360.0 / 255.0);
    // Hue byte 255 is 360 degrees, the same red as 0. Unwrapped, it would give i = 6 and fall into
    // the default case, turning full red into magenta.
    if (H == 360.0f) H = 0.0f;
    H /= 60.0f;
    int i = (int)H;
    float f = H - (float)i;
    float p = V * (1.0f - S);
    float q = V * (1.0f - S * f);
    float t = V * (1.0f - S * (1.0f - f));
    switch (i) {
      case 0: r = V; g = t; b = p; break;
      case 1: r = q; g = V; b = p; break;
      case 2: r = p; g = V; b = t; break;
      case 3: r = p; g = q; b = V; break;
      case 4: r = t; g = p; b = V; break;
      default: r = V; g = p; b = q; break;
    }
  }
  uint32_t R = RoundByte((double)r * 255.0), G = RoundByte((double)g * 255.0), B = RoundByte((double)b * 255.0);
  return B << 16 | G << 8 | R;
}

namespace {

// The low byte of the nearest integer (ties to even, as the processor's
// default conversion does); outside the 32-bit range the conversion gives
// 0x80000000, whose low byte is 0.
uint32_t NearestLowByte(double v) {
  double r = std::nearbyint(v);
  // The range test comes before the cast, since converting NaN or a huge double to an integer is
  // undefined.
  int64_t n = (r >= -2147483648.0 && r <= 2147483647.0) ? (int64_t)r : 0;
  return (uint32_t)(n & 0xFF);
}

}  // namespace

// With t outside 0..1 a channel can wrap: 0 and 200 at t = 2 give 400, stored as 144. Bits 24 to
// 31 of the result are zero.
uint32_t Colour_Merge(uint32_t a, uint32_t b, float t) {
  float u = 1.0f - t;
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    double v = (double)((a >> shift) & 0xFF) * (double)u + (double)((b >> shift) & 0xFF) * (double)t;
    out |= NearestLowByte(v) << shift;
  }
  return out;
}

uint32_t Colour_Lerp(uint32_t c1, uint32_t c2, double t) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8)
    out |= NearestLowByte((double)((c1 >> shift) & 0xFF) * (1.0 - t) + (double)((c2 >> shift) & 0xFF) * t) << shift;
  return out;
}

uint32_t Colour_LerpF(uint32_t c1, uint32_t c2, float t) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    // Storing the sum as a float rounds it to single precision before NearestLowByte sees it, so
    // results near a half can differ from Colour_Lerp.
    const float v = (float)((c2 >> shift) & 0xFF) * t + (float)((c1 >> shift) & 0xFF) * (1.0f - t);
    out |= NearestLowByte(v) << shift;
  }
  return out;
}

uint32_t Colour_SetAlpha(uint32_t colour, uint32_t alpha) { return (colour & 0xFFFFFF) | (alpha & 0xFF) << 24; }

uint32_t Colour_PackARGB(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
  return (alpha & 0xFF) << 24 | (red & 0xFF) << 16 | (green & 0xFF) << 8 | (blue & 0xFF);
}

uint8_t Colour_FloatToByte(float f) {
  if (f > 1.0f) return 255;
  if (!(f >= 0.0f)) return 0;
  // Truncates where RoundByte rounds: 0.5 gives 127, not 128.
  return (uint8_t)(int32_t)(f * 255.0f);
}
