// The legacy tile built-ins (tile_get_x .. tile_layer_depth), one run of the
// graphics group. Legacy tiles are not built yet: graphics/null/ answers
// these names.
#pragma once

void Tile_RegisterFunctions();
