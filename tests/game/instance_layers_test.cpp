// Instances on the layers of the room in play: stored instance layers bound
// at room start, placing by depth on dynamic layers, depth changes that move
// an instance or its whole dynamic layer (merging it), removal of emptied
// dynamic layers, deactivated instances at the tail, the `layer` variable,
// and a saved game that brings the layers back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/buffer.h"
#include "game/game_save.h"
#include "game/instance.h"
#include "game/instance_commands.h"
#include "game/instance_layers.h"
#include "game/instance_lists.h"
#include "game/instance_variables.h"
#include "game/room_instances.h"
#include "script/variables.h"
#include "step_world.h"
#include "world/room_layers.h"
#include "world/room_services.h"

namespace {

// {layer id or 0 for a dynamic layer, depth, instance ids of its elements
// from first to last}.
struct LayerView {
  int32_t id;
  int32_t depth;
  std::vector<int32_t> instances;
  bool operator==(const LayerView&) const = default;
};
std::ostream& operator<<(std::ostream& os, const LayerView& v) {
  os << "{" << v.id << " @" << v.depth << ":";
  for (int32_t i : v.instances) os << " " << i;
  return os << "}";
}

std::vector<LayerView> View(CRoom* room) {
  std::vector<LayerView> out;
  for (CLayer* l = room->layers.list.first; l != nullptr; l = l->next) {
    LayerView v{l->dynamic ? 0 : l->id, l->depth, {}};
    for (LayerElement* e = l->elements.first; e != nullptr; e = e->next)
      if (e->type == LayerElementType_Instance) v.instances.push_back(static_cast<LayerInstanceElement*>(e)->instanceId);
    out.push_back(v);
  }
  return out;
}

std::vector<LayerView> Sorted(std::vector<LayerView> layers) {
  for (LayerView& v : layers) std::sort(v.instances.begin(), v.instances.end());
  return layers;
}

class InstanceLayersTest : public steptest::StepWorld {
 protected:
  void SetUp() override {
    StepWorld::SetUp();
    settings_.PackageV2();
  }

  // A room of record version 2: three instances of obj_a (ids 100001 to
  // 100003) on the stored instance layer "Instances" (id 7, depth 100) and an
  // empty named layer "Named" (id 8, depth 50).
  void LayeredRoom() {
    Object("obj_a", {}, false, -1, 100);
    tools::RoomDef room;
    room.name = "rm_layers";
    room.record_version = 2;
    for (int32_t id : {100001, 100002, 100003}) {
      tools::RoomInstanceDef inst;
      inst.object = "obj_a";
      inst.id = id;
      room.instances.push_back(inst);
    }
    tools::RoomLayerDef instances;
    instances.name = "Instances";
    instances.id = 7;
    instances.depth = 100;
    instances.instance_ids = {100001, 100002, 100003};
    tools::RoomLayerDef named;
    named.name = "Named";
    named.id = 8;
    named.type = 3;
    named.depth = 50;
    room.layers = {instances, named};
    builder.add_room(room);
    builder.general().room_order = {0};
    Load();
    Start();
  }

  CInstance* Made(int32_t id) { return Instance_GetById(id); }
};

TEST_F(InstanceLayersTest, StoredInstanceLayersAreBoundInStoredOrderAtRoomStart) {
  LayeredRoom();
  EXPECT_EQ(View(Room_Get(0)), (std::vector<LayerView>{{8, 50, {}}, {7, 100, {100003, 100002, 100001}}}));
  EXPECT_EQ(View(g_CurrentRoom), (std::vector<LayerView>{{8, 50, {}}, {7, 100, {100001, 100002, 100003}}}));
  for (int32_t id : {100001, 100002, 100003}) {
    CInstance* p = Made(id);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->layerId, 7);
    EXPECT_EQ(p->onLayer, 1);
    auto* element = g_CurrentRoom->layers.instanceElements.Find(id);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ((*element)->instance, static_cast<CScriptInstance*>(p));
  }
  // Layers made at run time pass the stored ids.
  EXPECT_GE(g_LayerIdFloor, 8);
}

