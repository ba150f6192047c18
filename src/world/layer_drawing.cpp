/*
 * Draws what a room's layers hold (backgrounds, instances, sprites, tiles, tilemaps) and also lone
 * tile cells. Sprite-based elements look up their sprite, add the layer's offset and hand over to
 * the sprite's own drawing, while instances go through a hook. Tilemaps and lone cells share one
 * path: TileSetOf checks and measures the tile set, the masked cell gives a tile number, and the
 * quad is then either written straight into the vertex batch or, for a trimmed page entry, sent
 * through DrawTrimmedCell. Cells pass through g_TilemapGlobalMask first. A missing resource makes
 * a routine return without drawing, except that a background without a sprite becomes a full
 * colour fill.
 */
#include "world/layer_drawing.h"

#include <algorithm>
#include <cmath>

#include "core/matrix.h"
#include "graphics/device_ops.h"
#include "graphics/display_size.h"
#include "graphics/draw_colour.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/gpu_state.h"
#include "graphics/graphics_startup.h"
#include "graphics/shader_program.h"
#include "graphics/texture_table.h"
#include "graphics/vertex_batch.h"
#include "resources/background.h"
#include "resources/background_table.h"
#include "resources/sprite.h"
#include "resources/sprite_table.h"
#include "script/script_instance.h"
#include "world/room_drawing.h"
#include "world/room_layers.h"

