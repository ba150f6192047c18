/*
 * Walks UTF-8 text one character at a time, with a single decoder behind the reading, counting,
 * comparing and searching functions. Text ends either at a NUL or at a given end pointer, and
 * malformed input yields the replacement character while still moving forward, so loops over it
 * finish. Encoding and its length query share the same size thresholds. The two wide conversions
 * at the end stand apart: they map single bytes to 16-bit units and back without decoding.
 */
#include "core/utf8.h"

#include <cstring>

#include "core/memory_manager.h"

namespace {

// Decodes one character at p. With end null the text is NUL-terminated and
// *p is not 0; otherwise p < end. Stores the bytes consumed in *size (at
// least 1, never past the end or onto a terminator).
inline uint32_t DecodeOne(const unsigned char* p, const unsigned char* end, size_t* size) {
  const unsigned lead = p[0];
  if (lead < 0x80) {
    *size = 1;
    return lead;
  }
  size_t need;
  if (lead >= 0xC0 && lead < 0xE0) {
    need = 2;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    need = 3;
  } else if (lead >= 0xF0 && lead < 0xF8) {
    need = 4;
  } else {
    // A continuation byte or a byte that leads nothing: skip it alone.
    *size = 1;
    return UTF8_REPLACEMENT_CHAR;
  }
  for (size_t i = 1; i < need; ++i) {
    // Tested byte by byte before the sequence is assembled, so nothing past the end is read. For
    // E2 82 followed by NUL, the loop stops at i = 2 and reports size 2, leaving the cursor on the
    // terminator.
    const bool atEnd = end ? (p + i >= end) : (p[i] == 0);
    if (atEnd) {
      *size = i;  // cut short: stop on the terminator or at the end
      return UTF8_REPLACEMENT_CHAR;
    }
  }
  *size = need;
  // C3 A9 gives (3 << 6) | 0x29 = 0xE9.
  if (need == 2) return ((lead & 0x1F) << 6) | (p[1] & 0x3F);
  if (need == 3) return ((lead & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
  const uint32_t c = ((lead & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
  // Four bytes can carry values up to 0x1FFFFF; one above the maximum is replaced, but its four
  // bytes still count as consumed.
  return c <= UTF8_MAX_CODE_POINT ? c : UTF8_REPLACEMENT_CHAR;
}

inline uint32_t DecodeZ(const char** cursor) {
  const unsigned char* p = (const unsigned char*)*cursor;
  // The cursor stays on the terminator, so further calls keep returning 0.
  if (*p == 0) return 0;
  size_t size;
  uint32_t c = DecodeOne(p, nullptr, &size);
  *cursor += size;
  return c;
}

inline uint32_t LowerAscii(uint32_t c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

}  // namespace

uint32_t UTF8_DecodeChar(const char** cursor) { return DecodeZ(cursor); }

uint32_t UTF8_DecodeChar(char** cursor) {
  // A char** does not convert to const char**, so a local copy is decoded and the caller's cursor
  // moves by the same distance.
  const char* p = *cursor;
  uint32_t c = DecodeZ(&p);
  *cursor += p - *cursor;
  return c;
}

uint32_t UTF8_DecodeAt(const char* p) { return DecodeZ(&p); }

uint32_t UTF8_DecodeCharN(const char** cursor, const char* end) {
  const unsigned char* p = (const unsigned char*)*cursor;
  // Here 0 comes back without movement; a zero byte inside the range also returns 0 but advances
  // by one.
  if (!p || p >= (const unsigned char*)end) return 0;
  size_t size;
  uint32_t c = DecodeOne(p, (const unsigned char*)end, &size);
  *cursor += size;
  return c;
}

size_t UTF8_CharSize(const char* p) {
  if (*p == 0) return 0;
  size_t size;
  DecodeOne((const unsigned char*)p, nullptr, &size);
  return size;
}

// Writes one to four bytes and no terminator; the caller provides the room. 0x20AC becomes E2 82
// AC.
void UTF8_EncodeChar(char** cursor, uint32_t c) {
  unsigned char* p = (unsigned char*)*cursor;
  if (c > UTF8_MAX_CODE_POINT) c = UTF8_REPLACEMENT_CHAR;
  if (c < 0x80) {
    p[0] = (unsigned char)c;
    *cursor += 1;
  } else if (c < 0x800) {
    p[0] = (unsigned char)(0xC0 | ((c >> 6) & 0x1F));
    p[1] = (unsigned char)(0x80 | (c & 0x3F));
    *cursor += 2;
  } else if (c < 0x10000) {
    p[0] = (unsigned char)(0xE0 | ((c >> 12) & 0x0F));
    p[1] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
    p[2] = (unsigned char)(0x80 | (c & 0x3F));
    *cursor += 3;
  } else {
    p[0] = (unsigned char)(0xF0 | ((c >> 18) & 0x07));
    p[1] = (unsigned char)(0x80 | ((c >> 12) & 0x3F));
    p[2] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
    p[3] = (unsigned char)(0x80 | (c & 0x3F));
    *cursor += 4;
  }
}

int32_t UTF8_EncodedLength(uint32_t c) {
  if (c > UTF8_MAX_CODE_POINT) c = UTF8_REPLACEMENT_CHAR;
  return c < 0x80 ? 1 : (c < 0x800 ? 2 : (c < 0x10000 ? 3 : 4));
}

int32_t UTF8_Length(const char* text) {
  if (!text) return 0;
  int32_t n = 0;
  while (*text) {
    text += UTF8_CharSize(text);
    ++n;
  }
  return n;
}

int32_t UTF8_LengthN(const char* text, size_t length) {
  if (!text) return 0;
  const char* end = text + length;
  int32_t n = 0;
  // Bounded by the end alone, so embedded zero bytes count as characters.
  while (text < end) {
    UTF8_DecodeCharN(&text, end);
    ++n;
  }
  return n;
}

// The limit n counts characters, not bytes.
int32_t UTF8_CompareN(const char* a, const char* b, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t ca = DecodeZ(&a);
    const uint32_t cb = DecodeZ(&b);
    if (ca != cb) return (int32_t)ca - (int32_t)cb;
    if (ca == 0) return 0;
  }
  return 0;
}

int32_t UTF8_CompareNoCase(const char* a, const char* b) {
  for (;;) {
    const uint32_t ca = DecodeZ(&a);
    const uint32_t cb = DecodeZ(&b);
    if (LowerAscii(ca) != LowerAscii(cb)) return (int32_t)ca - (int32_t)cb;
    if (ca == 0) return 0;
  }
}

const char* UTF8_FindLastOf(const char* text, uint32_t c1, uint32_t c2) {
  if (!text) return nullptr;
  const char* found = nullptr;
  while (*text) {
    // Kept before decoding moves text, so the result points at the character's first byte.
    const char* at = text;
    const uint32_t c = DecodeZ(&text);
    if (c == c1 || c == c2) found = at;
  }
  return found;
}

char* UTF8_FindLastOf(char* text, uint32_t c1, uint32_t c2) {
  return const_cast<char*>(UTF8_FindLastOf(static_cast<const char*>(text), c1, c2));
}

char16_t* Common_CharToWide(const char* text) {
  if (!text) return nullptr;
  const size_t len = std::strlen(text);
  char16_t* wide = (char16_t*)MM_Alloc((len + 1) * sizeof(char16_t));
  // The byte is sign-extended: 0xE9 becomes 0xFFE9, and Common_WideToChar's low-byte mask restores
  // 0xE9.
  for (size_t i = 0; i < len; ++i) wide[i] = (char16_t)(int16_t)(signed char)text[i];
  wide[len] = 0;
  return wide;
}

char* Common_WideToChar(const char16_t* wide) {
  if (!wide) return nullptr;
  size_t len = 0;
  while (wide[len]) ++len;
  char* text = (char*)MM_Alloc(len + 1);
  for (size_t i = 0; i < len; ++i) text[i] = (char)(wide[i] & 0xFF);
  text[len] = 0;
  return text;
}
