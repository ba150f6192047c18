// The tilemap, tile-element and tile-value built-ins called by name on a room
// made current: tilemaps made on a layer, changed cell by cell and read back,
// points turned into cells (the expected cells worked out by numpy in single
// precision), the points at a map's far edges that round one cell past it,
// clears and tile-set changes that would leave cells naming no tile, single
// tile elements, and cell values taken apart and built by Python integers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "builtin_call.h"
#include "layer_room.h"
#include "python_oracle.h"
#include "resources/background.h"
#include "resources/background_table.h"
#include "run_harness.h"
#include "string_console.h"
#include "world/tile_builtins.h"

namespace {

using builtincall::Call;
using builtincall::Number;
using builtincall::Reals;

class TileBuiltinsTest : public layertest::LayerRoomTest {
 protected:
  void SetUp() override {
    LayerRoomTest::SetUp();
    int32_t id = -1;
    if (!Function_Find("layer_tilemap_get_id", &id)) Tilemap_RegisterFunctions();
    if (!Function_Find("layer_tilemap_create", &id)) TileElement_RegisterFunctions();
    settings_.CurrentRoom(&room_).DebugConsole(&console_).ReleaseConsole(&errors_);
    // Tile set 0: tiles of 7 x 7 pixels, 8 of them; tile set 1 has 3.
    for (int32_t count : {8, 3}) {
      CBackground* b = Background_Get(Background_AddEmpty());
      b->tileWidth = b->tileHeight = 7;
      b->columns = 4;
      b->framesPerTile = 1;
      b->tileCount = count;
    }
    layer_ = Layer_Create(&room_, 100, "Ground");
    layer_->x = 10.0f;
    layer_->y = 20.0f;
  }
  void TearDown() override {
    Background_Clear();
    LayerRoomTest::TearDown();
  }

  // A tilemap made by the built-in on the layer "Ground".
  int32_t NewMap(double width, double height, double x = 0, double y = 0, double tileSet = 0) {
    return (int32_t)Number("layer_tilemap_create", {std::string("ground"), x, y, tileSet, width, height});
  }
  LayerTilemapElement* Map(int32_t id) { return static_cast<LayerTilemapElement*>(Layer_GetElement(&room_, id)); }

