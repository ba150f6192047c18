// A whole headless run of an older package whose room places legacy tiles:
// the room's creation code reads the tiles the room started with, adds one,
// finds tiles by point, deletes a tile layer and prints what it sees.
#include "headless_process.h"

namespace fs = std::filesystem;

namespace {

using headless::Lines;
using headless::RunResult;

class LegacyTilesRunTest : public headless::HeadlessProcessTest {};

const char kLegacyTilesGame[] = R"(
format 15
general
  version 1 0 0 0
  last_tile_id 10000002
  rooms 0
end
code room_create
    call.i tile_get_count, 0
    call.i show_debug_message, 1
    popz.v
    push.i.e 1
    conv.i.v
    call.i tile_get_id, 1
    call.i show_debug_message, 1
    popz.v
    push.i.e 5
    conv.i.v
    push.i.e 5
    conv.i.v
    push.i 1000000
    conv.i.v
    call.i tile_layer_find, 3
    call.i show_debug_message, 1
    popz.v
    push.i.e 500
    conv.i.v
    push.i.e 90
    conv.i.v
    push.i.e 80
    conv.i.v
    push.i.e 16
    conv.i.v
    push.i.e 16
    conv.i.v
    push.i.e 0
    conv.i.v
    push.i.e 0
    conv.i.v
    push.i.e 0
    conv.i.v
    call.i tile_add, 8
    call.i show_debug_message, 1
    popz.v
    push.i.e 91
    conv.i.v
    push.i.e 81
    conv.i.v
    push.i.e 500
    conv.i.v
    call.i tile_layer_find, 3
    call.i show_debug_message, 1
    popz.v
    push.i 1000000
    conv.i.v
    call.i tile_layer_delete, 1
    popz.v
    call.i tile_get_count, 0
    call.i show_debug_message, 1
    popz.v
    push.i.e 0
    conv.i.v
    call.i tile_get_id, 1
    call.i tile_get_x, 1
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
    exit.i
end
background bg_tiles
room rm_tiles code=room_create
  tile x=0 y=0 background=0 left=0 top=0 width=16 height=16 depth=1000000 id=10000001
  tile x=40 y=8 background=0 left=16 top=0 width=16 height=16 depth=500 id=10000002
end
)";

TEST_F(LegacyTilesRunTest, ARoomsCreationCodeReadsAndChangesItsTiles) {
  const fs::path package = BuildPackage(kLegacyTilesGame);
  const RunResult r = RunPackage(package);
  EXPECT_EQ(r.exitCode, 0) << r.debugOutput;
  // The two stored tiles; the second's id; the tile under (5, 5) at depth
  // 1000000; the new tile's id, the next after the package's last tile id,
  // and the same tile found under (81, 91); after the depth-1000000 layer
  // is deleted two tiles remain, the first of them the one at x = 40.
  const std::vector<std::string> expected = {"2", "10000002", "10000001", "10000003", "10000003", "2", "40"};
  EXPECT_EQ(Lines(r.output), expected) << r.debugOutput;
}

}  // namespace
