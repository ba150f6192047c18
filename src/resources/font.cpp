/*
 * Holds fonts as a table of glyphs sorted by character code, and measures and draws text from it.
 * The table comes from a package record, a ready-made built-in table or a font file opened through
 * FreeType; in the last case only metrics are read at load, and pictures enter a glyph cache when
 * a character is first used. Lookups go through an index that must be rebuilt whenever the table
 * changes. Drawing walks the text with a pen: image fonts sample a texture-page item or a texture
 * of their own, while sprite fonts draw a sprite for each glyph.
 */
#include "resources/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

#include "core/byte_reader.h"
#include "core/colour.h"
#include "core/console.h"
#include "core/file_layer.h"
#include "core/memory_manager.h"
#include "core/package_image.h"
#include "graphics/display_size.h"
#include "graphics/draw_colour.h"
#include "graphics/texture_handles.h"
#include "graphics/texture_table.h"
#include "graphics/textured_quads.h"
#include "graphics/vertex_batch.h"
#include "resources/font_table.h"
#include "resources/glyph_cache.h"
#include "resources/system_fonts.h"

namespace {

// A handle scripts hold of an own item names nothing once the item goes.
void ForgetHandle(const std::unique_ptr<TPageEntry>& item) {
  if (item != nullptr) TextureItem_ForgetHandle(item.get());
}

// Below this angle (degrees) transformed text is drawn unturned.
constexpr float kAngleThreshold = 0.001f;
constexpr float kDegreesToRadians = 0.017453292f;
constexpr char32_t kCarriageReturn = 13;

int32_t Ceil26_6(FT_Pos value) { return (int32_t)((value + 63) >> 6); }
// Saturates instead of wrapping, so an oversized metric of 40000 becomes 32767 and not a negative
// number.
int16_t ToInt16(int64_t value) { return (int16_t)std::clamp<int64_t>(value, INT16_MIN, INT16_MAX); }

// A script colour and alpha as the vertex colours of a quad's four corners.
void CornerColours(const uint32_t scriptColours[4], float alpha, uint32_t out[4]) {
  const uint32_t a = Colour_FloatToByte(alpha);
  for (int i = 0; i < 4; i++) {
    out[i] = Colour_ToVertex(scriptColours[i], a);
    if (g_ShaderCornerId) out[i] = Colour_WithCornerId(out[i], (QuadCorner)i);
  }
}

// The font file's bytes: from the save area when it is there, else from the
// game's files, else the system font of that name.
bool ReadFontFile(const char* name, bool bold, bool italic, std::vector<uint8_t>* out) {
  size_t size = 0;
  uint8_t* bytes = nullptr;
  // Each source is tried only while `bytes` is still null, so a save file that exists but cannot
  // be read falls through to the game's file and then to the system font.
  if (LoadSave_SaveFileExists(name)) bytes = LoadSave_ReadSaveFile(name, &size);
  if (bytes == nullptr && LoadSave_GameFileExists(name)) bytes = LoadSave_ReadGameFile(name, &size);
  if (bytes == nullptr) {
    const std::string path = SystemFont_Find(name, bold, italic);
    if (!path.empty()) bytes = LoadSave_ReadWholeFile(path.c_str(), &size);
  }
  if (bytes == nullptr) return false;
  out->assign(bytes, bytes + size);
  MM_Free(bytes);
  return true;
}

}  // namespace

// The sort is stable so that glyphs of one code keep their order. LoadFace relies on this: the
// space it puts in front stays ahead of the face's own glyph for 32, and lookups find the first.
void FontGlyphs_SortByCode(std::vector<FontGlyph>& glyphs) {
  std::stable_sort(glyphs.begin(), glyphs.end(),
                   [](const FontGlyph& a, const FontGlyph& b) { return a.code < b.code; });
}

