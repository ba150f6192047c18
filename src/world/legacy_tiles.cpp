// The legacy tiles of a room: the run-time array a running room draws and
// scripts change (lookup by id with the last-found cache, adding, deleting,
// hiding, moving and re-depthing by depth, point queries, the depth sort),
// the stored tiles of a room definition, and the drawing of one tile.
#include <cstring>

#include "core/byte_reader.h"
#include "core/memory_manager.h"
#include "resources/background.h"
#include "resources/background_table.h"
#include "world/room_services.h"

namespace {

// Capacity is added in fixed steps: filling an empty array with 25 tiles reallocates at 0, 10 and
// 20 and ends with capacity 30.
constexpr int32_t kTileGrowth = 10;

struct Span {
  float left, top, right, bottom;
};

// What the tile covers, each side in increasing order whatever the signs of
// the scales.
Span SpanOf(const RoomTile& t) {
  // With x 100, width 16 and xscale -2, x2 is 68, and the span runs from 68 to 100 whichever end
  // came first.
  const float x2 = t.x + (float)t.width * t.xscale, y2 = t.y + (float)t.height * t.yscale;
  return {t.x < x2 ? t.x : x2, t.y < y2 ? t.y : y2, t.x < x2 ? x2 : t.x, t.y < y2 ? y2 : t.y};
}

// Left and top edges inside, right and bottom edges outside.
bool Holds(const Span& s, float x, float y) { return x >= s.left && x < s.right && y >= s.top && y < s.bottom; }

// Removes every tile the predicate picks, keeping the order of the others.
template <typename Pick>
void RemoveTiles(CRoom& room, Pick pick) {
  // Compacts in place: kept never passes i, so no tile is overwritten before it is read.
  // lastFoundTile may go stale, which FindTile allows for by comparing the id.
  int32_t kept = 0;
  for (int32_t i = 0; i < room.tileCount; ++i)
    if (!pick(room.tiles[i])) room.tiles[kept++] = room.tiles[i];
  room.tileCount = kept;
  if (kept == 0) room.FreeTiles();
}

}  // namespace

RoomTile RoomTile_FromRecord(const uint8_t* record) {
  RoomTile t;
  t.x = (float)ReadI32(record + 0);
  t.y = (float)ReadI32(record + 4);
  t.background = ReadI32(record + 8);
  t.left = ReadI32(record + 12);
  t.top = ReadI32(record + 16);
  t.width = ReadI32(record + 20);
  t.height = ReadI32(record + 24);
  t.depth = (float)ReadI32(record + 28);
  t.id = ReadI32(record + 32);
  t.xscale = ReadF32(record + 36);
  t.yscale = ReadF32(record + 40);
  // One word holds colour and opacity: 0x80FFFFFF gives blend 0xFFFFFF and alpha 128 / 255, about
  // 0.502.
  const uint32_t colour = ReadU32(record + 44);
  t.blend = (int32_t)(colour & 0xFFFFFF);
  t.alpha = (float)(colour >> 24) / 255.0f;
  t.visible = 1;
  return t;
}

void CRoom::FreeTiles() {
  MM_Free(tiles);
  tiles = nullptr;
  tileCount = tileCapacity = 0;
  lastFoundTile = -1;
}

int32_t CRoom::FindTile(int32_t id) {
  // The remembered index is tried first. Deleting and sorting move tiles without updating it, so
  // both the range and the id must be checked before it is used.
  if (lastFoundTile >= 0 && lastFoundTile < tileCount && tiles[lastFoundTile].id == id) return lastFoundTile;
  for (int32_t i = 0; i < tileCount; ++i) {
    if (tiles[i].id == id) {
      lastFoundTile = i;
      return i;
    }
  }
  return -1;
}

int32_t CRoom::AddRuntimeTile(const RoomTile& tile) {
  if (tileCount >= tileCapacity) {
    tileCapacity = tileCount + kTileGrowth;
    tiles = (RoomTile*)MM_Realloc(tiles, sizeof(RoomTile) * (size_t)tileCapacity);
  }
  tiles[tileCount] = tile;
  // Whatever id the argument carries is replaced. The counter is global and shared with AddTile,
  // so run-time and stored tiles draw from one sequence.
  tiles[tileCount].id = ++g_LastTileId;
  lastFoundTile = tileCount;
  return tileCount++;
}

void CRoom::DeleteTileAt(int32_t index) {
  if (index < 0 || index >= tileCount) return;
  // The ranges overlap, hence memmove: deleting index 1 of 4 moves the two tiles after it down one
  // place, keeping their order.
  std::memmove(tiles + index, tiles + index + 1, sizeof(RoomTile) * (size_t)(tileCount - index - 1));
  if (--tileCount == 0) FreeTiles();
}

