/*
 * Checks decoding, encoding, counting, comparing and searching of UTF-8 text, plus the byte-wise
 * conversion between narrow and 16-bit strings. Valid text is tested at the length boundaries and
 * over the whole code point range. Damaged text goes through both the terminated and the bounded
 * decoders, which must agree on the characters and end exactly at the end of the input.
 */
#include "core/utf8.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/memory_manager.h"

namespace {

// A copy of the bytes in a block of exactly that size (plus the terminator when
// asked), so that AddressSanitizer catches any read past the end.
std::unique_ptr<char[]> Exact(const std::string& bytes, bool terminated) {
  std::unique_ptr<char[]> p(new char[bytes.size() + (terminated ? 1 : 0)]);
  std::memcpy(p.get(), bytes.data(), bytes.size());
  if (terminated) p[bytes.size()] = 0;
  return p;
}

// The cases sit on both sides of each change in length: 0x7F and 0x80, 0x7FF and 0x800, 0xFFFF and
// 0x10000, with 0x10FFFF as the last valid code point.
TEST(Utf8, DecodesAndEncodesEachLength) {
  struct Case {
    uint32_t code;
    std::string bytes;
  } cases[] = {
      {0x41, "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0xE9, "\xC3\xA9"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x20AC, "\xE2\x82\xAC"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    char out[4] = {};
    char* cursor = out;
    UTF8_EncodeChar(&cursor, c.code);
    EXPECT_EQ(cursor - out, (ptrdiff_t)c.bytes.size());
    EXPECT_EQ(UTF8_EncodedLength(c.code), (int32_t)c.bytes.size());
    EXPECT_EQ(std::string(out, cursor - out), c.bytes);

    auto text = Exact(c.bytes, true);
    const char* p = text.get();
    // Decoding in place takes the pointer by value, so the call after it still starts at the same
    // character.
    EXPECT_EQ(UTF8_DecodeAt(p), c.code);
    EXPECT_EQ(UTF8_DecodeChar(&p), c.code);
    EXPECT_EQ(p - text.get(), (ptrdiff_t)c.bytes.size());
    EXPECT_EQ(UTF8_DecodeChar(&p), 0);  // the terminator: no move
    EXPECT_EQ(p - text.get(), (ptrdiff_t)c.bytes.size());
  }
}

TEST(Utf8, RoundTripsEveryCodePoint) {
  std::vector<char> text;
  // Starts at 1 because an encoded 0 would end the text early. Surrogate values are not skipped,
  // so they too must survive as three-byte sequences.
  for (uint32_t c = 1; c <= UTF8_MAX_CODE_POINT; ++c) {
    char buf[UTF8_MAX_BYTES];
    char* cursor = buf;
    UTF8_EncodeChar(&cursor, c);
    text.insert(text.end(), buf, cursor);
  }
  text.push_back(0);
  // One character for each value from 1 up, so the count equals the highest code point.
  EXPECT_EQ(UTF8_Length(text.data()), (int32_t)UTF8_MAX_CODE_POINT);
  const char* p = text.data();
  for (uint32_t c = 1; c <= UTF8_MAX_CODE_POINT; ++c) ASSERT_EQ(UTF8_DecodeChar(&p), c);
  EXPECT_EQ(*p, 0);
}

// Damaged input: sequences cut by the terminator or the end of the span, stray
// continuation bytes, 4-byte sequences beyond U+10FFFF and bytes that lead
// nothing. Every case
// sits in a block of exactly its size.
TEST(Utf8, MalformedInputNeverReadsPastTheEnd) {
  // A cut sequence decodes to one 0xFFFD however many of its bytes are there, so E2 82 gives one.
  // Stray continuation bytes and bytes that lead nothing give one each. F4 90 80 80 is complete
  // but too large, and its four bytes together give one.
  struct Case {
    std::string bytes;
    std::vector<uint32_t> chars;  // as decoded
  } cases[] = {
      {"\xE2", {0xFFFD}},
      {"\xE2\x82", {0xFFFD}},
      {"\xC3", {0xFFFD}},
      {"ab\xE2\x82", {'a', 'b', 0xFFFD}},
      {"\x80\x81", {0xFFFD, 0xFFFD}},
      {"\xA9x", {0xFFFD, 'x'}},
      {"\xF0\x9F\x98\x80!", {0x1F600, '!'}},
      {"\xF4\x90\x80\x80!", {0xFFFD, '!'}},
      {"\xF0\x9F\x98", {0xFFFD}},
      {"\xF8\xFF" "a", {0xFFFD, 0xFFFD, 'a'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    // Terminated.
    auto z = Exact(c.bytes, true);
    std::vector<uint32_t> got;
    const char* p = z.get();
    while (*p) got.push_back(UTF8_DecodeChar(&p));
    EXPECT_EQ(got, c.chars);
    // The decoder stops on the terminator itself, even when the last sequence announced more bytes
    // than there are.
    EXPECT_EQ(p, z.get() + c.bytes.size());
    EXPECT_EQ(UTF8_Length(z.get()), (int32_t)c.chars.size());
    // Bounded, without a terminator.
    auto n = Exact(c.bytes, false);
    const char* end = n.get() + c.bytes.size();
    got.clear();
    p = n.get();
    while (p < end) got.push_back(UTF8_DecodeCharN(&p, end));
    EXPECT_EQ(got, c.chars);
    EXPECT_EQ(p, end);
    // At the end of the span the decoder returns 0 without moving, as the other one does on a
    // terminator.
    EXPECT_EQ(UTF8_DecodeCharN(&p, end), 0);
    EXPECT_EQ(UTF8_LengthN(n.get(), c.bytes.size()), (int32_t)c.chars.size());
  }
}

TEST(Utf8, CutSequenceStopsOnTheTerminator) {
  auto z = Exact("\xE2", true);
  // E2 announces three bytes, but only one precedes the terminator.
  EXPECT_EQ(UTF8_CharSize(z.get()), 1u);
  EXPECT_EQ(UTF8_DecodeAt(z.get()), 0xFFFD);
  // Search and compare walk cut texts safely too.
  EXPECT_EQ(UTF8_FindLastOf(z.get(), '/', '\\'), nullptr);
  auto a = Exact("x\xEF", true);
  auto b = Exact("x\xEF\xBF", true);
  // The bytes differ, yet both texts decode to 'x' and one 0xFFFD, so they compare equal. The
  // limit of 5 is beyond both ends.
  EXPECT_EQ(UTF8_CompareN(a.get(), b.get(), 5), 0);
  EXPECT_EQ(UTF8_CompareNoCase(a.get(), b.get()), 0);
}

TEST(Utf8, LengthCountsCharacters) {
  EXPECT_EQ(UTF8_Length("ab\xE2\x82\xAC"), 3);
  EXPECT_EQ(UTF8_Length(""), 0);
  EXPECT_EQ(UTF8_Length(nullptr), 0);
}

// The limit counts characters, not bytes: with 2, the last case compares the whole euro sign with
// the whole accented letter. The result is the difference of the first code points that differ,
// and a text that ends early counts as 0 there, which gives -'c' for "ab" against "abc".
TEST(Utf8, CompareN) {
  struct Case {
    const char* a;
    const char* b;
    int32_t n;
    int32_t expected;
  } cases[] = {
      {"abc", "xyz", 0, 0},
      {"abcdef", "abcxyz", 3, 0},
      {"abc", "abc", 10, 0},
      {"abc", "abd", 3, 'c' - 'd'},
      {"ab", "abc", 3, -'c'},
      {"a\xE2\x82\xAC", "a\xC3\xA9", 2, 0x20AC - 0xE9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(UTF8_CompareN(c.a, c.b, c.n), c.expected);
  }
}

TEST(Utf8, CompareNoCaseMapsOnlyAsciiLetters) {
  EXPECT_EQ(UTF8_CompareNoCase("C:/Games/Save.INI", "c:/games/save.ini"), 0);
  EXPECT_EQ(UTF8_CompareNoCase("abc", "abd"), 'c' - 'd');
  // The difference is of the unmapped code points.
  EXPECT_EQ(UTF8_CompareNoCase("B", "a"), 'B' - 'a');
  // Non-ASCII letters keep their case.
  EXPECT_NE(UTF8_CompareNoCase("\xC3\x89", "\xC3\xA9"), 0);
  EXPECT_EQ(UTF8_CompareNoCase("ab", "abc"), -'c');
}

TEST(Utf8, FindLastOf) {
  // The literal is split because 'f' is a hex digit and would otherwise be read as part of the
  // escape.
  const char* path = "dir\\sub/\xE2\x82\xAC" "file";
  EXPECT_EQ(UTF8_FindLastOf(path, '/', '\\'), path + 7);
  EXPECT_EQ(UTF8_FindLastOf("nothing", '/', '\\'), nullptr);
  const char* trailing = "a/b/";
  EXPECT_EQ(UTF8_FindLastOf(trailing, '/', '/'), trailing + 3);
  const char* euro = "x\xE2\x82\xAC" "y\xE2\x82\xAC";
  // The result points at the first byte of the character: x is at 0, the first euro sign at 1, y
  // at 4 and the second euro sign at 5. The 0 given as the other candidate does not match the
  // terminator.
  EXPECT_EQ(UTF8_FindLastOf(euro, 0x20AC, 0), euro + 5);
}

// These conversions work unit by unit and decode no UTF-8. A byte from 0x80 up is sign-extended,
// so 0x80 becomes 0xFF80, and narrowing keeps the low byte, which restores it. The caller frees
// each result with MM_Free.
TEST(Utf8, WideAndNarrow) {
  char16_t* wide = Common_CharToWide("Ab\x80\xFF");
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide[0], u'A');
  EXPECT_EQ(wide[1], u'b');
  EXPECT_EQ(wide[2], (char16_t)0xFF80);
  EXPECT_EQ(wide[3], (char16_t)0xFFFF);
  EXPECT_EQ(wide[4], 0);
  char* narrow = Common_WideToChar(wide);
  EXPECT_STREQ(narrow, "Ab\x80\xFF");
  MM_Free(narrow);
  MM_Free(wide);
  const char16_t units[] = {0x0141, 0x20, 0};
  // 0x0141 loses its high byte and becomes 0x41, 'A'.
  narrow = Common_WideToChar(units);
  EXPECT_STREQ(narrow, "A ");
  MM_Free(narrow);
  EXPECT_EQ(Common_CharToWide(nullptr), nullptr);
}

}  // namespace