// What the glyph quads of a font sample: the page of its texture-page item,
// or its own texture.
struct CFontTS::GlyphImage {
  // `tu` and `tv` are one over the texture's width and height; multiplying a pixel position by
  // them gives a texture coordinate.
  CTexture* texture = nullptr;
  float tu = 0.0f, tv = 0.0f;
  // The item's position on its page; none for a texture of the font's own.
  bool item = false;
  float ix = 0.0f, iy = 0.0f;
};

CFontTS::CFontTS() { Clear(); }

CFontTS::~CFontTS() { Clear(); }

// The order matters. The cache works on the face, so it goes first; the face reads from `fontFile`
// for as long as it is open, so it is closed before the bytes are released. FreeTexture needs the
// old id and ownership flag, so it runs before `texture` is reset. The index is rebuilt straight
// after the glyphs go, leaving no stale positions in it.
void CFontTS::Clear() {
  faceName.clear();
  cache.reset();
  if (face != nullptr) FT_Done_Face(face);
  face = nullptr;
  fontFile.clear();
  fontFile.shrink_to_fit();
  glyphs.clear();
  IndexGlyphs();
  cells.clear();
  FreeTexture();
  ForgetHandle(ownItem);
  pageEntry = nullptr;
  size = 12;
  bold = italic = false;
  first = 32;
  last = 128;
  scaleX = scaleY = 1.0f;
  glyphBleed = 0.0f;
  sprite = -1;
  lineHeight = 0;
  texture = -1;
  textureWidth = textureHeight = 0;
}

// The record is 44 fixed bytes followed by `count` 32-bit offsets, each counted from the start of
// the image and leading to a 14-byte glyph. Every range is checked before it is read. On failure
// `error` is set and the font may be partly filled, so the result must be checked before the font
// is used.
bool CFontTS::Load(const PackageImage& image, size_t offset, std::string* error) {
  Clear();
  const uint8_t* base = image.base;
  if (!Inside(image.size, offset, 44)) {
    *error = "a font record lies outside the package";
    return false;
  }
  const uint8_t* record = base + offset;
  const uint32_t itemOffset = ReadU32(record + 28);
  if (itemOffset != 0) {
    if (!Inside(image.size, itemOffset, sizeof(TPageEntry))) {
      *error = "a font's texture-page item lies outside the package";
      return false;
    }
    // The package image outlives the font, and the texture reader rewrites
    // the item's page to a texture id in place.
    pageEntry = reinterpret_cast<TPageEntry*>(const_cast<uint8_t*>(base + itemOffset));
  }
  size = ReadI32(record + 8);
  bold = ReadU32(record + 12) != 0;
  italic = ReadU32(record + 16) != 0;
  // Three values share this word: the first character in the low 16 bits, then a byte of charset,
  // then a byte holding antialias plus one. 0x04010020 gives first 32, charset 1 and antialias 3.
  // A zero byte means no value, and the field keeps what it had, since Clear does not touch it.
  const uint32_t range = ReadU32(record + 20);
  if ((range >> 16) & 0xFF) charset = (int32_t)((range >> 16) & 0xFF);
  if (range >> 24) antialias = (int32_t)(range >> 24) - 1;
  first = (int32_t)(range & 0xFFFF);
  last = ReadI32(record + 24);
  if (pageEntry != nullptr) {
    textureWidth = ReadU16(base + itemOffset + 4);
    textureHeight = ReadU16(base + itemOffset + 6);
  }
  scaleX = ReadF32(record + 32);
  scaleY = ReadF32(record + 36);
  const uint32_t count = ReadU32(record + 40);
  // The product is taken in 64 bits: a count of 0x40000000 times 4 would wrap to 0 in 32 bits and
  // pass. Checking before the resize also bounds the allocation by the size of the package.
  if (!Inside(image.size, offset + 44, (uint64_t)count * 4)) {
    *error = "a font's glyph list runs past the package";
    return false;
  }
  glyphs.resize(count);
  for (uint32_t i = 0; i < count; i++) {
    const uint32_t at = ReadU32(record + 44 + 4 * (size_t)i);
    if (!Inside(image.size, at, 14)) {
      *error = "a font's glyph record lies outside the package";
      // Dropping the glyphs read so far and indexing again keeps a half-read, unsorted table from
      // being searched.
      glyphs.clear();
      IndexGlyphs();
      return false;
    }
    const uint8_t* g = base + at;
    FontGlyph& glyph = glyphs[i];
    glyph.code = ReadU16(g);
    glyph.x = (int16_t)ReadU16(g + 2);
    glyph.y = (int16_t)ReadU16(g + 4);
    glyph.width = (int16_t)ReadU16(g + 6);
    glyph.height = (int16_t)ReadU16(g + 8);
    glyph.shift = (int16_t)ReadU16(g + 10);
    glyph.offset = (int16_t)ReadU16(g + 12);
    // The tallest glyph sets the line height; Clear started it at 0.
    lineHeight = std::max<int32_t>(lineHeight, glyph.height);
  }
  // Packages store the glyphs sorted; a damaged one must not defeat the
  // search.
  FontGlyphs_SortByCode(glyphs);
  IndexGlyphs();
  const char* name = ImageText(base, image.size, ReadU32(record + 4));
  if (name == nullptr) {
    *error = "a font's face name lies outside the package";
    return false;
  }
  faceName = name;
  return true;
}