void CRoom::HideTilesAtDepth(float depth) {
  for (int32_t i = 0; i < tileCount; ++i)
    if (tiles[i].depth == depth) tiles[i].visible = 0;
}

void CRoom::ShowTilesAtDepth(float depth) {
  for (int32_t i = 0; i < tileCount; ++i)
    if (tiles[i].depth == depth) tiles[i].visible = 1;
}

void CRoom::ShiftTilesAtDepth(float depth, float dx, float dy) {
  for (int32_t i = 0; i < tileCount; ++i) {
    if (tiles[i].depth != depth) continue;
    tiles[i].x += dx;
    tiles[i].y += dy;
  }
}

void CRoom::SetTilesDepth(float depth, float newDepth) {
  for (int32_t i = 0; i < tileCount; ++i)
    if (tiles[i].depth == depth) tiles[i].depth = newDepth;
}

void CRoom::DeleteTilesAtDepth(float depth) {
  RemoveTiles(*this, [depth](const RoomTile& t) { return t.depth == depth; });
}

// Visibility is not looked at, so hidden tiles under the point go too.
void CRoom::DeleteTilesAtDepthPoint(float depth, float x, float y) {
  RemoveTiles(*this, [=](const RoomTile& t) { return t.depth == depth && Holds(SpanOf(t), x, y); });
}

int32_t CRoom::FindTileAt(float depth, float x, float y) const {
  int32_t best = -1;
  float bestDistance = 0.0f;
  for (int32_t i = 0; i < tileCount; ++i) {
    if (tiles[i].depth != depth) continue;
    const Span s = SpanOf(tiles[i]);
    if (!Holds(s, x, y)) continue;
    const float dx = (s.left + s.right) * 0.5f - x, dy = (s.top + s.bottom) * 0.5f - y;
    const float distance = dx * dx + dy * dy;
    // Strictly nearer wins, so of two tiles with equally near centres the earlier in the array is
    // kept; best below 0 lets the first match in. Squared distances order the same as real ones,
    // so no root is needed.
    if (best < 0 || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

// Insertion sort, deepest first: depths 10, 30, 20 become 30, 10, 20 and then 30, 20, 10. An array
// already in order costs one pass of comparisons and no copies.
void CRoom::SortTiles() {
  for (int32_t i = 1; i < tileCount; ++i) {
    if (!(tiles[i].depth > tiles[i - 1].depth)) continue;
    // A tile moves before its predecessor only while it is strictly deeper,
    // so tiles of equal depth keep their order.
    const RoomTile moving = tiles[i];
    int32_t j = i;
    while (j > 0 && moving.depth > tiles[j - 1].depth) {
      tiles[j] = tiles[j - 1];
      --j;
    }
    tiles[j] = moving;
  }
}

int32_t CRoom::AddTile(int32_t background, int32_t left, int32_t top, int32_t width, int32_t height, int32_t x,
                       int32_t y, int32_t depth, float xscale, float yscale, uint32_t colour) {
  storedTiles = (RoomTile*)MM_Realloc(storedTiles, sizeof(RoomTile) * (size_t)(storedTileCount + 1));
  RoomTile& t = storedTiles[storedTileCount++];
  // The grown memory is not initialised, so the tile is reset before its fields are filled;
  // visible, not set below, comes from this.
  t = RoomTile();
  t.x = (float)x;
  t.y = (float)y;
  t.background = background;
  t.left = left;
  t.top = top;
  t.width = width;
  t.height = height;
  t.depth = (float)depth;
  t.id = ++g_LastTileId;
  t.xscale = xscale;
  t.yscale = yscale;
  t.blend = (int32_t)(colour & 0xFFFFFF);
  t.alpha = (float)(colour >> 24) / 255.0f;
  return t.id;
}

// Clears the stored tiles only; the run-time array has FreeTiles.
void CRoom::ClearTiles() {
  MM_Free(storedTiles);
  storedTiles = nullptr;
  storedTileCount = 0;
}

void Room_DrawLegacyTile(const int32_t area[4], const RoomTile& tile) {
  if (!Background_Exists(tile.background)) return;
  const Span s = SpanOf(tile);
  // Edges that just touch count as overlapping: a tile ending at x 0 is still drawn when the view
  // starts at 0. The visible flag is not tested here, so that is up to the caller.
  if (!((float)area[2] >= s.left && (float)area[3] >= s.top && s.right >= (float)area[0] &&
        s.bottom >= (float)area[1]))
    return;
  Background_Get(tile.background)
      ->DrawPart((float)tile.left, (float)tile.top, (float)tile.width, (float)tile.height, tile.x, tile.y, tile.xscale,
                 tile.yscale, (uint32_t)tile.blend, tile.alpha);
}
