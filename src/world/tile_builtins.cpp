#include "world/tile_builtins.h"

void Tilemap_RegisterFunctions() {}

void TileElement_RegisterFunctions() {}
