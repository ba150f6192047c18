// Fonts for the text tests: a font of fixed advances built from a glyph
// table (no image: it measures, and draws only when given a texture), and
// the TrueType face every run-time font test opens.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "resources/font.h"

namespace testfonts {

// The face of the system's fonts-dejavu-core package.
inline const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Letters, digits and '#' advance 5 pixels, the space 3; glyph i of the
// table lies at (8 i, 0) and is 4 x 10. Other characters are missing (and
// the font has no U+25AF, so they measure 0).
inline std::unique_ptr<CFontTS> FixedFont(int32_t texture = -1, int32_t textureSide = 1024) {
  std::vector<FontGlyph> glyphs;
  auto add = [&](uint32_t code, int16_t shift) {
    FontGlyph g;
    g.code = code;
    g.x = (int16_t)(8 * glyphs.size());
    g.width = 4;
    g.height = 10;
    g.shift = shift;
    glyphs.push_back(g);
  };
  add(' ', 3);
  add('#', 5);
  for (char c = '0'; c <= '9'; c++) add((uint32_t)c, 5);
  for (char c = 'A'; c <= 'Z'; c++) add((uint32_t)c, 5);
  for (char c = 'a'; c <= 'z'; c++) add((uint32_t)c, 5);
  auto font = std::make_unique<CFontTS>();
  font->CreateBuiltIn(glyphs, 32, 127, texture, textureSide, textureSide, 10);
  return font;
}

}  // namespace testfonts