  harness::ErrorCapture capture_;
  testsupport::StringConsole console_, errors_;
  CLayer* layer_ = nullptr;
};

TEST_F(TileBuiltinsTest, BothRunsRegisterTheirNamesInOrderWithTheirCountsAndFlagOne) {
  const std::vector<std::pair<const char*, int>> tilemaps = {
      {"layer_tilemap_get_id", 1}, {"layer_tilemap_exists", 2}, {"tilemap_tileset", 2},
      {"tilemap_x", 2}, {"tilemap_y", 2}, {"tilemap_set", 4}, {"tilemap_set_at_pixel", 4},
      {"tilemap_get_tileset", 1}, {"tilemap_get_tile_width", 1}, {"tilemap_get_tile_height", 1},
      {"tilemap_get_width", 1}, {"tilemap_get_height", 1}, {"tilemap_get_x", 1}, {"tilemap_get_y", 1},
      {"tilemap_get", 3}, {"tilemap_get_at_pixel", 3}, {"tilemap_get_cell_x_at_pixel", 3},
      {"tilemap_get_cell_y_at_pixel", 3}, {"tilemap_clear", 2}, {"draw_tilemap", 3}, {"tilemap_set_mask", 2},
      {"tilemap_get_mask", 1}, {"tilemap_get_frame", 1}, {"layer_tile_exists", -1}, {"layer_tile_change", 2},
      {"layer_tile_xscale", 2}, {"layer_tile_yscale", 2}, {"layer_tile_blend", 2}, {"layer_tile_alpha", 2},
      {"layer_tile_x", 2}, {"layer_tile_y", 2}, {"layer_tile_visible", 2}, {"layer_tile_region", 5},
      {"layer_tile_get_sprite", 1}, {"layer_tile_get_xscale", 1}, {"layer_tile_get_yscale", 1},
      {"layer_tile_get_blend", 1}, {"layer_tile_get_alpha", 1}, {"layer_tile_get_x", 1}, {"layer_tile_get_y", 1},
      {"layer_tile_get_visible", 1}, {"layer_tile_get_region", 1}};
  const std::vector<std::pair<const char*, int>> elements = {
      {"layer_tilemap_create", 6}, {"layer_tile_create", 8}, {"layer_tilemap_destroy", 1},
      {"layer_tile_destroy", 1}, {"tilemap_set_global_mask", 1}, {"tilemap_get_global_mask", 0},
      {"draw_tile", 5}, {"tile_set_empty", 1}, {"tile_set_index", 2}, {"tile_set_flip", 2},
      {"tile_set_mirror", 2}, {"tile_set_rotate", 2}, {"tile_get_empty", 1}, {"tile_get_index", 1},
      {"tile_get_flip", 1}, {"tile_get_mirror", 1}, {"tile_get_rotate", 1}};
  for (const auto* run : {&tilemaps, &elements}) {
    int32_t first = -1;
    ASSERT_TRUE(Function_Find(run->front().first, &first));
    for (size_t i = 0; i < run->size(); i++) {
      const BuiltinFunction& f = g_BuiltinFunctions[first + (int32_t)i];
      EXPECT_STREQ(f.name, (*run)[i].first);
      EXPECT_EQ(f.argCount, (*run)[i].second) << f.name;
      EXPECT_EQ(f.flag, 1) << f.name;
    }
  }
}

// A new map is all empty cells with the element defaults; cells are set with
// their flag bits and read back unsigned; cells outside the map, indexes past
// the tile set and maps without cells are refused with their own reports.
TEST_F(TileBuiltinsTest, TilemapsAreMadeSetCellByCellAndReadBack) {
  const int32_t map = NewMap(4, 3, 5.5, 6);
  ASSERT_GE(map, 0);
  EXPECT_EQ(Number("layer_tilemap_exists", {std::string("GROUND"), (double)map}), 1);
  EXPECT_EQ(Number("tilemap_get_width", {(double)map}), 4);
  EXPECT_EQ(Number("tilemap_get_height", {(double)map}), 3);
  EXPECT_EQ(Number("tilemap_get_x", {(double)map}), 5.5);
  EXPECT_EQ(Number("tilemap_get_mask", {(double)map}), 2147483647.0);
  EXPECT_EQ(Number("tilemap_get_frame", {(double)map}), 0);
  EXPECT_EQ(Number("tilemap_get_tile_width", {(double)map}), 7);
  EXPECT_EQ(Number("tilemap_get", {(double)map, 3.0, 2.0}), 0);

  RValue set = Call("tilemap_set", {(double)map, (double)0x10000005, 3.0, 2.0});
  EXPECT_EQ(set.Kind(), KIND_BOOL);
  EXPECT_EQ(set.val, 1);
  EXPECT_EQ(Number("tilemap_set", {(double)map, (double)(int32_t)0xE0000007u, 0.0, 1.0}), 1);
  EXPECT_EQ(Number("tilemap_get", {(double)map, 3.0, 2.0}), (double)0x10000005);
  EXPECT_EQ(Number("tilemap_get", {(double)map, 0.0, 1.0}), (double)0xE0000007u);
  EXPECT_EQ(Map(map)->cells[2 * 4 + 3], 0x10000005u);
  EXPECT_EQ(console_.text, "");

  // Outside the map: false (or -1) and nothing printed.
  EXPECT_EQ(Number("tilemap_set", {(double)map, 1.0, 4.0, 0.0}), 0);
  EXPECT_EQ(Number("tilemap_set", {(double)map, 1.0, 0.0, -1.0}), 0);
  EXPECT_EQ(Number("tilemap_get", {(double)map, 0.0, 3.0}), -1);
  EXPECT_EQ(console_.text, "");
  // Tile 8 of a set of 8; with the map's mask clearing bit 3 it is tile 0.
  EXPECT_EQ(Number("tilemap_set", {(double)map, 8.0, 1.0, 1.0}), 0);
  EXPECT_EQ(console_.text, "tilemap_set() - tile index outside tile set size\n");
  Number("tilemap_set_mask", {(double)map, (double)0x7FFFFFF7});
  EXPECT_EQ(Number("tilemap_set", {(double)map, 8.0, 1.0, 1.0}), 1);
  EXPECT_EQ(Number("tilemap_get", {(double)map, 1.0, 1.0}), 8);

  console_.text.clear();
  EXPECT_EQ(Number("tilemap_set", {999.0, 1.0, 0.0, 0.0}), 0);
  EXPECT_EQ(Number("tilemap_get", {999.0, 0.0, 0.0}), -1);
  EXPECT_EQ(Number("tilemap_get_width", {999.0}), -1);
  EXPECT_EQ(console_.text, "tilemap_set() - couldn't find specified tilemap\n"
                           "tilemap_get() - couldn't find specified tilemap\n");

  const int32_t empty = NewMap(0, 5);
  EXPECT_EQ(Map(empty)->cells, nullptr);
  EXPECT_EQ(Number("tilemap_set", {(double)empty, 1.0, 0.0, 0.0}), 0);
  EXPECT_EQ(Number("tilemap_get", {(double)empty, 0.0, 0.0}), -1);
  EXPECT_EQ(errors_.text, "ERROR!!! :: tilemap_set() - tilemap is 0 by 0, not setting anything\n"
                          "ERROR!!! :: tilemap_get() - tilemap element corrupted\n");

  // The wrong count: the default and the report.
  errors_.text.clear();
  EXPECT_EQ(Number("tilemap_get", {(double)map, 0.0}), -1);
  EXPECT_EQ(errors_.text, "ERROR!!! :: tilemap_get() - wrong number of arguments\n");
}

// Points of the room go to cells of the map at its position plus its
// layer's offset: numpy works out the expected cells in single precision.
TEST_F(TileBuiltinsTest, PointsBecomeCellsAtTheMapsPositionOnItsLayer) {
  const int32_t map = NewMap(3, 2, 2.5, 4);  // its origin in the room: (12.5, 24)
  for (uint32_t i = 0; i < 6; i++) Map(map)->cells[i] = i + 1;
  const std::vector<std::string> points = {"12.5 24", "11.5 24", "12.5 23.9", "33.4 37.9", "33.5 30",
                                           "19.5 31",  "19.4 30.9", "26.49 24.01", "0 0"};
  const std::vector<std::string> expected = oracle::Run(oracle::Python(), R"(
import sys
import numpy as np
f = np.float32
for line in open(sys.argv[1]).read().splitlines():
    x, y = (f(float(v)) for v in line.split())
    px, py = x - (f(2.5) + f(10)), y - (f(4) + f(20))
    if px < 0 or px >= f(7 * 3) or py < 0 or py >= f(7 * 2):
        print(-1, -1, -1)
        continue
    c, r = int(np.floor(px * (f(1) / f(7)))), int(np.floor(py * (f(1) / f(7))))
    print(c, r, r * 3 + c + 1)
)",
                                                                 points);
  ASSERT_EQ(expected.size(), points.size());
  for (size_t i = 0; i < points.size(); i++) {
    const double x = std::stod(points[i].substr(0, points[i].find(' ')));
    const double y = std::stod(points[i].substr(points[i].find(' ') + 1));
    const std::string got = std::to_string((int)Number("tilemap_get_cell_x_at_pixel", {(double)map, x, y})) + " " +
                            std::to_string((int)Number("tilemap_get_cell_y_at_pixel", {(double)map, x, y})) + " " +
                            std::to_string((int)Number("tilemap_get_at_pixel", {(double)map, x, y}));
    EXPECT_EQ(got, expected[i]) << points[i];
  }
  EXPECT_EQ(Number("tilemap_set_at_pixel", {(double)map, (double)0x20000007, 20.0, 31.0}), 1);
  EXPECT_EQ(Number("tilemap_get", {(double)map, 1.0, 1.0}), 0x20000007);
  EXPECT_EQ(Number("tilemap_set_at_pixel", {(double)map, 9.0, 20.0, 31.0}), 0);
  EXPECT_EQ(console_.text, "tilemap_set_at_pixel() - tile index outside tile set count\n");