namespace {

// Places in an area array. The four values are edges, not a position and size, so a width is
// area[R] - area[L].
enum { L = 0, T = 1, R = 2, B = 3 };

// Remainder that stays in 0..b-1 for negative a too, where % alone would give a negative frame:
// Mod(-1, 4) is 3. Needs b > 0, which TileSetOf ensures for framesPerTile.
int32_t Mod(int32_t a, int32_t b) {
  const int32_t m = a % b;
  return m < 0 ? m + b : m;
}

// The texture corners of one cell: top-left, top-right, bottom-left,
// bottom-right, after the mirror, flip and rotate bits.
struct CellCorners {
  float u[4], v[4];
};

// Mirror and flip swap the texture edges before the turn, and the order matters: with mirror and
// rotate both set, top-left ends up with (uR, vB), with rotate alone (uL, vB). DrawTrimmedCell has
// to give the same picture for the same bits.
CellCorners CornersOf(float uL, float vT, float uR, float vB, uint32_t cell) {
  if (cell & TILE_MIRROR) std::swap(uL, uR);
  if (cell & TILE_FLIP) std::swap(vT, vB);
  CellCorners c = {{uL, uR, uL, uR}, {vT, vT, vB, vB}};
  if (cell & TILE_ROTATE) {
    // A quarter turn clockwise on screen: each corner takes the texture
    // corner of the one before it going round the other way.
    const CellCorners r = c;
    c.u[0] = r.u[2], c.v[0] = r.v[2];  // top-left takes bottom-left's
    c.u[1] = r.u[0], c.v[1] = r.v[0];  // top-right takes top-left's
    c.u[3] = r.u[1], c.v[3] = r.v[1];  // bottom-right takes top-right's
    c.u[2] = r.u[3], c.v[2] = r.v[3];  // bottom-left takes bottom-right's
  }
  return c;
}

// Writes one cell's quad (six vertices) at x0..x1, y0..y1.
void WriteCell(TexturedVertex* v, const TileSetUV& uv, int32_t columns, uint32_t tile, uint32_t cell, float x0,
               float y0, float x1, float y1, float z) {
  // Tiles are numbered row by row: with 8 columns, tile 10 is column 2, row 1. The stride includes
  // the borders on both sides of a tile, the offset leads to the first tile's own pixels.
  const float uL = (float)(tile % (uint32_t)columns) * uv.strideU + uv.offsetU;
  const float vT = (float)(tile / (uint32_t)columns) * uv.strideV + uv.offsetV;
  const CellCorners c = CornersOf(uL, vT, uL + uv.tileU, vT + uv.tileV, cell);
  const float xs[4] = {x0, x1, x0, x1};
  const float ys[4] = {y0, y0, y1, y1};
  // Two triangles that share the diagonal from top-right to bottom-left; the numbers are corner
  // places as in CellCorners.
  constexpr int kOrder[6] = {0, 1, 2, 2, 1, 3};
  for (int i = 0; i < 6; i++) {
    const int k = kOrder[i];
    v[i] = {xs[k], ys[k], z, 0xFFFFFFFFu, c.u[k], c.v[k]};
  }
}

// The tile a cell shows in an animation frame, 0 for none: the index must
// lie inside the tile set's table (a cell may hold any value).
uint32_t TileOf(const CBackground* tileSet, uint32_t cell, int32_t frame) {
  // Only the index bits pick the tile; the mirror, flip and rotate bits stay in the cell for the
  // corner code. Index 0 is the empty cell and skips the table.
  const uint32_t index = cell & TILE_INDEX_MASK;
  if (index == 0) return 0;
  return tileSet->GetTileId((int32_t)index, frame);
}

// A cell of a trimmed tile set, drawn through the background's general
// writer so that the item's offsets apply; (x, y) is the cell's top-left.
void DrawTrimmedCell(const CBackground* tileSet, const TileSetUV& uv, uint32_t tile, uint32_t cell, float x,
                     float y) {
  const int32_t columns = tileSet->columns;
  // Sizes and borders are turned into page pixels here, as the source rectangle is measured in
  // them. The scales handed to DrawGeneral divide by the same factor, so a 16 pixel tile at scaleX
  // 0.5 reads 8 page pixels and is drawn at scale 2, 16 wide again.
  const float tw = (float)tileSet->tileWidth * uv.scaleX, th = (float)tileSet->tileHeight * uv.scaleY;
  const float bx = (float)tileSet->borderX * uv.scaleX, by = (float)tileSet->borderY * uv.scaleY;
  const float left = bx + (tw + 2.0f * bx) * (float)(tile % (uint32_t)columns);
  const float top = by + (th + 2.0f * by) * (float)(tile / (uint32_t)columns);
  const bool mirror = (cell & TILE_MIRROR) != 0, flip = (cell & TILE_FLIP) != 0;
  const float cw = (float)tileSet->tileWidth, ch = (float)tileSet->tileHeight;
  float angle = 0.0f;
  // Turning and negative scales work about (x, y), so the picture swings out of its cell and has
  // to be moved back. A quarter turn clockwise sends the tile's downward axis to the left, hence
  // the shift by the height; a flip already reverses that axis and needs none. Mirroring then runs
  // upwards, hence the shift in y by the width.
  if (cell & TILE_ROTATE) {
    angle = -90.0f;
    if (!flip) x += ch;
    if (mirror) y += cw;
  } else {
    // A negative scale draws leftwards or upwards from (x, y), so the start moves to the opposite
    // edge of the cell.
    if (mirror) x += cw;
    if (flip) y += ch;
  }
  const float xs = (mirror ? -1.0f : 1.0f) / uv.scaleX, ys = (flip ? -1.0f : 1.0f) / uv.scaleY;
  tileSet->DrawGeneral(left, top, tw, th, x, y, xs, ys, angle, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1.0f);
}

// The tile set of a background index that can be cut into tiles, else null.
const CBackground* TileSetOf(int32_t index, TileSetUV* uv) {
  // Fills *uv as well, and the result is good for dividing: framesPerTile, the tile sizes and the
  // column count are all above zero when it is not null.
  const CBackground* tileSet = Background_Get(index);
  if (tileSet == nullptr || tileSet->framesPerTile <= 0 || !TileSet_GetUV(tileSet, uv)) return nullptr;
  return tileSet;
}

// Fills the whole target with the colour: every matrix identity for one quad
// over clip space, culling off.
void FillView(uint32_t colour, float alpha) {
  float saved[3][16];
  const int kinds[3] = {kMatrixWorld, kMatrixView, kMatrixProjection};
  for (int i = 0; i < 3; i++) Graphics_GetMatrix(kinds[i], saved[i]);
  g_RenderStates.Push();
  g_RenderStates.SetRenderState(kRenderCullMode, 0);
  // The correction is off while the identity matrices go in, so that the clip-space corners are
  // met exactly, and stays off until the saved matrices are back.
  const uint8_t halfPixel = g_HalfPixelCorrection;
  g_HalfPixelCorrection = 0;
  Matrix identity;
  Matrix::BuildIdentity(identity);
  for (int kind : kinds) Graphics_SetMatrix(kind, identity);
  const uint32_t argb = GR_Colour_ToARGB(colour, alpha);
  const float corners[4][2] = {{-1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}};
  // With a shader and a texture bound, the quad carries texture coordinates, so the shader can
  // sample that texture across the whole fill; otherwise plain coloured vertices do. Clip space
  // has y upwards and v runs downwards: corner (-1, 1) gets (0, 0).
  CTexture* bound = g_CurrentShader != nullptr && g_CurrentTexture != nullptr ? g_CurrentTexture->texture : nullptr;
  if (bound != nullptr) {
    auto* v = static_cast<TexturedVertex*>(Graphics_AllocVerts(kPrimitiveTriangleStrip, bound, 24, 4));
    if (v != nullptr)
      for (int i = 0; i < 4; i++)
        v[i] = {corners[i][0], corners[i][1], 0.0f, argb, (corners[i][0] + 1.0f) * 0.5f,
                (1.0f - corners[i][1]) * 0.5f};
  } else {
    auto* v = static_cast<ColourVertex*>(Graphics_AllocVerts(kPrimitiveTriangleStrip, nullptr, 16, 4));
    if (v != nullptr)
      for (int i = 0; i < 4; i++) v[i] = {corners[i][0], corners[i][1], 0.0f, argb};
  }
  // The quad must be drawn before the matrices and render states are put back, or it would be
  // drawn under the restored ones.
  GraphicsFlush();
  // The saved projection carries its half-pixel correction already.
  for (int i = 0; i < 3; i++) {
    Matrix m;
    std::copy(saved[i], saved[i] + 16, m.m);
    Graphics_SetMatrix(kinds[i], m);
  }
  g_HalfPixelCorrection = halfPixel;
  g_RenderStates.Pop();
}

}  // namespace

