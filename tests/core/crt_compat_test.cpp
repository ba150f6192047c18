/*
 * Pins down replacements for C runtime functions to the results of the Windows runtime, whatever
 * the host's own library does: the random sequence, number parsing with a 32-bit long, conversion
 * of doubles to integers, and printf exponents. Most tests are tables of input and exact expected
 * result, with the edge of each range on both sides. The generator's state belongs to a thread and
 * errno is shared between calls, so the tests set or reset them before relying on them.
 */
#include "core/crt_compat.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace {

// ---------------------------------------------------------------------------
// rand
// ---------------------------------------------------------------------------

TEST(CrtRandTest, UnseededSequenceIsTheRuntimesDefault) {
  // A fresh thread starts at seed 1, as every thread does on Windows.
  int32_t got[5] = {};
  // Other tests may already have seeded this thread, so the default is observed in a new one. Its
  // first step gives 1 * 214013 + 2531011 = 2745024, and shifting right by 16 leaves 41. The join
  // must come before the results are read.
  std::thread([&] {
    for (int32_t& v : got) v = Crt_Rand();
  }).join();
  const int32_t expected[5] = {41, 18467, 6334, 26500, 19169};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(got[i], expected[i]) << i;
}

TEST(CrtRandTest, SeedUsedAtLoadAndRestartGivesTheFixedSequence) {
  // state = state * 214013 + 2531011; value = (state >> 16) & 0x7FFF.
  const int32_t expected[10] = {15734, 17252, 2291, 16046, 9465, 19351, 15218, 12336, 30389, 8156};
  // The second round shows that seeding discards the old state completely. For the first draw the
  // state, kept to 32 bits, is 3178690071; shifted right by 16 it is 48502, and masking with
  // 0x7FFF gives 15734.
  for (int round = 0; round < 2; ++round) {
    Crt_Srand(2101988);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(Crt_Rand(), expected[i]) << "round " << round << " draw " << i;
  }
}

TEST(CrtRandTest, ValuesStayInRange) {
  // A seed with the top bit set: the shift and mask must still give 15 bits without a sign, at
  // most 32767.
  Crt_Srand(0xDEADBEEF);
  for (int i = 0; i < 100000; ++i) {
    int32_t v = Crt_Rand();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 32767);
  }
}

// ---------------------------------------------------------------------------
// strtol with a 32-bit long
// ---------------------------------------------------------------------------

struct StrToLongCase {
  const char* text;
  int base;
  int32_t value;
  // Characters from the start of the text to the end pointer, including leading white space and
  // the sign.
  size_t consumed;
  // Whether errno must be ERANGE afterwards; a clamped value alone cannot tell, since INT32_MAX
  // and INT32_MIN are also valid results.
  bool range;
};

