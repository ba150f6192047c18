// The drawers of layer elements: each takes the view area being drawn (left,
// top, right, bottom, g_ViewArea), the layer (its offset) and one element,
// and draws it at the depth the layer pass has set. Tilemaps are culled to
// the view area by cell range and written straight into the vertex batch;
// tile sets held on a trimmed texture-page item draw cell by cell through the
// background's general writer instead.
#pragma once
#include <cstdint>

class CBackground;
class CTexture;
struct CLayer;
struct LayerBackgroundElement;
struct LayerInstanceElement;
struct LayerSpriteElement;
struct LayerTileElement;
struct LayerTilemapElement;

// Where a tile set's tiles lie on its texture, in texture units. `direct`
// when the tiles can be cut straight from the texture; a trimmed page item
// (stored pixels offset or smaller than the image) cannot, and draws tile by
// tile with the item's scales (page pixels per image pixel).
struct TileSetUV {
  CTexture* texture = nullptr;
  bool direct = false;
  float tileU = 0.0f, tileV = 0.0f;
  float offsetU = 0.0f, offsetV = 0.0f;
  float strideU = 0.0f, strideV = 0.0f;
  float scaleX = 1.0f, scaleY = 1.0f;
};
// False when the background cannot be cut into tiles: no image, no texture,
// or a tile size or column count that is not positive (a background that is
// not a tile set).
bool TileSet_GetUV(const CBackground* tileSet, TileSetUV* out);

void Layer_DrawBackgroundElement(const int32_t area[4], const CLayer* layer, const LayerBackgroundElement* element);
void Layer_DrawInstanceElement(const int32_t area[4], const CLayer* layer, const LayerInstanceElement* element);
void Layer_DrawSpriteElement(const int32_t area[4], const CLayer* layer, const LayerSpriteElement* element);
void Layer_DrawTileElement(const int32_t area[4], const CLayer* layer, const LayerTileElement* element);
// With a layer the map sits at the element's position plus the layer's
// offset at the current draw depth; without one (draw_tilemap) at (x, y, z).
void Layer_DrawTilemapElement(const int32_t area[4], const CLayer* layer, const LayerTilemapElement* element,
                              float x, float y, float z);
// One cell value drawn as one tilemap cell at (x, y, z) (draw_tile); the
// frame wraps within the tile set's frames.
void Layer_DrawTile(const int32_t area[4], int32_t tileSet, uint32_t cell, int32_t frame, float x, float y, float z);