TEST_F(InstanceLayersTest, DepthPlacesOnDynamicLayersAndDepthChangesMoveOrMerge) {
  LayeredRoom();
  // At depth 50 a dynamic layer after the named one; a second joins it.
  CInstance* a = Command_CreateInstanceDepth(0, 0, 0, 50);
  CInstance* b = Command_CreateInstanceDepth(0, 0, 0, 50);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(View(g_CurrentRoom), (std::vector<LayerView>{{8, 50, {}},
                                                          {0, 50, {b->i_id, a->i_id}},
                                                          {7, 100, {100001, 100002, 100003}}}));
  const int32_t shared = a->layerId;

  // Sharing its layer: the instance alone moves to the layer of its depth.
  a->SetDepth(-10.7f);
  Layer_UpdateInstanceDepth(g_CurrentRoom, a);
  EXPECT_EQ(View(g_CurrentRoom), (std::vector<LayerView>{{0, -10, {a->i_id}},
                                                          {8, 50, {}},
                                                          {0, 50, {b->i_id}},
                                                          {7, 100, {100001, 100002, 100003}}}));
  EXPECT_EQ(a->i_depth, -10.0f);
  EXPECT_EQ(b->layerId, shared);

  // Alone on a dynamic layer: the layer itself moves, keeping its id.
  const int32_t own = a->layerId;
  a->SetDepth(75);
  Layer_UpdateInstanceDepth(g_CurrentRoom, a);
  EXPECT_EQ(a->layerId, own);
  EXPECT_EQ(View(g_CurrentRoom), (std::vector<LayerView>{{8, 50, {}},
                                                          {0, 50, {b->i_id}},
                                                          {0, 75, {a->i_id}},
                                                          {7, 100, {100001, 100002, 100003}}}));

  // Onto the depth of another dynamic layer: the two merge.
  b->SetDepth(75);
  Layer_UpdateInstanceDepth(g_CurrentRoom, b);
  EXPECT_EQ(Layer_Get(g_CurrentRoom, shared), nullptr);
  EXPECT_EQ(b->layerId, own);
  EXPECT_EQ(View(g_CurrentRoom), (std::vector<LayerView>{{8, 50, {}},
                                                          {0, 75, {a->i_id, b->i_id}},
                                                          {7, 100, {100001, 100002, 100003}}}));

  // A stored-layer instance going to a new depth leaves its named layer.
  CInstance* stored = Made(100002);
  stored->SetDepth(75);
  Layer_UpdateInstanceDepth(g_CurrentRoom, stored);
  EXPECT_EQ(View(g_CurrentRoom), (std::vector<LayerView>{{8, 50, {}},
                                                          {0, 75, {100002, a->i_id, b->i_id}},
                                                          {7, 100, {100001, 100003}}}));
}

TEST_F(InstanceLayersTest, EmptiedDynamicLayersGoAndNamedLayersStay) {
  LayeredRoom();
  CInstance* alone = Command_CreateInstanceDepth(0, 0, 0, 300);
  ASSERT_NE(alone, nullptr);
  const int32_t dynamic = alone->layerId;
  CInstance* named = Command_CreateInstanceOnNamedLayer(0, 0, 0, "named");
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->layerId, 8);
  EXPECT_EQ(named->i_depth, 50.0f);
  Command_DestroyInstance(alone);
  Command_DestroyInstance(named);
  Room_RemoveDeadInstances(g_CurrentRoom);
  EXPECT_EQ(Layer_Get(g_CurrentRoom, dynamic), nullptr);
  EXPECT_NE(Layer_Get(g_CurrentRoom, 8), nullptr);
  EXPECT_EQ(View(g_CurrentRoom), (std::vector<LayerView>{{8, 50, {}}, {7, 100, {100001, 100002, 100003}}}));
  // A missing layer id creates nothing.
  EXPECT_EQ(Command_CreateInstanceOnLayer(0, 0, 0, 12345), nullptr);
}

