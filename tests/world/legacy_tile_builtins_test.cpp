// The legacy tile built-ins called by name on a room made current: ids from
// the run-wide last tile id, lookups by id after deletions, every field read
// and written, whole tile layers hidden, moved, re-depthed and deleted by an
// exact single-precision depth, point queries on flipped tiles, the id lists
// with their odd answers for no tiles, and the errors for missing tiles and
// backgrounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtin_call.h"
#include "resources/background_table.h"
#include "run_harness.h"
#include "string_console.h"
#include "world/legacy_tile_builtins.h"
#include "world/room_services.h"

namespace {

using builtincall::Call;
using builtincall::Number;
using builtincall::Reals;

class LegacyTileBuiltinsTest : public testing::Test {
 protected:
  void SetUp() override {
    int32_t id = -1;
    if (!Function_Find("tile_get_x", &id)) Tile_RegisterFunctions();
    settings_.CurrentRoom(&room_).LastTileId(10000020).ReleaseConsole(&errors_);
    background_ = Background_AddEmpty();
  }
  void TearDown() override {
    Background_Clear();
    room_.Clear();
  }

  // A tile of the background: a 10 x 8 piece at (x, y).
  double Add(double x, double y, double depth) {
    return Number("tile_add", {(double)background_, 2.0, 3.0, 10.0, 8.0, x, y, depth});
  }
  // How many reports of the text reached the console.
  int Reports(const std::string& text) const {
    int n = 0;
    for (size_t at = errors_.text.find(text); at != std::string::npos; at = errors_.text.find(text, at + 1)) n++;
    return n;
  }

