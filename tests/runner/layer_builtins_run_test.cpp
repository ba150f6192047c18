// A whole headless run of a package whose code drives layers and elements
// through the layer built-ins by name: it finds, creates, names and destroys
// layers, makes a sprite element and reads it back, asks whether an instance
// is on a layer and forces the draw depth; each answer is printed.
#include "headless_process.h"

namespace fs = std::filesystem;

namespace {

using headless::Lines;
using headless::RunResult;

class LayerBuiltinsRunTest : public headless::HeadlessProcessTest {};

const char kLayerBuiltinsGame[] = R"(
format 15
builtins auto
general
  version 2 0 0 0
  rooms 0
end
code probe_create
    push.s "named"
    conv.s.v
    call.i layer_get_id, 1
    call.i show_debug_message, 1
    popz.v
    push.s "Made"
    conv.s.v
    push.i.e 5
    conv.i.v
    call.i layer_create, 2
    call.i layer_get_name, 1
    call.i show_debug_message, 1
    popz.v
    push.i.e -1
    conv.i.v
    push.i.e 34
    conv.i.v
    push.i.e 12
    conv.i.v
    push.s "made"
    conv.s.v
    call.i layer_sprite_create, 4
    call.i layer_sprite_get_x, 1
    call.i show_debug_message, 1
    popz.v
    push.i 100001
    conv.i.v
    push.s "Instances"
    conv.s.v
    call.i layer_has_instance, 2
    call.i show_debug_message, 1
    popz.v
    push.i.e 42
    conv.i.v
    push.i.e 1
    conv.i.v
    call.i layer_force_draw_depth, 2
    popz.v
    call.i layer_get_forced_depth, 0
    call.i show_debug_message, 1
    popz.v
    push.s "Named"
    conv.s.v
    call.i layer_destroy, 1
    popz.v
    push.s "named"
    conv.s.v
    call.i layer_exists, 1
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
    exit.i
end
object obj_probe
  event create 0 probe_create
end
room rm_layers record_version=2
  instance 0 0 obj_probe id=100001
  layer Instances id=7 depth=100 type=2 instances=100001
  layer Named id=8 depth=50 type=3
end
)";

TEST_F(LayerBuiltinsRunTest, GameCodeDrivesLayersAndElementsThroughTheBuiltins) {
  const fs::path package = BuildPackage(kLayerBuiltinsGame);
  const RunResult r = RunPackage(package);
  EXPECT_EQ(r.exitCode, 0) << r.debugOutput;
  const std::vector<std::string> expected = {"8", "Made", "12", "1", "42", "0"};
  EXPECT_EQ(Lines(r.output), expected) << r.debugOutput;
}

}  // namespace
