// The end of rooms and of the game: clean-up events when a room's instances
// are deleted, persistent instances and persistent rooms across room
// changes, the carry list, requests made while a room ends, and the single
// owner of every instance at game end.
#include <gtest/gtest.h>

#include "step_world.h"

namespace {

using Lines = std::vector<std::string>;
using steptest::Goto;
using steptest::Rec;
using steptest::RecId;

constexpr uint32_t kCreate = 0, kOther = 7, kCleanUp = 12;

class RoomLifecycleTest : public steptest::StepWorld {
 protected:
  void Switch(int room) {
    settings_.RoomRequest(room);
    settings_.GameRunning(true);
    Room_Switch(room);
  }
};

TEST_F(RoomLifecycleTest, EveryInstanceGetsItsCleanUpOnceWhenItsRoomLetsItGo) {
  Object("obj_n", {{kCleanUp, 0, RecId("N clean up")}, {kOther, 3, RecId("N game end")}});
  Object("obj_p", {{kCleanUp, 0, RecId("P clean up")}, {kOther, 3, RecId("P game end")}}, /*persistent=*/true);
  Object("obj_k", {{kCleanUp, 0, RecId("K clean up")}, {kOther, 3, RecId("K game end")}});
  Room("rm_plain", {"obj_n", "obj_p"});          // 100001, 100002
  Room("rm_kept", {"obj_k", "obj_k"}, "", true);  // 100003, 100004
  Room("rm_last", {"obj_n"});                     // 100005
  builder.general().room_order = {0, 1, 2};
  Load();
  Start();
  TakeLines();

  // Leaving a plain room deletes its instances: the one left behind gets its
  // clean-up; the persistent one travels on without it.
  Switch(1);
  EXPECT_EQ(TakeLines(), (Lines{"N clean up:100001:10"}));
  // A persistent room keeps its instances: no clean-up. One of them is
  // deactivated while it waits.
  Instance_GetById(100004)->SetDeactivated(true);
  Room_UpdateActiveLists(g_CurrentRoom);
  Switch(2);
  EXPECT_TRUE(TakeLines().empty());
  ASSERT_NE(g_RunRooms.items[1], nullptr);
  // What waits in the kept room, deactivated or not, is out of reach by id.
  EXPECT_EQ(Instance_GetById(100003), nullptr);
  EXPECT_EQ(Instance_GetById(100004), nullptr);
  EXPECT_EQ(g_RunRooms.items[0], nullptr);

  // Game end: the persistent instance's clean-up comes before "Game End";
  // then every room still held lets its instances go, the kept room's
  // waiting and deactivated ones too. Nobody gets a second clean-up.
  Run_GameEnd();
  EXPECT_EQ(TakeLines(), (Lines{"P clean up:100002:20", "N game end:100005:10", "P game end:100002:20",
                                "N clean up:100005:10", "K clean up:100003:10", "K clean up:100004:20"}));
  // One owner: the rooms took their instances out of the id map as they
  // deleted them, so the shutdown's walk of the map deletes nothing again.
  EXPECT_EQ(g_InstanceIdMap.Count(), 0);
  EXPECT_EQ(g_RunRooms.length, 0);
  Rooms_Free();
  Instance_FreeAll();
  Run_FreePersistentCarry();
  EXPECT_TRUE(errors.empty());
}

TEST_F(RoomLifecycleTest, APersistentRoomIsFoundAsItWasLeftWithoutCreateEvents) {
  Object("obj_k", {{kCreate, 0, RecId("K create")}, {kOther, 4, RecId("K room start")}});
  Room("rm_kept", {"obj_k", "obj_k"}, "", true);
  Room("rm_other", {});
  builder.general().room_order = {0, 1};
  Load();
  Start();
  EXPECT_EQ(TakeLines(), (Lines{"K create:100001:10", "K create:100002:20", "K room start:100001:10",
                                "K room start:100002:20"}));
  Instance_GetById(100001)->i_x = 55;
  Instance_GetById(100002)->SetDeactivated(true);
  Room_UpdateActiveLists(g_CurrentRoom);
  Switch(1);
  EXPECT_EQ(Instance_GetById(100001), nullptr);  // out of play while away
  EXPECT_EQ(Instance_GetById(100002), nullptr);
  Switch(0);
  EXPECT_EQ(TakeLines(), (Lines{"K room start:100001:55"}));
  EXPECT_NE(Instance_GetById(100001), nullptr);
  ASSERT_NE(Instance_GetById(100002), nullptr);
  EXPECT_TRUE(Instance_GetById(100002)->i_deactivated);
}

TEST_F(RoomLifecycleTest, ARequestMadeWhileTheRoomEndsIsIgnored) {
  Object("obj_a", {{kOther, 5, Rec("A room end") + Goto(2)}});
  Object("obj_b", {{kCreate, 0, Rec("B create")}});
  Room("rm_a", {"obj_a"});
  Room("rm_b", {"obj_b"});
  Room("rm_c", {});
  builder.general().room_order = {0, 1, 2};
  Load();
  Start();
  TakeLines();
  settings_.RoomRequest(1);
  settings_.GameRunning(true);
  RoomSpeedSync();
  EXPECT_EQ(TakeLines(), (Lines{"A room end", "B create"}));
  EXPECT_EQ(CurrentRoom(), 1);
  EXPECT_EQ(g_NewRoom, -1);
}

TEST_F(RoomLifecycleTest, ElevenPersistentInstancesGrowTheCarryListAndAllArrive) {
  Object("obj_p", {{kOther, 4, RecId("P room start")}}, /*persistent=*/true);
  Room("rm_a", std::vector<std::string>(11, "obj_p"));
  Room("rm_b", {});
  builder.general().room_order = {0, 1};
  Load();
  Start();
  TakeLines();
  Room_End(false);
  EXPECT_EQ(g_PersistentCarry.length, 11);
  EXPECT_EQ(g_PersistentCarry.capacity, 16);
  Room_Start(1, false);
  const Lines lines = TakeLines();
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines.front(), "P room start:100001:10");
  EXPECT_EQ(lines.back(), "P room start:100011:110");
  EXPECT_EQ(g_PersistentCarry.length, 0);
}

}  // namespace
