/*
 * Keeps rasterised glyphs in a grid of equal cells on one texture. Init sizes the cells from the
 * face and links them by index into a list; Insert takes the cell at the tail, moves it to the
 * head, evicts the glyph it held and draws the new one. Pixels are written to the texture's memory
 * copy first, then the cell's rectangle is uploaded. Cells hold plain pointers to glyphs, so a
 * glyph must stay at its address while it has a cell.
 */
#include "resources/glyph_cache.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>

#include "graphics/device_textures.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/texture_table.h"
#include "graphics/vertex_batch.h"
#include "resources/font.h"

namespace {

constexpr int32_t kPad = 2;
// White with alpha 0, as the texture's memory copy stores it (0xAARRGGBB).
constexpr uint32_t kClearPixel = 0x00FFFFFFu;

// A 26.6 value rounded up to whole pixels.
int32_t Ceil26_6(FT_Pos value) { return (int32_t)((value + 63) >> 6); }

}  // namespace

uint64_t GlyphCache_CurrentFrame() { return Graphics_VertexFrameCounter(); }

GlyphCache::~GlyphCache() { Clear(); }

// Does not touch the glyphs the cells point to, so their positions are not reset here.
void GlyphCache::Clear() {
  if (textureId_ >= 0) GR_Texture_Free(textureId_);
  textureId_ = -1;
  texture_ = nullptr;
  cells_.clear();
  head_ = tail_ = -1;
  face_ = nullptr;
}

void GlyphCache::Init(int32_t textureWidth, int32_t textureHeight, FT_FaceRec_* face) {
  Clear();
  face_ = face;
  if (face == nullptr || face->size == nullptr) return;
  // Metrics are in 64ths of a pixel: 640 gives 10 pixels, 650 gives 11.
  cellWidth_ = Ceil26_6(face->size->metrics.max_advance);
  cellHeight_ = Ceil26_6(face->size->metrics.height);
  // Left in 64ths, so that Rasterise rounds just once, after subtracting the bearing.
  ascender_ = (int32_t)face->size->metrics.ascender;
  if (textureWidth <= 0 || textureHeight <= 0) return;
  textureId_ = GR_Texture_CreateRenderTarget(textureWidth, textureHeight, false, false, 0);
  texture_ = GR_Texture_GetNative(textureId_);
  if (texture_ == nullptr || texture_->keptPixels == nullptr) {
    Clear();
    // Clear has dropped the face, so it is set again; the cache then has a face but no cells.
    face_ = face;
    return;
  }
  auto* pixels = reinterpret_cast<uint32_t*>(texture_->keptPixels);
  std::fill(pixels, pixels + (size_t)texture_->width * texture_->height, kClearPixel);
  Graphics_UploadTextureRegion(texture_, 0, 0, texture_->width, texture_->height);
  // Cells only where the texture really has pixels (the device may give less
  // than asked).
  const int32_t width = std::min(textureWidth, texture_->width);
  const int32_t height = std::min(textureHeight, texture_->height);
  // Allows for a margin on both sides and a gap after each cell. A width of 1024 with cells of 30
  // gives (1024 - 4) / 32 = 31 columns. The max turns a texture smaller than its margins into no
  // cells.
  const int32_t columns = std::max((width - 2 * kPad) / (cellWidth_ + kPad), 0);
  const int32_t rows = std::max((height - 2 * kPad) / (cellHeight_ + kPad), 0);
  cells_.resize((size_t)columns * rows);
  for (int32_t i = 0; i < (int32_t)cells_.size(); i++) {
    Cell& cell = cells_[i];
    // Cells run row by row: with 31 columns and a cell width of 30, cell 32 is in column 1 of row
    // 1, at x = 2 + 32 = 34.
    cell.x = kPad + (i % columns) * (cellWidth_ + kPad);
    cell.y = kPad + (i / columns) * (cellHeight_ + kPad);
    cell.previous = i - 1;
    cell.next = i + 1 < (int32_t)cells_.size() ? i + 1 : -1;
  }
  head_ = cells_.empty() ? -1 : 0;
  tail_ = cells_.empty() ? -1 : (int32_t)cells_.size() - 1;
}

