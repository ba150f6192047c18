// The tilemap and tile-element built-ins. They act on the layer built-ins'
// target room; a tilemap or tile argument is an element id that must name an
// element of that kind. Missing things are reported on the debug console or
// not at all, as each built-in's users have come to expect; a tilemap without
// its cells, a missing tile set and a wrong argument count go through
// Error_Show, which does not stop the game.
#include "world/tile_builtins.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/console.h"
#include "core/crt_compat.h"
#include "core/memory_manager.h"
#include "core/rvalue.h"
#include "graphics/view_area.h"
#include "resources/background.h"
#include "resources/background_table.h"
#include "script/builtin_table.h"
#include "script/error_report.h"
#include "script/script_instance.h"
#include "world/layer_builtin_args.h"
#include "world/layer_drawing.h"
#include "world/room_drawing.h"
#include "world/room_layers.h"
#include "world/room_services.h"

namespace {

// The largest tile map layer_tilemap_create makes: 65536 cells a side and
// 16,777,216 cells (64 MB) in all.
constexpr int64_t kTilemapLargestSide = 65536;
constexpr int64_t kTilemapMostCells = 16777216;

using layer_args::LayerArg;
using layer_args::SetReal;

void SetBool(RValue& result, bool value) {
  RValue_Free(&result);
  result = RValue_MakeBool(value);
}

// The running built-in's name followed by the suffix.
std::string Named(const char* suffix) {
  return std::string(g_CurrentBuiltin != nullptr ? g_CurrentBuiltin->name : "") + suffix;
}

// The count check, reported as "NAME() - wrong number of arguments"; the
// single-tile built-ins quote their name, the cell-value getters report
// under a name of their own.
bool CountIs(int argc, int wanted, bool quoted = false, const char* name = nullptr) {
  if (argc == wanted || (!quoted && name == nullptr)) return layer_args::Count(argc, wanted);
  const std::string shown = name != nullptr ? std::string(name) : '"' + Named("\"");
  const std::string text = shown + "() - wrong number of arguments";
  return layer_args::Count(argc, wanted, text.c_str());
}

// A line about something missing, on the debug console.
void ReportMissing(const char* suffix) { g_DebugConsole->Output("%s\n", Named(suffix).c_str()); }

void ReportError(const char* suffix) { Error_Show(Named(suffix).c_str(), false); }

LayerTilemapElement* TilemapArgument(RValue* args, int i, CLayer** layerOut = nullptr) {
  return layer_args::ElementArg<LayerTilemapElement>(args, i, LayerElementType_Tilemap, layerOut);
}
LayerTileElement* TileArgument(RValue* args, int i) {
  return layer_args::ElementArg<LayerTileElement>(args, i, LayerElementType_Tile);
}

// The tile index a cell value stores once the map's and the global masks
// are applied.
uint32_t MaskedIndex(const LayerTilemapElement* map, uint32_t value) {
  return map->mask & g_TilemapGlobalMask & value & TILE_INDEX_MASK;
}

// Whether the map's tile set, when it exists, has the tile the value names.
bool TileSetHolds(const LayerTilemapElement* map, uint32_t value) {
  const CBackground* tileSet = Background_Get(map->tileSet);
  return tileSet == nullptr || MaskedIndex(map, value) < (uint32_t)std::max(tileSet->tileCount, 0);
}

// The depth a built-in draws at: the calling instance's, 0 without one.
float CallerDepth(CInstance* self) {
  CScriptInstance* instance = AsScriptInstance(reinterpret_cast<KvObjectBase*>(self));
  return instance != nullptr && Room_DrawHooks().depth != nullptr ? Room_DrawHooks().depth(instance) : 0.0f;
}

// A point of the room as a cell of a tilemap on its layer.
struct CellAt {
  bool inside = false;
  int32_t column = 0, row = 0;
};
CellAt PointToCell(const LayerTilemapElement* map, const CLayer* layer, const CBackground* tileSet, float x,
                   float y) {
  CellAt at;
  const int32_t tw = tileSet->tileWidth, th = tileSet->tileHeight;
  if (tw <= 0 || th <= 0) return at;
  const float px = x - (map->x + (layer != nullptr ? layer->x : 0.0f));
  const float py = y - (map->y + (layer != nullptr ? layer->y : 0.0f));
  if (px < 0.0f || px >= (float)(tw * map->width) || py < 0.0f || py >= (float)(th * map->height)) return at;
  at.inside = true;
  at.column = (int32_t)std::floor(px * (1.0f / (float)tw));
  at.row = (int32_t)std::floor(py * (1.0f / (float)th));
  return at;
}

// The cell a point addresses for reading or writing it. A point just inside
// the map's right or bottom edge can round to the column or row past it;
// such a point addresses the last one.
uint32_t* CellAtPoint(LayerTilemapElement* map, const CellAt& at) {
  const int32_t column = std::clamp(at.column, 0, map->width - 1);
  const int32_t row = std::clamp(at.row, 0, map->height - 1);
  return map->cells + (size_t)row * (size_t)map->width + (size_t)column;
}

// What the at-pixel built-ins share: the map, its layer and its tile set, or
// false once the failure is reported.
struct PixelTarget {
  LayerTilemapElement* map = nullptr;
  CLayer* layer = nullptr;
  const CBackground* tileSet = nullptr;
};
bool FindPixelTarget(RValue* args, PixelTarget* target) {
  target->map = TilemapArgument(args, 0, &target->layer);
  if (target->map == nullptr) {
    ReportMissing("() - couldn't find specified tilemap");
    return false;
  }
  if (target->map->cells == nullptr) {
    ReportError("() - tilemap element corrupted");
    return false;
  }
  target->tileSet = Background_Get(target->map->tileSet);
  if (target->tileSet == nullptr) {
    ReportError("() - could not find tileset for this map");
    return false;
  }
  return true;
}

// ---- tilemaps ----

LAYER_BUILTIN(F_LayerTilemapGetId) {
  SetReal(result, -1);
  if (!CountIs(argc, 1)) return;
  CLayer* layer = LayerArg(Layer_GetTargetRoom(), args, 0);
  if (layer == nullptr) {
    ReportMissing("() - specified tilemap not found");
    return;
  }
  const LayerElement* element = Layer_FindElementByName(layer, layer->name);
  if (element != nullptr && element->type == LayerElementType_Tilemap) SetReal(result, element->id);
}

LAYER_BUILTIN(F_LayerTilemapExists) {
  SetBool(result, false);
  if (!CountIs(argc, 2)) return;
  CLayer* layer = LayerArg(Layer_GetTargetRoom(), args, 0);
  if (layer == nullptr) {
    ReportMissing("() - specified tilemap not found");
    return;
  }
  const LayerElement* element = Layer_FindElementInLayer(layer, KvGI32(args, 1));
  SetBool(result, element != nullptr && element->type == LayerElementType_Tilemap);
}

LAYER_BUILTIN(F_TilemapTileset) {
  SetReal(result, -1);
  if (!CountIs(argc, 2)) return;
  LayerTilemapElement* map = TilemapArgument(args, 0);
  if (map == nullptr) return;
  const int32_t index = KvGI32(args, 1);
  // The cells hold indexes of the present tile set: one with fewer tiles
  // would leave some of them naming no tile.
  const CBackground* present = Background_Get(map->tileSet);
  const CBackground* wanted = Background_Get(index);
  if (present != nullptr && (wanted == nullptr || wanted->tileCount < present->tileCount)) {
    ReportMissing("() - tile set has fewer tiles than the tilemap's");
    return;
  }
  map->tileSet = index;
}

LAYER_BUILTIN(F_TilemapX) {
  SetReal(result, -1);
  if (!CountIs(argc, 2)) return;
  if (LayerTilemapElement* map = TilemapArgument(args, 0)) map->x = KvGF(args, 1);
}

LAYER_BUILTIN(F_TilemapY) {
  SetReal(result, -1);
  if (!CountIs(argc, 2)) return;
  if (LayerTilemapElement* map = TilemapArgument(args, 0)) map->y = KvGF(args, 1);
}

LAYER_BUILTIN(F_TilemapSet) {
  SetBool(result, false);
  if (!CountIs(argc, 4)) return;
  LayerTilemapElement* map = TilemapArgument(args, 0);
  if (map == nullptr) {
    ReportMissing("() - couldn't find specified tilemap");
    return;
  }
  if (map->cells == nullptr) {
    Error_Show("tilemap_set() - tilemap is 0 by 0, not setting anything", false);
    return;
  }
  const uint32_t value = KvGU32(args, 1);
  const int32_t cx = KvGI32(args, 2), cy = KvGI32(args, 3);
  if (cx < 0 || cx >= map->width || cy < 0 || cy >= map->height) return;
  if (!TileSetHolds(map, value)) {
    ReportMissing("() - tile index outside tile set size");
    return;
  }
  map->cells[(size_t)cy * (size_t)map->width + (size_t)cx] = value;
  SetBool(result, true);
}

LAYER_BUILTIN(F_TilemapSetAtPixel) {
  SetBool(result, false);
  if (!CountIs(argc, 4)) return;
  PixelTarget target;
  if (!FindPixelTarget(args, &target)) return;
  const uint32_t value = KvGU32(args, 1);
  const CellAt at = PointToCell(target.map, target.layer, target.tileSet, KvGF(args, 2), KvGF(args, 3));
  if (!at.inside) return;
  if (MaskedIndex(target.map, value) >= (uint32_t)std::max(target.tileSet->tileCount, 0)) {
    ReportMissing("() - tile index outside tile set count");
    return;
  }
  *CellAtPoint(target.map, at) = value;
  SetBool(result, true);
}

// The getters of one field of a tilemap; -1 for a missing one.
template <typename Field>
void GetTilemapField(RValue& result, int argc, RValue* args, Field field) {
  SetReal(result, -1);
  if (!CountIs(argc, 1)) return;
  if (const LayerTilemapElement* map = TilemapArgument(args, 0)) SetReal(result, field(map));
}

LAYER_BUILTIN(F_TilemapGetTileset) {
  GetTilemapField(result, argc, args, [](const LayerTilemapElement* m) { return (double)m->tileSet; });
}

// The tile width or height of the map's tile set.
void GetTileSize(RValue& result, int argc, RValue* args, bool height) {
  SetReal(result, -1);
  if (!CountIs(argc, 1)) return;
  const LayerTilemapElement* map = TilemapArgument(args, 0);
  if (map == nullptr) return;
  const CBackground* tileSet = Background_Get(map->tileSet);
  if (tileSet == nullptr) {
    ReportError("() - could not find tileset for this map");
    return;
  }
  SetReal(result, height ? tileSet->tileHeight : tileSet->tileWidth);
}
LAYER_BUILTIN(F_TilemapGetTileWidth) { GetTileSize(result, argc, args, false); }
LAYER_BUILTIN(F_TilemapGetTileHeight) { GetTileSize(result, argc, args, true); }

LAYER_BUILTIN(F_TilemapGetWidth) {
  GetTilemapField(result, argc, args, [](const LayerTilemapElement* m) { return (double)m->width; });
}
LAYER_BUILTIN(F_TilemapGetHeight) {
  GetTilemapField(result, argc, args, [](const LayerTilemapElement* m) { return (double)m->height; });
}
LAYER_BUILTIN(F_TilemapGetX) {
  GetTilemapField(result, argc, args, [](const LayerTilemapElement* m) { return (double)m->x; });
}
LAYER_BUILTIN(F_TilemapGetY) {
  GetTilemapField(result, argc, args, [](const LayerTilemapElement* m) { return (double)m->y; });
}

LAYER_BUILTIN(F_TilemapGet) {
  SetReal(result, -1);
  if (!CountIs(argc, 3)) return;
  const LayerTilemapElement* map = TilemapArgument(args, 0);
  if (map == nullptr) {
    ReportMissing("() - couldn't find specified tilemap");
    return;
  }
  if (map->cells == nullptr) {
    ReportError("() - tilemap element corrupted");
    return;
  }
  const int32_t cx = KvGI32(args, 1), cy = KvGI32(args, 2);
  if (cx < 0 || cx >= map->width || cy < 0 || cy >= map->height) return;
  SetReal(result, map->cells[(size_t)cy * (size_t)map->width + (size_t)cx]);
}

LAYER_BUILTIN(F_TilemapGetAtPixel) {
  SetReal(result, -1);
  if (!CountIs(argc, 3)) return;
  PixelTarget target;
  if (!FindPixelTarget(args, &target)) return;
  const CellAt at = PointToCell(target.map, target.layer, target.tileSet, KvGF(args, 1), KvGF(args, 2));
  if (at.inside) SetReal(result, *CellAtPoint(target.map, at));
}

// The column or row of the cell under a point, as computed.
void GetCellAtPixel(RValue& result, int argc, RValue* args, bool row) {
  SetReal(result, -1);
  if (!CountIs(argc, 3)) return;
  PixelTarget target;
  if (!FindPixelTarget(args, &target)) return;
  const CellAt at = PointToCell(target.map, target.layer, target.tileSet, KvGF(args, 1), KvGF(args, 2));
  if (at.inside) SetReal(result, row ? at.row : at.column);
}
LAYER_BUILTIN(F_TilemapGetCellXAtPixel) { GetCellAtPixel(result, argc, args, false); }
LAYER_BUILTIN(F_TilemapGetCellYAtPixel) { GetCellAtPixel(result, argc, args, true); }

LAYER_BUILTIN(F_TilemapClear) {
  SetReal(result, -1);
  if (!CountIs(argc, 2)) return;
  LayerTilemapElement* map = TilemapArgument(args, 0);
  if (map == nullptr) return;
  if (map->cells == nullptr) {
    ReportError("() - tilemap element corrupted");
    return;
  }
  const uint32_t value = KvGU32(args, 1);
  // The same check tilemap_set makes: no cell is given a tile the tile set
  // does not have.
  if (!TileSetHolds(map, value)) {
    ReportMissing("() - tile index outside tile set size");
    return;
  }
  if (map->width <= 0 || map->height <= 0) return;
  const size_t count = (size_t)map->width * (size_t)map->height;
  for (size_t i = 0; i < count; ++i) map->cells[i] = value;
}

LAYER_BUILTIN(F_DrawTilemap) {
  SetReal(result, -1);
  if (!CountIs(argc, 3)) return;
  const LayerTilemapElement* map = TilemapArgument(args, 0);
  if (map == nullptr) {
    ReportMissing("() - couldn't find specified tilemap");
    return;
  }
  if (map->cells == nullptr) {
    ReportError("() - tilemap element corrupted");
    return;
  }
  Layer_DrawTilemapElement(g_ViewArea, nullptr, map, KvGF(args, 1), KvGF(args, 2), CallerDepth(self));
}

LAYER_BUILTIN(F_TilemapSetMask) {
  SetReal(result, -1);
  if (!CountIs(argc, 2)) return;
  LayerTilemapElement* map = TilemapArgument(args, 0);
  if (map == nullptr) {
    ReportMissing("() - couldn't find specified tilemap");
    return;
  }
  map->mask = KvGU32(args, 1);
}

LAYER_BUILTIN(F_TilemapGetMask) {
  GetTilemapField(result, argc, args, [](const LayerTilemapElement* m) { return (double)m->mask; });
}

LAYER_BUILTIN(F_TilemapGetFrame) {
  SetReal(result, -1);
  if (!CountIs(argc, 1)) return;
  const LayerTilemapElement* map = TilemapArgument(args, 0);
  if (map == nullptr) {
    ReportMissing("() - couldn't find specified tilemap");
    return;
  }
  SetReal(result, map->frame);
}

// ---- single tile elements ----

LAYER_BUILTIN(F_LayerTileExists) {
  SetBool(result, false);
  if (argc == 1) {
    SetBool(result, Layer_GetElement(Layer_GetTargetRoom(), KvGI32(args, 0)) != nullptr);
    return;
  }
  if (argc != 2) {
    Error_Show("layer_tile_exists() - takes one or two parameters", false);
    return;
  }
  CLayer* layer = LayerArg(Layer_GetTargetRoom(), args, 0);
  if (layer == nullptr) return;
  const LayerElement* element = Layer_FindElementInLayer(layer, KvGI32(args, 1));
  SetBool(result, element != nullptr && element->type == LayerElementType_Tile);
}

// A setter of a tile element: finds the tile and hands it to `set`.
template <typename Set>
void SetTileField(RValue& result, int argc, RValue* args, int wanted, Set set) {
  SetReal(result, -1);
  if (!CountIs(argc, wanted, true)) return;
  if (LayerTileElement* tile = TileArgument(args, 0)) set(tile);
}

LAYER_BUILTIN(F_LayerTileChange) {
  SetTileField(result, argc, args, 2, [args](LayerTileElement* t) { t->spriteIndex = KvGI32(args, 1); });
}
LAYER_BUILTIN(F_LayerTileXscale) {
  SetTileField(result, argc, args, 2, [args](LayerTileElement* t) { t->xscale = KvGF(args, 1); });
}
LAYER_BUILTIN(F_LayerTileYscale) {
  SetTileField(result, argc, args, 2, [args](LayerTileElement* t) { t->yscale = KvGF(args, 1); });
}
LAYER_BUILTIN(F_LayerTileBlend) {
  SetTileField(result, argc, args, 2, [args](LayerTileElement* t) { t->blend = KvGU32(args, 1); });
}
LAYER_BUILTIN(F_LayerTileAlpha) {
  SetTileField(result, argc, args, 2, [args](LayerTileElement* t) { t->alpha = KvGF(args, 1); });
}
LAYER_BUILTIN(F_LayerTileX) {
  SetTileField(result, argc, args, 2, [args](LayerTileElement* t) { t->x = KvGF(args, 1); });
}
LAYER_BUILTIN(F_LayerTileY) {
  SetTileField(result, argc, args, 2, [args](LayerTileElement* t) { t->y = KvGF(args, 1); });
}
LAYER_BUILTIN(F_LayerTileVisible) {
  SetTileField(result, argc, args, 2, [args](LayerTileElement* t) { t->visible = KvGB(args, 1) ? 1 : 0; });
}
LAYER_BUILTIN(F_LayerTileRegion) {
  SetTileField(result, argc, args, 5, [args](LayerTileElement* t) {
    t->sourceLeft = KvGI32(args, 1);
    t->sourceTop = KvGI32(args, 2);
    t->width = KvGI32(args, 3);
    t->height = KvGI32(args, 4);
  });
}

// A getter of a tile element: `missing` unless the tile is found. A wrong
// count leaves the result as it was.
template <typename Field>
void GetTileField(RValue& result, int argc, RValue* args, double missing, Field field) {
  if (!CountIs(argc, 1, true)) return;
  const LayerTileElement* tile = TileArgument(args, 0);
  SetReal(result, tile != nullptr ? field(tile) : missing);
}

LAYER_BUILTIN(F_LayerTileGetSprite) {
  SetReal(result, -1);
  GetTileField(result, argc, args, -1, [](const LayerTileElement* t) { return (double)t->spriteIndex; });
}
LAYER_BUILTIN(F_LayerTileGetXscale) {
  GetTileField(result, argc, args, 1.0, [](const LayerTileElement* t) { return (double)t->xscale; });
}
LAYER_BUILTIN(F_LayerTileGetYscale) {
  GetTileField(result, argc, args, 1.0, [](const LayerTileElement* t) { return (double)t->yscale; });
}
LAYER_BUILTIN(F_LayerTileGetBlend) {
  GetTileField(result, argc, args, 0, [](const LayerTileElement* t) { return (double)(uint32_t)t->blend; });
}
LAYER_BUILTIN(F_LayerTileGetAlpha) {
  GetTileField(result, argc, args, 0, [](const LayerTileElement* t) { return (double)t->alpha; });
}
LAYER_BUILTIN(F_LayerTileGetX) {
  GetTileField(result, argc, args, 0, [](const LayerTileElement* t) { return (double)t->x; });
}
LAYER_BUILTIN(F_LayerTileGetY) {
  GetTileField(result, argc, args, 0, [](const LayerTileElement* t) { return (double)t->y; });
}
LAYER_BUILTIN(F_LayerTileGetVisible) {
  GetTileField(result, argc, args, 0, [](const LayerTileElement* t) { return (double)t->visible; });
}

LAYER_BUILTIN(F_LayerTileGetRegion) {
  SetReal(result, -1);
  if (!CountIs(argc, 1, true)) return;
  const LayerTileElement* tile = TileArgument(args, 0);
  if (tile == nullptr) return;
  const int32_t region[4] = {tile->sourceLeft, tile->sourceTop, tile->width, tile->height};
  layer_args::SetIdRow(result, region, 4);
}

// ---- creating and destroying tilemap and tile elements ----

// Puts a new element at the front of the layer; it is initialised when the
// target room is the one running.
void AddToLayer(RValue& result, CRoom* room, CLayer* layer, LayerElement* element) {
  SetReal(result, Layer_AddElement(room, layer, element, room == g_CurrentRoom));
}

LAYER_BUILTIN(F_LayerTilemapCreate) {
  SetReal(result, -1);
  if (!CountIs(argc, 6)) return;
  CRoom* room = Layer_GetTargetRoom();
  CLayer* layer = LayerArg(room, args, 0);
  if (layer == nullptr) {
    ReportMissing("() - could not find specified layer in current room");
    return;
  }
  const float x = KvGF(args, 1), y = KvGF(args, 2);
  const int32_t tileSet = KvGI32(args, 3);
  // The sides are read whole and bounded before anything is made: a map is
  // made with the size asked, or refused at once with a line.
  const int64_t width = KvGI64(args, 4), height = KvGI64(args, 5);
  if (width < 0 || height < 0 || width > kTilemapLargestSide || height > kTilemapLargestSide ||
      width * height > kTilemapMostCells) {
    Console_ReportWarning(Crt_Format("layer_tilemap_create: a tile map of %lld by %lld cells is outside 0 to %lld "
                                     "cells a side or %lld cells in all; refused\n",
                                     (long long)width, (long long)height, (long long)kTilemapLargestSide,
                                     (long long)kTilemapMostCells)
                              .c_str());
    return;
  }
  LayerTilemapElement* map = g_TilemapElementPool.Take();
  map->x = x;
  map->y = y;
  map->tileSet = tileSet;
  map->width = (int32_t)width;
  map->height = (int32_t)height;
  // A map with no cells in either direction has no cell array. The cells
  // come cleared from the system, not written.
  if (map->width > 0 && map->height > 0) {
    map->cells = (uint32_t*)MM_AllocClear(sizeof(uint32_t) * (size_t)map->width * (size_t)map->height);
    map->ownsCells = 1;
  }
  AddToLayer(result, room, layer, map);
}

LAYER_BUILTIN(F_LayerTileCreate) {
  SetReal(result, -1);
  if (!CountIs(argc, 8)) return;
  CRoom* room = Layer_GetTargetRoom();
  CLayer* layer = LayerArg(room, args, 0);
  if (layer == nullptr) {
    ReportMissing("() - could not find specified layer in current room");
    return;
  }
  LayerTileElement* tile = g_TileElementPool.Take();
  tile->visible = 1;
  tile->x = KvGF(args, 1);
  tile->y = KvGF(args, 2);
  tile->spriteIndex = KvGI32(args, 3);
  tile->sourceLeft = KvGI32(args, 4);
  tile->sourceTop = KvGI32(args, 5);
  tile->width = KvGI32(args, 6);
  tile->height = KvGI32(args, 7);
  AddToLayer(result, room, layer, tile);
}

// Whatever element has the id goes; an emptied dynamic layer goes with it.
LAYER_BUILTIN(F_LayerElementDestroy) {
  SetReal(result, -1);
  if (!CountIs(argc, 1)) return;
  Layer_DestroyElement(Layer_GetTargetRoom(), KvGI32(args, 0), true, false);
}

// ---- the global mask and immediate drawing ----

LAYER_BUILTIN(F_TilemapSetGlobalMask) {
  SetReal(result, -1);
  if (!CountIs(argc, 1)) return;
  g_TilemapGlobalMask = KvGU32(args, 0);
}

LAYER_BUILTIN(F_TilemapGetGlobalMask) { SetReal(result, g_TilemapGlobalMask); }

LAYER_BUILTIN(F_DrawTile) {
  SetReal(result, -1);
  if (!CountIs(argc, 5)) return;
  const int32_t tileSetIndex = KvGI32(args, 0);
  const uint32_t data = KvGU32(args, 1);
  const int32_t frame = KvGI32(args, 2);
  const float x = KvGF(args, 3), y = KvGF(args, 4);
  const CBackground* tileSet = Background_Get(tileSetIndex);
  if (tileSet == nullptr) {
    ReportMissing("() - couldn't find specified tilemap");
    return;
  }
  if ((data & TILE_INDEX_MASK) >= (uint32_t)std::max(tileSet->tileCount, 0)) {
    ReportMissing("() - tile index outside tile set count");
    return;
  }
  Layer_DrawTile(g_ViewArea, tileSetIndex, data, frame, x, y, CallerDepth(self));
}

// ---- tile cell values ----

// The cell value a built-in gives, read back as a signed 32-bit integer.
void SetCell(RValue& result, uint32_t value) { SetReal(result, (int32_t)value); }

// A setter of one flag bit: set when the flag is above 0.5.
void SetCellBit(RValue& result, int argc, RValue* args, uint32_t bit) {
  SetReal(result, -1);
  if (!CountIs(argc, 2)) return;
  const uint32_t data = KvGU32(args, 0);
  SetCell(result, KvGF(args, 1) > 0.5f ? data | bit : data & ~bit);
}

// A getter of the cell value; the wrong count is reported under the longer
// name these getters go by.
template <typename Part>
void GetCellPart(RValue& result, int argc, RValue* args, const char* name, Part part) {
  SetReal(result, -1);
  if (!CountIs(argc, 1, false, name)) return;
  SetReal(result, part(KvGU32(args, 0)));
}

LAYER_BUILTIN(F_TileSetEmpty) {
  SetReal(result, -1);
  if (!CountIs(argc, 1)) return;
  SetCell(result, KvGU32(args, 0) & ~TILE_INDEX_MASK);
}

LAYER_BUILTIN(F_TileSetIndex) {
  SetReal(result, -1);
  if (!CountIs(argc, 2)) return;
  // The index is not masked: bits above the index's reach the flags.
  SetCell(result, (KvGU32(args, 0) & ~TILE_INDEX_MASK) | KvGU32(args, 1));
}

LAYER_BUILTIN(F_TileSetFlip) { SetCellBit(result, argc, args, TILE_FLIP); }
LAYER_BUILTIN(F_TileSetMirror) { SetCellBit(result, argc, args, TILE_MIRROR); }
LAYER_BUILTIN(F_TileSetRotate) { SetCellBit(result, argc, args, TILE_ROTATE); }

LAYER_BUILTIN(F_TileGetEmpty) {
  GetCellPart(result, argc, args, "tilemap_tile_get_empty",
              [](uint32_t v) { return (v & TILE_INDEX_MASK) == 0 ? 1.0 : 0.0; });
}
LAYER_BUILTIN(F_TileGetIndex) {
  GetCellPart(result, argc, args, "tilemap_tile_get_index", [](uint32_t v) { return (double)(v & TILE_INDEX_MASK); });
}
LAYER_BUILTIN(F_TileGetFlip) {
  GetCellPart(result, argc, args, "tilemap_tile_get_flip", [](uint32_t v) { return (v & TILE_FLIP) ? 1.0 : 0.0; });
}
LAYER_BUILTIN(F_TileGetMirror) {
  GetCellPart(result, argc, args, "tilemap_tile_get_mirror",
              [](uint32_t v) { return (v & TILE_MIRROR) ? 1.0 : 0.0; });
}
LAYER_BUILTIN(F_TileGetRotate) {
  GetCellPart(result, argc, args, "tilemap_tile_get_rotate",
              [](uint32_t v) { return (v & TILE_ROTATE) ? 1.0 : 0.0; });
}

// Every routine checks its own count with its own message; the registry
// records the count each name is known by (-1: one or two).
constexpr BuiltinDef Entry(const char* name, BuiltinRoutine routine, int16_t count) {
  return SelfChecked(name, routine, count, BUILTIN_FLAG_1);
}

const BuiltinDef kTilemapFunctions[] = {
    Entry("layer_tilemap_get_id", F_LayerTilemapGetId, 1),
    Entry("layer_tilemap_exists", F_LayerTilemapExists, 2),
    Entry("tilemap_tileset", F_TilemapTileset, 2),
    Entry("tilemap_x", F_TilemapX, 2),
    Entry("tilemap_y", F_TilemapY, 2),
    Entry("tilemap_set", F_TilemapSet, 4),
    Entry("tilemap_set_at_pixel", F_TilemapSetAtPixel, 4),
    Entry("tilemap_get_tileset", F_TilemapGetTileset, 1),
    Entry("tilemap_get_tile_width", F_TilemapGetTileWidth, 1),
    Entry("tilemap_get_tile_height", F_TilemapGetTileHeight, 1),
    Entry("tilemap_get_width", F_TilemapGetWidth, 1),
    Entry("tilemap_get_height", F_TilemapGetHeight, 1),
    Entry("tilemap_get_x", F_TilemapGetX, 1),
    Entry("tilemap_get_y", F_TilemapGetY, 1),
    Entry("tilemap_get", F_TilemapGet, 3),
    Entry("tilemap_get_at_pixel", F_TilemapGetAtPixel, 3),
    Entry("tilemap_get_cell_x_at_pixel", F_TilemapGetCellXAtPixel, 3),
    Entry("tilemap_get_cell_y_at_pixel", F_TilemapGetCellYAtPixel, 3),
    Entry("tilemap_clear", F_TilemapClear, 2),
    Entry("draw_tilemap", F_DrawTilemap, 3),
    Entry("tilemap_set_mask", F_TilemapSetMask, 2),
    Entry("tilemap_get_mask", F_TilemapGetMask, 1),
    Entry("tilemap_get_frame", F_TilemapGetFrame, 1),
    Entry("layer_tile_exists", F_LayerTileExists, -1),
    Entry("layer_tile_change", F_LayerTileChange, 2),
    Entry("layer_tile_xscale", F_LayerTileXscale, 2),
    Entry("layer_tile_yscale", F_LayerTileYscale, 2),
    Entry("layer_tile_blend", F_LayerTileBlend, 2),
    Entry("layer_tile_alpha", F_LayerTileAlpha, 2),
    Entry("layer_tile_x", F_LayerTileX, 2),
    Entry("layer_tile_y", F_LayerTileY, 2),
    Entry("layer_tile_visible", F_LayerTileVisible, 2),
    Entry("layer_tile_region", F_LayerTileRegion, 5),
    Entry("layer_tile_get_sprite", F_LayerTileGetSprite, 1),
    Entry("layer_tile_get_xscale", F_LayerTileGetXscale, 1),
    Entry("layer_tile_get_yscale", F_LayerTileGetYscale, 1),
    Entry("layer_tile_get_blend", F_LayerTileGetBlend, 1),
    Entry("layer_tile_get_alpha", F_LayerTileGetAlpha, 1),
    Entry("layer_tile_get_x", F_LayerTileGetX, 1),
    Entry("layer_tile_get_y", F_LayerTileGetY, 1),
    Entry("layer_tile_get_visible", F_LayerTileGetVisible, 1),
    Entry("layer_tile_get_region", F_LayerTileGetRegion, 1),
};

const BuiltinDef kTileElementFunctions[] = {
    Entry("layer_tilemap_create", F_LayerTilemapCreate, 6),
    Entry("layer_tile_create", F_LayerTileCreate, 8),
    Entry("layer_tilemap_destroy", F_LayerElementDestroy, 1),
    Entry("layer_tile_destroy", F_LayerElementDestroy, 1),
    Entry("tilemap_set_global_mask", F_TilemapSetGlobalMask, 1),
    Entry("tilemap_get_global_mask", F_TilemapGetGlobalMask, 0),
    Entry("draw_tile", F_DrawTile, 5),
    Entry("tile_set_empty", F_TileSetEmpty, 1),
    Entry("tile_set_index", F_TileSetIndex, 2),
    Entry("tile_set_flip", F_TileSetFlip, 2),
    Entry("tile_set_mirror", F_TileSetMirror, 2),
    Entry("tile_set_rotate", F_TileSetRotate, 2),
    Entry("tile_get_empty", F_TileGetEmpty, 1),
    Entry("tile_get_index", F_TileGetIndex, 1),
    Entry("tile_get_flip", F_TileGetFlip, 1),
    Entry("tile_get_mirror", F_TileGetMirror, 1),
    Entry("tile_get_rotate", F_TileGetRotate, 1),
};

}  // namespace

void Tilemap_RegisterFunctions() { Builtins_Register(kTilemapFunctions); }

void TileElement_RegisterFunctions() { Builtins_Register(kTileElementFunctions); }