// Measures how tiles lie on their texture. On false, *out holds its fresh values. On true,
// `direct` tells which fields count: the texture coordinates when set, just the two scales when
// not.
bool TileSet_GetUV(const CBackground* tileSet, TileSetUV* out) {
  *out = TileSetUV();
  // These values are divisors for the callers (tile % columns, area / tile width), so zero is
  // turned away here.
  if (tileSet == nullptr || tileSet->tileWidth <= 0 || tileSet->tileHeight <= 0 || tileSet->columns <= 0)
    return false;
  const TPageEntry* item = tileSet->pageEntry;
  const TextureEntry* slot = GR_Texture_GetEntry(item != nullptr ? item->texturePage : tileSet->texture);
  if (slot == nullptr || slot->texture == nullptr) return false;
  out->texture = slot->texture;
  const float texelU = slot->inverseWidth, texelV = slot->inverseHeight;
  // Without a page entry the texture is the tile set itself. With 16 pixel tiles, a border of 2
  // and a texture 256 wide, the stride is 20/256 and the offset 2/256, so column 3 starts at
  // 62/256.
  if (item == nullptr) {
    out->direct = true;
    out->tileU = (float)tileSet->tileWidth * texelU;
    out->tileV = (float)tileSet->tileHeight * texelV;
    out->offsetU = (float)tileSet->borderX * texelU;
    out->offsetV = (float)tileSet->borderY * texelV;
    out->strideU = out->tileU + 2.0f * out->offsetU;
    out->strideV = out->tileV + 2.0f * out->offsetV;
    return true;
  }
  // A page may hold the image at another size than it was made: a bounding width of 512 stored in
  // 256 pixels gives scaleX 0.5, and a 32 pixel tile covers 16 on the page. The fallback of 1
  // avoids a division by zero.
  const float untrimmedW = item->boundingWidth > 0 ? (float)item->boundingWidth : 1.0f;
  const float untrimmedH = item->boundingHeight > 0 ? (float)item->boundingHeight : 1.0f;
  out->scaleX = (float)item->sourceWidth / untrimmedW;
  out->scaleY = (float)item->sourceHeight / untrimmedH;
  // Trimmed means that the stored part does not fill the bounding box, so a tile's place in the
  // full image can't be turned into page coordinates by scale and offset alone.
  const bool trimmed = item->targetX != 0 || item->targetY != 0 || item->targetWidth != item->boundingWidth ||
                       item->targetHeight != item->boundingHeight;
  if (trimmed) {
    // The general writer works in page pixels: the scales turn tile sizes
    // into them.
    out->scaleX = (float)item->sourceWidth / std::max<float>(1.0f, (float)item->targetWidth);
    out->scaleY = (float)item->sourceHeight / std::max<float>(1.0f, (float)item->targetHeight);
    out->direct = false;
    return true;
  }
  out->direct = true;
  out->tileU = (float)tileSet->tileWidth * texelU * out->scaleX;
  out->tileV = (float)tileSet->tileHeight * texelV * out->scaleY;
  // The borders are kept apart from the offset because the offset also holds the entry's place on
  // the page, which must count once and not enter the stride.
  const float borderU = (float)tileSet->borderX * texelU * out->scaleX;
  const float borderV = (float)tileSet->borderY * texelV * out->scaleY;
  out->offsetU = (float)item->sourceX * texelU + borderU;
  out->offsetV = (float)item->sourceY * texelV + borderV;
  out->strideU = out->tileU + 2.0f * borderU;
  out->strideV = out->tileV + 2.0f * borderV;
  return true;
}