TEST(CrtStrToLongTest, ParsesClampsAndReportsTheEnd) {
  // Clamping does not shorten the parse: digits past the limit are still consumed, so the 23-digit
  // number ends at 23. Hexadecimal input clamps as well, so FFFFFFFF gives INT32_MAX and not -1.
  // Without a digit nothing is consumed, not even the white space before it.
  const StrToLongCase cases[] = {
      {"123", 10, 123, 3, false},
      {"  -42xyz", 10, -42, 5, false},
      {"+7", 10, 7, 2, false},
      {"2147483647", 10, INT32_MAX, 10, false},
      {"2147483648", 10, INT32_MAX, 10, true},
      {"-2147483648", 10, INT32_MIN, 11, false},
      {"-2147483649", 10, INT32_MIN, 11, true},
      {"99999999999999999999999", 10, INT32_MAX, 23, true},
      {"-99999999999999999999999", 10, INT32_MIN, 24, true},
      {"0x1F", 16, 31, 4, false},
      {"0x1F", 0, 31, 4, false},
      {"017", 0, 15, 3, false},
      {"0", 0, 0, 1, false},
      {"ff", 16, 255, 2, false},
      {"FFFFFFFF", 16, INT32_MAX, 8, true},
      {"z", 36, 35, 1, false},
      {"102", 2, 2, 2, false},
      {"", 10, 0, 0, false},
      {"   ", 10, 0, 0, false},
      {"-", 10, 0, 0, false},
      {"abc", 10, 0, 0, false},
      // A bare "0x" has no digit: nothing is consumed.
      {"0x", 16, 0, 0, false},
      {"0xg", 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    char* end = nullptr;
    // A successful parse leaves errno alone, so an ERANGE from the previous case would otherwise
    // be taken for this one's.
    errno = 0;
    int32_t v = Crt_StrToLong(c.text, &end, c.base);
    EXPECT_EQ(v, c.value) << '"' << c.text << "\" base " << c.base;
    EXPECT_EQ(static_cast<size_t>(end - c.text), c.consumed) << '"' << c.text << '"';
    EXPECT_EQ(errno == ERANGE, c.range) << '"' << c.text << '"';
  }
}

TEST(CrtStrToLongTest, BadBaseAndNullEnd) {
  char* end = nullptr;
  const char* t = "12";
  // Valid bases are 0 and 2 to 36. For others the result is 0 and the end pointer goes back to the
  // start, as if no number were there.
  EXPECT_EQ(Crt_StrToLong(t, &end, 1), 0);
  EXPECT_EQ(end, t);
  EXPECT_EQ(Crt_StrToLong(t, &end, 37), 0);
  // The end pointer is optional, and a null text counts as having no number.
  EXPECT_EQ(Crt_StrToLong("12", nullptr, 10), 12);
  EXPECT_EQ(Crt_StrToLong(nullptr, nullptr, 10), 0);
}

TEST(CrtStrToInt64Test, ClampsToTheSixtyFourBitRange) {
  char* end = nullptr;
  errno = 0;
  EXPECT_EQ(Crt_StrToInt64("9223372036854775807", &end, 10), INT64_MAX);
  EXPECT_EQ(errno, 0);
  EXPECT_EQ(Crt_StrToInt64("-9223372036854775808", &end, 10), INT64_MIN);
  EXPECT_EQ(errno, 0);
  EXPECT_EQ(Crt_StrToInt64("9223372036854775808", &end, 10), INT64_MAX);
  EXPECT_EQ(errno, ERANGE);
  // Cleared again so that the check after the negative overflow cannot pass on the ERANGE of the
  // positive one.
  errno = 0;
  EXPECT_EQ(Crt_StrToInt64("-9223372036854775809", &end, 10), INT64_MIN);
  EXPECT_EQ(errno, ERANGE);
  // One past the 32-bit maximum must come through unclamped, which shows that the wide parser does
  // not go through the narrow one.
  EXPECT_EQ(Crt_StrToInt64("2147483648", &end, 10), 2147483648LL);
  EXPECT_EQ(Crt_StrToInt64("0x7fffffffffffffff", &end, 0), INT64_MAX);
}

// ---------------------------------------------------------------------------
// atof
// ---------------------------------------------------------------------------

TEST(CrtAtofTest, TakesTheLongestNumericPrefix) {
  struct Case {
    const char* text;
    double value;
  };
  // An exponent counts only when a digit follows, so "1e+" falls back to 1. Hexadecimal and the
  // words inf and nan are not accepted: "0x10" stops after its first zero. Too large a number
  // gives infinity.
  const Case cases[] = {
      {"1.5", 1.5},        {"  -2.25abc", -2.25}, {"+3", 3.0},     {".5", 0.5},      {"5.", 5.0},
      {"1e3", 1000.0},     {"1e", 1.0},           {"1e+", 1.0},    {"2E-2x", 0.02},  {"abc", 0.0},
      {"", 0.0},           {".", 0.0},            {"-", 0.0},      {"0x10", 0.0},    {"inf", 0.0},
      {"nan", 0.0},        {"12,5", 12.0},        {"0.1", 0.1},    {"1e400", HUGE_VAL},
  };
  // Compared exactly, so 0.1 must round to the same double as the literal.
  for (const auto& c : cases) EXPECT_EQ(Crt_Atof(c.text), c.value) << '"' << c.text << '"';
  EXPECT_EQ(Crt_Atof(nullptr), 0.0);
}

// ---------------------------------------------------------------------------
// double to integer
// ---------------------------------------------------------------------------

TEST(CrtDoubleToIntTest, OutOfRangeGivesTheIndefiniteInteger) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double in;
    int32_t out;
    bool fits;  // Crt_TruncatesToInt32: a true truncation, not the indefinite integer
  };
  // The limits apply after truncation, so values strictly between -2147483649 and 2147483648 fit.
  // INT32_MIN is both a real result and the mark for failure: -2147483648.9 truncates to it, while
  // NaN merely yields it. Only the last column separates the two.
  const Case cases[] = {
      {2.9, 2, true},
      {-2.9, -2, true},
      {0.0, 0, true},
      {-0.0, 0, true},
      {2147483647.0, INT32_MAX, true},
      {2147483647.9, INT32_MAX, true},
      {-2147483648.0, INT32_MIN, true},
      {-2147483648.9, INT32_MIN, true},
      {2147483648.0, INT32_MIN, false},
      {-2147483649.0, INT32_MIN, false},
      {3e9, INT32_MIN, false},
      {-3e9, INT32_MIN, false},
      {nan, INT32_MIN, false},
      {inf, INT32_MIN, false},
      {-inf, INT32_MIN, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Crt_DoubleToInt32(c.in), c.out) << c.in;
    EXPECT_EQ(Crt_TruncatesToInt32(c.in), c.fits) << c.in;
  }

  EXPECT_EQ(Crt_DoubleToInt64(3e9), 3000000000LL);
  EXPECT_EQ(Crt_DoubleToInt64(-2.5), -2);
  // 2^63 is the first double too large. The largest one below it is 2^63 - 1024, tested two lines
  // down; -2^63 itself fits and happens to equal the failure mark.
  EXPECT_EQ(Crt_DoubleToInt64(9223372036854775808.0), INT64_MIN);
  EXPECT_EQ(Crt_DoubleToInt64(-9223372036854775808.0), INT64_MIN);
  EXPECT_EQ(Crt_DoubleToInt64(9223372036854774784.0), 9223372036854774784LL);
  EXPECT_EQ(Crt_DoubleToInt64(nan), INT64_MIN);
  EXPECT_EQ(Crt_DoubleToInt64(-inf), INT64_MIN);
}

