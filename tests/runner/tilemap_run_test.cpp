// A whole headless run of a newer package whose room's creation code makes a
// tilemap on a stored layer, sets and reads cells by cell and by point,
// builds cell values with their flag bits, tries to clear the map with a
// tile its tile set does not have, and destroys it, printing what it reads.
#include <algorithm>

#include "headless_process.h"

namespace fs = std::filesystem;

namespace {

using headless::Lines;
using headless::RunResult;

class TilemapRunTest : public headless::HeadlessProcessTest {};

const char kTilemapGame[] = R"(
format 15
general
  version 2 0 0 0
  rooms 0
end
global m
global v
code show_v
    push.v global.v
    call.i show_debug_message, 1
    popz.v
    exit.i
end
code room_create
    push.i.e 3
    conv.i.v
    push.i.e 4
    conv.i.v
    push.i.e 0
    conv.i.v
    push.i.e 8
    conv.i.v
    push.i.e 16
    conv.i.v
    push.s "ground"
    conv.s.v
    call.i layer_tilemap_create, 6
    pop.v.v global.m
    push.i.e 1
    conv.i.v
    push.i.e 2
    conv.i.v
    call.i tile_set_flip, 2
    pop.v.v global.v
    push.i.e 2
    conv.i.v
    push.i.e 1
    conv.i.v
    push.v global.v
    push.v global.m
    call.i tilemap_set, 4
    popz.v
    push.i.e 2
    conv.i.v
    push.i.e 1
    conv.i.v
    push.v global.m
    call.i tilemap_get, 3
    pop.v.v global.v
    call.i show_v, 0
    popz.v
    push.v global.v
    call.i tile_get_index, 1
    pop.v.v global.v
    call.i show_v, 0
    popz.v
    push.i.e 24
    conv.i.v
    push.i.e 25
    conv.i.v
    push.v global.m
    call.i tilemap_get_cell_x_at_pixel, 3
    pop.v.v global.v
    call.i show_v, 0
    popz.v
    push.i.e 24
    conv.i.v
    push.i.e 25
    conv.i.v
    push.v global.m
    call.i tilemap_get_at_pixel, 3
    call.i tile_get_flip, 1
    pop.v.v global.v
    call.i show_v, 0
    popz.v
    push.i.e 9
    conv.i.v
    push.v global.m
    call.i tilemap_clear, 2
    popz.v
    push.i.e 0
    conv.i.v
    push.i.e 0
    conv.i.v
    push.v global.m
    call.i tilemap_get, 3
    pop.v.v global.v
    call.i show_v, 0
    popz.v
    push.v global.m
    call.i layer_tilemap_destroy, 1
    popz.v
    push.v global.m
    call.i tilemap_get_width, 1
    pop.v.v global.v
    call.i show_v, 0
    popz.v
    call.i game_end, 0
    popz.v
    exit.i
end
script show_v show_v
background ts_ground tile_width=7 tile_height=7 columns=4 frames_per_tile=1 tile_count=4 tiles 0 1 2 3
room rm_tiles record_version=2 code=room_create
  layer Ground id=5 depth=100 type=3
end
)";

TEST_F(TilemapRunTest, ARoomsCreationCodeMakesAndChangesATilemap) {
  const fs::path package = BuildPackage(kTilemapGame);
  const RunResult r = RunPackage(package, true);
  EXPECT_EQ(r.exitCode, 0) << r.debugOutput;
  // The flipped tile 2 set at cell (1, 2) reads back with its flag (2^29 +
  // 2) and index; the point (25, 24) lies in column 1 and row 2 of a map at
  // (16, 8) with 7-pixel tiles, the flipped cell; tile 9 of a 4-tile set is
  // refused, so cell (0, 0) stays empty; a destroyed map answers -1.
  const std::vector<std::string> expected = {"536870914", "2", "1", "1", "0", "-1"};
  // With the debug console's file asked for, the start-up chatter comes
  // first in the output: the game's lines follow "Run_Start".
  std::vector<std::string> lines = Lines(r.output);
  const auto start = std::find(lines.begin(), lines.end(), "Run_Start");
  ASSERT_NE(start, lines.end()) << r.output;
  lines.erase(lines.begin(), start + 1);
  EXPECT_EQ(lines, expected) << r.debugOutput;
  EXPECT_NE(r.debugOutput.find("tilemap_clear() - tile index outside tile set size"), std::string::npos);
}

}  // namespace
