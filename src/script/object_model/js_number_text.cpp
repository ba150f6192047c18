// Numbers as text: the shortest digits that read back to the same double,
// laid out in plain or exponent form, digit strings in radix 2 to 36 and the
// digit values that number parsing uses.
#include <double-conversion/double-conversion.h>

#include <cmath>
#include <cstring>

#include "script/object_model/js_object_model.h"

namespace {

const char kLowerDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
const char kUpperDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

uint64_t Bits(double d) {
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}

}  // namespace

bool JS_IsNonFinite(double value) { return (Bits(value) & 0x7FF0000000000000ull) == 0x7FF0000000000000ull; }
bool JS_IsNonFiniteHigh(uint32_t high) { return (high & 0x7FF00000u) == 0x7FF00000u; }
bool JS_IsSignClear(double value) { return (Bits(value) >> 63) == 0; }

char* JS_FormatDigits(char* buffer, const char* digits, const char* digitsEnd, int32_t decpt, bool negative,
                      size_t size) {
  int32_t k = (int32_t)(digitsEnd - digits);
  if (size < (size_t)k + 6) return nullptr;
  char* p = buffer;
  char* last = buffer + size - 1;  // room for the terminating zero
  if (negative) *p++ = '-';
  if (decpt <= -6 || decpt > k + 20) {
    *p++ = digits[0];
    if (k > 1) {
      *p++ = '.';
      std::memcpy(p, digits + 1, (size_t)(k - 1));
      p += k - 1;
    }
    int32_t e = decpt - 1;
    char exp[16];
    int32_t n = 0;
    uint32_t magnitude = e < 0 ? (uint32_t)(-(int64_t)e) : (uint32_t)e;
    do {
      exp[n++] = (char)('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude > 0);
    if (p + 2 + n > last) return nullptr;
    *p++ = 'e';
    *p++ = e < 0 ? '-' : '+';
    while (n > 0) *p++ = exp[--n];
  } else if (decpt <= 0) {
    if (p + 2 + (-decpt) + k > last) return nullptr;
    *p++ = '0';
    *p++ = '.';
    for (int32_t i = 0; i < -decpt; ++i) *p++ = '0';
    std::memcpy(p, digits, (size_t)k);
    p += k;
  } else {
    int32_t zeros = decpt > k ? decpt - k : 0;
    if (p + k + 1 + zeros > last) return nullptr;
    int32_t whole = decpt < k ? decpt : k;
    std::memcpy(p, digits, (size_t)whole);
    p += whole;
    if (whole < k) {
      *p++ = '.';
      std::memcpy(p, digits + whole, (size_t)(k - whole));
      p += k - whole;
    }
    for (int32_t i = 0; i < zeros; ++i) *p++ = '0';
  }
  *p = '\0';
  return p;
}

char* JS_NumberToText(char* buffer, double value, int32_t digits, size_t size) {
  if (digits < 0) digits = 0;
  if (size < (size_t)digits + 10) return nullptr;
  if (JS_IsNonFinite(value)) {
    const char* text = (Bits(value) & 0x000FFFFFFFFFFFFFull) ? "NaN" : (std::signbit(value) ? "-Infinity" : "Infinity");
    std::strcpy(buffer, text);
    return buffer + std::strlen(text);
  }
  if (value == 0.0) {
    char* p = buffer;
    if (std::signbit(value)) *p++ = '-';
    *p++ = '0';
    *p = '\0';
    return p;
  }
  using double_conversion::DoubleToStringConverter;
  char work[128];
  bool sign = false;
  int length = 0;
  int point = 0;
  // Precision mode gives at most 120 digits: more carry no information.
  int requested = digits > 120 ? 120 : digits;
  DoubleToStringConverter::DoubleToAscii(value, digits == 0 ? DoubleToStringConverter::SHORTEST
                                                            : DoubleToStringConverter::PRECISION,
                                         requested, work, (int)sizeof work, &sign, &length, &point);
  // Precision mode may leave trailing zeros; the layout expects none.
  while (length > 1 && work[length - 1] == '0') --length;
  return JS_FormatDigits(buffer, work, work + length, point, sign, size);
}

int32_t JS_DigitValue(int32_t c, int32_t radix) {
  char ch = (char)(c & 0xFF);
  if (radix > 36) radix = 36;
  for (int32_t i = 0; i < radix; ++i) {
    if (kLowerDigits[i] == ch || kUpperDigits[i] == ch) return i;
  }
  return -1;
}

bool JS_IsRadixDigit(int32_t c, int32_t radix) { return JS_DigitValue(c, radix) >= 0; }

void JS_IntegerToRadix(double value, int32_t radix, char* out) {
  if (radix < 2 || radix > 36) radix = 10;
  char work[JS_RADIX_BUFFER];
  int32_t n = 0;
  if (!(value >= 0.0) || JS_IsNonFinite(value)) value = 0.0;
  do {
    work[n++] = kLowerDigits[(int32_t)std::fmod(value, (double)radix)];
    value = std::floor(value / radix);
  } while (value > 0 && n < (int32_t)sizeof work - 1);
  for (int32_t i = 0; i < n; ++i) out[i] = work[n - 1 - i];
  out[n] = '\0';
}

void JS_FractionToRadix(double fraction, int32_t radix, char* out) {
  if (radix < 2 || radix > 36) radix = 10;
  int32_t n = 0;
  // A fraction that does not end in this radix (0.5 in radix 3) would give
  // digits forever: the digits stop at the bound, which keeps the text, with
  // sign, integer digits and point, inside the caller's buffer.
  while (fraction > 0 && n < JS_FRACTION_DIGITS_MAX) {
    double scaled = fraction * radix;
    double whole = std::floor(scaled);
    fraction = scaled - whole;
    int32_t d = (int32_t)whole;
    if (d < 0 || d >= radix) break;
    out[n++] = kLowerDigits[d];
  }
  out[n] = '\0';
}
