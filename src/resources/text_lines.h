// Line splitting of the text drawing: a UTF-8 text becomes lines of code
// points, broken at CR and LF, or, with a maximum width, wrapped between
// words by the advances of a font (a word wider than the line is broken
// inside). In packages of the older format "#" is a line break and "\#" a
// plain "#".
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class CFontTS;

// The widths below 0 and this one mean "no wrapping".
constexpr int32_t kTextNoWrap = 10000000;

struct TextLines {
  // Every line's code points, each line followed by a 0.
  std::vector<char32_t> text;
  std::vector<size_t> starts;

  int32_t Count() const { return (int32_t)starts.size(); }
  const char32_t* Line(int32_t i) const { return text.data() + starts[(size_t)i]; }
  bool Empty(int32_t i) const { return text[starts[(size_t)i]] == 0; }
};

// The text's code points; with hashBreaks, "#" becomes CR and "\#" becomes "#".
void Text_Decode(const char* text, bool hashBreaks, std::vector<char32_t>* out);
// Splits the text (null: no lines) into lines; with a maximum width of 0 or
// more (other than kTextNoWrap) wraps with the font's advances. Older
// packages (no package-version switch) take "#" as a line break. The work is
// linear in the length of the text, however long its words.
void Text_SplitLines(const char* text, int32_t maxWidth, CFontTS* font, TextLines* lines);