// Takes over the texture: with `ownsTexture` set, the next Clear or the destructor frees it. The
// item made here covers the whole texture from 0, 0, so glyph positions on the texture serve
// unchanged as positions on the item, and drawing takes the same path as for a packaged font.
void CFontTS::CreateBuiltIn(const std::vector<FontGlyph>& table, int32_t firstCode, int32_t lastCode,
                            int32_t textureId, int32_t width, int32_t height, int32_t lines) {
  Clear();
  faceName = "debug";
  size = 10;
  charset = 0;
  antialias = 3;
  // Quads and the area they sample are both widened by half a pixel on each side in
  // DrawImageGlyphs.
  glyphBleed = 0.5f;
  first = firstCode;
  last = lastCode;
  glyphs = table;
  FontGlyphs_SortByCode(glyphs);
  IndexGlyphs();
  lineHeight = lines;
  ForgetHandle(ownItem);
  ownItem = std::make_unique<TPageEntry>();
  *ownItem = TPageEntry{0, 0, (int16_t)width, (int16_t)height, 0, 0, (int16_t)width, (int16_t)height,
                        (int16_t)width, (int16_t)height, (int16_t)textureId};
  pageEntry = ownItem.get();
  texture = textureId;
  ownsTexture = true;
  textureWidth = width;
  textureHeight = height;
}

// The range is clamped to 0 to 255 and only recorded; LoadFace lists the characters of the face's
// character map whatever the range. If loading fails, the font stays without glyphs and with
// texture -1.
void CFontTS::CreateFromFile(const char* fileName, int32_t pointSize, bool isBold, bool isItalic, int32_t firstCode,
                             int32_t lastCode) {
  Clear();
  faceName = fileName != nullptr ? fileName : "";
  size = pointSize;
  bold = isBold;
  italic = isItalic;
  first = std::max(firstCode, 0);
  last = std::min(lastCode, 255);
  charset = 0;
  antialias = 3;
  LoadFace();
}

