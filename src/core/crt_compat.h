// Behaviour of the Windows C runtime that games rely on, reproduced exactly
// rather than left to the host C library.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

// The C runtime's linear congruential generator (srand/rand): the same
// sequence for the same seed, values 0..32767.
void Crt_Srand(uint32_t seed);
int32_t Crt_Rand();

// strtol with a 32-bit long: out-of-range text clamps to INT32_MIN/INT32_MAX.
int32_t Crt_StrToLong(const char* text, char** end, int base);
// The 64-bit counterpart (clamps to INT64_MIN/INT64_MAX).
int64_t Crt_StrToInt64(const char* text, char** end, int base);
// atof: the longest prefix that forms a number; 0 for none.
double Crt_Atof(const char* text);

// Double to int32 as the hardware conversion does it: NaN, infinities and
// values outside the int32 range give 0x80000000 (INT32_MIN); otherwise the
// value truncated toward zero. Inline: the interpreter's array indices take
// it on every access.
// Whether a value truncates to an int32 without leaving its range (false
// for NaN and the infinities): the test a value from outside input passes
// before it is taken as a whole number.
inline bool Crt_TruncatesToInt32(double value) { return value > -2147483649.0 && value < 2147483648.0; }
inline int32_t Crt_DoubleToInt32(double value) {
  return Crt_TruncatesToInt32(value) ? static_cast<int32_t>(value) : INT32_MIN;
}
// Double to int64 likewise (INT64_MIN for NaN, infinities and out of range).
int64_t Crt_DoubleToInt64(double value);

// printf-style formatting whose %e, %E, %g and %G exponents have at least three
// digits ("1.000000e+005"), as the Windows runtime writes them.
std::string Crt_Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Crt_FormatV(const char* format, va_list ap);
