// The collision tree across rooms: whatever happened before (a persistent
// room left and found again, many deaths at once in another room, instances
// taken out of play and back, a saved game applied while a persistent room
// waits), the tree holds exactly the instances in play of the current room,
// and the queries answer as the brute-force model does over that room alone.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>

#include "collision_query_model.h"
#include "core/buffer.h"
#include "game/room_instances.h"
#include "game/collision_index.h"
#include "game/collision_queries.h"
#include "game/game_save.h"
#include "game/instance_lists.h"
#include "resources/resource_tables.h"
#include "step_world.h"

namespace {

using querymodel::Query;

class CollisionTreeRoomsTest : public steptest::StepWorld {
 protected:
  static constexpr int kKept = 0, kCrowd = 1, kMany = 2;
  static constexpr int kCrowdSize = 300;

  void SetUp() override {
    StepWorld::SetUp();
    steptest::SetBoxSprite(0, 12);
    steptest::SetBoxSprite(1, 20);
    settings_.CollisionTree(true);
  }
  void TearDown() override {
    StepWorld::TearDown();
    Collision_Reset();
    Sprite_Reset();
    ResourceTables_Clear();
  }

  // Objects 0 (base), 1 (child of 0) and 2 (solid), as the model knows them.
  void Objects() {
    for (int k = 0; k < 3; ++k) {
      tools::ObjectDef def;
      def.name = "obj_" + std::to_string(k);
      def.sprite = k == 2 ? 1 : 0;
      def.solid = k == 2;
      if (k == 1) def.parent = "obj_0";
      builder.add_object(def);
    }
  }

  // A room of `count` instances of the three objects at random spots.
  void AddRoom(const std::string& name, int count, bool persistent, int onlyObject = -1) {
    tools::RoomDef room;
    room.name = name;
    room.persistent = persistent;
    for (int k = 0; k < count; ++k) {
      tools::RoomInstanceDef inst;
      inst.object = onlyObject >= 0 ? onlyObject : k % 3;
      inst.x = 4 * Pick(-10, 65);
      inst.y = 4 * Pick(-10, 65);
      room.instances.push_back(inst);
    }
    builder.add_room(room);
  }

  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  void Switch(int room) {
    settings_.RoomRequest(room);
    Room_Switch(room);
  }

  // Queries of every kind; ids come from every room, so that an instance of
  // a room not in play is asked for too.
  std::vector<Query> MakeQueries(const std::vector<int32_t>& ids) {
    auto target = [&]() -> double {
      int r = Pick(0, 4);
      return r == 0 ? -3 : r <= 3 ? r - 1 : ids[(size_t)Pick(0, (int)ids.size() - 1)];
    };
    auto pick = [&](int lo, int hi) { return Pick(lo, hi); };
    return querymodel::RandomQueries(25, pick, target);
  }

  // The tree holds exactly the current room's instances in play, and the
  // queries answer as the model does over that room.
  void ExpectTreeAndQueriesMatchTheRoom(const std::string& label) {
    SCOPED_TRACE(label);
    ASSERT_NE(g_CurrentRoom, nullptr);
    std::set<int32_t> inPlay;
    CInstance* caller = nullptr;
    std::ostringstream model;
    std::string rest;
    for (CInstance* p = g_CurrentRoom->activeInstances.head; p != nullptr; p = p->roomListNext) {
      const bool alive = !p->i_marked && !p->i_deactivated;
      if (alive) inPlay.insert(p->i_id);
      if (alive && caller == nullptr) {
        caller = p;
        model << querymodel::InstanceLine(p, true);
      } else {
        rest += querymodel::InstanceLine(p, alive);
      }
    }
    for (CInstance* p = g_CurrentRoom->deactivatedInstances.head; p != nullptr; p = p->roomListNext)
      rest += querymodel::InstanceLine(p, false);
    ASSERT_NE(caller, nullptr);
    model << rest;

    const std::vector<Query> queries = MakeQueries(allIds_);
    std::vector<double> answers;
    for (const Query& q : queries) {
      model << querymodel::QueryLine(q);
      answers.push_back(querymodel::Ask(q, caller));
    }
    const std::vector<std::string> expected = oracle::RunPython(querymodel::kProgram, model.str());
    EXPECT_GT(querymodel::ExpectModelAnswers(queries, answers, expected, label), 20);

    Collision_FlushChangedBoxes();
    ASSERT_NE(g_InstanceTree, nullptr);
    std::set<int32_t> inTree;
    g_InstanceTree->Search(
        g_InstanceTree->Cover(),
        [](CInstance* hit, void* ids) {
          static_cast<std::set<int32_t>*>(ids)->insert(hit->i_id);
          return true;
        },
        &inTree);
    EXPECT_EQ(inTree, inPlay);
    EXPECT_EQ(g_InstanceTree->Count(), (int32_t)inPlay.size());
  }