// A sprite is tiled from the layer's position over the area. Without one, the fill covers the
// whole target and takes neither the area nor the layer's offset into account.
void Layer_DrawBackgroundElement(const int32_t area[4], const CLayer* layer, const LayerBackgroundElement* element) {
  const LayerBackgroundData* data = element->data;
  if (data == nullptr || !data->visible) return;
  if (CSprite* sprite = Sprite_Get(data->spriteIndex)) {
    sprite->DrawTiled((int32_t)data->imageIndex, layer->x, layer->y, data->xscale, data->yscale, data->htiled != 0,
                      data->vtiled != 0, (float)area[L], (float)area[T], (float)(area[R] - area[L]),
                      (float)(area[B] - area[T]), (uint32_t)data->blend, data->alpha);
    return;
  }
  FillView((uint32_t)data->blend & 0xFFFFFF, data->alpha);
}

// Marked and deactivated instances keep their element but are not drawn. The drawing itself
// belongs to the hook; while none is set, nothing appears.
void Layer_DrawInstanceElement(const int32_t[4], const CLayer*, const LayerInstanceElement* element) {
  CScriptInstance* instance = element->instance;
  if (instance == nullptr || instance->i_marked || instance->i_deactivated) return;
  if (Room_DrawHooks().drawInstance != nullptr) Room_DrawHooks().drawInstance(instance);
}

void Layer_DrawSpriteElement(const int32_t[4], const CLayer* layer, const LayerSpriteElement* element) {
  CSprite* sprite = Sprite_Get(element->spriteIndex);
  if (sprite == nullptr) return;
  // floor, unlike a bare cast, rounds negative image indexes down too: 2.7 gives 2, -0.5 gives -1.
  SpriteDraw(sprite, (int32_t)std::floor(element->imageIndex), element->x + layer->x, element->y + layer->y,
             element->xscale, element->yscale, element->angle, (uint32_t)element->blend & 0xFFFFFF, element->alpha);
}

void Layer_DrawTileElement(const int32_t area[4], const CLayer* layer, const LayerTileElement* element) {
  if (!element->visible) return;
  CSprite* sprite = Sprite_Get(element->spriteIndex);
  if (sprite == nullptr) return;
  // A negative scale puts x2 left of x1 (x 100, width 32, xscale -1 gives 68), so the test below
  // takes the smaller and larger of each pair.
  const float x1 = element->x, x2 = element->x + (float)element->width * element->xscale;
  const float y1 = element->y, y2 = element->y + (float)element->height * element->yscale;
  if ((float)area[R] < std::min(x1, x2) || (float)area[B] < std::min(y1, y2) || (float)area[L] > std::max(x1, x2) ||
      (float)area[T] > std::max(y1, y2))
    return;
  sprite->DrawPart(0, (float)element->sourceLeft, (float)element->sourceTop, (float)element->width,
                   (float)element->height, element->x + layer->x, element->y + layer->y, element->xscale,
                   element->yscale, (uint32_t)element->blend & 0xFFFFFF, element->alpha);
}