TEST_F(InstanceLayersTest, DeactivatedInstancesWaitAtTheTailOfTheirLayer) {
  LayeredRoom();
  Made(100001)->SetDeactivated(true);
  Made(100002)->SetDeactivated(true);
  EXPECT_EQ(View(g_CurrentRoom)[1].instances, (std::vector<int32_t>{100003, 100001, 100002}));
  Made(100001)->SetDeactivated(false);
  EXPECT_EQ(View(g_CurrentRoom)[1].instances, (std::vector<int32_t>{100001, 100003, 100002}));
  // Several deactivated ones are moved once each, keeping their order.
  Made(100001)->SetDeactivated(true);
  Layer_MoveDeactivatedToTail(Layer_Get(g_CurrentRoom, 7));
  EXPECT_EQ(View(g_CurrentRoom)[1].instances, (std::vector<int32_t>{100003, 100002, 100001}));
}

TEST_F(InstanceLayersTest, ASavedGameBringsLayersBackAndLaterLayersTakeNewIds) {
  LayeredRoom();
  CInstance* deep = Command_CreateInstanceDepth(0, 0, 0, 400);
  ASSERT_NE(deep, nullptr);
  const int32_t deepId = deep->i_id;
  const int32_t dynamicId = deep->layerId;
  const std::vector<LayerView> before = Sorted(View(g_CurrentRoom));
  const int32_t id = Buffer_Create(1024, BUFFER_GROW, 1);
  ASSERT_TRUE(Game_SaveToBuffer(id));
  IBuffer* buffer = Buffer_Get(id);
  buffer->usedSize = buffer->position;
  buffer->position = 0;
  // A run that starts over: the counters are back where a fresh run has them.
  settings_.LastLayerId(0).LayerIdFloor(0);
  ASSERT_TRUE(Game_LoadFromBuffer(buffer));
  Buffer_Free(id);
  // The instances come back to their layers (in the order the id map gives).
  EXPECT_EQ(Sorted(View(g_CurrentRoom)), before);
  EXPECT_EQ(Made(100002)->layerId, 7);
  EXPECT_EQ(Made(deepId)->layerId, dynamicId);
  // Before the fix, the restored ids were not counted: this layer took id 1..
  CLayer* fresh = Layer_Create(g_CurrentRoom, 0, nullptr);
  EXPECT_GT(fresh->id, dynamicId);
  EXPECT_GT(fresh->id, 8);
}

TEST_F(InstanceLayersTest, TheLayerVariableMovesAnInstanceBetweenLayers) {
  LayeredRoom();
  Variable_InitBuiltIns();
  const int32_t layerVar = Variable_FindBuiltIn("layer");
  ASSERT_GE(layerVar, 0);
  CInstance* p = Made(100001);
  RValue value = RValue_MakeReal(8);
  ASSERT_TRUE(Variable_SetValue(p, layerVar, ARRAY_INDEX_NONE, &value));
  EXPECT_EQ(p->layerId, 8);
  EXPECT_EQ(p->i_depth, 50.0f);
  EXPECT_EQ(View(g_CurrentRoom), (std::vector<LayerView>{{8, 50, {100001}}, {7, 100, {100002, 100003}}}));
  RValue read = RValue_MakeUndefined();
  ASSERT_TRUE(Variable_GetValue(p, layerVar, ARRAY_INDEX_NONE, &read));
  EXPECT_EQ(read.val, 8.0);
  value = RValue_MakeReal(999);
  ASSERT_TRUE(Variable_SetValue(p, layerVar, ARRAY_INDEX_NONE, &value));
  EXPECT_EQ(p->onLayer, 0);
  EXPECT_EQ(p->layerId, 999);
  EXPECT_EQ(View(g_CurrentRoom)[0].instances, (std::vector<int32_t>{}));
  ASSERT_TRUE(Variable_GetValue(p, layerVar, ARRAY_INDEX_NONE, &read));
  EXPECT_EQ(read.val, -1.0);
  Variable_FreeBuiltIns();
}

}  // namespace