bool CFontTS::LoadFace() {
  if (!ReadFontFile(faceName.c_str(), bold, italic, &fontFile)) {
    g_DebugConsole->Output("FreeType :: unable to find font file %s\n", faceName.c_str());
    return false;
  }
  FT_Library library = Font_FreeTypeLibrary();
  if (library == nullptr) return false;
  // FreeType does not copy the data, so `fontFile` must stay alive and unchanged until
  // FT_Done_Face.
  FT_Error error = FT_New_Memory_Face(library, fontFile.data(), (FT_Long)fontFile.size(), 0, &face);
  if (error != 0) {
    g_DebugConsole->Output("FreeType :: error = %08x(%d) :: Unable to open font file %s\n", error, error,
                           faceName.c_str());
    face = nullptr;
    return false;
  }
  // A size beyond what FreeType takes in 26.6 points is refused there.
  error = FT_Set_Char_Size(face, 0, (FT_F26Dot6)std::clamp<int64_t>(size, 0, 0x7FFF) * 64, 0, 0);
  if (error != 0) {
    g_DebugConsole->Output("FreeType :: error = %08x(%d) :: Unable to set font pixel size\n", error, error);
    return false;
  }
  // FT_Load_Char and the walk over the characters below both go by the selected map, so this must
  // come before them for the glyph codes to be Unicode.
  error = FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  if (error != 0) {
    g_DebugConsole->Output("FreeType :: error = %08x(%d) :: Unable to select unicode font character map\n", error,
                           error);
    return false;
  }
  // The first glyph is a space of the face's space advance, so that a face
  // without one still separates words.
  FontGlyph space;
  space.code = 32;
  if (FT_Load_Char(face, 32, FT_LOAD_DEFAULT) == 0) space.shift = ToInt16(Ceil26_6(face->glyph->metrics.horiAdvance));
  glyphs.push_back(space);
  const FT_Pos ascender = face->size->metrics.ascender;
  FT_UInt index = 0;
  // FreeType reports the end of the map with a glyph index of 0, not with a special code.
  for (FT_ULong code = FT_Get_First_Char(face, &index); index != 0; code = FT_Get_Next_Char(face, code, &index)) {
    FontGlyph glyph;
    glyph.code = (uint32_t)code;
    // The pair -1, -1 marks a glyph that is not in the cache yet; CacheGlyph and HasPixels test
    // for it.
    glyph.x = glyph.y = -1;
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) == 0) {
      const FT_Glyph_Metrics& m = face->glyph->metrics;
      glyph.width = ToInt16(Ceil26_6(m.width));
      // Measured from the top of the line, not of the picture, so that drawing needs no vertical
      // offset. With an ascender of 12 pixels, a glyph 11 high that rises 9 above the baseline
      // gives 11 + 12 - 9 = 14: 12 down to the baseline and 2 below it.
      glyph.height = ToInt16(Ceil26_6(m.height + ascender - m.horiBearingY));
      glyph.shift = ToInt16(Ceil26_6(m.horiAdvance));
      glyph.offset = ToInt16(Ceil26_6(m.horiBearingX));
    }
    glyphs.push_back(glyph);
  }
  FontGlyphs_SortByCode(glyphs);
  IndexGlyphs();
  lineHeight = Ceil26_6(face->size->metrics.height);
  cache = std::make_unique<GlyphCache>();
  cache->Init(g_FontTexturePageSize, g_FontTexturePageSize, face);
  // `cells` runs parallel to `glyphs`, so it is sized only after the last glyph is added and
  // sorted. Changing the order of the glyphs later would pair them with the wrong cells. -1 stands
  // for no cell.
  cells.assign(glyphs.size(), -1);
  texture = cache->TextureId();
  // The texture belongs to the cache, so FreeTexture must leave it alone.
  ownsTexture = false;
  glyphBleed = 0.0f;
  return true;
}

void CFontTS::IndexGlyphs() {
  direct_.fill(-1);
  missing_ = -1;
  // From the last glyph to the first, so that of glyphs of one code the
  // first is kept, as the search finds it.
  for (size_t i = glyphs.size(); i-- > 0;) {
    const uint32_t code = glyphs[i].code;
    if (code < kDirectCodes) direct_[code] = (int32_t)i;
    if (code == kFontMissingGlyph) missing_ = (int32_t)i;
  }
}

