// UTF-8 helpers: decoding and encoding one character, counting, comparing and
// searching by character, and the byte-wise widening and narrowing of plain
// texts.
//
// Script texts hold characters of 1 to 4 bytes (code points up to U+10FFFF).
// Continuation bytes are not validated, but no decoder ever reads past the
// end of its text: the NUL-terminated forms stop at the terminator even in
// the middle of a sequence, and the bounded forms (suffix "N") stop at an
// explicit end. A sequence cut short by the end, a stray continuation byte
// used as a lead, a 4-byte sequence above U+10FFFF and a byte that cannot
// lead any sequence all decode as UTF8_REPLACEMENT_CHAR.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr uint32_t UTF8_REPLACEMENT_CHAR = 0xFFFD;
// The highest code point a character holds.
constexpr uint32_t UTF8_MAX_CODE_POINT = 0x10FFFF;

// Decodes the character at *cursor and advances the cursor past it; at the
// terminator returns 0 and leaves the cursor on it.
uint32_t UTF8_DecodeChar(const char** cursor);
uint32_t UTF8_DecodeChar(char** cursor);
// The same without moving anything.
uint32_t UTF8_DecodeAt(const char* p);
// Bounded forms: decode the character at *cursor, which must be below end; at
// or past end returns 0 without moving. Bytes of value 0 inside the span are
// ordinary characters.
uint32_t UTF8_DecodeCharN(const char** cursor, const char* end);
// Number of bytes the character at p occupies (0 at the terminator), never
// stepping over a terminator.
size_t UTF8_CharSize(const char* p);

// Writes the character (1 to 4 bytes, at most UTF8_MAX_BYTES) at *cursor and
// advances it. A code point above UTF8_MAX_CODE_POINT is written as
// UTF8_REPLACEMENT_CHAR.
void UTF8_EncodeChar(char** cursor, uint32_t c);
constexpr int32_t UTF8_MAX_BYTES = 4;
// 1 to 4.
int32_t UTF8_EncodedLength(uint32_t c);

// The first byte in [p, end) that is 0 or not ASCII, or end. Eight bytes at
// a time where it can: script texts are mostly ASCII.
inline const char* UTF8_AsciiRunEnd(const char* p, const char* end) {
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  while (end - p >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if ((w & kHigh) | ((w - kOnes) & ~w & kHigh)) break;  // a high bit or a zero byte
    p += 8;
  }
  while (p < end && (unsigned char)*p - 1u < 0x7Fu) ++p;  // 1..0x7F
  return p;
}

// Number of characters of a NUL-terminated text (0 for null).
int32_t UTF8_Length(const char* text);
// Number of characters in the first `length` bytes.
int32_t UTF8_LengthN(const char* text, size_t length);

// Compares at most n characters: 0 when equal over that span or both texts
// end, else code point of a minus code point of b at the first difference
// (the terminator counts as 0).
int32_t UTF8_CompareN(const char* a, const char* b, int32_t n);
// Whole texts after mapping A-Z to a-z; 0 when equal, else the difference of
// the unmapped code points at the first difference.
int32_t UTF8_CompareNoCase(const char* a, const char* b);
// The last character equal to c1 or c2, or null.
const char* UTF8_FindLastOf(const char* text, uint32_t c1, uint32_t c2);
char* UTF8_FindLastOf(char* text, uint32_t c1, uint32_t c2);

// A new managed UTF-16 text in which every byte became one unit,
// sign-extended (bytes from 0x80 become 0xFF80..0xFFFF); for ASCII texts.
// Null for null.
char16_t* Common_CharToWide(const char* text);
// A new managed text keeping the low byte of every unit. Null for null.
char* Common_WideToChar(const char16_t* wide);
