// The legacy tile built-ins over the current room's run-time tiles. A tile is
// named by its id; a tile layer is every tile whose depth equals the given
// depth exactly once narrowed to single precision. A tile that is not found
// and a background that does not exist are non-fatal run-time errors; the
// built-in then answers its default and changes nothing.
#include "world/legacy_tile_builtins.h"

#include <vector>

#include "graphics/graphics_builtin_args.h"
#include "resources/background_table.h"
#include "script/builtin_table.h"
#include "script/error_report.h"
#include "world/room_services.h"

// Only F_TileGetIds reads argc. The others index args straight away and lean on the count given to
// Fixed in the table, so a routine that starts reading another argument needs its count raised
// there.
#define LEGACY_TILE_BUILTIN(fn) static void fn(RValue& result, CInstance*, CInstance*, int argc, RValue* args)

namespace {

using graphics_args::Fixed;

// Releases what result holds before overwriting it; a plain assignment would lose a string or
// array still referenced there.
void SetReal(RValue& result, double value) {
  RValue_Free(&result);
  result = RValue_MakeReal(value);
}

// The current room's tile of the id the argument gives, or null after
// "Tile does not exist.".
RoomTile* TileArgument(RValue* args, int i) {
  const int32_t id = Arg_Int32(args, i);
  CRoom* room = g_CurrentRoom;
  // No current room counts as not found, so it raises the same error as an unknown id. FindTile
  // remembers the hit, which makes a run of calls on one tile cheap.
  const int32_t index = room != nullptr ? room->FindTile(id) : -1;
  if (index < 0) {
    Error_ShowRuntime("Tile does not exist.", false);
    return nullptr;
  }
  // Points into the room's array, so it holds only until a tile is added, deleted or sorted; the
  // callers use it at once.
  return &room->tiles[index];
}

// A getter of one field of a tile: 0 when the tile is not found.
template <typename Field>
void GetTileField(RValue& result, RValue* args, Field field) {
  // On a missing tile result is not written at all: the 0 is the value it came in with.
  if (const RoomTile* tile = TileArgument(args, 0)) SetReal(result, field(*tile));
}

// A setter: the tile found gets the arguments after the id.
template <typename Set>
void SetTileFields(RValue* args, Set set) {
  // The set functions read their arguments themselves, so with an unknown id the values after it
  // are not converted.
  if (RoomTile* tile = TileArgument(args, 0)) set(*tile);
}

LEGACY_TILE_BUILTIN(F_TileGetX) {
  GetTileField(result, args, [](const RoomTile& t) { return (double)t.x; });
}
LEGACY_TILE_BUILTIN(F_TileGetY) {
  GetTileField(result, args, [](const RoomTile& t) { return (double)t.y; });
}
LEGACY_TILE_BUILTIN(F_TileGetLeft) {
  GetTileField(result, args, [](const RoomTile& t) { return (double)t.left; });
}
LEGACY_TILE_BUILTIN(F_TileGetTop) {
  GetTileField(result, args, [](const RoomTile& t) { return (double)t.top; });
}
LEGACY_TILE_BUILTIN(F_TileGetWidth) {
  GetTileField(result, args, [](const RoomTile& t) { return (double)t.width; });
}
LEGACY_TILE_BUILTIN(F_TileGetHeight) {
  GetTileField(result, args, [](const RoomTile& t) { return (double)t.height; });
}
// Depth is held in single precision: one set as 16777217 reads back as 16777216.
LEGACY_TILE_BUILTIN(F_TileGetDepth) {
  GetTileField(result, args, [](const RoomTile& t) { return (double)t.depth; });
}
LEGACY_TILE_BUILTIN(F_TileGetVisible) {
  GetTileField(result, args, [](const RoomTile& t) { return t.visible ? 1.0 : 0.0; });
}
LEGACY_TILE_BUILTIN(F_TileGetXscale) {
  GetTileField(result, args, [](const RoomTile& t) { return (double)t.xscale; });
}
LEGACY_TILE_BUILTIN(F_TileGetYscale) {
  GetTileField(result, args, [](const RoomTile& t) { return (double)t.yscale; });
}
LEGACY_TILE_BUILTIN(F_TileGetBlend) {
  GetTileField(result, args, [](const RoomTile& t) { return (double)t.blend; });
}
LEGACY_TILE_BUILTIN(F_TileGetAlpha) {
  GetTileField(result, args, [](const RoomTile& t) { return (double)t.alpha; });
}
LEGACY_TILE_BUILTIN(F_TileGetBackground) {
  GetTileField(result, args, [](const RoomTile& t) { return (double)t.background; });
}

LEGACY_TILE_BUILTIN(F_TileSetVisible) {
  SetTileFields(args, [args](RoomTile& t) { t.visible = Arg_Bool(args, 1) ? 1 : 0; });
}
// The background is not checked here, unlike in F_TileAdd; a tile naming a missing one stays in
// the array and Room_DrawLegacyTile passes over it.
LEGACY_TILE_BUILTIN(F_TileSetBackground) {
  SetTileFields(args, [args](RoomTile& t) { t.background = Arg_Int32(args, 1); });
}
LEGACY_TILE_BUILTIN(F_TileSetRegion) {
  SetTileFields(args, [args](RoomTile& t) {
    t.left = Arg_Int32(args, 1);
    t.top = Arg_Int32(args, 2);
    t.width = Arg_Int32(args, 3);
    t.height = Arg_Int32(args, 4);
  });
}
LEGACY_TILE_BUILTIN(F_TileSetPosition) {
  SetTileFields(args, [args](RoomTile& t) {
    t.x = Arg_Float(args, 1);
    t.y = Arg_Float(args, 2);
  });
}
// Moves the tile to another tile layer by changing one field; its place in the array stays, as
// SortTiles is what orders by depth.
LEGACY_TILE_BUILTIN(F_TileSetDepth) {
  SetTileFields(args, [args](RoomTile& t) { t.depth = Arg_Float(args, 1); });
}
// Negative scales are accepted and flip the tile to the other side of its position; SpanOf puts
// the sides back in order for point tests.
LEGACY_TILE_BUILTIN(F_TileSetScale) {
  SetTileFields(args, [args](RoomTile& t) {
    t.xscale = Arg_Float(args, 1);
    t.yscale = Arg_Float(args, 2);
  });
}
LEGACY_TILE_BUILTIN(F_TileSetBlend) {
  // Stored without a mask, whereas a tile from a room record keeps only the low 24 bits of its
  // colour.
  SetTileFields(args, [args](RoomTile& t) { t.blend = Arg_UInt32(args, 1); });
}
LEGACY_TILE_BUILTIN(F_TileSetAlpha) {
  SetTileFields(args, [args](RoomTile& t) { t.alpha = Arg_Float(args, 1); });
}

LEGACY_TILE_BUILTIN(F_TileGetCount) { SetReal(result, g_CurrentRoom != nullptr ? g_CurrentRoom->tileCount : 0); }

// The index is a place in the array, from 0 to tileCount - 1, and shifts when an earlier tile is
// deleted; the id does not. Out of range gives -1 without an error. A script that deletes while
// walking should go from the last index down.
LEGACY_TILE_BUILTIN(F_TileGetId) {
  const int32_t index = Arg_Int32(args, 0);
  const CRoom* room = g_CurrentRoom;
  SetReal(result, room != nullptr && index >= 0 && index < room->tileCount ? room->tiles[index].id : -1);
}

// The ids of the current room's tiles the predicate picks, in array order.
template <typename Pick>
std::vector<int32_t> TileIds(Pick pick) {
  // The caller must have made sure of a current room, as both do by returning early when there is
  // none.
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < g_CurrentRoom->tileCount; ++i)
    if (pick(g_CurrentRoom->tiles[i])) ids.push_back(g_CurrentRoom->tiles[i].id);
  return ids;
}

