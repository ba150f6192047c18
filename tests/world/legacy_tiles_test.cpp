// The legacy tiles of a room: lookups with the last-found cache, adding and
// deleting, the operations by depth, point queries on flipped tiles, the
// stable depth sort, stored tiles becoming an instantiated room's run-time
// tiles, and the tiles drawn on the off-screen device against a frame Pillow
// composes from the same image.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "pixel_frame.h"
#include "python_oracle.h"
#include "resources/background.h"
#include "resources/background_table.h"
#include "resources/memory_bitmap.h"
#include "run_settings_builder.h"
#include "world/room_services.h"

namespace {

RoomTile Tile(float x, float y, int32_t width, int32_t height, float depth, float xscale = 1.0f) {
  RoomTile t;
  t.x = x;
  t.y = y;
  t.width = width;
  t.height = height;
  t.depth = depth;
  t.xscale = xscale;
  return t;
}

class LegacyTiles : public testing::Test {
 protected:
  void SetUp() override { settings_.LastTileId(500); }
  void TearDown() override { room_.Clear(); }

  std::vector<int32_t> Ids() const {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < room_.tileCount; ++i) ids.push_back(room_.tiles[i].id);
    return ids;
  }

  CRoom room_;
  harness::RunSettings settings_;
};

TEST_F(LegacyTiles, AddingGivesNewIdsAndDeletingTheLastTileFreesTheArray) {
  EXPECT_EQ(room_.AddRuntimeTile(Tile(0, 0, 8, 8, 10)), 0);
  EXPECT_EQ(room_.AddRuntimeTile(Tile(0, 0, 8, 8, 10)), 1);
  EXPECT_EQ(Ids(), (std::vector<int32_t>{501, 502}));
  EXPECT_EQ(g_LastTileId, 502);
  EXPECT_EQ(room_.tileCapacity, 10);
  // The last tile added is the one the next lookup tries first.
  EXPECT_EQ(room_.lastFoundTile, 1);

  room_.DeleteTileAt(5);  // outside: nothing
  room_.DeleteTileAt(0);
  EXPECT_EQ(Ids(), (std::vector<int32_t>{502}));
  room_.DeleteTileAt(0);
  EXPECT_EQ(room_.tiles, nullptr);
  EXPECT_EQ(room_.tileCapacity, 0);
  room_.AddRuntimeTile(Tile(0, 0, 8, 8, 10));
  EXPECT_EQ(room_.tileCapacity, 10);
  EXPECT_EQ(Ids(), (std::vector<int32_t>{503}));
}

TEST_F(LegacyTiles, FindRevalidatesTheLastFoundTileAgainstItsId) {
  for (int i = 0; i < 3; ++i) room_.AddRuntimeTile(Tile(0, 0, 8, 8, 10));
  EXPECT_EQ(room_.FindTile(502), 1);
  EXPECT_EQ(room_.lastFoundTile, 1);
  // Deleting tile 502 moves 503 into the cached index: the cache must not
  // answer for the deleted id.
  room_.DeleteTileAt(1);
  EXPECT_EQ(room_.FindTile(502), -1);
  EXPECT_EQ(room_.FindTile(503), 1);
  EXPECT_EQ(room_.FindTile(501), 0);
  EXPECT_EQ(room_.lastFoundTile, 0);
}

TEST_F(LegacyTiles, OperationsByDepthTouchOnlyThatDepth) {
  room_.AddRuntimeTile(Tile(0, 0, 8, 8, 10));
  room_.AddRuntimeTile(Tile(5, 5, 8, 8, 20));
  room_.AddRuntimeTile(Tile(10, 10, 8, 8, 10));
  room_.HideTilesAtDepth(10);
  EXPECT_EQ(room_.tiles[0].visible, 0);
  EXPECT_EQ(room_.tiles[1].visible, 1);
  EXPECT_EQ(room_.tiles[2].visible, 0);
  room_.ShowTilesAtDepth(10);
  EXPECT_EQ(room_.tiles[2].visible, 1);
  room_.ShiftTilesAtDepth(10, 3, -4);
  EXPECT_EQ(room_.tiles[0].x, 3);
  EXPECT_EQ(room_.tiles[1].x, 5);
  EXPECT_EQ(room_.tiles[2].y, 6);
  room_.SetTilesDepth(20, 10);
  EXPECT_EQ(room_.tiles[1].depth, 10);
  room_.AddRuntimeTile(Tile(0, 0, 8, 8, 30));
  room_.DeleteTilesAtDepth(10);
  EXPECT_EQ(Ids(), (std::vector<int32_t>{504}));
  room_.DeleteTilesAtDepth(30);
  EXPECT_EQ(room_.tiles, nullptr);
}

