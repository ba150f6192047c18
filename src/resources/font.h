// CFontTS: a font as text drawing sees it, a table of glyphs sorted by
// character code plus the image the glyphs are cut from. Four forms share it:
//  - package fonts, read from a FONT record; their glyph image is a
//    texture-page item of the package;
//  - the built-in font of text drawing (debug_font.h), whose glyphs lie on a
//    texture of its own;
//  - run-time TrueType fonts (font_add), whose glyphs are rasterised on
//    demand through FreeType into a glyph cache texture (glyph_cache.h);
//  - sprite fonts (font_add_sprite), whose glyphs are the frames of a sprite.
//
// Character codes are Unicode code points (up to U+10FFFF), so a character
// beyond the basic plane never stands in for one inside it. Lines of text
// reach the drawing as code-point strings ending in 0 (text_lines.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <array>
#include <memory>
#include <string>
#include <vector>

struct TPageEntry;
struct PackageImage;
class GlyphCache;
struct FT_FaceRec_;

struct FontGlyph {
  uint32_t code = 0;
  // Position on the glyph image; for a TrueType glyph the cell it is cached
  // in, both -1 while it is not cached.
  int16_t x = 0, y = 0;
  // Quad size in pixels; for a sprite font the width is the frame index.
  int16_t width = 0, height = 0;
  // Advance to the next glyph, and the quad's offset from the pen.
  int16_t shift = 0, offset = 0;
};

// Sorts by code, glyphs of one code kept in their order.
void FontGlyphs_SortByCode(std::vector<FontGlyph>& glyphs);

// The glyph that stands in for a character the font lacks.
constexpr uint32_t kFontMissingGlyph = 0x25AF;

class CFontTS {
 public:
  CFontTS();
  virtual ~CFontTS();
  CFontTS(const CFontTS&) = delete;
  CFontTS& operator=(const CFontTS&) = delete;

  // Back to an empty font: no glyphs, no face, no texture; size 12, range
  // 32..128, scale 1, bleed 0.
  void Clear();

  // A package font from the FONT record at `offset` of the package image.
  // Every field, the glyph records and the texture-page item must lie inside
  // the image; otherwise false with the reason in *error.
  bool Load(const PackageImage& image, size_t offset, std::string* error);
  // The built-in font: glyphs from the given table of {code, x, y, w, h},
  // drawn from the texture id (a side x side texture), glyph bleed 0.5.
  void CreateBuiltIn(const std::vector<FontGlyph>& glyphs, int32_t first, int32_t last, int32_t textureId,
                     int32_t textureWidth, int32_t textureHeight, int32_t lineHeight);
  // A run-time TrueType font from a file of the save area or the game's
  // files, or a system font of that name. A file that cannot be found or read
  // leaves a font without glyphs (the reason goes to the debug console).
  void CreateFromFile(const char* fileName, int32_t size, bool bold, bool italic, int32_t first, int32_t last);
  // A sprite font: one glyph a frame of the sprite, frame i taking the i-th
  // character of the UTF-8 map. A sprite that does not exist leaves the font
  // empty.
  void CreateFromSprite(int32_t spriteIndex, const char* map, bool proportional, int32_t separation);

  // The glyph of a code, the missing-glyph stand-in when the font lacks it,
  // or null. A TrueType glyph found is cached (and its cell stamped with
  // the frame being drawn).
  FontGlyph* FindGlyph(uint32_t code);
  int32_t CharWidth(uint32_t code);
  // Adds the advances of t[at], t[at + 1], ... to *width (each glyph found
  // as FindGlyph finds it) while the end n, a CR or *width reaching
  // maxWidth has not come; answers the position it stopped at. The wrapping
  // of lines measures with it.
  size_t AddAdvances(const char32_t* t, size_t at, size_t n, int64_t maxWidth, int64_t* width);
  // Sum of the advances of the string (ending at 0), unscaled; 0 for null.
  int32_t TextWidth(const char32_t* text);
  int32_t TextHeight() const { return lineHeight; }

