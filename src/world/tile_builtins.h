// The tilemap and tile-element built-ins of the room layers: reading and
// changing tilemaps cell by cell and single tile elements, tile cell values,
// the global tilemap mask and the immediate tile drawing.
#pragma once

// tilemap_* and layer_tile_* over existing elements, and draw_tilemap.
void Tilemap_RegisterFunctions();
// Tile cell values, creation and destruction of tilemap and tile elements,
// the global tilemap mask and draw_tile.
void TileElement_RegisterFunctions();