  // A map whose tile set is gone cannot turn points into cells.
  Map(map)->tileSet = 5;
  EXPECT_EQ(Number("tilemap_get_at_pixel", {(double)map, 20.0, 31.0}), -1);
  EXPECT_EQ(errors_.text, "ERROR!!! :: tilemap_get_at_pixel() - could not find tileset for this map\n");
}

// With tiles 7 pixels wide, a point just inside the map's right or bottom
// edge rounds to the column or row past it (px x (1 / 7) in single precision
// gives exactly 2.0 for px = 13.999999). The setter and getter keep to the
// last column and row: neither the next row's first cell nor the words
// behind the cells are touched. The map's cells lie in a longer block here,
// so a cell past the map shows.
TEST_F(TileBuiltinsTest, PointsJustInsideTheFarEdgesStayInTheLastColumnAndRow) {
  std::vector<uint32_t> block = {0, 0, 0, 0, 0xBAD0, 0xBAD1, 0xBAD2, 0xBAD3};
  LayerTilemapElement* map = g_TilemapElementPool.Take();
  map->tileSet = 0;
  map->width = map->height = 2;
  map->cells = block.data();
  // On a layer without an offset, so the points reach the map unrounded.
  const int32_t id = Layer_AddElement(&room_, Layer_Create(&room_, 200, "Edge"), map, true);
  const double edge = 13.999999046325684;
  ASSERT_EQ(Number("tilemap_get_cell_x_at_pixel", {(double)id, edge, 0.0}), 2);  // as computed

  EXPECT_EQ(Number("tilemap_set_at_pixel", {(double)id, 5.0, edge, 0.0}), 1);
  EXPECT_EQ(Number("tilemap_set_at_pixel", {(double)id, 6.0, 0.0, edge}), 1);
  EXPECT_EQ(Number("tilemap_set_at_pixel", {(double)id, 7.0, edge, edge}), 1);
  EXPECT_EQ(block, (std::vector<uint32_t>{0, 5, 6, 7, 0xBAD0, 0xBAD1, 0xBAD2, 0xBAD3}));
  block[3] = 3;
  EXPECT_EQ(Number("tilemap_get_at_pixel", {(double)id, edge, edge}), 3);
  EXPECT_EQ(Number("tilemap_get_at_pixel", {(double)id, edge, 0.0}), 5);
  // The map does not own this block: its removal leaves it.
  Layer_DestroyElement(&room_, id, false, false);
}

