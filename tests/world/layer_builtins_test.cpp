// The layer built-ins and the background and sprite element built-ins, called
// by name over a running room: lookups by name or id, the messages and
// defaults, the target room (another room of the table, or the table's entry
// of the room in play), the forced draw depth, instances destroyed through
// their layer, and the elements' fields. The built-ins that move, find,
// re-depth and (de)activate instances are tested in
// tests/game/layer_instance_builtins_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtin_call.h"
#include "game/instance.h"
#include "game/instance_commands.h"
#include "game/instance_lists.h"
#include "game/room_instances.h"
#include "graphics/display_size.h"
#include "layer_builtins_world.h"
#include "world/room_drawing.h"
#include "world/room_layers.h"
#include "world/room_services.h"

namespace {

using builtincall::Arg;
using builtincall::Number;
using builtincall::Reals;

using layerworld::Elements;
using layerworld::InstanceIds;
using layerworld::Text;

// Adds nothing of its own: the rooms, the captured console, reports and event lines, and the
// lookup of a layer in the running room all come from the base. Each test calls Rooms() first, and
// the ids it uses (layers 7, 8, 9 and 11, instances 100001 to 100003) exist only after that call.
class LayerBuiltinsTest : public layerworld::LayerBuiltinsWorld {};

TEST_F(LayerBuiltinsTest, LayersAreFoundByNameOrIdAndTheirFieldsReadAndSet) {
  Rooms();
  // The odd casing is the point: layer names match without regard to case.
  EXPECT_EQ(Number("layer_get_id", {"iNsTaNcEs"}), 7);
  EXPECT_EQ(Number("layer_get_id", {"nowhere"}), -1);
  // Two layers share depth 100, so the answer is an array holding both, 7 before 11. A depth with
  // no layer gives the one-entry array [-1], not an empty one.
  EXPECT_EQ(Reals("layer_get_id_at_depth", {100.0}), (std::vector<double>{7, 11}));
  EXPECT_EQ(Reals("layer_get_id_at_depth", {99.0}), (std::vector<double>{-1}));
  EXPECT_EQ(Number("layer_get_depth", {"assets"}), 50);
  EXPECT_EQ(Number("layer_get_depth", {9.0}), 50);
  EXPECT_EQ(Number("layer_exists", {"Backdrop"}), 1);
  EXPECT_EQ(Number("layer_exists", {12345.0}), 0);
  EXPECT_EQ(Text("layer_get_name", {8.0}), "Backdrop");
  // Taking the console also empties it, so this covers every lookup above, the failed ones
  // included: a miss in layer_get_id prints nothing, unlike one in layer_get_depth.
  EXPECT_EQ(TakeConsole(), "");

  // Setters leave -1; getters read back through the name or the id.
  EXPECT_EQ(Number("layer_x", {"Twin", 12.5}), -1);
  Number("layer_y", {11.0, -3.0});
  // The setters alternate between "Twin", "twin" and 11, which are the same layer; the getters
  // below would miss a value if one form led elsewhere.
  Number("layer_hspeed", {"twin", 0.25});
  Number("layer_vspeed", {11.0, 2.0});
  Number("layer_script_begin", {"Twin", 4.0});
  Number("layer_script_end", {"Twin", 5.0});
  Number("layer_shader", {"Twin", 6.0});
  Number("layer_set_visible", {"Twin", 0.0});
  EXPECT_EQ(Number("layer_get_x", {11.0}), 12.5);
  EXPECT_EQ(Number("layer_get_y", {"Twin"}), -3);
  EXPECT_EQ(Number("layer_get_hspeed", {"Twin"}), 0.25);
  EXPECT_EQ(Number("layer_get_vspeed", {"Twin"}), 2);
  EXPECT_EQ(Number("layer_get_script_begin", {"Twin"}), 4);
  EXPECT_EQ(Number("layer_get_script_end", {"Twin"}), 5);
  EXPECT_EQ(Number("layer_get_shader", {"Twin"}), 6);
  EXPECT_EQ(Number("layer_get_visible", {"Twin"}), 0);
  // Backdrop was not touched, so it still shows the unset script value -1. This also proves the
  // setters above changed one layer only.
  EXPECT_EQ(Number("layer_get_script_begin", {"Backdrop"}), -1);

  // Silent defaults for a layer that is not there.
  EXPECT_EQ(Number("layer_get_x", {"gone"}), 0);
  // The silent default depends on the field: positions fall back to 0, the shader and the name to
  // -1.
  EXPECT_EQ(Number("layer_get_shader", {"gone"}), -1);
  EXPECT_EQ(Number("layer_get_name", {"gone"}), -1);
  EXPECT_EQ(TakeConsole(), "");

  // A layer made without a name has the empty name; one with a name is found
  // by it; layers placed by depth are dynamic and only layer_get_all leaves
  // them out.
  const double unnamed = Number("layer_create", {300.0});
  const double named = Number("layer_create", {-5.0, "Top"});
  EXPECT_EQ(Text("layer_get_name", {unnamed}), "");
  EXPECT_EQ(Number("layer_get_id", {"top"}), named);
  // Placing by depth 77, where no layer lies, makes a dynamic layer to hold the instance. It
  // should sort between 9 (depth 50) and 7 (depth 100), which is where its absence shows in the
  // list below.
  CInstance* placed = Command_CreateInstanceDepth(0, 0, 0, 77);
  ASSERT_NE(placed, nullptr);
  // Sorted by rising depth: -5, 50, 100, 100, then Backdrop and the unnamed layer at 300. The two
  // layers at 100 keep their order.
  EXPECT_EQ(Reals("layer_get_all", {}), (std::vector<double>{named, 9, 7, 11, 8, unnamed}));
  // The lookup by depth does return the dynamic layer that layer_get_all has just left out.
  EXPECT_EQ(Reals("layer_get_id_at_depth", {77.0}), (std::vector<double>{(double)placed->layerId}));

  // The elements of a layer from first to last; an empty layer gives one
  // empty row.
  const std::vector<int32_t> listed = Elements(Live(7));
  // Fixes the length first, so that the comparison below cannot succeed on two empty lists.
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(Reals("layer_get_all_elements", {7.0}), std::vector<double>(listed.begin(), listed.end()));
  // Uses the raw call because the shape of the array matters here: one row of length 0, which a
  // flattened list could not tell from no rows at all. The kind and row count are asserted before
  // arr and rows[0] are read, and the value must be freed by the test.
  RValue empty = builtincall::Call("layer_get_all_elements", {"Twin"});
  ASSERT_EQ(empty.Kind(), (uint32_t)KIND_ARRAY);
  ASSERT_EQ(empty.arr->rowCount, 1);
  EXPECT_EQ(empty.arr->rows[0].length, 0);
  RValue_Free(&empty);
}

// Each count check with its own text (or the generic one), and what the
// built-in leaves.
struct CountCase {
  const char* name;
  std::vector<Arg> args;
  const char* message;
  double result;
};

TEST_F(LayerBuiltinsTest, WrongArgumentCountsAreReportedWithEachBuiltinsText) {
  Rooms();
  // Both too few and too many arguments occur. The ids need not name anything, since the count
  // alone has to trigger the message.
  const std::vector<CountCase> cases = {
      {"layer_get_id", {}, "layer_get_id() - wrong number of arguments", -1},
      {"layer_create", {}, "layer_create() - must have at least 1 argument", -1},
      {"layer_destroy_instances", {1.0, 2.0}, "layer_destroy_instances() - takes one argument", -1},
      {"layer_get_all", {1.0}, "layer_get_all() - doesn't take any arguments", -1},
      {"layer_get_all_elements", {}, "layer_get_all_elements() - takes one argument", -1},
      {"layer_get_name", {}, "layer_get_name() - takes a layer name or ID", -1},
      {"layer_depth", {7.0}, "layer_depth() - wrong number of parameters", -1},
      {"layer_get_element_layer", {}, "layer_get_element_layer() - takes a single parameter", -1},
      {"layer_get_element_type", {1.0, 2.0}, "layer_get_element_type() - takes a single parameter", -1},
      {"layer_element_move", {1.0}, "layer_element_move() - takes two parameters", -1},
      {"layer_force_draw_depth", {1.0}, "layer_force_draw_depth() - takes two parameters", 0},
      {"layer_exists", {}, "layer_exists() - wrong number of arguments", 0},
      {"layer_get_visible", {}, "layer_get_visible() - wrong number of arguments", 0},
      {"layer_instance_get_instance", {}, "layer_instance_get_instance() - wrong number of arguments", -4},
      {"instance_deactivate_layer", {}, "instance_deactivate_layer() - wrong number of arguments", 0},
      {"layer_sprite_x", {1.0}, "layer_sprite_x() - wrong number of arguments", -1},
      {"layer_sprite_create", {7.0, 1.0, 2.0}, "layer_sprite_create() - wrong number of arguments", -1},
      {"layer_background_get_visible", {}, "layer_background_get_visible() - wrong number of arguments", -1},
      {"layer_sprite_get_xscale", {1.0, 2.0}, "layer_sprite_get_xscale() - wrong number of arguments", -1},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Reports accumulate over the whole test, so the text before the call is remembered and cut
    // off afterwards. Only what this one call added is searched, and a message left by an earlier
    // case cannot satisfy a later one.
    const std::string before = capture_.Reports();
    EXPECT_EQ(Number(c.name, c.args), c.result);
    const std::string reported = capture_.Reports().substr(before.size());
    // Searched for rather than compared whole, so other text may surround the message; the prefix
    // and the closing line break are still required.
    EXPECT_NE(reported.find(std::string("ERROR!!! :: ") + c.message + "\n"), std::string::npos) << reported;
  }
  // The array built-in gives [-1] after its message.
  EXPECT_EQ(Reals("layer_get_id_at_depth", {}), (std::vector<double>{-1}));
  EXPECT_NE(capture_.Reports().find("layer_get_id_at_depth() - takes a single argument"), std::string::npos);

  // These check no count at all.
  const size_t reportsBefore = capture_.Reports().size();
  // Forces the depth to 40, so the two getters below have something to report. They are then
  // called with surplus arguments, which they ignore.
  Number("layer_force_draw_depth", {1.0, 40.0});
  EXPECT_EQ(Number("layer_is_draw_depth_forced", {1.0, 2.0}), 1);
  EXPECT_EQ(Number("layer_get_forced_depth", {1.0}), 40);
  // With no target room chosen the answer is -1, here in spite of the extra argument.
  EXPECT_EQ(Number("layer_get_target_room", {3.0}), -1);
  Number("layer_reset_target_room", {1.0});
  // The report text only grows, so an equal length means none of the five calls added a message.
  EXPECT_EQ(capture_.Reports().size(), reportsBefore);
  EXPECT_EQ(TakeConsole(), "");
}

// One call that names a missing layer, element or instance. The line is compared as a whole, so
// its line break, or the lack of one, is part of the expectation.
struct ConsoleCase {
  const char* name;
  std::vector<Arg> args;
  const char* line;
  double result;
};

TEST_F(LayerBuiltinsTest, MissingLayersAndElementsArePrintedOnTheDebugConsole) {
  Rooms();
  // Each case has a correct argument count, otherwise the count message would come first. The line
  // of layer_background_create is the one that ends without a line break.
  const std::vector<ConsoleCase> cases = {
      {"layer_get_depth", {"gone"}, "layer_get_depth() - layer not found in current room\n", -1},
      {"layer_destroy", {"gone"}, "layer_destroy() - layer not found in current room\n", -1},
      {"layer_destroy_instances", {99.0}, "layer_destroy_instances() - can't find specified layer\n", -1},
      {"layer_has_instance", {"gone", 100001.0},
       "layer_has_instance() - could not find specified layer in current room\n", -1},
      {"layer_has_instance", {7.0, 199999.0}, "layer_has_instance() - could not find specified instance\n", -1},
      {"layer_set_visible", {"gone", 1.0}, "layer_set_visible() - could not find specified layer in current room\n",
       -1},
      {"layer_get_visible", {"gone"}, "layer_get_visible() - could not find specified layer in current room\n", 0},
      {"layer_get_all_elements", {"gone"}, "layer_get_all_elements() - can't find specified layer\n", -1},
      {"layer_depth", {"gone", 3.0}, "layer_depth() - can't find specified layer\n", -1},
      {"layer_get_element_layer", {999999.0}, "layer_get_element_layer() - can't find specified element\n", -1},
      {"layer_get_element_type", {999999.0}, "layer_get_element_type() - can't find specified element\n", -1},
      {"layer_element_move", {999999.0, 7.0}, "layer_element_move() - can't find specified element\n", -1},
      {"layer_background_create", {"gone", 1.0},
       "layer_background_create() - could not find specified layer in current room", -1},
      {"layer_sprite_create", {"gone", 1.0, 2.0, 3.0},
       "layer_sprite_create() - could not find specified layer in current room\n", -1},
  };
  for (const ConsoleCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The call must come before the console is taken; taking it empties it, so each case sees just
    // its own line.
    EXPECT_EQ(Number(c.name, c.args), c.result);
    EXPECT_EQ(TakeConsole(), c.line);
  }
  // A real element is needed to get past the element lookup and reach the message about the target
  // layer.
  const double element = Elements(Live(9)).front();
  EXPECT_EQ(Number("layer_element_move", {element, 4321.0}), -1);
  EXPECT_EQ(TakeConsole(), "layer_element_move() - can't find target layer\n");
  // The errors of layer_add_instance go to the error report.
  Number("layer_add_instance", {"gone", 100001.0});
  // Layer 7 exists here, so the missing instance is what gets reported; the call before it fails
  // on the layer.
  Number("layer_add_instance", {7.0, 199999.0});
  const std::string reports = capture_.Reports();
  EXPECT_NE(reports.find("layer_add_instance() - could not find specified layer in current room"), std::string::npos);
  EXPECT_NE(reports.find("layer_add_instance() - could not find specified instance"), std::string::npos);
  // Silent ones.
  EXPECT_EQ(Number("layer_instance_get_instance", {999999.0}), -4);
  EXPECT_EQ(Number("layer_x", {"gone", 3.0}), -1);
  EXPECT_EQ(Number("instance_activate_layer", {"gone"}), 0);
  // The console was last emptied after layer_element_move, so this also shows that the two
  // layer_add_instance errors did not go there.
  EXPECT_EQ(TakeConsole(), "");
}

TEST_F(LayerBuiltinsTest, DestroyingALayerOrItsInstancesRunsTheirEvents) {
  Rooms();
  // Puts an element that is no instance on the layer, to tell removing the instances apart from
  // clearing the layer.
  const double sprite = Number("layer_sprite_create", {7.0, 1.0, 1.0, 0.0});
  Number("layer_destroy_instances", {"Instances"});
  std::vector<std::string> lines = TakeLines();
  // Lines are counted one by one instead of comparing the full log, so the order in which the
  // three instances are destroyed is left open.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("destroy:100001:0")), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("destroy:100003:0")), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("cleanup:100002:0")), 1);
  // The layer stays with its other elements.
  ASSERT_NE(Live(7), nullptr);
  // The three instance elements are gone and the sprite is all that remains.
  EXPECT_EQ(Elements(Live(7)), (std::vector<int32_t>{(int32_t)sprite}));

  // layer_destroy takes the instances with the layer.
  Number("layer_add_instance", {"Twin", (double)Command_CreateInstanceDepth(0, 0, 0, 5)->i_id});
  // Throws away whatever creating and moving the instance logged; the exact count of two below
  // relies on it.
  TakeLines();
  Number("layer_destroy", {"twin"});
  EXPECT_EQ(Live(11), nullptr);
  lines = TakeLines();
  ASSERT_EQ(lines.size(), 2u);
  // rfind with position 0 tests for a prefix. The id of the new instance is not fixed, so only the
  // kind of event and the order, destroy before cleanup, are checked.
  EXPECT_EQ(lines[0].rfind("destroy:", 0), 0u);
  EXPECT_EQ(lines[1].rfind("cleanup:", 0), 0u);
}

// Walks one target choice through three states: an index that names no room, another room, and the
// room in play by its own index. The steps build on each other, and the restart at the end depends
// on the table changes made before it.
TEST_F(LayerBuiltinsTest, AnotherRoomIsChangedInItsTableEntryAndShowsWhenItStarts) {
  Rooms();
  // A room index that names nothing leaves the built-ins on the room in
  // play; the index is still given back.
  Number("layer_set_target_room", {42.0});
  EXPECT_EQ(Number("layer_get_target_room", {}), 42);
  EXPECT_EQ(Number("layer_get_id", {"Instances"}), 7);

  // Another room: its entry of the table, with unbound instance elements for
  // any id.
  Number("layer_set_target_room", {1.0});
  // The same name that gave 7 a moment ago is now looked up in room 1, which has no such layer.
  EXPECT_EQ(Number("layer_get_id", {"Instances"}), -1);
  EXPECT_EQ(Number("layer_get_id", {"far"}), 20);
  // No live instance has this id. In the running room that would be an error; in a table entry the
  // id is merely stored, so the call succeeds without a message.
  Number("layer_add_instance", {"Far", 123456.0});
  EXPECT_EQ(TakeConsole(), "");
  EXPECT_EQ(InstanceIds(Layer_Get(Room_Get(1), 20)), (std::vector<int32_t>{123456}));
  const double carrier = Elements(Layer_Get(Room_Get(1), 20)).front();
  // Nothing is bound to the element, so the answer is the stored id.
  EXPECT_EQ(Number("layer_instance_get_instance", {carrier}), 123456);
  // Added again to the same layer: one element still.
  Number("layer_add_instance", {20.0, 123456.0});
  EXPECT_EQ(InstanceIds(Layer_Get(Room_Get(1), 20)), (std::vector<int32_t>{123456}));

  // The room in play chosen by its index: the table entry changes, the
  // running room does not, and destroying a layer there leaves the live
  // instances that carry its stored ids alone.
  Number("layer_set_target_room", {0.0});
  const double later = Number("layer_create", {5.0, "Later"});
  EXPECT_EQ(Layer_Get(g_CurrentRoom, (int32_t)later), nullptr);
  EXPECT_NE(Layer_Get(Room_Get(0), (int32_t)later), nullptr);
  // Layer 7 of the entry carries the ids of instances that are alive in the running room. The
  // checks below make sure those ids were not used to find and destroy them: layer and instance
  // remain, and no event ran.
  Number("layer_destroy", {"Instances"});
  EXPECT_EQ(Layer_Get(Room_Get(0), 7), nullptr);
  EXPECT_NE(Live(7), nullptr);
  EXPECT_NE(Instance_GetById(100001), nullptr);
  EXPECT_TRUE(TakeLines().empty());

  // The choice and a forced depth outlast a room change; the room started
  // from its entry has the new layer.
  Number("layer_force_draw_depth", {1.0, 50.0});
  // Starts room 0 again from its table entry, which is when the edits made there become visible.
  Room_Switch(0);
  EXPECT_EQ(Number("layer_get_target_room", {}), 0);
  EXPECT_EQ(Number("layer_is_draw_depth_forced", {}), 1);
  // Must come before the two lookups below. With the target still at 0 they would read the table
  // entry and say nothing about the running room.
  Number("layer_reset_target_room", {});
  EXPECT_EQ(Number("layer_get_target_room", {}), -1);
  // The layer keeps the id it was given in the table when the room starts.
  EXPECT_EQ(Number("layer_get_id", {"later"}), later);
  EXPECT_EQ(Number("layer_get_id", {"Instances"}), -1);
}

TEST_F(LayerBuiltinsTest, AForcedDepthDrawsEveryLayerThereAndLeavesTheirOrder) {
  Rooms();
  const int32_t area[4] = {0, 0, 640, 480};
  // Moves one of the three instances to the layer at depth 50, so that two different depths are
  // drawn: two lines for 100, one for 50, the deeper layer first.
  Number("layer_add_instance", {"Assets", 100002.0});
  Room_DrawLayers(area);
  EXPECT_EQ(TakeLines(), (std::vector<std::string>{"depth 100", "depth 100", "depth 50"}));

  Number("layer_force_draw_depth", {1.0, 50.0});
  EXPECT_EQ(Number("layer_is_draw_depth_forced", {}), 1);
  EXPECT_EQ(Number("layer_get_forced_depth", {}), 50);
  // A second call replaces the forced depth directly; forcing need not be switched off in between.
  Number("layer_force_draw_depth", {1.0, -7.0});
  Room_DrawLayers(area);
  EXPECT_EQ(TakeLines(), (std::vector<std::string>{"depth -7", "depth -7", "depth -7"}));
  // Forcing affects drawing only. The layers keep their own depths, which is why the first
  // sequence returns once forcing is off.
  EXPECT_EQ(Live(7)->depth, 100);
  EXPECT_EQ(Live(9)->depth, 50);

  Number("layer_force_draw_depth", {0.0, 0.0});
  EXPECT_EQ(Number("layer_is_draw_depth_forced", {}), 0);
  Room_DrawLayers(area);
  EXPECT_EQ(TakeLines(), (std::vector<std::string>{"depth 100", "depth 100", "depth 50"}));
}

TEST_F(LayerBuiltinsTest, BackgroundElementsAreMadeFoundChangedAndDestroyed) {
  Rooms();
  // The stored background carries its layer's name.
  const double stored = Number("layer_background_get_id", {"Backdrop"});
  ASSERT_GE(stored, 0);
  EXPECT_EQ(Number("layer_background_exists", {"Backdrop", stored}), 1);
  EXPECT_EQ(Number("layer_background_get_sprite", {stored}), 3);
  EXPECT_EQ(Number("layer_background_get_blend", {stored}), 0x0000FF);
  // 128 / 255 is about 0.502 and has no exact binary form, hence the float comparison here while
  // the other fields are compared exactly.
  EXPECT_FLOAT_EQ(Number("layer_background_get_alpha", {stored}), 128.0f / 255.0f);

  // A created one has the fresh values and no name.
  const double made = Number("layer_background_create", {"Twin", 4.0});
  EXPECT_EQ(Number("layer_get_element_type", {made}), LayerElementType_Background);
  // The fresh blend has all 32 bits set. It reads as -1 here because the background getter gives
  // it as a signed number; the sprite getter gives the same bits as 4294967295.
  EXPECT_EQ(Number("layer_background_get_blend", {made}), -1);
  EXPECT_EQ(Number("layer_background_get_visible", {made}), 1);
  EXPECT_EQ(Number("layer_background_get_xscale", {made}), 1);
  EXPECT_EQ(Number("layer_background_get_speed", {made}), 1);
  EXPECT_EQ(Number("layer_background_get_index", {made}), 0);
  // The element is on Twin, yet it is not found: the search goes by the element's own name, which
  // a created one lacks.
  EXPECT_EQ(Number("layer_background_get_id", {"Twin"}), -1);
  EXPECT_EQ(g_CurrentRoom->layers.elementIds.Find((int32_t)made)[0]->initialised, 1);

  // The values differ from the fresh ones checked above, so a setter that did nothing would be
  // noticed. The fractions 2.5, 0.5 and 0.25 are exact in binary and survive storage as float,
  // which allows exact comparison below.
  Number("layer_background_visible", {made, 0.0});
  Number("layer_background_change", {made, 6.0});
  Number("layer_background_htiled", {made, 1.0});
  Number("layer_background_vtiled", {made, 1.0});
  Number("layer_background_xscale", {made, 2.5});
  Number("layer_background_yscale", {made, 0.5});
  Number("layer_background_blend", {made, (double)0xFF00FF});
  Number("layer_background_alpha", {made, 0.5});
  Number("layer_background_index", {made, 3.0});
  Number("layer_background_speed", {made, 0.25});
  const std::vector<std::pair<const char*, double>> back = {
      {"layer_background_get_visible", 0}, {"layer_background_get_sprite", 6}, {"layer_background_get_htiled", 1},
      {"layer_background_get_vtiled", 1},  {"layer_background_get_xscale", 2.5}, {"layer_background_get_yscale", 0.5},
      {"layer_background_get_blend", 0xFF00FF}, {"layer_background_get_alpha", 0.5},
      {"layer_background_get_index", 3},   {"layer_background_get_speed", 0.25}};
  for (const auto& [name, value] : back) EXPECT_EQ(Number(name, {made}), value) << name;

  // An id of nothing: the defaults.
  const std::vector<std::pair<const char*, double>> defaults = {
      {"layer_background_get_visible", 1}, {"layer_background_get_sprite", -1}, {"layer_background_get_htiled", 0},
      {"layer_background_get_vtiled", 0},  {"layer_background_get_xscale", 1},  {"layer_background_get_yscale", 1},
      {"layer_background_get_blend", 0},   {"layer_background_get_alpha", 0},   {"layer_background_get_index", -1},
      {"layer_background_get_speed", 0}};
  for (const auto& [name, value] : defaults) EXPECT_EQ(Number(name, {999999.0}), value) << name;

  // The sprite setters pass a background by; the sprite destroyer takes it.
  Number("layer_sprite_x", {made, 40.0});
  EXPECT_EQ(Number("layer_sprite_get_x", {made}), 0);
  // The destroyer leaves -1 even when it succeeds, so the result proves nothing and the next line
  // has to check that the element is gone.
  EXPECT_EQ(Number("layer_sprite_destroy", {made}), -1);
  EXPECT_EQ(Number("layer_background_exists", {"Twin", made}), 0);
  // Twin has lost its only element but stays, because it is not a dynamic layer.
  EXPECT_NE(Live(11), nullptr);
  EXPECT_EQ(TakeConsole(), "");
}

TEST_F(LayerBuiltinsTest, SpriteElementsAreMadeFoundChangedAndDestroyed) {
  Rooms();
  const double stored = Number("layer_sprite_get_id", {"Assets", "SPR_ELEM"});
  ASSERT_GE(stored, 0);
  EXPECT_EQ(Number("layer_sprite_exists", {9.0, stored}), 1);
  // The element exists, but on another layer; the check takes both into account.
  EXPECT_EQ(Number("layer_sprite_exists", {"Twin", stored}), 0);
  EXPECT_EQ(Number("layer_sprite_get_sprite", {stored}), 2);
  EXPECT_EQ(Number("layer_sprite_get_x", {stored}), 5);
  EXPECT_EQ(Number("layer_sprite_get_y", {stored}), 6);
  EXPECT_EQ(Number("layer_sprite_get_id", {"Assets", "other"}), -1);

  const double made = Number("layer_sprite_create", {"Twin", 1.5, -2.0, 7.0});
  EXPECT_EQ(Number("layer_sprite_get_blend", {made}), 4294967295.0);
  EXPECT_EQ(Number("layer_sprite_get_speed", {made}), 1);
  EXPECT_EQ(Number("layer_sprite_get_x", {made}), 1.5);
  EXPECT_EQ(Number("layer_sprite_get_sprite", {made}), 7);
  Number("layer_sprite_change", {made, 8.0});
  Number("layer_sprite_index", {made, 2.0});
  Number("layer_sprite_speed", {made, 0.5});
  Number("layer_sprite_xscale", {made, 3.0});
  Number("layer_sprite_yscale", {made, -1.0});
  Number("layer_sprite_angle", {made, 90.0});
  Number("layer_sprite_blend", {made, (double)0x00FF00});
  // 0.1 is narrowed to float when stored and comes back slightly off, so the expected value below
  // is 0.1f widened to double, not 0.1.
  Number("layer_sprite_alpha", {made, 0.1});
  Number("layer_sprite_x", {made, 10.0});
  Number("layer_sprite_y", {made, 20.0});
  const std::vector<std::pair<const char*, double>> read = {
      {"layer_sprite_get_sprite", 8}, {"layer_sprite_get_index", 2},   {"layer_sprite_get_speed", 0.5},
      {"layer_sprite_get_xscale", 3}, {"layer_sprite_get_yscale", -1}, {"layer_sprite_get_angle", 90},
      {"layer_sprite_get_blend", 0x00FF00}, {"layer_sprite_get_alpha", (double)0.1f},
      {"layer_sprite_get_x", 10},     {"layer_sprite_get_y", 20}};
  for (const auto& [name, value] : read) EXPECT_EQ(Number(name, {made}), value) << name;
  const std::vector<std::pair<const char*, double>> defaults = {
      {"layer_sprite_get_sprite", -1}, {"layer_sprite_get_index", -1}, {"layer_sprite_get_speed", 0},
      {"layer_sprite_get_xscale", 1},  {"layer_sprite_get_yscale", 1}, {"layer_sprite_get_angle", 0},
      {"layer_sprite_get_blend", 0},   {"layer_sprite_get_alpha", 0},  {"layer_sprite_get_x", 0},
      {"layer_sprite_get_y", 0}};
  // The defaults are read through the id of a real element of the wrong type, so the getters must
  // check the type and not just whether the id is found.
  const double background = Number("layer_background_get_id", {"Backdrop"});
  for (const auto& [name, value] : defaults) EXPECT_EQ(Number(name, {background}), value) << name;

  // Moved to another layer by its id.
  Number("layer_element_move", {made, 9.0});
  EXPECT_EQ(Number("layer_get_element_layer", {made}), 9);
  // A moved element is linked at the front of its new layer.
  EXPECT_EQ(Elements(Live(9)).front(), (int32_t)made);

  // The last sprite of a dynamic layer takes the layer with it; a layer made
  // by layer_create stays empty.
  CInstance* placed = Command_CreateInstanceDepth(0, 0, 0, 333);
  const int32_t dynamic = placed->layerId;
  // Keeps the dynamic layer occupied after its instance goes, so that the sprite becomes its last
  // element.
  const double onDynamic = Number("layer_sprite_create", {(double)dynamic, 0.0, 0.0, 1.0});
  Command_DestroyInstance(placed);
  // The dead instance is removed from the room here. The layer must survive this step, since the
  // sprite is still on it; only then does destroying the sprite show what removes the layer.
  Room_RemoveDeadInstances(g_CurrentRoom);
  ASSERT_NE(Live(dynamic), nullptr);
  Number("layer_sprite_destroy", {onDynamic});
  EXPECT_EQ(Live(dynamic), nullptr);
  const double created = Number("layer_create", {12.0});
  // Creates and destroys a sprite in one expression, leaving the layer from layer_create empty.
  // Unlike the dynamic one it must remain.
  Number("layer_sprite_destroy", {Number("layer_sprite_create", {created, 0.0, 0.0, 1.0})});
  EXPECT_NE(Live((int32_t)created), nullptr);
  // An id of nothing does nothing.
  EXPECT_EQ(Number("layer_background_destroy", {999999.0}), -1);
}

}  // namespace
