// The glyph cache of a run-time TrueType font: a texture cut into cells of
// one size, each holding one rasterised glyph. Glyphs are rasterised through
// FreeType when first drawn or measured; when every cell is taken, the cell
// filled longest ago is reused. A cell drawn from in the frame being drawn
// is reused only after the vertices queued so far are sent to the device,
// so a frame with more distinct glyphs than cells still draws correctly.
#pragma once
#include <cstdint>
#include <vector>

struct FontGlyph;
struct FT_FaceRec_;
class CTexture;

class GlyphCache {
 public:
  GlyphCache() = default;
  ~GlyphCache();
  GlyphCache(const GlyphCache&) = delete;
  GlyphCache& operator=(const GlyphCache&) = delete;

  // Makes a texture of the size (cleared to white, alpha 0) and lays out as
  // many cells as fit, sized from the face's largest advance and line
  // height, 2 pixels apart and from the border. A size the device refuses,
  // or one too small for a single cell, gives a cache without cells: its
  // glyphs are measured but not drawn.
  void Init(int32_t textureWidth, int32_t textureHeight, FT_FaceRec_* face);
  // Releases the texture and forgets every cell.
  void Clear();

  // Rasterises the glyph into the cell filled longest ago and answers that
  // cell's index; its former glyph becomes uncached. -1 when there are no
  // cells. `frame` is the frame being drawn.
  int32_t Insert(FontGlyph* glyph, uint64_t frame);
  // Marks a cell as used by the frame being drawn.
  void Touch(int32_t cell, uint64_t frame) { cells_[cell].stamp = frame; }

  int32_t CellCount() const { return (int32_t)cells_.size(); }
  int32_t CellWidth() const { return cellWidth_; }
  int32_t CellHeight() const { return cellHeight_; }
  int32_t TextureId() const { return textureId_; }
  // The cell's top-left corner on the texture (tests).
  int32_t CellX(int32_t cell) const { return cells_[cell].x; }
  int32_t CellY(int32_t cell) const { return cells_[cell].y; }

 private:
  struct Cell {
    // Towards the least recently filled cell, and towards the most recent.
    int32_t next = -1, previous = -1;
    FontGlyph* glyph = nullptr;
    int32_t x = 0, y = 0;
    uint64_t stamp = 0;
  };
  void ClearCell(const Cell& cell);
  void Rasterise(const Cell& cell, uint32_t code);

  std::vector<Cell> cells_;
  int32_t head_ = -1, tail_ = -1;
  int32_t textureId_ = -1;
  CTexture* texture_ = nullptr;
  FT_FaceRec_* face_ = nullptr;
  int32_t cellWidth_ = 0, cellHeight_ = 0;
  int32_t ascender_ = 0;
};

// The frame stamp of glyph-cache cells: a count that moves on with every
// frame drawn.
uint64_t GlyphCache_CurrentFrame();