// tilemap_clear refuses a tile the tile set does not have, as tilemap_set
// does; tilemap_tileset refuses a tile set with fewer tiles than the map's.
TEST_F(TileBuiltinsTest, ClearsAndTileSetChangesNeverLeaveCellsNamingNoTile) {
  const int32_t map = NewMap(2, 2);
  Number("tilemap_set", {(double)map, 7.0, 1.0, 1.0});
  EXPECT_EQ(Number("tilemap_clear", {(double)map, (double)(0x10000000 | 8)}), -1);
  EXPECT_EQ(console_.text, "tilemap_clear() - tile index outside tile set size\n");
  EXPECT_EQ(Number("tilemap_get", {(double)map, 1.0, 1.0}), 7);
  EXPECT_EQ(Number("tilemap_get", {(double)map, 0.0, 0.0}), 0);
  Number("tilemap_clear", {(double)map, (double)(0x10000000 | 3)});
  for (double c : {0, 1})
    for (double r : {0, 1}) EXPECT_EQ(Number("tilemap_get", {(double)map, c, r}), 0x10000003);

  console_.text.clear();
  Number("tilemap_tileset", {(double)map, 1.0});  // 3 tiles where the map's set has 8
  EXPECT_EQ(Number("tilemap_get_tileset", {(double)map}), 0);
  Number("tilemap_tileset", {(double)map, 9.0});  // no tile set at all
  EXPECT_EQ(Number("tilemap_get_tileset", {(double)map}), 0);
  EXPECT_EQ(console_.text, "tilemap_tileset() - tile set has fewer tiles than the tilemap's\n"
                           "tilemap_tileset() - tile set has fewer tiles than the tilemap's\n");
  CBackground* larger = Background_Get(Background_AddEmpty());
  larger->tileCount = 8;
  Number("tilemap_tileset", {(double)map, 2.0});
  EXPECT_EQ(Number("tilemap_get_tileset", {(double)map}), 2);
  // A map without a tile set takes any.
  Map(map)->tileSet = -1;
  Number("tilemap_tileset", {(double)map, 1.0});
  EXPECT_EQ(Number("tilemap_get_tileset", {(double)map}), 1);
}