  // Ids of every instance of the rooms as the package places them.
  std::vector<int32_t> allIds_;

 private:
  std::mt19937 rng_{2026};
};

TEST_F(CollisionTreeRoomsTest, TheTreeHoldsTheInstancesOfTheRoomInPlayOnly) {
  Objects();
  AddRoom("rm_kept", 40, true);
  AddRoom("rm_crowd", 20, false);
  AddRoom("rm_many", kCrowdSize, false, 1);
  builder.general().room_order = {0, 1, 2};
  Load();
  // The sprites are in the game's table with names, so that a saved game
  // naming them loads (the package load emptied the table).
  ResourceTables_Clear();
  Sprite_AddNamed("spr_small");
  Sprite_AddNamed("spr_large");
  steptest::SetBoxSprite(0, 12);
  steptest::SetBoxSprite(1, 20);
  for (int32_t id = 100001; id <= 100000 + 40 + 20 + kCrowdSize; ++id) allIds_.push_back(id);
  Start();
  ExpectTreeAndQueriesMatchTheRoom("the first room");

  // Out of play in the persistent room: out of the tree.
  CInstance* sleeper = Instance_GetById(100005);
  ASSERT_NE(sleeper, nullptr);
  Activation_Deactivate(sleeper);
  ExpectTreeAndQueriesMatchTheRoom("one instance deactivated");
  Room_UpdateActiveLists(g_CurrentRoom);
  g_ActivationChanges.Clear();

  // The persistent room waits; its instances are not found from another room.
  Switch(kCrowd);
  ExpectTreeAndQueriesMatchTheRoom("another room");

  // Many deaths at once there rebuild the tree from that room.
  Switch(kMany);
  int marked = 0;
  for (CInstance* p = g_CurrentRoom->activeInstances.head; p != nullptr && marked < 260; p = p->roomListNext) {
    Room_MarkForRemoval(p);
    ++marked;
  }
  Room_RemoveDeadInstances(g_CurrentRoom);
  ExpectTreeAndQueriesMatchTheRoom("after many deaths");

  // Back in the persistent room: every instance it kept is found again.
  Switch(kKept);
  ExpectTreeAndQueriesMatchTheRoom("the persistent room again");
  Activation_Activate(sleeper);
  Room_UpdateActiveLists(g_CurrentRoom);
  g_ActivationChanges.Clear();
  ExpectTreeAndQueriesMatchTheRoom("the sleeper back in play");

  // A save taken in another room holds the persistent room too; applying it
  // files only the current room's instances.
  Switch(kCrowd);
  const int32_t id = Buffer_Create(0x20000, BUFFER_GROW, 1);
  ASSERT_TRUE(Game_SaveToBuffer(id));
  Buffer_Get(id)->position = 0;
  ASSERT_TRUE(Game_LoadFromBuffer(Buffer_Get(id)));
  Buffer_Free(id);
  ExpectTreeAndQueriesMatchTheRoom("a saved game applied");
  Switch(kKept);
  ExpectTreeAndQueriesMatchTheRoom("the loaded persistent room");
}

}  // namespace
