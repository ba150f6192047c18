// The legacy tile built-ins (tile_get_x .. tile_layer_depth), one run of the
// graphics group: they create, query, change and delete the legacy tiles of
// the current room, one tile by its id or every tile of one depth.
#pragma once

void Tile_RegisterFunctions();