// A binary search, which needs the glyphs sorted by code. An unknown code gives the missing
// glyph's position, which may itself be -1, so callers check for a negative result.
int32_t CFontTS::SearchGlyph(uint32_t code) const {
  auto it = std::lower_bound(glyphs.begin(), glyphs.end(), code,
                             [](const FontGlyph& g, uint32_t c) { return g.code < c; });
  return it != glyphs.end() && it->code == code ? (int32_t)(it - glyphs.begin()) : missing_;
}

// Needs a cache and a valid position. A glyph marked -1, -1 is inserted, and one that already has
// a cell has its use in this frame noted. If a glyph keeps its mark after the insert, the next use
// tries again.
void CFontTS::CacheGlyph(int32_t i, uint64_t frame) {
  FontGlyph* glyph = &glyphs[(size_t)i];
  if (glyph->x == -1 && glyph->y == -1) {
    cells[(size_t)i] = cache->Insert(glyph, frame);
  } else if (cells[(size_t)i] >= 0) {
    cache->Touch(cells[(size_t)i], frame);
  }
}

// Not a pure lookup: in a cached font it also puts the glyph into the cache, so even measuring
// text can add pictures. The pointer leads into `glyphs` and holds only until that vector is
// changed.
FontGlyph* CFontTS::FindGlyph(uint32_t code) {
  const int32_t i = GlyphIndex(code);
  if (i < 0) return nullptr;
  if (cache != nullptr) CacheGlyph(i, GlyphCache_CurrentFrame());
  return &glyphs[(size_t)i];
}

int32_t CFontTS::CharWidth(uint32_t code) {
  const FontGlyph* glyph = FindGlyph(code);
  return glyph != nullptr ? glyph->shift : 0;
}

// Adds advances to `width` and returns where it stopped: at `n`, on a carriage return, which is
// not consumed, or just after the character that brought the width to `maxWidth`. With a limit of
// 20 and advances of 8 the width goes 8, 16, 24, so three characters are taken and the result
// exceeds the limit.
size_t CFontTS::AddAdvances(const char32_t* t, size_t at, size_t n, int64_t maxWidth, int64_t* width) {
  // The frame does not move on while a text is measured.
  const uint64_t frame = cache != nullptr ? GlyphCache_CurrentFrame() : 0;
  int64_t w = *width;
  size_t p = at;
  while (p < n && t[p] != kCarriageReturn && w < maxWidth) {
    const int32_t i = GlyphIndex(t[p++]);
    // A character with no glyph is passed over: it is consumed but adds no width.
    if (i < 0) continue;
    if (cache != nullptr) CacheGlyph(i, frame);
    w += glyphs[(size_t)i].shift;
  }
  *width = w;
  return p;
}

// The sum is in unscaled font units; callers that draw with a scale must apply it themselves.
int32_t CFontTS::TextWidth(const char32_t* text) {
  if (text == nullptr) return 0;
  int32_t width = 0;
  for (; *text != 0; text++) width += CharWidth(*text);
  return width;
}

// One number carries either the address of an item or a texture id, and nothing in it says which.
intptr_t CFontTS::GetTexture() const {
  return pageEntry != nullptr ? reinterpret_cast<intptr_t>(pageEntry) : (intptr_t)texture;
}

// A texture that is not owned keeps its id here. Dropping the flag makes a second call do nothing.
void CFontTS::FreeTexture() {
  if (ownsTexture && texture >= 0) GR_Texture_Free(texture);
  if (ownsTexture) texture = -1;
  ownsTexture = false;
}

// The page item wins over the font's own texture. False means the texture table has no entry for
// the id, and the draw methods then draw nothing.
bool CFontTS::ImageOf(GlyphImage* image) {
  const TextureEntry* slot = GR_Texture_GetEntry(pageEntry != nullptr ? pageEntry->texturePage : texture);
  if (slot == nullptr) return false;
  image->texture = slot->texture;
  image->tu = slot->inverseWidth;
  image->tv = slot->inverseHeight;
  image->item = pageEntry != nullptr;
  if (image->item) {
    image->ix = pageEntry->sourceX;
    image->iy = pageEntry->sourceY;
  }
  return true;
}