// The tilemap of a stored tilemap layer carries the layer's name; a created
// one has none. Destroying a created map frees its cells; destroying the last
// element of a dynamic layer takes the layer too.
TEST_F(TileBuiltinsTest, StoredMapsAreFoundByTheirLayersNameAndDestroyedElementsGo) {
  LayerTilemapElement* stored = g_TilemapElementPool.Take();
  stored->name = "ground";
  const int32_t storedId = Layer_AddElement(&room_, layer_, stored, true);
  NewMap(1, 1);  // in front of it, without a name
  EXPECT_EQ(Number("layer_tilemap_get_id", {std::string("Ground")}), storedId);
  EXPECT_EQ(Number("layer_tilemap_get_id", {(double)layer_->id}), storedId);
  EXPECT_EQ(Number("layer_tilemap_get_id", {std::string("Sky")}), -1);
  EXPECT_EQ(Number("layer_tilemap_exists", {std::string("Sky"), (double)storedId}), 0);
  EXPECT_EQ(console_.text, "layer_tilemap_get_id() - specified tilemap not found\n"
                           "layer_tilemap_exists() - specified tilemap not found\n");

  CLayer* dynamic = Layer_CreateDynamic(&room_, 300);
  const int32_t dynamicId = dynamic->id;
  const int32_t tile = (int32_t)Number("layer_tile_create", {(double)dynamicId, 1.0, 2.0, 0.0, 0.0, 0.0, 7.0, 7.0});
  EXPECT_EQ(Number("layer_tilemap_destroy", {(double)tile}), -1);  // any kind goes
  EXPECT_EQ(Layer_Get(&room_, dynamicId), nullptr);
  EXPECT_EQ(Number("layer_tilemap_destroy", {(double)storedId}), -1);
  EXPECT_EQ(Layer_GetElement(&room_, storedId), nullptr);
  EXPECT_NE(Layer_Get(&room_, layer_->id), nullptr);

  console_.text.clear();
  EXPECT_EQ(Number("layer_tilemap_create", {std::string("Sky"), 0.0, 0.0, 0.0, 2.0, 2.0}), -1);
  EXPECT_EQ(console_.text, "layer_tilemap_create() - could not find specified layer in current room\n");
}

// A tile map of a side below 0 or above 65536 cells, or of more than
// 16,777,216 cells, is refused at once: -1, one line on the debug console,
// and no element on the layer. One within the bound holds the cells asked.
TEST_F(TileBuiltinsTest, TilemapsBeyondTheBoundAreRefusedWithALine) {
  const struct {
    double width, height;
    const char* line;
  } cases[] = {
      {100000, 100000, "layer_tilemap_create: a tile map of 100000 by 100000 cells is outside 0 to 65536 cells a side"},
      {65536, 65537, "layer_tilemap_create: a tile map of 65536 by 65537 cells is outside"},
      {1e6, 1e6, "layer_tilemap_create: a tile map of 1000000 by 1000000 cells is outside"},
      {20000, 20000, "layer_tilemap_create: a tile map of 20000 by 20000 cells is outside"},
      {-5, 4, "layer_tilemap_create: a tile map of -5 by 4 cells is outside"},
      {4294967300.0, 1, "layer_tilemap_create: a tile map of 4294967300 by 1 cells is outside"},
  };
  const int32_t empty = layer_->elements.count;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    console_.text.clear();
    EXPECT_EQ(NewMap(c.width, c.height), -1);
    EXPECT_EQ(layer_->elements.count, empty);
    EXPECT_EQ(console_.text.find(c.line), 0u) << console_.text;
    EXPECT_EQ(console_.text.find(c.line, 1), std::string::npos);
  }
  const int32_t id = NewMap(4096, 4096);
  EXPECT_EQ(layer_->elements.count, empty + 1);
  ASSERT_NE(Map(id), nullptr);
  EXPECT_EQ(Map(id)->width, 4096);
  EXPECT_NE(Map(id)->cells, nullptr);
  EXPECT_EQ(Number("tilemap_set", {(double)id, 1.0, 4095.0, 4095.0}), 1);
}

