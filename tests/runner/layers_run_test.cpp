// A whole headless run of a package whose room carries stored layers: an
// instance reads its layer and depth, changes its depth (leaving its named
// layer for a dynamic one), is moved to another layer through `layer`, and
// makes instances on a named layer and at a depth; each prints what it sees.
#include "headless_process.h"

namespace fs = std::filesystem;

namespace {

using headless::Lines;
using headless::RunResult;

class LayersRunTest : public headless::HeadlessProcessTest {};

const char kLayersGame[] = R"(
format 15
builtins auto
general
  version 2 0 0 0
  rooms 0
end
code code_show_place
    push.v self.layer
    call.i show_debug_message, 1
    popz.v
    push.v self.depth
    call.i show_debug_message, 1
    popz.v
    push.i.e 0
    conv.i.v
    ret.v
end
script show_place code_show_place
code made_create
    call.i show_place, 0
    popz.v
    exit.i
end
code mover_create
    push.s "mover"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    call.i show_place, 0
    popz.v
    push.i.e 75
    conv.i.v
    pop.v.v self.depth
    call.i show_place, 0
    popz.v
    push.i.e 8
    conv.i.v
    pop.v.v self.layer
    call.i show_place, 0
    popz.v
    push.i.e 1
    conv.i.v
    push.s "INSTANCES"
    conv.s.v
    push.i.e 0
    conv.i.v
    push.i.e 0
    conv.i.v
    call.i instance_create_layer, 4
    popz.v
    push.i.e 1
    conv.i.v
    push.i.e 300
    conv.i.v
    push.i.e 0
    conv.i.v
    push.i.e 0
    conv.i.v
    call.i instance_create_depth, 4
    popz.v
    exit.i
end
code room_create
    push.s "room"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    exit.i
end
object obj_mover
  event create 0 mover_create
end
object obj_made
  event create 0 made_create
end
room rm_layers record_version=2 code=room_create
  instance 0 0 obj_mover id=100001
  layer Instances id=7 depth=100 type=2 instances=100001
  layer Named id=8 depth=50 type=3
end
)";

TEST_F(LayersRunTest, DepthChangesAndTheLayerVariableMoveAnInstanceBetweenLayers) {
  const fs::path package = BuildPackage(kLayersGame);
  const RunResult r = RunPackage(package);
  EXPECT_EQ(r.exitCode, 0) << r.debugOutput;
  // The stored layer (7 at depth 100); a depth of its own puts the instance
  // on a dynamic layer, which reads as -1; `layer` puts it on the named layer
  // with that layer's depth; the new instances go to the named layer "Instances"
  // (found ignoring case) and to a dynamic layer at 300.
  const std::vector<std::string> expected = {"mover", "7",  "100", "-1",  "75",  "8",
                                             "50",    "7",  "100", "-1",  "300", "room"};
  EXPECT_EQ(Lines(r.output), expected) << r.debugOutput;
}

}  // namespace