namespace {

// A glyph of a cached font that is not in the cache (a cache without cells)
// has no pixels to draw.
bool HasPixels(const FontGlyph* glyph) { return glyph->x >= 0 || glyph->y >= 0; }

}  // namespace

void CFontTS::DrawText(float x, float y, const char32_t* text, uint32_t colour, float alpha) {
  DrawTextTransformed(x, y, text, scaleX, scaleY, 0.0f, colour, alpha);
}

void CFontTS::DrawTextTransformed(float x, float y, const char32_t* text, float sx, float sy, float angle,
                                  uint32_t colour, float alpha) {
  if (text == nullptr) return;
  const uint32_t scriptColours[4] = {colour, colour, colour, colour};
  GlyphImage image;
  if (!IsSpriteFont() && !ImageOf(&image)) return;
  uint32_t colours[4];
  CornerColours(scriptColours, alpha, colours);
  if (!IsSpriteFont()) {
    DrawImageGlyphs(image, x, y, text, sx, sy, angle, colours);
    return;
  }
  // For a tiny angle the cosine and sine are set to exactly 1 and 0, so the pen stays on one line
  // without rounding drift.
  const bool turned = std::fabs(angle) >= kAngleThreshold;
  const float r = angle * kDegreesToRadians;
  const float c = turned ? std::cos(r) : 1.0f;
  const float s = turned ? std::sin(r) : 0.0f;
  float px = x, py = y;
  for (; *text != 0; text++) {
    const FontGlyph* g = FindGlyph(*text);
    if (g == nullptr) continue;
    // A sprite font's space only advances.
    if (g->code != 32) {
      DrawSpriteGlyph(g, px + g->offset * sx * c, py - g->offset * sx * s, sx, sy, turned ? angle : 0.0f,
                      scriptColours, alpha, false);
    }
    // Screen y grows downwards, hence the minus for y. At 90 degrees, with a shift of 10 and scale
    // 1, the pen's x stays and its y drops by 10, so the text climbs the screen.
    px += g->shift * sx * c;
    py -= g->shift * sx * s;
  }
}

namespace {

// The glyph quads of a line written straight into the vertex batch, as the
// quad writer lays them out (six vertices a quad, as a triangle list), room
// being asked for many quads at a time rather than a quad at a time. What is
// asked for and not written is given back before anything else may use the
// batch: before a glyph is cached (caching may draw what is queued) and at
// the end of the line.
class GlyphQuads {
 public:
  GlyphQuads(CTexture* texture, const uint32_t colours[4]) : texture_(texture), z_(g_DrawDepth) {
    for (int i = 0; i < 4; i++) colours_[i] = colours[i];
  }
  ~GlyphQuads() { Release(); }
  GlyphQuads(const GlyphQuads&) = delete;
  GlyphQuads& operator=(const GlyphQuads&) = delete;

  // Gives back the vertices asked for but not written: with room for 10 quads and 7 written, 3 * 6
  // = 18 go back. With `room_` at 0 the next Add asks for new room instead of writing through the
  // old pointer.
  void Release() {
    if (room_ > 0) Graphics_UnallocVerts(room_ * 6);
    room_ = 0;
  }
  // One quad, corners top-left, top-right, bottom-right, bottom-left; `more`
  // is how many further quads the line may still have.
  void Add(const float qx[4], const float qy[4], float uL, float vT, float uR, float vB, size_t more) {
    if (room_ == 0) {
      // For a line of 1500 visible glyphs the first request is for 1024 quads, and the next, with
      // 475 still to follow, for 476.
      const int32_t quads = (int32_t)std::min<size_t>(more + 1, kMostQuads);
      next_ = static_cast<TexturedVertex*>(Graphics_AllocVerts(kPrimitiveTriangleList, texture_, 24, quads * 6));
      // Without room this quad is dropped; `room_` stays 0, so the next one asks again.
      if (next_ == nullptr) return;
      room_ = quads;
    }
    TexturedVertex* v = next_;
    // The quad is split along the diagonal from top-left to bottom-right: corners 0, 1, 2 and then
    // 2, 3, 0.
    v[0] = {qx[0], qy[0], z_, colours_[0], uL, vT};
    v[1] = {qx[1], qy[1], z_, colours_[1], uR, vT};
    v[2] = {qx[2], qy[2], z_, colours_[2], uR, vB};
    v[3] = v[2];
    v[4] = {qx[3], qy[3], z_, colours_[3], uL, vB};
    v[5] = v[0];
    next_ = v + 6;
    room_--;
  }