// ---------------------------------------------------------------------------
// formatting
// ---------------------------------------------------------------------------

TEST(CrtFormatTest, ExponentsHaveAtLeastThreeDigits) {
  EXPECT_EQ(Crt_Format("%e", 100000.0), "1.000000e+005");
  EXPECT_EQ(Crt_Format("%g", 1e20), "1e+020");
  EXPECT_EQ(Crt_Format("%g", 1234567.0), "1.23457e+006");
  EXPECT_EQ(Crt_Format("%g", 1e-5), "1e-005");
  EXPECT_EQ(Crt_Format("%g", 0.0001), "0.0001");
  EXPECT_EQ(Crt_Format("%G", 1e-300), "1E-300");
  EXPECT_EQ(Crt_Format("%E", 2.5), "2.500000E+000");
  EXPECT_EQ(Crt_Format("%.2e", 1234.5), "1.23e+003");
  EXPECT_EQ(Crt_Format("%.*e", 3, 1.0), "1.000e+000");
  // The L modifier means the argument must be fetched as a long double; fetching a double would
  // misread it.
  EXPECT_EQ(Crt_Format("%Le", 1e5L), "1.000000e+005");
}

TEST(CrtFormatTest, FieldWidthCountsTheWidenedExponent) {
  // Padding has to be worked out after the exponent is widened: 1.000000e+005 has 13 characters,
  // so width 14 leaves one space. Zeros go between sign and digits, and a negative width passed
  // through * means left alignment.
  EXPECT_EQ(Crt_Format("[%14e]", 1e5), "[ 1.000000e+005]");
  EXPECT_EQ(Crt_Format("[%-10g]", 1e20), "[1e+020    ]");
  EXPECT_EQ(Crt_Format("[%010g]", -1e20), "[-0001e+020]");
  EXPECT_EQ(Crt_Format("[%+g]", 1e20), "[+1e+020]");
  EXPECT_EQ(Crt_Format("[%*g]", 8, 1e20), "[  1e+020]");
  EXPECT_EQ(Crt_Format("[%*g]", -8, 1e20), "[1e+020  ]");
  EXPECT_EQ(Crt_Format("[%#.3g]", 1e20), "[1.00e+020]");
}

TEST(CrtFormatTest, OtherConversionsAreUnchanged) {
  EXPECT_EQ(Crt_Format("%d|%5i|%-3d|%03d", 42, -7, 1, 5), "42|   -7|1  |005");
  EXPECT_EQ(Crt_Format("%u %x %X %o", 4000000000u, 255u, 255u, 8u), "4000000000 ff FF 10");
  EXPECT_EQ(Crt_Format("%lld %llu", -9000000000LL, 18000000000ULL), "-9000000000 18000000000");
  EXPECT_EQ(Crt_Format("%ld %zu", 123456L, static_cast<size_t>(77)), "123456 77");
  EXPECT_EQ(Crt_Format("%s|%5s|%-4s|%.2s", "ab", "cd", "e", "fgh"), "ab|   cd|e   |fg");
  EXPECT_EQ(Crt_Format("%c%c", 'o', 'k'), "ok");
  EXPECT_EQ(Crt_Format("%.2f %f", 3.14159, 1e5), "3.14 100000.000000");
  EXPECT_EQ(Crt_Format("100%%"), "100%");
  // The text "e+05" comes from a string argument and must stay as it is. Widening exponents in the
  // finished output would turn this into 1e+0052, so it has to be done per conversion.
  EXPECT_EQ(Crt_Format("%d%s%g", 1, "e+05", 2.0), "1e+052");
  EXPECT_EQ(Crt_Format("no conversions"), "no conversions");
}

TEST(CrtFormatTest, LongOutputIsNotCut) {
  std::string big(1000, 'x');
  // The result is far longer than the format, so the size must come from the formatted output. An
  // exponent of 100 already has three digits and gains none.
  std::string s = Crt_Format("<%s|%e>", big.c_str(), 1e100);
  EXPECT_EQ(s, "<" + big + "|1.000000e+100>");
}

TEST(CrtFormatTest, InfinityAndNanHaveNoExponentToWiden) {
  const double inf = std::numeric_limits<double>::infinity();
  std::string s = Crt_Format("%g", inf);
  EXPECT_EQ(s.find("e+0"), std::string::npos);
  // Zero padding applies to finite numbers only, so the width is filled with something other than
  // zeros.
  EXPECT_EQ(Crt_Format("%08g", inf).size(), 8u);
  EXPECT_EQ(Crt_Format("%08g", inf).find('0'), std::string::npos);
}

}  // namespace
