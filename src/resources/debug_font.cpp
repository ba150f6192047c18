/*
 * Draws a run of character codes from a monospaced system face into one alpha image, makes a
 * texture of it and hands the result out in two forms: a font that owns the texture, or glyph
 * places copied into the overlay's table. The second is built from the first, so both share one
 * layout. Glyphs are packed left to right in rows of equal height, with a gap around the cells,
 * and the face is closed once the image is filled.
 */
#include "resources/debug_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <vector>

#include "core/console.h"
#include "graphics/debug_overlay.h"
#include "graphics/texture_table.h"
#include "resources/font.h"
#include "resources/font_table.h"
#include "resources/system_fonts.h"

namespace {

constexpr const char* kFacePath = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
constexpr const char* kFaceFamily = "DejaVu Sans Mono";
// Pixel height of the em: lines of 15 pixels, as the debug overlay's text.
constexpr int32_t kPixelSize = 12;
constexpr int32_t kPad = 1;
// What characters without a picture show.
constexpr uint32_t kBox = 0x25AF;

// FreeType gives metrics in 1/64 pixel. Adding 63 before the shift rounds up, so 64 gives 1 and 65
// gives 2, and a cell is not cut short by a fraction.
int32_t Ceil26_6(FT_Pos value) { return (int32_t)((value + 63) >> 6); }

// Tries the fixed path first and searches by family name only when that fails. The caller owns the
// face and must close it.
FT_Face OpenFace(FT_Library library) {
  FT_Face face = nullptr;
  if (FT_New_Face(library, kFacePath, 0, &face) == 0) return face;
  const std::string path = SystemFont_Find(kFaceFamily, false, false);
  if (!path.empty() && FT_New_Face(library, path.c_str(), 0, &face) == 0) return face;
  return nullptr;
}

// Copies the rendered glyph into its cell of the image (left, top, right,
// bottom), the pen at the cell's left on the baseline.
void Blit(const FT_GlyphSlot slot, std::vector<uint8_t>& image, int32_t x, int32_t top, int32_t baseline,
          int32_t right, int32_t bottom) {
  const FT_Bitmap& bitmap = slot->bitmap;
  for (int32_t row = 0; row < (int32_t)bitmap.rows; row++) {
    const int32_t py = baseline - slot->bitmap_top + row;
    // Clipping to the cell keeps a glyph that overhangs out of its neighbours, and keeps the index
    // below inside the image.
    if (py < top || py >= bottom) continue;
    for (int32_t column = 0; column < (int32_t)bitmap.width; column++) {
      const int32_t px = x + slot->bitmap_left + column;
      if (px < x || px >= right) continue;
      // Rows of the bitmap are `pitch` bytes apart, which may be more than its width.
      image[(size_t)py * kDebugFontTextureWidth + px] = bitmap.buffer[(ptrdiff_t)row * bitmap.pitch + column];
    }
  }
}

}  // namespace

std::unique_ptr<CFontTS> DebugFont_Create() {
  auto font = std::make_unique<CFontTS>();
  FT_Library library = Font_FreeTypeLibrary();
  FT_Face face = library != nullptr ? OpenFace(library) : nullptr;
  if (face == nullptr) {
    g_DebugConsole->Output("The built-in font's face (%s) is missing: text without a font draws nothing\n",
                           kFaceFamily);
    return font;
  }
  FT_Set_Pixel_Sizes(face, 0, kPixelSize);
  const int32_t lineHeight = Ceil26_6(face->size->metrics.height);
  const int32_t ascender = Ceil26_6(face->size->metrics.ascender);
  std::vector<uint8_t> image((size_t)kDebugFontTextureWidth * kDebugFontTextureHeight, 0);
  std::vector<FontGlyph> glyphs;
  int32_t x = kPad, y = kPad;
  for (int32_t code = kDebugFontFirst; code <= kDebugFontLast; code++) {
    const uint32_t shown = code < 127 ? (uint32_t)code : kBox;
    if (FT_Load_Char(face, shown, FT_LOAD_RENDER) != 0) continue;
    const int32_t advance = Ceil26_6(face->glyph->metrics.horiAdvance);
    // With an advance of 8, x runs 1, 10, 19 and so on; the cell at 244 still fits (253), the one
    // at 253 would reach 262 and starts a new row.
    if (x + advance + kPad > kDebugFontTextureWidth) {
      x = kPad;
      y += lineHeight + kPad;
    }
    if (y + lineHeight > kDebugFontTextureHeight) break;
    Blit(face->glyph, image, x, y, y + ascender, x + advance, y + lineHeight);
    FontGlyph glyph;
    glyph.code = (uint32_t)code;
    glyph.x = (int16_t)x;
    glyph.y = (int16_t)y;
    glyph.width = (int16_t)advance;
    glyph.height = (int16_t)lineHeight;
    glyph.shift = (int16_t)advance;
    glyphs.push_back(glyph);
    x += advance + kPad;
  }
  FT_Done_Face(face);
  const int32_t texture =
      GR_Texture_CreateFromAlpha(kDebugFontTextureWidth, kDebugFontTextureHeight, image.data());
  font->CreateBuiltIn(glyphs, kDebugFontFirst, kDebugFontLast, texture, kDebugFontTextureWidth,
                      kDebugFontTextureHeight, lineHeight);
  return font;
}

bool DebugFont_MakeOverlayFont(OverlayFont* font) {
  std::unique_ptr<CFontTS> made = DebugFont_Create();
  // Without a face the font comes back empty, not null, with the texture id -1 that Clear gave it.
  if (made->texture < 0) return false;
  for (const FontGlyph& glyph : made->Glyphs()) {
    if (glyph.code >= (uint32_t)OVERLAY_GLYPH_COUNT) continue;
    uint8_t* entry = font->glyphs[glyph.code];
    entry[0] = (uint8_t)glyph.x;
    entry[1] = (uint8_t)glyph.y;
    entry[2] = (uint8_t)glyph.width;
    entry[3] = (uint8_t)glyph.height;
  }
  // The texture outlives the font record that made it.
  font->texture = made->texture;
  // Otherwise the destructor of `made` would free the texture on return.
  made->ownsTexture = false;
  return true;
}