// With no tiles the answer stays the number 0 whatever the arguments.
LEGACY_TILE_BUILTIN(F_TileGetIds) {
  if (g_CurrentRoom == nullptr || g_CurrentRoom->tileCount == 0) return;
  if (argc != 0) {
    Error_ShowRuntime("Incorrect argument count", false);
    return;
  }
  const std::vector<int32_t> ids = TileIds([](const RoomTile&) { return true; });
  graphics_args::SetRealRow(result, ids.data(), (int32_t)ids.size());
}

// A depth no tile has gives the array [0]; a room without tiles the number 0.
LEGACY_TILE_BUILTIN(F_TileGetIdsAtDepth) {
  // Narrowed like the stored depths, so the exact comparison works for fractions: 0.1 becomes the
  // same float on both sides, whereas the double 0.1 would not equal it.
  const float depth = Arg_Float(args, 0);
  if (g_CurrentRoom == nullptr || g_CurrentRoom->tileCount == 0) return;
  std::vector<int32_t> ids = TileIds([depth](const RoomTile& t) { return t.depth == depth; });
  if (ids.empty()) ids.push_back(0);
  graphics_args::SetRealRow(result, ids.data(), (int32_t)ids.size());
}

LEGACY_TILE_BUILTIN(F_TileAdd) {
  RoomTile tile;
  tile.background = Arg_Int32(args, 0);
  tile.left = Arg_Int32(args, 1);
  tile.top = Arg_Int32(args, 2);
  tile.width = Arg_Int32(args, 3);
  tile.height = Arg_Int32(args, 4);
  tile.x = Arg_Float(args, 5);
  tile.y = Arg_Float(args, 6);
  tile.depth = Arg_Float(args, 7);
  // Tested ahead of the room, so a missing background is reported even when no room is current; a
  // missing room gives -1 without an error.
  if (!Background_Exists(tile.background)) {
    Error_ShowRuntime("Background does not exist.", false);
    SetReal(result, -1);
    return;
  }
  CRoom* room = g_CurrentRoom;
  if (room == nullptr) {
    SetReal(result, -1);
    return;
  }
  // The rest as a new tile has them: scale 1, white, opaque, visible. The
  // array may move as it grows: the tile is read once it is in.
  const int32_t index = room->AddRuntimeTile(tile);
  SetReal(result, room->tiles[index].id);
}