// A tile element starts visible, unscaled, white and opaque; its setters and
// getters; a missing tile reads the getters' defaults; the single-tile
// built-ins quote their name in the count report.
TEST_F(TileBuiltinsTest, TileElementsAreMadeChangedAndReadBack) {
  const int32_t tile =
      (int32_t)Number("layer_tile_create", {std::string("Ground"), 3.0, 4.0, 2.0, 8.0, 9.0, 16.0, 17.0});
  ASSERT_GE(tile, 0);
  EXPECT_EQ(Layer_GetElement(&room_, tile)->initialised, 1);
  EXPECT_EQ(Number("layer_tile_get_visible", {(double)tile}), 1);
  EXPECT_EQ(Number("layer_tile_get_sprite", {(double)tile}), 2);
  EXPECT_EQ(Number("layer_tile_get_blend", {(double)tile}), 4294967295.0);
  EXPECT_EQ(Number("layer_tile_get_alpha", {(double)tile}), 1);
  EXPECT_EQ(Number("layer_tile_get_x", {(double)tile}), 3);
  EXPECT_EQ(Reals("layer_tile_get_region", {(double)tile}), (std::vector<double>{8, 9, 16, 17}));

  Number("layer_tile_change", {(double)tile, 5.0});
  Number("layer_tile_xscale", {(double)tile, 0.1});
  Number("layer_tile_yscale", {(double)tile, -2.0});
  Number("layer_tile_blend", {(double)tile, 255.7});
  Number("layer_tile_alpha", {(double)tile, 0.25});
  Number("layer_tile_x", {(double)tile, -1.5});
  Number("layer_tile_y", {(double)tile, 40.0});
  Number("layer_tile_visible", {(double)tile, 0.0});
  Number("layer_tile_region", {(double)tile, 1.0, 2.0, 3.0, 4.0});
  EXPECT_EQ(Number("layer_tile_get_sprite", {(double)tile}), 5);
  EXPECT_EQ(Number("layer_tile_get_xscale", {(double)tile}), (double)0.1f);
  EXPECT_EQ(Number("layer_tile_get_yscale", {(double)tile}), -2);
  EXPECT_EQ(Number("layer_tile_get_blend", {(double)tile}), 255);
  EXPECT_EQ(Number("layer_tile_get_alpha", {(double)tile}), 0.25);
  EXPECT_EQ(Number("layer_tile_get_x", {(double)tile}), -1.5);
  EXPECT_EQ(Number("layer_tile_get_y", {(double)tile}), 40);
  EXPECT_EQ(Number("layer_tile_get_visible", {(double)tile}), 0);
  EXPECT_EQ(Reals("layer_tile_get_region", {(double)tile}), (std::vector<double>{1, 2, 3, 4}));

  EXPECT_EQ(Number("layer_tile_exists", {(double)tile}), 1);
  EXPECT_EQ(Number("layer_tile_exists", {std::string("ground"), (double)tile}), 1);
  const int32_t map = NewMap(1, 1);
  EXPECT_EQ(Number("layer_tile_exists", {(double)map}), 1);  // any kind with one argument
  EXPECT_EQ(Number("layer_tile_exists", {std::string("ground"), (double)map}), 0);
  EXPECT_EQ(Number("layer_tile_exists", {std::string("ground"), (double)tile, 0.0}), 0);

  // A missing tile (or a map given as one): the getters' defaults.
  for (double missing : {999.0, (double)map}) {
    EXPECT_EQ(Number("layer_tile_get_xscale", {missing}), 1);
    EXPECT_EQ(Number("layer_tile_get_sprite", {missing}), -1);
    EXPECT_EQ(Number("layer_tile_get_alpha", {missing}), 0);
    EXPECT_EQ(Number("layer_tile_get_region", {missing}), -1);
  }
  EXPECT_EQ(Number("layer_tile_x", {(double)tile}), -1);
  EXPECT_EQ(errors_.text, "ERROR!!! :: layer_tile_exists() - takes one or two parameters\n"
                          "ERROR!!! :: \"layer_tile_x\"() - wrong number of arguments\n");
  EXPECT_EQ(console_.text, "");
}

