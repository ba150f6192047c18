// The layer built-ins that act on live instances, called by name over a
// running room: instances found on a layer by id or by object (ancestors
// count), moved to another layer, re-depthed with their layer, and a layer's
// instances deactivated and activated again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtin_call.h"
#include "game/instance.h"
#include "game/instance_commands.h"
#include "game/instance_lists.h"
#include "layer_builtins_world.h"
#include "world/room_layers.h"
#include "world/room_services.h"

namespace {

using builtincall::Number;
using layerworld::Elements;
using layerworld::InstanceIds;

class LayerInstanceBuiltinsTest : public layerworld::LayerBuiltinsWorld {};

TEST_F(LayerInstanceBuiltinsTest, InstancesAreFoundMovedAndRedepthedThroughTheirLayer) {
  Rooms();
  EXPECT_EQ(Number("layer_has_instance", {7.0, 100001.0}), 1);
  // On another layer: -1 without a message.
  EXPECT_EQ(Number("layer_has_instance", {"Twin", 100001.0}), -1);
  EXPECT_EQ(TakeConsole(), "");
  // By object: the object itself or an ancestor of a bound instance's.
  EXPECT_EQ(Number("layer_has_instance", {7.0, 1.0}), 1);
  EXPECT_EQ(Number("layer_has_instance", {"Twin", 0.0}), -1);

  // Moved to another layer of the room in play: its depth follows.
  Number("layer_add_instance", {"Twin", 100003.0});
  CInstance* moved = Instance_GetById(100003);
  EXPECT_EQ(moved->layerId, 11);
  EXPECT_EQ(InstanceIds(Live(11)), (std::vector<int32_t>{100003}));
  EXPECT_EQ(InstanceIds(Live(7)), (std::vector<int32_t>{100001, 100002}));
  // Only obj_b's instance is on Twin, and obj_b descends from obj_a.
  EXPECT_EQ(Number("layer_has_instance", {"Twin", 0.0}), 1);

  // Added to the dynamic layer it is alone on: it stays there, and so does
  // the layer.
  CInstance* alone = Command_CreateInstanceDepth(0, 0, 0, 77);
  const int32_t dynamic = alone->layerId;
  Number("layer_add_instance", {(double)dynamic, (double)alone->i_id});
  ASSERT_NE(Live(dynamic), nullptr);
  EXPECT_EQ(alone->layerId, dynamic);
  EXPECT_EQ(InstanceIds(Live(dynamic)), (std::vector<int32_t>{alone->i_id}));

  // A new layer depth takes the instances along and queues them for
  // re-sorting; the layer keeps its id and moves in the list.
  Number("layer_depth", {7.0, 40.0});
  EXPECT_EQ(Live(7)->depth, 40);
  EXPECT_EQ(g_CurrentRoom->layers.list.first, Live(7));
  for (int32_t id : {100001, 100002}) {
    EXPECT_EQ(Instance_GetById(id)->i_depth, 40.0f);
    EXPECT_EQ(Instance_GetById(id)->onDepthList, 1);
  }
  EXPECT_EQ(moved->onDepthList, 0);

  // The element of an instance says which instance it carries.
  const double element = Elements(Live(11)).front();
  EXPECT_EQ(Number("layer_instance_get_instance", {element}), 100003);
  EXPECT_EQ(Number("layer_get_element_type", {element}), LayerElementType_Instance);
  EXPECT_EQ(Number("layer_get_element_layer", {element}), 11);
}

TEST_F(LayerInstanceBuiltinsTest, DeactivatingALayerAndActivatingItAgainRestoresEveryInstance) {
  Rooms();
  Instance_GetById(100002)->SetDeactivated(true);
  // The walk stops at the first instance already deactivated: the one at the
  // tail waits there, the two before it go after it.
  Number("instance_deactivate_layer", {"Instances"});
  for (int32_t id : {100001, 100002, 100003}) EXPECT_EQ(Instance_GetById(id)->i_deactivated, 1) << id;
  EXPECT_EQ(InstanceIds(Live(7)), (std::vector<int32_t>{100002, 100001, 100003}));
  Number("instance_activate_layer", {"Instances"});
  for (int32_t id : {100001, 100002, 100003}) EXPECT_EQ(Instance_GetById(id)->i_deactivated, 0) << id;
  EXPECT_EQ(InstanceIds(Live(7)), (std::vector<int32_t>{100002, 100001, 100003}));
  // Active ones stop the activation walk at once.
  Instance_GetById(100001)->SetDeactivated(true);
  Number("instance_activate_layer", {7.0});
  EXPECT_EQ(Instance_GetById(100001)->i_deactivated, 0);
  EXPECT_EQ(Instance_GetById(100002)->i_deactivated, 0);
}

}  // namespace