// Asks FindTile directly instead of going through TileArgument, so an unknown id answers 0 without
// an error.
LEGACY_TILE_BUILTIN(F_TileExists) {
  const int32_t id = Arg_Int32(args, 0);
  SetReal(result, g_CurrentRoom != nullptr && g_CurrentRoom->FindTile(id) >= 0 ? 1 : 0);
}

LEGACY_TILE_BUILTIN(F_TileDelete) {
  // Turns the pointer back into an index by subtracting the array's start, which works as
  // TileArgument looked in this same room.
  if (const RoomTile* tile = TileArgument(args, 0)) g_CurrentRoom->DeleteTileAt((int32_t)(tile - g_CurrentRoom->tiles));
}

// Clears a flag; ids, positions and depth remain, so tile_layer_show brings the tiles back. A tile
// added at this depth later is visible.
LEGACY_TILE_BUILTIN(F_TileLayerHide) {
  const float depth = Arg_Float(args, 0);
  if (g_CurrentRoom != nullptr) g_CurrentRoom->HideTilesAtDepth(depth);
}
// Also reveals tiles of that depth hidden singly by tile_set_visible, as both use the same flag.
LEGACY_TILE_BUILTIN(F_TileLayerShow) {
  const float depth = Arg_Float(args, 0);
  if (g_CurrentRoom != nullptr) g_CurrentRoom->ShowTilesAtDepth(depth);
}
LEGACY_TILE_BUILTIN(F_TileLayerDelete) {
  const float depth = Arg_Float(args, 0);
  if (g_CurrentRoom != nullptr) g_CurrentRoom->DeleteTilesAtDepth(depth);
}
LEGACY_TILE_BUILTIN(F_TileLayerShift) {
  const float depth = Arg_Float(args, 0), dx = Arg_Float(args, 1), dy = Arg_Float(args, 2);
  if (g_CurrentRoom != nullptr) g_CurrentRoom->ShiftTilesAtDepth(depth, dx, dy);
}
// Where tiles overlap at the point, the answer is the one whose centre is nearest; hidden tiles
// take part.
LEGACY_TILE_BUILTIN(F_TileLayerFind) {
  const float depth = Arg_Float(args, 0), x = Arg_Float(args, 1), y = Arg_Float(args, 2);
  const int32_t index = g_CurrentRoom != nullptr ? g_CurrentRoom->FindTileAt(depth, x, y) : -1;
  SetReal(result, index >= 0 ? g_CurrentRoom->tiles[index].id : -1);
}
// Removes every tile of the depth that covers the point, where F_TileLayerFind picks one of them.
LEGACY_TILE_BUILTIN(F_TileLayerDeleteAt) {
  const float depth = Arg_Float(args, 0), x = Arg_Float(args, 1), y = Arg_Float(args, 2);
  if (g_CurrentRoom != nullptr) g_CurrentRoom->DeleteTilesAtDepthPoint(depth, x, y);
}
// Tiles already at newDepth merge with the moved ones, and no later call by depth can separate
// them again.
LEGACY_TILE_BUILTIN(F_TileLayerDepth) {
  const float depth = Arg_Float(args, 0), newDepth = Arg_Float(args, 1);
  if (g_CurrentRoom != nullptr) g_CurrentRoom->SetTilesDepth(depth, newDepth);
}