// The cell value built-ins against the bits as Python integers work them
// out, the result read back as a signed 32-bit number.
TEST_F(TileBuiltinsTest, CellValuesAreBuiltAndTakenApartBitByBit) {
  // Each line: the built-in, the tile data, the second argument if any.
  const std::vector<std::string> lines = {
      "tile_set_index 0x20000005 7",   "tile_set_index 0x20000005 0x80001", "tile_set_index -1 3",
      "tile_set_index 0x0FFFFFFF 0x7FFFFFFF", "tile_set_empty 0x30000123",  "tile_set_flip 5 0.5",
      "tile_set_flip 5 0.51",          "tile_set_flip 0x20000005 0",      "tile_set_mirror 0x7FFFFFFF 0",
      "tile_set_mirror 1 1",           "tile_set_rotate 0x40000000 0",    "tile_set_rotate 0x40000000 1",
      "tile_get_rotate 0x40000000",    "tile_get_flip 0x20000000",        "tile_get_mirror 0x2FFFFFFF",
      "tile_get_index 0x3FFFFFFF",     "tile_get_index -1",               "tile_get_empty 0x70000000",
      "tile_get_empty 0x70080000",     "tile_get_empty 1",
  };
  const std::vector<std::string> expected = oracle::Run(oracle::Python(), R"(
import sys
INDEX, MIRROR, FLIP, ROTATE = (1 << 19) - 1, 1 << 28, 1 << 29, 1 << 30
def signed(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & (1 << 31) else v
def put(v, bit, flag):
    return v | bit if flag > 0.5 else v & ~bit
for line in open(sys.argv[1]).read().splitlines():
    name, *a = line.split()
    d = int(a[0], 0) & 0xFFFFFFFF
    x = float(int(a[1], 0)) if len(a) > 1 and 'x' in a[1] else float(a[1]) if len(a) > 1 else 0
    if name == 'tile_set_index': r = (d & ~INDEX) | int(x)
    elif name == 'tile_set_empty': r = d & ~INDEX
    elif name == 'tile_set_flip': r = put(d, FLIP, x)
    elif name == 'tile_set_mirror': r = put(d, MIRROR, x)
    elif name == 'tile_set_rotate': r = put(d, ROTATE, x)
    elif name == 'tile_get_rotate': r = (d >> 30) & 1
    elif name == 'tile_get_flip': r = (d >> 29) & 1
    elif name == 'tile_get_mirror': r = (d >> 28) & 1
    elif name == 'tile_get_index': r = d & INDEX
    elif name == 'tile_get_empty': r = 1 if d & INDEX == 0 else 0
    print(signed(r))
)",
                                                                 lines);
  ASSERT_EQ(expected.size(), lines.size());
  for (size_t i = 0; i < lines.size(); i++) {
    std::istringstream words(lines[i]);
    std::string name, word;
    words >> name;
    std::vector<builtincall::Arg> args;
    // The tile data as the signed 32-bit number scripts hold it.
    while (words >> word) {
      const double value = std::strtod(word.c_str(), nullptr);
      args.push_back(args.empty() ? (double)(int32_t)(uint32_t)(int64_t)value : value);
    }
    EXPECT_EQ(std::to_string((long long)Number(name.c_str(), args)), expected[i]) << lines[i];
  }
  // The index part of 0x20080001 reads 1 while bit 19 stays set.
  EXPECT_EQ(Number("tile_get_index", {(double)0x20080001}), 1);

  // A wrong count leaves -1; the getters report under their longer names.
  EXPECT_EQ(Number("tile_set_flip", {5.0}), -1);
  EXPECT_EQ(Number("tile_get_flip", {5.0, 1.0}), -1);
  EXPECT_EQ(errors_.text, "ERROR!!! :: tile_set_flip() - wrong number of arguments\n"
                          "ERROR!!! :: tilemap_tile_get_flip() - wrong number of arguments\n");
}

TEST_F(TileBuiltinsTest, TheGlobalMaskReadsBackUnsigned) {
  EXPECT_EQ(Number("tilemap_get_global_mask", {}), 2147483647.0);
  EXPECT_EQ(Number("tilemap_set_global_mask", {-1.0}), -1);
  EXPECT_EQ(Number("tilemap_get_global_mask", {}), 4294967295.0);
  EXPECT_EQ(g_TilemapGlobalMask, 0xFFFFFFFFu);
  // The mask applies to the index checks of the setters as well.
  settings_.TilemapGlobalMask(0x7FFFFFF7);
  const int32_t map = NewMap(1, 1);
  EXPECT_EQ(Number("tilemap_set", {(double)map, 8.0, 0.0, 0.0}), 1);
}

}  // namespace
