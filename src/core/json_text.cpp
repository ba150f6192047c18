/*
 * Turns zero-terminated bytes into JSON string content in one pass. ASCII goes through a switch of
 * escapes, and higher bytes must pass a UTF-8 check before being copied; null gives an empty
 * result.
 */
#include "core/json_text.h"

#include <cstdint>
#include <cstdio>

std::string Json_EscapeText(const char* text) {
  std::string out;
  if (text == nullptr) return out;
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  while (*p) {
    const uint8_t c = *p;
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20 || c == 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", c);
            out += code;
          } else {
            out += (char)c;
          }
      }
      p++;
      continue;
    }
    // A whole, shortest-form UTF-8 sequence of a scalar value is copied;
    // anything else is one replacement character per byte.
    int32_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? (c <= 0xEF ? 3 : 0) : c >= 0xC2 ? 2 : 0;
    // The lead byte gives the top bits: E2 82 AC starts at 2, becomes 0x82, then 0x20AC.
    uint32_t value = length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
    bool valid = length != 0;
    for (int32_t i = 1; valid && i < length; i++) {
      // The terminating zero fails this test, so a sequence cut off by the end is never read past
      // it.
      if ((p[i] & 0xC0) != 0x80) valid = false;
      else value = (value << 6) | (p[i] & 0x3F);
    }
    if (valid && length == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) valid = false;
    if (valid && length == 4 && (value < 0x10000 || value > 0x10FFFF)) valid = false;
    if (!valid) {
      out += "\\ufffd";
      // Only one byte is skipped, so the rest are judged afresh: E2 82 41 gives two replacements,
      // then 'A'.
      p++;
      continue;
    }
    out.append(reinterpret_cast<const char*>(p), (size_t)length);
    p += length;
  }
  return out;
}