TEST_F(LegacyTiles, PointQueriesUseTheSpanWithItsRightAndBottomEdgesOutside) {
  // x = 100, width 50, xscale -1: the tile covers 50 .. 100.
  room_.AddRuntimeTile(Tile(100, 0, 50, 10, 5, -1.0f));
  EXPECT_EQ(room_.FindTileAt(5, 60, 5), 0);
  EXPECT_EQ(room_.FindTileAt(5, 100, 5), -1);
  EXPECT_EQ(room_.FindTileAt(5, 50, 0), 0);
  EXPECT_EQ(room_.FindTileAt(5, 60, 10), -1);
  EXPECT_EQ(room_.FindTileAt(6, 60, 5), -1);

  // Overlapping tiles: the one whose centre is nearest; on a tie the earlier.
  room_.AddRuntimeTile(Tile(55, 0, 10, 10, 5));   // centre 60
  room_.AddRuntimeTile(Tile(55, 0, 10, 10, 5));   // same centre, later
  room_.AddRuntimeTile(Tile(0, 0, 200, 10, 5));   // centre 100
  EXPECT_EQ(room_.FindTileAt(5, 61, 5), 1);
  EXPECT_EQ(room_.FindTileAt(5, 70, 5), 0);
  EXPECT_EQ(room_.FindTileAt(5, 90, 5), 3);

  room_.DeleteTilesAtDepthPoint(5, 58, 2);
  EXPECT_EQ(Ids(), (std::vector<int32_t>{}));
  room_.AddRuntimeTile(Tile(0, 0, 10, 10, 5));
  room_.AddRuntimeTile(Tile(20, 0, 10, 10, 5));
  room_.AddRuntimeTile(Tile(40, 0, 10, 10, 5));
  room_.DeleteTilesAtDepthPoint(5, 20, 9);
  EXPECT_EQ(Ids(), (std::vector<int32_t>{505, 507}));
}

TEST_F(LegacyTiles, SortPutsTheDeepestFirstAndKeepsEqualDepthsInOrder) {
  struct Case {
    std::vector<float> depths;
    std::vector<int32_t> order;  // indexes of the tiles as added
  };
  const Case cases[] = {
      {{10, 30, 20}, {1, 2, 0}},
      {{5, 5, 7, 5}, {2, 0, 1, 3}},
      {{30, 20, 10}, {0, 1, 2}},
      {{-1, 0, -1, 0}, {1, 3, 0, 2}},
  };
  for (const Case& c : cases) {
    room_.FreeTiles();
    settings_.LastTileId(0);
    for (float d : c.depths) room_.AddRuntimeTile(Tile(0, 0, 1, 1, d));
    room_.SortTiles();
    std::vector<int32_t> got;
    for (int32_t id : Ids()) got.push_back(id - 1);
    EXPECT_EQ(got, c.order);
  }
}

TEST_F(LegacyTiles, AnInstantiatedRoomStartsWithTheStoredTilesAndACopyKeepsTheRunTimeOnes) {
  CRoom definition;
  definition.hasStoredRecord = 1;
  EXPECT_EQ(definition.AddTile(3, 1, 2, 16, 8, 40, 50, 100, 2.0f, 1.0f, 0x80FF0000u), 501);
  EXPECT_EQ(definition.AddTile(4, 0, 0, 8, 8, 0, 0, 200, 1.0f, 1.0f, 0xFF00FF00u), 502);
  EXPECT_EQ(definition.tileCount, 0);

  room_.Assign(&definition, true);
  ASSERT_EQ(room_.tileCount, 2);
  const RoomTile& t = room_.tiles[0];
  EXPECT_EQ(t.id, 501);
  EXPECT_EQ(t.background, 3);
  EXPECT_EQ(t.x, 40);
  EXPECT_EQ(t.depth, 100);
  EXPECT_EQ(t.blend, 0xFF0000);
  EXPECT_FLOAT_EQ(t.alpha, 128.0f / 255.0f);
  EXPECT_EQ(t.visible, 1);
  // The running room's changes stay its own.
  room_.HideTilesAtDepth(100);
  EXPECT_EQ(definition.storedTiles[0].visible, 1);

  CRoom copy;
  copy.Assign(&room_, false);
  ASSERT_EQ(copy.tileCount, 2);
  EXPECT_EQ(copy.tiles[0].visible, 0);
  definition.ClearTiles();
  EXPECT_EQ(definition.storedTileCount, 0);
  copy.Clear();
  definition.Clear();
}

// ---- drawing ----