int32_t GlyphCache::Insert(FontGlyph* glyph, uint64_t frame) {
  // Without cells nothing is changed and the glyph stays uncached.
  if (tail_ < 0) return -1;
  // The tail moves to the head.
  const int32_t index = tail_;
  Cell& cell = cells_[index];
  // A lone cell is head and tail at once and needs no relinking; with two or more, the tail has a
  // valid previous cell.
  if (index != head_) {
    tail_ = cell.previous;
    cells_[tail_].next = -1;
    cell.previous = -1;
    cell.next = head_;
    cells_[head_].previous = index;
    head_ = index;
  }
  if (cell.glyph != nullptr) {
    // Quads queued in this frame may still sample the cell.
    if (cell.stamp == frame) GraphicsFlush();
    // The position -1 marks the evicted glyph as uncached.
    cell.glyph->x = cell.glyph->y = -1;
  }
  cell.glyph = glyph;
  cell.stamp = frame;
  glyph->x = (int16_t)cell.x;
  glyph->y = (int16_t)cell.y;
  // Clearing comes first because a smaller glyph would leave parts of the old one visible, and
  // because Rasterise may return without drawing; the cell is then blank.
  ClearCell(cell);
  Rasterise(cell, glyph->code);
  Graphics_UploadTextureRegion(texture_, cell.x, cell.y, cellWidth_, cellHeight_);
  return index;
}

void GlyphCache::ClearCell(const Cell& cell) {
  auto* pixels = reinterpret_cast<uint32_t*>(texture_->keptPixels);
  for (int32_t row = 0; row < cellHeight_; row++) {
    uint32_t* line = pixels + (size_t)(cell.y + row) * texture_->width + cell.x;
    std::fill(line, line + cellWidth_, kClearPixel);
  }
}

void GlyphCache::Rasterise(const Cell& cell, uint32_t code) {
  // A character that cannot be loaded or rendered still occupies its cell, since Insert returns
  // the index either way.
  if (FT_Load_Char(face_, code, FT_LOAD_DEFAULT) != 0) return;
  FT_GlyphSlot slot = face_->glyph;
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return;
  const FT_Bitmap& bitmap = slot->bitmap;
  // Every glyph of the face shares one baseline, the ascender below the
  // cell's top.
  const int32_t top = Ceil26_6(ascender_ - slot->metrics.horiBearingY);
  auto* pixels = reinterpret_cast<uint32_t*>(texture_->keptPixels);
  for (int32_t row = 0; row < (int32_t)bitmap.rows; row++) {
    // top is the gap above the bitmap: an ascender of 800 and a bearing of 480 leave 320 / 64 = 5
    // rows.
    const int32_t y = top + row;
    // Rows outside the cell are skipped, as writing them would spill into neighbouring cells or
    // past the pixels.
    if (y < 0 || y >= cellHeight_) continue;
    const uint8_t* source = bitmap.buffer + (ptrdiff_t)row * bitmap.pitch;
    uint32_t* line = pixels + (size_t)(cell.y + y) * texture_->width + cell.x;
    // Cut at the cell's width for the same reason. The bitmap starts at the cell's left edge; its
    // horizontal bearing is not applied here.
    const int32_t columns = std::min((int32_t)bitmap.width, cellWidth_);
    for (int32_t x = 0; x < columns; x++) {
      uint32_t alpha;
      switch (bitmap.pixel_mode) {
        // The packed formats hold the leftmost pixel in the highest bits, 8, 4 or 2 pixels to a
        // byte, and are stretched to 0..255: a 2-bit value of 2 becomes 170, a 4-bit value of 8
        // becomes 136.
        case FT_PIXEL_MODE_MONO:
          alpha = (source[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
          break;
        case FT_PIXEL_MODE_GRAY2:
          alpha = ((source[x >> 2] >> (6 - 2 * (x & 3))) & 3) * 255 / 3;
          break;
        case FT_PIXEL_MODE_GRAY4:
          alpha = ((source[x >> 1] >> (4 - 4 * (x & 1))) & 15) * 255 / 15;
          break;
        default:
          alpha = source[x];
          break;
      }
      // Coverage goes into alpha alone; the colour stays white, as in the cleared pixels around
      // it.
      line[x] = alpha << 24 | 0x00FFFFFFu;
    }
  }
}