// The counts include the id or depth that comes first: tile_set_region is 5 for an id and four
// numbers.
const BuiltinDef kTileFunctions[] = {
    Fixed("tile_get_x", F_TileGetX, 1),
    Fixed("tile_get_y", F_TileGetY, 1),
    Fixed("tile_get_left", F_TileGetLeft, 1),
    Fixed("tile_get_top", F_TileGetTop, 1),
    Fixed("tile_get_width", F_TileGetWidth, 1),
    Fixed("tile_get_height", F_TileGetHeight, 1),
    Fixed("tile_get_depth", F_TileGetDepth, 1),
    Fixed("tile_get_visible", F_TileGetVisible, 1),
    Fixed("tile_get_xscale", F_TileGetXscale, 1),
    Fixed("tile_get_yscale", F_TileGetYscale, 1),
    Fixed("tile_get_blend", F_TileGetBlend, 1),
    Fixed("tile_get_alpha", F_TileGetAlpha, 1),
    Fixed("tile_get_background", F_TileGetBackground, 1),
    Fixed("tile_set_visible", F_TileSetVisible, 2),
    Fixed("tile_set_background", F_TileSetBackground, 2),
    Fixed("tile_set_region", F_TileSetRegion, 5),
    Fixed("tile_set_position", F_TileSetPosition, 3),
    Fixed("tile_set_depth", F_TileSetDepth, 2),
    Fixed("tile_set_scale", F_TileSetScale, 3),
    Fixed("tile_set_blend", F_TileSetBlend, 2),
    Fixed("tile_set_alpha", F_TileSetAlpha, 2),
    Fixed("tile_get_count", F_TileGetCount, 0),
    Fixed("tile_get_id", F_TileGetId, 1),
    // Any count reaches it: with tiles, arguments are an error of its own.
    SelfChecked("tile_get_ids", F_TileGetIds, 0),
    Fixed("tile_get_ids_at_depth", F_TileGetIdsAtDepth, 1),
    Fixed("tile_add", F_TileAdd, 8),
    Fixed("tile_exists", F_TileExists, 1),
    Fixed("tile_delete", F_TileDelete, 1),
    Fixed("tile_layer_hide", F_TileLayerHide, 1),
    Fixed("tile_layer_show", F_TileLayerShow, 1),
    Fixed("tile_layer_delete", F_TileLayerDelete, 1),
    Fixed("tile_layer_shift", F_TileLayerShift, 3),
    Fixed("tile_layer_find", F_TileLayerFind, 3),
    Fixed("tile_layer_delete_at", F_TileLayerDeleteAt, 3),
    Fixed("tile_layer_depth", F_TileLayerDepth, 2),
};

}  // namespace

void Tile_RegisterFunctions() { Builtins_Register(kTileFunctions); }