  // One line at (x, y) in a script colour and an alpha of 0..1.
  void DrawText(float x, float y, const char32_t* text, uint32_t colour, float alpha);
  // Scaled by xscale, yscale (not the font's scale) and turned about (x, y)
  // by angle degrees.
  void DrawTextTransformed(float x, float y, const char32_t* text, float xscale, float yscale, float angle,
                           uint32_t colour, float alpha);
  // A gradient across the line: colours top-left, top-right, bottom-right,
  // bottom-left.
  void DrawTextColour(float x, float y, const char32_t* text, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                      float alpha);
  void DrawTextTransformedColour(float x, float y, const char32_t* text, float xscale, float yscale, float angle,
                                 uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);

  // The glyph image's handle: the texture-page item's address when the font
  // has one, else its texture id (-1: none).
  intptr_t GetTexture() const;
  // Releases a texture the font owns (a TrueType font's cache texture is the
  // cache's own and stays).
  void FreeTexture();

  const std::vector<FontGlyph>& Glyphs() const { return glyphs; }
  const GlyphCache* Cache() const { return cache.get(); }
  bool IsSpriteFont() const { return sprite >= 0; }

  std::string faceName;
  int32_t size = 12;
  bool bold = false;
  bool italic = false;
  int32_t charset = 0;
  int32_t antialias = 0;
  int32_t first = 32;
  int32_t last = 128;
  int32_t sprite = -1;
  int32_t textureWidth = 0;
  int32_t textureHeight = 0;
  int32_t lineHeight = 0;
  // The glyph image: a texture-page item (package fonts: in the package
  // image; the built-in font: ownItem), else a texture id.
  TPageEntry* pageEntry = nullptr;
  int32_t texture = -1;
  bool ownsTexture = false;
  float scaleX = 1.0f, scaleY = 1.0f;
  // Every glyph quad and its texture rectangle widened by this on each side.
  float glyphBleed = 0.0f;

 private:
  // The face of a run-time font, opened from fontFile.
  bool LoadFace();
  // The texture the glyph quads sample; false when there is none.
  struct GlyphImage;
  bool ImageOf(GlyphImage* image);
  // The gradient drawing, unturned (angle not read) or turned.
  void DrawGradient(float x, float y, const char32_t* text, float xscale, float yscale, float angle, bool turned,
                    uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
  // One glyph of a sprite font: its frame drawn at (x, y), with one colour
  // (general false: colours[0]) or four.
  void DrawSpriteGlyph(const FontGlyph* glyph, float x, float y, float xscale, float yscale, float angle,
                       const uint32_t colours[4], float alpha, bool general);
  // Fills the direct table and the stand-in's index from the glyph table;
  // every change of the glyph table is followed by it.
  void IndexGlyphs();
  // The index in glyphs of the code's glyph, else of the missing-glyph
  // stand-in, else -1; nothing is cached.
  int32_t GlyphIndex(uint32_t code) const {
    if (code < kDirectCodes) {
      const int32_t i = direct_[code];
      return i >= 0 ? i : missing_;
    }
    return SearchGlyph(code);
  }
  int32_t SearchGlyph(uint32_t code) const;
  // FindGlyph's caching of the glyph at index i (a TrueType glyph not in the
  // cache is rasterised into a cell, one in it has its cell stamped with the
  // frame).
  void CacheGlyph(int32_t i, uint64_t frame);
  // DrawTextTransformed for a font that draws from a glyph image (every
  // form but the sprite font), in the corner colours given.
  void DrawImageGlyphs(const GlyphImage& image, float x, float y, const char32_t* text, float sx, float sy,
                       float angle, const uint32_t colours[4]);

  std::vector<FontGlyph> glyphs;
  // Text is mostly of the first codes: their glyphs are found by index, not
  // searched for. Per code, the index in glyphs of its first glyph, -1 when
  // the font lacks it; and the index of the missing-glyph stand-in (-1:
  // none).
  static constexpr uint32_t kDirectCodes = 256;
  std::array<int32_t, kDirectCodes> direct_;
  int32_t missing_ = -1;
  std::vector<uint8_t> fontFile;
  FT_FaceRec_* face = nullptr;
  std::unique_ptr<GlyphCache> cache;
  // Per glyph, the cache cell that holds it (-1: none).
  std::vector<int32_t> cells;
  std::unique_ptr<TPageEntry> ownItem;
};
