#include "resources/text_lines.h"

#include <cstring>

#include "core/run_settings.h"
#include "core/utf8.h"
#include "resources/font.h"

namespace {

constexpr char32_t kCR = 13;
constexpr char32_t kLF = 10;
constexpr size_t kKeptCodePoints = 65536;

void AddLine(const std::vector<char32_t>& t, size_t start, size_t end, TextLines* lines) {
  lines->starts.push_back(lines->text.size());
  lines->text.insert(lines->text.end(), t.begin() + (ptrdiff_t)start, t.begin() + (ptrdiff_t)end);
  lines->text.push_back(0);
}

// Lines between CR and LF; CR LF and LF CR are one break each, and a break
// at the end starts no further line.
void SplitAtBreaks(const std::vector<char32_t>& t, TextLines* lines) {
  const size_t n = t.size();
  size_t start = 0;
  while (start < n) {
    size_t end = start;
    while (end < n && t[end] != kCR && t[end] != kLF) end++;
    AddLine(t, start, end, lines);
    if (end >= n) break;
    size_t next = end + 1;
    if (next < n && (t[next] == kCR || t[next] == kLF) && t[next] != t[end]) next++;
    start = next;
  }
}

// Lines of at most maxWidth by the font's advances, broken at CR, between
// words or, for a word wider than a line, inside it. A line's leading spaces
// stay with it; spaces before a cut do not.
void Wrap(const std::vector<char32_t>& t, int32_t maxWidth, CFontTS* font, TextLines* lines) {
  const size_t n = t.size();
  size_t start = 0;
  while (start < n) {
    size_t measured = start;
    while (measured < n && t[measured] == ' ') measured++;
    size_t p = measured;
    int64_t width = 0;
    p = font->AddAdvances(t.data(), p, n, maxWidth, &width);
    // The character that went past the width goes to the next line.
    if (width > maxWidth && p > measured) p--;
    if (p < n && t[p] == kCR) {
      AddLine(t, start, p, lines);
      start = p + 1;
      continue;
    }
    if (p >= n) {
      size_t end = n;
      while (end > start && t[end - 1] == ' ') end--;
      if (end > start) AddLine(t, start, end, lines);
      return;
    }
    // Not even one character fits: the rest of the text gives no lines.
    if (p == measured) return;
    size_t cut = p;
    if (t[p] != ' ') {
      size_t space = p;
      while (space > measured && t[space - 1] != ' ') space--;
      if (space == measured) {
        // No space to break at: the word is broken where the width ends.
        AddLine(t, start, p, lines);
        start = p;
        continue;
      }
      cut = space - 1;
    }
    while (cut > start && t[cut - 1] == ' ') cut--;
    if (cut > start) AddLine(t, start, cut, lines);
    start = cut + 1;
  }
}

}  // namespace

void Text_Decode(const char* text, bool hashBreaks, std::vector<char32_t>* out) {
  out->clear();
  if (text == nullptr) return;
  // Every code point takes at least one byte: room for as many as there are
  // bytes, written in place and cut to what was decoded.
  out->resize(std::strlen(text));
  char32_t* const first = out->data();
  char32_t* w = first;
  const char* cursor = text;
  while (*cursor != 0) {
    const unsigned char byte = (unsigned char)*cursor;
    // Plain ASCII, the bulk of most texts, is its own code point.
    if (byte < 0x80 && byte != '\\' && byte != '#') {
      *w++ = byte;
      cursor++;
      continue;
    }
    if (hashBreaks && cursor[0] == '\\' && cursor[1] == '#') {
      *w++ = '#';
      cursor += 2;
      continue;
    }
    const uint32_t c = UTF8_DecodeChar(&cursor);
    *w++ = hashBreaks && c == '#' ? kCR : (char32_t)c;
  }
  out->resize((size_t)(w - first));
}

void Text_SplitLines(const char* text, int32_t maxWidth, CFontTS* font, TextLines* lines) {
  lines->text.clear();
  lines->starts.clear();
  if (text == nullptr) return;
  // The decoded text of every call on this thread, kept to spare an
  // allocation a call (text is split many times a frame); a very long
  // text's buffer is let go.
  thread_local std::vector<char32_t> decoded;
  Text_Decode(text, !g_PackageV2, &decoded);
  lines->text.reserve(decoded.size() + 16);
  if (maxWidth < 0) maxWidth = kTextNoWrap;
  if (maxWidth == kTextNoWrap || font == nullptr) {
    SplitAtBreaks(decoded, lines);
  } else {
    Wrap(decoded, maxWidth, font, lines);
  }
  if (decoded.capacity() > kKeptCodePoints) std::vector<char32_t>().swap(decoded);
}