 private:
  static constexpr size_t kMostQuads = 1024;
  CTexture* texture_;
  float z_;
  uint32_t colours_[4];
  TexturedVertex* next_ = nullptr;
  int32_t room_ = 0;
};

}  // namespace

void CFontTS::DrawImageGlyphs(const GlyphImage& image, float x, float y, const char32_t* text, float sx, float sy,
                              float angle, const uint32_t colours[4]) {
  const float b = glyphBleed;
  const bool turned = std::fabs(angle) >= kAngleThreshold;
  const float r = angle * kDegreesToRadians;
  const float c = turned ? std::cos(r) : 1.0f;
  const float s = turned ? std::sin(r) : 0.0f;
  const uint64_t frame = cache != nullptr ? GlyphCache_CurrentFrame() : 0;
  // The length is counted beforehand so that Add can be told how many quads may still follow.
  size_t length = 0;
  while (text[length] != 0) length++;
  GlyphQuads quads(image.texture, colours);
  float px = x, py = y;
  for (size_t k = 0; k < length; k++) {
    const int32_t i = GlyphIndex(text[k]);
    if (i < 0) continue;
    // The pointer stays good across CacheGlyph, which changes the glyph in place and does not
    // resize the vector, so the position given by the cache is seen through it below.
    const FontGlyph* g = &glyphs[(size_t)i];
    if (cache != nullptr) {
      // Caching may draw the quads queued so far.
      if (g->x == -1 && g->y == -1) quads.Release();
      CacheGlyph(i, frame);
    }
    if (HasPixels(g) || cache == nullptr) {
      float uL, uR, vT, vB;
      if (image.item) {
        // Glyph positions are relative to the item, so its place on the page is added first. With
        // the item at 100, a glyph at 10 of width 8 and a bleed of 0.5, the sampled span is 109.5
        // to 118.5 pixels.
        uL = (image.ix + g->x - b) * image.tu;
        uR = (image.ix + g->x + g->width + b) * image.tu;
        vT = (image.iy + g->y - b) * image.tv;
        vB = (image.iy + g->y + g->height + b) * image.tv;
      } else {
        uL = g->x * image.tu;
        uR = (g->x + g->width) * image.tu;
        vT = g->y * image.tv;
        vB = (g->y + g->height) * image.tv;
      }
      if (!turned) {
        const float x0 = px + g->offset * sx - b;
        const float x1 = px + g->offset * sx + g->width * sx + b;
        const float y0 = y - b;
        const float y1 = y + g->height * sy + b;
        // A quad without area (a space's) covers no pixel: it is not sent.
        if (x0 != x1 && y0 != y1) {
          const float qx[4] = {x0, x1, x1, x0};
          const float qy[4] = {y0, y0, y1, y1};
          quads.Add(qx, qy, uL, vT, uR, vB, length - k - 1);
        }
      } else {
        // Corners are reached by walking from the top-left: (c, -s) is a step along the text and
        // (s, c) a step down the line. At 90 degrees the top-right corner lies `w` above the first
        // and the bottom edge `h` to the right.
        const float w = g->width * sx, h = g->height * sy;
        const float x0 = px + g->offset * sx * c, y0 = py - g->offset * sx * s;
        const float x1 = x0 + w * c, y1 = y0 - w * s;
        const float x2 = x1 + h * s, y2 = y1 + h * c;
        const float x3 = x0 + h * s, y3 = y0 + h * c;
        const float qx[4] = {x0 - b, x1 - b, x2 + b, x3 + b};
        const float qy[4] = {y0 - b, y1 - b, y2 + b, y3 + b};
        quads.Add(qx, qy, uL, vT, uR, vB, length - k - 1);
      }
    }
    // The pen moves on even when nothing was drawn, so a space or a glyph without pixels still
    // takes its width.
    px += g->shift * sx * c;
    py -= g->shift * sx * s;
  }
}