// Input: "frame W H", "image w h" with its 0xRRGGBB pixels, then per tile
// "tile x y left top w h xscale yscale blend alpha" (blend 0xBBGGRR, alpha
// 0..255). Draws each tile's part of the image scaled by whole factors, its
// colour multiplied by the blend, mixed over the frame by alpha. Prints the
// frame's rows.
const char kTileFrameModel[] = R"(
import sys
from PIL import Image
lines = open(sys.argv[1]).read().splitlines()
W, H = map(int, lines[0].split()[1:])
f = lines[1].split()
w, h = int(f[1]), int(f[2])
image = [int(p, 16) for p in f[3:]]
frame = [[(0, 0, 0)] * W for _ in range(H)]
for line in lines[2:]:
    x, y, left, top, tw, th, xs, ys, blend, alpha = map(int, line.split()[1:])
    mask = (blend & 255, (blend >> 8) & 255, (blend >> 16) & 255)
    for j in range(th * abs(ys)):
        for i in range(tw * abs(xs)):
            u = i // abs(xs) if xs > 0 else tw - 1 - i // abs(xs)
            v = j // abs(ys) if ys > 0 else th - 1 - j // abs(ys)
            px = x + i if xs > 0 else x - tw * abs(xs) + i
            py = y + j if ys > 0 else y - th * abs(ys) + j
            if not (0 <= px < W and 0 <= py < H): continue
            p = image[(top + v) * w + left + u]
            src = ((p >> 16) & 255, (p >> 8) & 255, p & 255)
            src = [s * m / 255.0 for s, m in zip(src, mask)]
            dst = frame[py][px]
            frame[py][px] = tuple(int(s * alpha / 255.0 + d * (1 - alpha / 255.0) + 0.5) for s, d in zip(src, dst))
for row in frame:
    print(' '.join('%02X%02X%02X' % p for p in row))
)";

class LegacyTileDrawing : public testsupport::PixelDrawingTest {
 protected:
  LegacyTileDrawing() : PixelDrawingTest(32, 24) {}
};

TEST_F(LegacyTileDrawing, TilesDrawTheirPartScaledBlendedAndCulledToTheArea) {
  const int w = 6, h = 4;
  std::vector<uint32_t> pixels;
  for (int i = 0; i < w * h; i++)
    pixels.push_back(0xFF000000u | (uint32_t)(30 + 9 * i) << 16 | (uint32_t)(240 - 7 * i) << 8 | (uint32_t)(50 * (i % 5)));
  std::unique_ptr<TBitmap> image(TBitmap_FromPixels32(pixels.data(), w, h));
  const int32_t index = Background_AddEmpty();
  Background_Get(index)->CreateFromBitmap(image.get(), false, false, true, true);

  struct Drawn {
    RoomTile tile;
    bool expectDrawn;
  };
  auto make = [&](float x, float y, int l, int t, int tw, int th, float xs, float ys, int32_t blend, float alpha) {
    RoomTile r = Tile(x, y, tw, th, 0, xs);
    r.background = index;
    r.left = l;
    r.top = t;
    r.yscale = ys;
    r.blend = blend;
    r.alpha = alpha;
    return r;
  };
  const int32_t area[4] = {0, 0, 20, 24};
  const Drawn tiles[] = {
      {make(1, 1, 0, 0, 3, 2, 1, 1, 0xFFFFFF, 1.0f), true},
      {make(6, 2, 2, 1, 4, 3, 2, 2, 0xFFFFFF, 1.0f), true},
      {make(20, 14, 1, 0, 3, 2, -2, 1, 0x00FFFF, 1.0f), true},     // flipped: spans 14 .. 20
      {make(2, 16, 0, 2, 5, 2, 1, 2, 0xFF80FF, 1.0f), true},
      {make(22, 1, 0, 0, 3, 3, 1, 1, 0xFFFFFF, 1.0f), false},      // right of the area
      {make(1, 1, 0, 0, 2, 2, 1, 1, 0xFFFFFF, 1.0f), false},       // no background
  };
  std::ostringstream in;
  in << "frame " << width_ << " " << height_ << "\nimage " << w << " " << h;
  for (uint32_t p : pixels) {
    char word[8];
    std::snprintf(word, sizeof word, "%06X", p & 0xFFFFFF);
    in << " " << word;
  }
  in << "\n";
  for (size_t k = 0; k < std::size(tiles); ++k) {
    RoomTile t = tiles[k].tile;
    if (k == 5) t.background = index + 1;
    Room_DrawLegacyTile(area, t);
    if (!tiles[k].expectDrawn) continue;
    in << "tile " << t.x << " " << t.y << " " << t.left << " " << t.top << " " << t.width << " " << t.height << " "
       << t.xscale << " " << t.yscale << " " << t.blend << " " << (int)(t.alpha * 255) << "\n";
  }
  GraphicsFlush();
  const std::vector<std::string> want = oracle::RunPython(kTileFrameModel, in.str());
  ASSERT_EQ(want.size(), (size_t)height_);
  std::string report;
  // The blend is a product of two bytes: either rounding is right.
  EXPECT_EQ(testsupport::FrameDifferences(ReadBack(), width_, want, 1, &report), 0) << report;
}

}  // namespace
