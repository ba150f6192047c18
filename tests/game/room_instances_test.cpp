// Making instances in a room (plain, at a depth), the clean-up of
// persistent instances at the game's end, and instances whose object uses
// physics in a room with a physics world.
#include <gtest/gtest.h>

#include "physics/physics_world.h"
#include "step_world.h"

namespace {

using steptest::Rec;
using steptest::RecId;
using Lines = std::vector<std::string>;

class RoomInstancesTest : public steptest::StepWorld {
 protected:
  std::vector<CInstance*> Active() const {
    std::vector<CInstance*> out;
    for (CInstance* p = g_CurrentRoom->activeInstances.head; p != nullptr; p = p->roomListNext) out.push_back(p);
    return out;
  }
};

TEST_F(RoomInstancesTest, InstancesMadeAtADepthTakeItsPlaceInTheActiveList) {
  Object("obj_a", {}, false, -1, /*depth=*/10);
  Room("rm", {});
  builder.general().room_order = {0};
  Load();
  Start();
  const int32_t before = g_LastInstanceId;
  const float deepDepth = 50, shallowDepth = -5, plainDepth = 10;
  CInstance* plain = Room_CreateInstance(g_CurrentRoom, 1, 2, 0);
  CInstance* deep = Room_CreateInstance(g_CurrentRoom, 3, 4, 0, &deepDepth);
  CInstance* shallow = Room_CreateInstance(g_CurrentRoom, 5, 6, 0, &shallowDepth);
  CInstance* sameAsPlain = Room_CreateInstance(g_CurrentRoom, 7, 8, 0, &plainDepth);

  // Ascending depth; equal depths keep their order of creation.
  EXPECT_EQ(Active(), (std::vector<CInstance*>{shallow, plain, sameAsPlain, deep}));
  EXPECT_EQ(plain->i_depth, 10.0f);
  EXPECT_EQ(deep->i_depth, 50.0f);
  // Fresh ids, each in the id map.
  EXPECT_EQ(plain->i_id, before + 1);
  EXPECT_EQ(sameAsPlain->i_id, before + 4);
  EXPECT_EQ(g_LastInstanceId, before + 4);
  for (CInstance* p : {plain, deep, shallow, sameAsPlain}) EXPECT_EQ(Instance_GetById(p->i_id), p);
}

TEST_F(RoomInstancesTest, OnlyPersistentInstancesCleanUpWhenTheGameEnds) {
  Object("obj_keep", {{12, 0, RecId("keep clean-up")}}, /*persistent=*/true);
  Object("obj_drop", {{12, 0, RecId("drop clean-up")}});
  Room("rm", {"obj_keep", "obj_drop", "obj_keep"});
  builder.general().room_order = {0};
  Load();
  Start();
  Room_CleanUpPersistent(g_CurrentRoom);
  EXPECT_EQ(TakeLines(), (Lines{"keep clean-up:100001:10", "keep clean-up:100003:30"}));
}

TEST_F(RoomInstancesTest, APhysicsRoomAsksItsWorldForTheBodiesOfPhysicsObjects) {
  tools::ObjectDef body;
  body.name = "obj_body";
  body.uses_physics = true;
  builder.add_object(body);
  Object("obj_plain", {});
  tools::RoomDef room;
  room.name = "rm_physics";
  room.physics = true;
  room.gravity_y = 10.0f;
  for (const char* object : {"obj_body", "obj_plain"}) {
    tools::RoomInstanceDef n;
    n.object = object;
    room.instances.push_back(n);
  }
  builder.add_room(room);
  builder.general().room_order = {0};
  Load();
  Start();
  ASSERT_NE(g_CurrentRoom->physicsWorld, nullptr);
  // The run room's world is a copy of the definition's, not the same one.
  EXPECT_NE(g_CurrentRoom->physicsWorld, Room_Get(0)->physicsWorld);
  EXPECT_EQ(g_CurrentRoom->physicsWorld->gravityY, 10.0f);
  EXPECT_EQ(g_CurrentRoom->physicsWorld->pixelToMetre, Room_Get(0)->physicsWorld->pixelToMetre);
  // The null world makes no body: no instance holds one.
  for (CInstance* p = g_CurrentRoom->activeInstances.head; p != nullptr; p = p->roomListNext)
    EXPECT_EQ(p->physicsObject, nullptr);
}

}  // namespace