  harness::ErrorCapture capture_;
  testsupport::StringConsole errors_;
  int32_t background_ = -1;
  CRoom room_;
  harness::RunSettings settings_;
};

TEST_F(LegacyTileBuiltinsTest, TheRunRegistersItsNamesInOrderWithTheirCounts) {
  const std::vector<std::pair<const char*, int>> names = {
      {"tile_get_x", 1}, {"tile_get_y", 1}, {"tile_get_left", 1}, {"tile_get_top", 1}, {"tile_get_width", 1},
      {"tile_get_height", 1}, {"tile_get_depth", 1}, {"tile_get_visible", 1}, {"tile_get_xscale", 1},
      {"tile_get_yscale", 1}, {"tile_get_blend", 1}, {"tile_get_alpha", 1}, {"tile_get_background", 1},
      {"tile_set_visible", 2}, {"tile_set_background", 2}, {"tile_set_region", 5}, {"tile_set_position", 3},
      {"tile_set_depth", 2}, {"tile_set_scale", 3}, {"tile_set_blend", 2}, {"tile_set_alpha", 2},
      {"tile_get_count", 0}, {"tile_get_id", 1}, {"tile_get_ids", 0}, {"tile_get_ids_at_depth", 1},
      {"tile_add", 8}, {"tile_exists", 1}, {"tile_delete", 1}, {"tile_layer_hide", 1}, {"tile_layer_show", 1},
      {"tile_layer_delete", 1}, {"tile_layer_shift", 3}, {"tile_layer_find", 3}, {"tile_layer_delete_at", 3},
      {"tile_layer_depth", 2}};
  int32_t first = -1;
  ASSERT_TRUE(Function_Find("tile_get_x", &first));
  for (size_t i = 0; i < names.size(); i++) {
    EXPECT_STREQ(g_BuiltinFunctions[first + (int32_t)i].name, names[i].first);
    EXPECT_EQ(g_BuiltinFunctions[first + (int32_t)i].argCount, names[i].second) << names[i].first;
  }
}

// New tiles take the next run-wide ids with the defaults of a new tile; a
// deleted tile's id is gone for good, and the tiles after it move down.
TEST_F(LegacyTileBuiltinsTest, AddedTilesTakeConsecutiveIdsAndDeletingKeepsTheOthers) {
  const double first = Add(4, 5, 100), second = Add(40, 50, 100);
  EXPECT_EQ(first, 10000021);
  EXPECT_EQ(second, 10000022);
  EXPECT_EQ(Number("tile_get_count", {}), 2);
  EXPECT_EQ(Number("tile_get_xscale", {first}), 1);
  EXPECT_EQ(Number("tile_get_blend", {first}), 0xFFFFFF);
  EXPECT_EQ(Number("tile_get_alpha", {first}), 1);
  EXPECT_EQ(Number("tile_get_visible", {first}), 1);
  EXPECT_EQ(Number("tile_get_left", {first}), 2);
  EXPECT_EQ(Number("tile_get_height", {first}), 8);

  EXPECT_EQ(Number("tile_delete", {first}), 0);
  EXPECT_EQ(Number("tile_exists", {first}), 0);
  EXPECT_EQ(Number("tile_exists", {second}), 1);
  EXPECT_EQ(Number("tile_get_id", {0.0}), second);
  EXPECT_EQ(Number("tile_get_id", {1.0}), -1);
  EXPECT_EQ(Number("tile_get_id", {-1.0}), -1);
  // The last found tile was the deleted one: the id is checked again.
  EXPECT_EQ(Number("tile_get_x", {first}), 0);
  EXPECT_EQ(Number("tile_delete", {first}), 0);
  EXPECT_EQ(Number("tile_set_alpha", {first, 0.5}), 0);
  EXPECT_EQ(Reports("ERROR!!! :: "), 3);
  EXPECT_EQ(Reports("Tile does not exist."), 3);
  EXPECT_EQ(Number("tile_get_count", {}), 1);

  // A background that does not exist: an error and no tile.
  errors_.text.clear();
  EXPECT_EQ(Number("tile_add", {7.0, 0.0, 0.0, 8.0, 8.0, 0.0, 0.0, 0.0}), -1);
  EXPECT_EQ(Reports("Background does not exist."), 1);
  EXPECT_EQ(Number("tile_get_count", {}), 1);
  EXPECT_EQ(g_LastTileId, 10000022);
}

TEST_F(LegacyTileBuiltinsTest, EveryFieldIsWrittenAndReadBack) {
  const double tile = Add(0, 0, 0);
  Number("tile_set_position", {tile, 1.5, -2.25});
  Number("tile_set_region", {tile, 4.0, 5.0, 6.0, 7.0});
  Number("tile_set_depth", {tile, 0.1});
  Number("tile_set_scale", {tile, 2.0, -0.5});
  Number("tile_set_blend", {tile, (double)0x00FF8040});
  Number("tile_set_alpha", {tile, 0.3});
  Number("tile_set_background", {tile, 12.0});  // not checked
  Number("tile_set_visible", {tile, 0.0});
  const std::vector<std::pair<const char*, double>> fields = {
      {"tile_get_x", 1.5},     {"tile_get_y", -2.25},      {"tile_get_left", 4},
      {"tile_get_top", 5},     {"tile_get_width", 6},      {"tile_get_height", 7},
      {"tile_get_depth", 0.1f}, {"tile_get_xscale", 2},    {"tile_get_yscale", -0.5},
      {"tile_get_blend", (double)0x00FF8040}, {"tile_get_alpha", 0.3f}, {"tile_get_background", 12},
      {"tile_get_visible", 0}};
  for (const auto& [name, value] : fields) EXPECT_EQ(Number(name, {tile}), value) << name;
  // A blend with the top bit set reads back signed.
  Number("tile_set_blend", {tile, -1.0});
  EXPECT_EQ(Number("tile_get_blend", {tile}), -1);
  EXPECT_EQ(errors_.text, "");
}

// A tile layer is every tile of exactly that depth, the argument narrowed to
// single precision: 0.1 finds the tiles set to 0.1, 0.1000001 does not.
TEST_F(LegacyTileBuiltinsTest, TileLayersAreTheTilesOfExactlyOneDepth) {
  const double a = Add(0, 0, 0.1), b = Add(20, 0, 5), c = Add(40, 0, 0.1);
  Number("tile_layer_hide", {0.1000001});
  EXPECT_EQ(Number("tile_get_visible", {a}), 1);
  Number("tile_layer_hide", {0.1});
  EXPECT_EQ(Number("tile_get_visible", {a}), 0);
  EXPECT_EQ(Number("tile_get_visible", {b}), 1);
  EXPECT_EQ(Number("tile_get_visible", {c}), 0);
  Number("tile_layer_show", {0.1});
  EXPECT_EQ(Number("tile_get_visible", {c}), 1);

  Number("tile_layer_shift", {0.1, 3.0, -4.0});
  EXPECT_EQ(Number("tile_get_x", {c}), 43);
  EXPECT_EQ(Number("tile_get_y", {c}), -4);
  EXPECT_EQ(Number("tile_get_x", {b}), 20);

  // A tile moved to another depth is part of that tile layer.
  Number("tile_set_depth", {b, 0.1});
  Number("tile_layer_depth", {0.1, 9.0});
  EXPECT_EQ(Reals("tile_get_ids_at_depth", {9.0}), (std::vector<double>{a, b, c}));
  Number("tile_set_depth", {b, 2.0});
  Number("tile_layer_hide", {2.0});
  EXPECT_EQ(Number("tile_get_visible", {b}), 0);

  Number("tile_layer_delete", {9.0});
  EXPECT_EQ(Reals("tile_get_ids", {}), (std::vector<double>{b}));
}

// The box of a tile runs from x to x + width x xscale (ordered when the scale
// is negative); its left and top edges are inside, its right and bottom
// edges outside. Of several tiles holding the point the one whose centre is
// nearest wins, the first of equals.
TEST_F(LegacyTileBuiltinsTest, PointQueriesUseTheTilesBoxes) {
  const double plain = Add(100, 100, 1);  // 100..110 x 100..108
  EXPECT_EQ(Number("tile_layer_find", {1.0, 100.0, 100.0}), plain);
  EXPECT_EQ(Number("tile_layer_find", {1.0, 110.0, 104.0}), -1);
  EXPECT_EQ(Number("tile_layer_find", {1.0, 105.0, 108.0}), -1);
  EXPECT_EQ(Number("tile_layer_find", {2.0, 105.0, 104.0}), -1);

  const double flipped = Add(200, 100, 1);
  Number("tile_set_scale", {flipped, -1.0, 1.0});  // 190..200
  EXPECT_EQ(Number("tile_layer_find", {1.0, 190.0, 100.0}), flipped);
  EXPECT_EQ(Number("tile_layer_find", {1.0, 200.0, 100.0}), -1);

  const double wide = Add(100, 100, 1);
  Number("tile_set_scale", {wide, 3.0, 1.0});  // 100..130, centre 115
  EXPECT_EQ(Number("tile_layer_find", {1.0, 108.0, 104.0}), plain);
  EXPECT_EQ(Number("tile_layer_find", {1.0, 113.0, 104.0}), wide);
  const double twin = Add(100, 100, 1);
  EXPECT_EQ(Number("tile_layer_find", {1.0, 104.0, 104.0}), plain);

  Number("tile_layer_delete_at", {1.0, 105.0, 101.0});
  EXPECT_EQ(Reals("tile_get_ids", {}), (std::vector<double>{flipped}));
  EXPECT_EQ(Number("tile_exists", {twin}), 0);
}

// With no tiles the id lists answer the number 0, whatever the arguments;
// with tiles a depth no tile has gives [0], and tile_get_ids takes no
// argument.
TEST_F(LegacyTileBuiltinsTest, IdListsAnswerZeroForNoTilesAndRefuseArguments) {
  RValue none = Call("tile_get_ids", {1.0});
  EXPECT_EQ(none.Kind(), KIND_NUMBER);
  EXPECT_EQ(none.val, 0);
  RValue noDepth = Call("tile_get_ids_at_depth", {3.0});
  EXPECT_EQ(noDepth.Kind(), KIND_NUMBER);
  EXPECT_EQ(errors_.text, "");

  const double a = Add(0, 0, 3), b = Add(0, 0, 4);
  EXPECT_EQ(Reals("tile_get_ids", {}), (std::vector<double>{a, b}));
  EXPECT_EQ(Reals("tile_get_ids_at_depth", {4.0}), (std::vector<double>{b}));
  EXPECT_EQ(Reals("tile_get_ids_at_depth", {5.0}), (std::vector<double>{0}));
  RValue refused = Call("tile_get_ids", {1.0});
  EXPECT_EQ(refused.Kind(), KIND_NUMBER);
  EXPECT_EQ(Reports("Incorrect argument count"), 1);
}

// Without a current room there are no tiles, and nothing goes wrong.
TEST_F(LegacyTileBuiltinsTest, WithoutARoomThereAreNoTiles) {
  settings_.CurrentRoom(nullptr);
  EXPECT_EQ(Number("tile_get_count", {}), 0);
  EXPECT_EQ(Number("tile_add", {(double)background_, 0.0, 0.0, 8.0, 8.0, 0.0, 0.0, 0.0}), -1);
  EXPECT_EQ(Number("tile_layer_find", {0.0, 1.0, 1.0}), -1);
  Number("tile_layer_delete", {0.0});
  EXPECT_EQ(Number("tile_exists", {10000001.0}), 0);
  EXPECT_EQ(Number("tile_get_x", {10000001.0}), 0);
  EXPECT_EQ(Reports("Tile does not exist."), 1);
}

}  // namespace