void CFontTS::DrawTextColour(float x, float y, const char32_t* text, uint32_t c1, uint32_t c2, uint32_t c3,
                             uint32_t c4, float alpha) {
  DrawGradient(x, y, text, scaleX, scaleY, 0.0f, false, c1, c2, c3, c4, alpha);
}

void CFontTS::DrawTextTransformedColour(float x, float y, const char32_t* text, float sx, float sy, float angle,
                                        uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) {
  DrawGradient(x, y, text, sx, sy, angle, true, c1, c2, c3, c4, alpha);
}

// Spreads four colours over the whole text: c1 top-left, c2 top-right, c3 bottom-right, c4
// bottom-left. Each glyph takes the slice of the gradient between its start and its end, so
// neighbouring glyphs meet in the same colour.
void CFontTS::DrawGradient(float x, float y, const char32_t* text, float sx, float sy, float angle, bool turned,
                           uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) {
  if (text == nullptr) return;
  GlyphImage image;
  if (!IsSpriteFont() && !ImageOf(&image)) return;
  // Both `total` and `t` are unscaled, so the scale cancels out of the fractions. In a cached font
  // this pass also brings the glyphs into the cache before drawing starts.
  const int32_t total = TextWidth(text);
  const float r = turned ? angle * kDegreesToRadians : 0.0f;
  const float c = std::cos(r), s = std::sin(r);
  float px = x, py = y;
  int32_t t = 0;
  for (; *text != 0; text++) {
    const FontGlyph* g = FindGlyph(*text);
    if (g == nullptr) continue;
    // A line of zero width takes the left colours throughout.
    const float f0 = total != 0 ? (float)t / total : 0.0f;
    // With three glyphs of shift 10 the total is 30, and the second one runs from 10/30 to 20/30
    // of the gradient.
    const float f1 = total != 0 ? (float)(t + g->shift) / total : 0.0f;
    const uint32_t corners[4] = {Colour_Merge(c1, c2, f0), Colour_Merge(c1, c2, f1), Colour_Merge(c4, c3, f1),
                                 Colour_Merge(c4, c3, f0)};
    const float gx = px + g->offset * sx * c, gy = py - g->offset * sx * s;
    if (IsSpriteFont()) {
      // Sprite glyphs are handed the angle in degrees, the texture calls below the same angle in
      // radians.
      if (g->code != 32) DrawSpriteGlyph(g, gx, gy, sx, sy, angle, corners, alpha, true);
    } else if (HasPixels(g) || cache == nullptr) {
      if (image.item) {
        GR_TPageEntry_DrawGeneral(pageEntry, g->x, g->y, g->width, g->height, gx, gy, sx, sy, r, corners[0],
                                  corners[1], corners[2], corners[3], alpha);
      } else {
        GR_Texture_DrawGeneral(texture, g->x, g->y, g->width, g->height, gx, gy, turned ? sx : 1.0f,
                               turned ? sy : 1.0f, r, corners[0], corners[1], corners[2], corners[3], alpha);
      }
    }
    // `t` counts plain advances for the gradient, while the pen moves by scaled and turned ones.
    t += g->shift;
    px += g->shift * sx * c;
    py -= g->shift * sx * s;
  }
}