// Has two uses: with a layer, the position comes from element and layer and the depth from
// g_DrawDepth, overwriting x, y and z; with a null layer the caller's values stand.
void Layer_DrawTilemapElement(const int32_t area[4], const CLayer* layer, const LayerTilemapElement* element,
                              float x, float y, float z) {
  if (layer != nullptr) {
    x = element->x + layer->x;
    y = element->y + layer->y;
    z = g_DrawDepth;
  }
  TileSetUV uv;
  const CBackground* tileSet = TileSetOf(element->tileSet, &uv);
  if (tileSet == nullptr || element->cells == nullptr || element->width <= 0 || element->height <= 0) return;
  // Both masks apply to the whole cell, so they can hide the turn bits as well as change the
  // index.
  const uint32_t mask = element->mask & g_TilemapGlobalMask;
  const int32_t frame = Mod((int32_t)element->frame, tileSet->framesPerTile);
  const int32_t tw = tileSet->tileWidth, th = tileSet->tileHeight;

  const int32_t ix = (int32_t)x, iy = (int32_t)y;
  // Limits the loops to cells near the area, with the end exclusive. For a map at 0 with 32 pixel
  // tiles and an area from 100 to 200, the first column is 3 and the end 232 / 32 = 7, so columns
  // 3 to 6 cover 96 to 224. The clamps keep the indexes inside the map.
  const int32_t firstColumn = std::max(0, (area[L] - ix) / tw);
  const int32_t endColumn = std::min(element->width, (area[R] - ix + tw) / tw);
  const int32_t firstRow = std::max(0, (area[T] - iy) / th);
  const int32_t endRow = std::min(element->height, (area[B] - iy + th) / th);
  if (firstColumn >= endColumn || firstRow >= endRow) return;
  if (!uv.direct) {
    for (int32_t r = firstRow; r < endRow; r++)
      for (int32_t c = firstColumn; c < endColumn; c++) {
        const uint32_t cell = element->cells[(size_t)r * element->width + c] & mask;
        const uint32_t tile = TileOf(tileSet, cell, frame);
        if (tile != 0) DrawTrimmedCell(tileSet, uv, tile, cell, x + (float)(c * tw), y + (float)(r * th));
      }
    return;
  }
  // Cells still to visit, the current one included. It falls for empty cells too, as `continue`
  // still runs the loop's step, so it is an upper bound for the quads yet needed.
  int64_t remaining = (int64_t)(endRow - firstRow) * (endColumn - firstColumn);
  const int64_t batchQuads = Graphics_GetMaxVerts() / 6;
  TexturedVertex* block = nullptr;
  int64_t free = 0;
  for (int32_t r = firstRow; r < endRow; r++) {
    const uint32_t* row = element->cells + (size_t)r * element->width;
    const float y0 = y + (float)(r * th);
    for (int32_t c = firstColumn; c < endColumn; c++, remaining--) {
      const uint32_t cell = row[c] & mask;
      const uint32_t tile = TileOf(tileSet, cell, frame);
      if (tile == 0) continue;
      // Vertices are reserved in blocks, and a new one is taken when the last is full. With 1000
      // filled cells and room for 400 quads, the blocks are 400, 400 and 200. Empty cells leave a
      // surplus in the last block.
      if (free == 0) {
        const int64_t quads = std::min(remaining, batchQuads);
        block = static_cast<TexturedVertex*>(
            Graphics_AllocVerts(kPrimitiveTriangleList, uv.texture, 24, (int32_t)(quads * 6)));
        if (block == nullptr) return;
        free = quads;
      }
      const float x0 = x + (float)(c * tw);
      WriteCell(block, uv, tileSet->columns, tile, cell, x0, y0, x0 + (float)tw, y0 + (float)th, z);
      block += 6;
      free--;
    }
  }
  // Gives back the unused tail of the last block, which would otherwise stay in the batch as
  // unwritten vertices. Earlier blocks are full, and no other vertices are reserved in between.
  if (free > 0) Graphics_UnallocVerts((int32_t)(free * 6));
}

// Draws one cell with its top-left at (x, y). No element is involved, so just the global mask
// applies, and the frame may be any number, as it wraps.
void Layer_DrawTile(const int32_t[4], int32_t tileSetIndex, uint32_t cell, int32_t frame, float x, float y, float z) {
  TileSetUV uv;
  const CBackground* tileSet = TileSetOf(tileSetIndex, &uv);
  if (tileSet == nullptr) return;
  cell &= g_TilemapGlobalMask;
  const uint32_t tile = TileOf(tileSet, cell, Mod(frame, tileSet->framesPerTile));
  if (tile == 0) return;
  if (!uv.direct) {
    DrawTrimmedCell(tileSet, uv, tile, cell, x, y);
    return;
  }
  auto* v = static_cast<TexturedVertex*>(Graphics_AllocVerts(kPrimitiveTriangleList, uv.texture, 24, 6));
  if (v == nullptr) return;
  WriteCell(v, uv, tileSet->columns, tile, cell, x, y, x + (float)tileSet->tileWidth, y + (float)tileSet->tileHeight,
            z);
}
