// The collision queries and instance built-ins: list scans and tree searches
// against a brute-force Python model over random layouts (with destroyed and
// deactivated instances among them), activation by region and object and the
// queries after it, and the instance built-ins' own rules (targets, copies,
// destruction, object values).
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "collision_query_model.h"
#include "collision_world.h"
#include "game_builtin_call.h"
#include "python_oracle.h"
#include "resources/resource_tables.h"
#include "game/collision_index.h"
#include "game/collision_queries.h"
#include "game/instance_lists.h"
#include "game/room_instances.h"
#include "script/kv_object.h"
#include "world/room_services.h"

namespace {

using gamecall::BoxSprite;
using gamecall::Number;

// Runs the script-facing built-ins by name on instances placed in a real room, and checks the
// answers either against a Python model or against coordinates worked out by hand. Most tests
// create the three objects, place instances with At() and then call through Number() or
// gamecall::Call(). Activation built-ins flip an instance's flag at once, but the room's active
// lists follow only in ApplyActivation(), so the moment of that call matters. The room, collision
// index, object table and settings are shared state: a test that repeats itself in list mode and
// tree mode clears the first three between rounds.
class QueryTest : public objtest::CollisionWorld {
 protected:
  void SetUp() override {
    CollisionWorld::SetUp();
    // The sprites have names, as a loaded game's have.
    ResourceTables_Clear();
    for (const char* name : {"spr_square", "spr_tall", "spr_wide"}) Sprite_AddNamed(name);
    // The hand-worked numbers below rest on these sizes. The box starts at the instance's position
    // and its last pixel is inclusive, so sprite 0 placed at x = 11 covers 11..22.
    BoxSprite(0, 12, 12);
    BoxSprite(1, 5, 20);
    BoxSprite(2, 30, 4);
  }
  // Clears the instances before the sprite tables they refer to, then calls World::TearDown
  // directly.
  void TearDown() override {
    ClearCollisionWorld();
    ResourceTables_Clear();
    World::TearDown();
  }
  // Objects 0 (base), 1 (child of 0) and 2 (solid).
  void Objects() {
    // Because object 1 descends from object 0, a query for object 0 must also answer with
    // instances of object 1. Object 2 stands outside that family.
    AddObject(0);
    AddObject(1, 0);
    AddObject(2)->flags |= OBJECT_SOLID;
  }
  // Applies the activation changes as the step does after a pass.
  void ApplyActivation() {
    // The changes are cleared only after the lists have been updated. Once cleared, a later change
    // of the same instance is recorded anew.
    Room_UpdateActiveLists(&room);
    g_ActivationChanges.Clear();
  }
};

// ---- random layouts against the model ----

using querymodel::Query;

// Layout and queries are drawn once from a fixed seed and reused in both modes, so one run of the
// model serves as the expected answer for lists and tree alike.
TEST_F(QueryTest, ListScansAndTreeSearchesMatchTheModel) {
  std::mt19937 rng(1214);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int kInstances = 150;
  struct Placed {
    int32_t object, sprite;
    float x, y;
    bool marked, deactivated;
  };
  std::vector<Placed> layout;
  // Coordinates are multiples of 4 from -40 to 260, which makes shared edges and equal distances
  // common. The braces fix the order of the random draws. Some instances, such as k = 38, are both
  // marked and deactivated; k = 0 is neither, so it can serve as the live caller.
  for (int k = 0; k < kInstances; ++k)
    layout.push_back({k % 3, pick(0, 2), (float)(4 * pick(-10, 65)), (float)(4 * pick(-10, 65)), k % 7 == 3,
                      k % 11 == 5});
  // Of five equally likely draws, 0 gives -3 (all), 1 to 3 give objects 0 to 2, and 4 gives an
  // instance id. Ids count up from 100001 in creation order, so the range covers exactly the 150
  // placed instances, the marked and deactivated ones included.
  auto target = [&]() -> double {
    int r = pick(0, 4);
    return r == 0 ? -3 : r <= 3 ? r - 1 : 100001 + pick(0, kInstances - 1);
  };
  const std::vector<Query> queries = querymodel::RandomQueries(60, pick, target);

  std::vector<std::vector<double>> answers(2);
  std::ostringstream model;
  for (int mode = 0; mode < 2; ++mode) {
    settings_.CollisionTree(mode != 0);
    Objects();
    std::vector<CInstance*> made;
    for (const Placed& p : layout) made.push_back(At(p.object, p.x, p.y, p.sprite));
    for (size_t k = 0; k < made.size(); ++k) {
      if (layout[k].marked) Room_MarkForRemoval(made[k]);
      if (layout[k].deactivated) Activation_Deactivate(made[k]);
    }
    // Must come before the queries: until the lists are updated, list mode can still count an
    // instance that has just been deactivated, and the model treats it as gone.
    ApplyActivation();
    CInstance* caller = made[0];
    // The model's input is written in the first round only. The second round places the same
    // instances under the same ids, so the text would be identical.
    if (mode == 0) {
      for (size_t k = 0; k < made.size(); ++k)
        model << querymodel::InstanceLine(made[k], !layout[k].marked && !layout[k].deactivated);
      for (const Query& q : queries) model << querymodel::QueryLine(q);
    }
    for (const Query& q : queries) answers[(size_t)mode].push_back(querymodel::Ask(q, caller));
    EXPECT_FLOAT_EQ(caller->i_x, layout[0].x) << "place queries put the caller back";
    room.Clear();
    Collision_Reset();
    Object_InitTable();
    // Sends the ids back to their start. Without it the second round's instances would get higher
    // ids, and both the id targets and the model's answers would no longer fit.
    counters_.Reset();
  }

  const std::vector<std::string> expected = oracle::RunPython(querymodel::kProgram, model.str());
  // Hits add up over both modes, so the bound of 200 below stands for about 100 in each.
  int hits = 0;
  for (int mode = 0; mode < 2; ++mode)
    hits += querymodel::ExpectModelAnswers(queries, answers[(size_t)mode], expected, mode ? "tree" : "lists");
  EXPECT_GT(hits, 200) << "the layout is dense enough for the queries to find something";
}

// ---- edge rules of single queries ----

TEST_F(QueryTest, TargetsThatTheQueriesDoNotResolve) {
  Objects();
  // On both axes self covers 10..21 and other covers 100..111. A caller tried at (95, 95) would
  // cover 95..106 and so overlap other, which means the zero and -4 answers there come from the
  // target, not from a missed box.
  CInstance* self = At(0, 10, 10);
  CInstance* other = At(2, 100, 100);
  // The collision built-ins do not resolve self; place_meeting does, and the
  // caller never meets itself.
  EXPECT_EQ(Number("collision_point", self, {12, 12, -1, 0, 0}), -4);
  EXPECT_EQ(Number("collision_point", self, {12, 12, 0, 0, 0}), self->i_id);
  // The last argument leaves the caller out, even when the target is the caller's own id.
  EXPECT_EQ(Number("collision_point", self, {12, 12, double(self->i_id), 0, 1}), -4);
  EXPECT_EQ(Number("place_meeting", self, {10, 10, -1}), 0);
  EXPECT_EQ(Number("place_meeting", self, {95, 95, -2}, other), 1);
  EXPECT_EQ(Number("place_meeting", self, {95, 95, -4}, other), 0);
  EXPECT_EQ(Number("instance_place", self, {95, 95, -2}, other), -4) << "instance_place leaves other unresolved";
  // Nearest takes objects and all, never an id.
  EXPECT_EQ(Number("instance_nearest", self, {0, 0, double(other->i_id)}), -4);
  // From (90, 90) other is about 14 away and self about 113, so a target of -3 has one clear
  // answer.
  EXPECT_EQ(Number("instance_nearest", self, {90, 90, -3}), other->i_id);
  EXPECT_EQ(Number("instance_nearest", self, {0, 0, 7}), -4) << "no such object";
  // instance_position may answer the caller itself.
  EXPECT_EQ(Number("instance_position", self, {15, 15, -3}), self->i_id);
  EXPECT_EQ(Number("position_empty", self, {15, 15}), 0);
  EXPECT_EQ(Number("position_empty", self, {50, 50}), 1);
}

TEST_F(QueryTest, PositionMeetingCutsThePointInTreeModeOnly) {
  // Both rounds expect the same values. With box edges on whole numbers and points at or above
  // zero, cutting the fraction cannot move a point across an edge: 22.9 lies within 11..22 as it
  // stands and also as 22.
  for (int mode = 0; mode < 2; ++mode) {
    settings_.CollisionTree(mode != 0);
    Objects();
    CInstance* i = At(0, 11, 21);  // box 11..22 x 21..32
    // Uses Call instead of Number because the kind of the result is checked too: the answer is a
    // boolean, not a plain number.
    RValue r = gamecall::Call("position_meeting", nullptr, {10.7, 20.2, 0});
    EXPECT_EQ(r.Kind(), (uint32_t)KIND_BOOL);
    EXPECT_EQ(r.val, 0) << "mode " << mode;
    // (10.7, 20.2) lies outside either way; (11.5, 32.9) inside in list mode
    // and, cut to (11, 32), inside in tree mode too; (22.9, 20.9) is outside.
    EXPECT_EQ(Number("position_meeting", nullptr, {11.5, 32.9, 0}), 1);
    EXPECT_EQ(Number("position_meeting", nullptr, {22.9, 20.9, 0}), 0);
    // -1 names the caller.
    EXPECT_EQ(Number("position_meeting", i, {12, 22, -1}), 1);
    room.Clear();
    Collision_Reset();
    Object_InitTable();
  }
  settings_.CollisionTree(true);
  Objects();
  At(0, 11, 21);
  EXPECT_EQ(Number("position_meeting", nullptr, {11.9, 21.9, 0}), 1) << "cut to (11, 21)";
  EXPECT_EQ(Number("collision_point", nullptr, {10.9, 21.5, 0, 0, 0}), -4) << "list query keeps the fraction";
}

TEST_F(QueryTest, RectangleJustLeftOfZeroIsFoundInTreeMode) {
  settings_.CollisionTree(true);
  Objects();
  // These boxes lie at y 100..111, far from the queries near the origin, so left is the only
  // possible answer.
  for (int k = 0; k < 40; ++k) At(0, (float)(k * 20), 100);  // enough for a tree of some height
  CInstance* left = At(0, -12, -12);                          // box -12..-1
  EXPECT_EQ(Number("collision_rectangle", nullptr, {-0.5, -0.5, 5, 5, 0, 0, 0}), left->i_id);
  EXPECT_EQ(Number("collision_rectangle", nullptr, {-0.5, -0.5, 5, 5, -3, 0, 0}), left->i_id);
  EXPECT_EQ(Number("collision_line", nullptr, {-0.5, -0.5, 5, 5, -3, 0, 0}), left->i_id);
}

TEST_F(QueryTest, InstanceNumberCountsChangesOfThisStep) {
  Objects();
  At(0, 0, 0);
  CInstance* child = At(1, 0, 0);
  CInstance* changed = At(2, 0, 0);
  EXPECT_EQ(Number("instance_number", nullptr, {0}), 2) << "the child counts for its parent";
  // No step runs between the change and the count, yet the count must go from 2 to 3 at once.
  changed->ChangeObject(0);
  EXPECT_EQ(Number("instance_number", nullptr, {0}), 3);
  // A child changed into its parent is still on the child's lists: once.
  child->ChangeObject(0);
  // The child is reachable both through object 1's list and as an instance changed to object 0.
  // Counting both ways would give 4.
  EXPECT_EQ(Number("instance_number", nullptr, {0}), 3);
  EXPECT_EQ(Number("instance_number", changed, {-1}), 1);
  EXPECT_EQ(Number("instance_number", changed, {-2}), 0) << "no other instance";
  EXPECT_EQ(Number("instance_number", nullptr, {9}), 0);
  EXPECT_EQ(Number("instance_number", nullptr, {double(changed->i_id)}), 1);
}

TEST_F(QueryTest, PlaceEmptyInListModeCountsAnInstanceDeactivatedThisPass) {
  for (int mode = 0; mode < 2; ++mode) {
    settings_.CollisionTree(mode != 0);
    Objects();
    CInstance* self = At(0, 0, 0);
    // The block covers 20..31. The caller tried at x = 15 covers 15..26, so the two overlap and
    // the place is not empty.
    CInstance* block = At(1, 20, 0);
    EXPECT_EQ(Number("place_empty", self, {15, 0}), 0);
    Activation_Deactivate(block);
    // Tree mode leaves the block out as soon as its flag is set. List mode still meets it until
    // ApplyActivation() has updated the lists, after which both modes agree.
    EXPECT_EQ(Number("place_empty", self, {15, 0}), mode == 0 ? 0 : 1) << "mode " << mode;
    ApplyActivation();
    EXPECT_EQ(Number("place_empty", self, {15, 0}), 1);
    room.Clear();
    Collision_Reset();
    Object_InitTable();
  }
}

// ---- activation ----

TEST_F(QueryTest, RegionsTakeInstancesOutOfPlayAndBack) {
  for (int mode = 0; mode < 2; ++mode) {
    SCOPED_TRACE(mode);
    settings_.CollisionTree(mode != 0);
    Objects();
    std::vector<CInstance*> grid;
    for (int k = 0; k < 10; ++k) grid.push_back(At(k % 2, (float)(k * 50), 0));  // boxes k*50 .. k*50+11
    CInstance* bare = Create(0);  // no sprite: its position decides
    bare->SetPosition(300, 5);
    CInstance* self = grid[1];
    // Inside the region 90..310 x 0..100: grid 2..6 (box 100.. touches 90..310;
    // grid[1] at 50..61 is outside) and the bare instance.
    Number("instance_deactivate_region", self, {90, 0, 220, 100, 1, 0});
    ApplyActivation();
    // Eleven instances less grid 2..6 and the bare one leave grid 0, 1, 7, 8 and 9.
    EXPECT_EQ(Number("instance_number", nullptr, {-3}), 5);
    // Distances go by position, not by box: from x = 210 grid[7] at 350 is 140 away and grid[1] at
    // 50 is 160. From x = 200 both are 150 away, which makes the tie in the next check.
    EXPECT_EQ(Number("instance_nearest", nullptr, {210, 0, -3}), grid[7]->i_id);
    EXPECT_EQ(Number("instance_nearest", nullptr, {200, 0, -3}), grid[1]->i_id) << "a tie goes to the earlier";
    EXPECT_EQ(Number("collision_rectangle", nullptr, {95, 0, 305, 10, -3, 0, 0}), -4);
    EXPECT_EQ(Number("instance_exists", nullptr, {double(grid[4]->i_id)}), 0);
    EXPECT_EQ(Number("instance_find", nullptr, {0, 2}), grid[7]->i_id) << "0, 1, (2 .. 6 out), 7";
    // A deactivated instance that moves must be found at its new place when
    // it comes back.
    grid[4]->SetPosition(600, 300);
    // The region is 500..700 x 250..450 and grid[4] now covers 600..611 x 300..311, so it alone
    // comes back. The region test has to use the place it moved to while inactive.
    Number("instance_activate_region", nullptr, {500, 250, 200, 200, 1});
    ApplyActivation();
    EXPECT_EQ(Number("collision_point", nullptr, {605, 305, -3, 0, 0}), grid[4]->i_id);
    EXPECT_EQ(Number("position_meeting", nullptr, {605, 305, -3}), 1);
    // Outside instead of inside: everything but the region's contents.
    Number("instance_deactivate_region", self, {90, 0, 220, 100, 0, 1});
    ApplyActivation();
    EXPECT_FALSE(self->i_deactivated) << "notme brings the caller back";
    // Grid 0, 7, 8, 9 and the moved grid[4] lie outside the region and go. The instances inside it
    // were already inactive and are not woken by this call, so only the caller remains.
    EXPECT_EQ(Number("instance_number", nullptr, {-3}), 1);
    Number("instance_activate_all", nullptr, {});
    ApplyActivation();
    EXPECT_EQ(Number("instance_number", nullptr, {-3}), 11);
    room.Clear();
    Collision_Reset();
    Object_InitTable();
    counters_.Reset();
  }
}

TEST_F(QueryTest, DeactivateAllAndByObject) {
  Objects();
  CInstance* a = At(0, 0, 0);
  CInstance* b = At(1, 50, 0);
  CInstance* c = At(2, 100, 0);
  Number("instance_deactivate_all", a, {1});
  EXPECT_FALSE(a->i_deactivated) << "notme leaves the caller active";
  EXPECT_TRUE(b->i_deactivated && c->i_deactivated);
  ApplyActivation();
  Number("instance_activate_object", nullptr, {0});  // object 0 and its child
  ApplyActivation();
  EXPECT_FALSE(b->i_deactivated);
  EXPECT_TRUE(c->i_deactivated);
  Number("instance_activate_object", nullptr, {double(c->i_id)});
  // The flag changes within the call itself, before ApplyActivation().
  EXPECT_FALSE(c->i_deactivated);
  ApplyActivation();
  Number("instance_deactivate_object", a, {0});
  EXPECT_TRUE(a->i_deactivated && b->i_deactivated);
  EXPECT_FALSE(c->i_deactivated);
  // Only a and b are recorded, since the earlier changes were cleared by the last
  // ApplyActivation() and c was not touched.
  EXPECT_EQ(g_ActivationChanges.count, 2);
  ApplyActivation();
  // A deactivated caller can still name itself with -1 and wake up.
  Number("instance_activate_object", b, {-1});
  EXPECT_FALSE(b->i_deactivated);
  // The region test without notme also takes the caller.
  ApplyActivation();
  Number("instance_deactivate_region", c, {0, 0, 1000, 1000, 1, 0});
  EXPECT_TRUE(c->i_deactivated);
}

TEST_F(QueryTest, ActivationChangesHoldEachInstanceOnce) {
  Objects();
  std::vector<CInstance*> all;
  for (int k = 0; k < 6; ++k) all.push_back(At(0, (float)(k * 100), 0));
  // Counts how often an instance stands in the change list; each comparison adds 0 or 1.
  auto times = [](CInstance* p) {
    int n = 0;
    for (int32_t i = 0; i < g_ActivationChanges.count; ++i) n += g_ActivationChanges.items[i] == p;
    return n;
  };
  Number("instance_deactivate_region", nullptr, {0, 0, 250, 50, 1, 0});
  // The region ends at x = 250, so it takes the instances at 0, 100 and 200 and leaves those from
  // 300 on.
  EXPECT_EQ(g_ActivationChanges.count, 3);
  Number("instance_activate_all", nullptr, {});
  Number("instance_deactivate_all", nullptr, {0});
  Number("instance_deactivate_object", nullptr, {0});
  // Several calls have switched the same instances back and forth, but the list holds one entry
  // for each of the six, not one for each change.
  EXPECT_EQ(g_ActivationChanges.count, 6);
  // An instance that left the list (being deleted) and one the step applied
  // come back once each.
  InstanceLists_ForgetPending(all[1]);
  // all[1] has to be recorded again because it was just forgotten. all[2] still has its entry and
  // must not get a second one.
  Activation_Activate(all[1]);
  Activation_Activate(all[2]);
  for (CInstance* p : all) EXPECT_EQ(times(p), 1);
  ApplyActivation();
  // The list is empty again, so the first call records all[3]; the second finds it already active
  // or recorded and adds nothing.
  Activation_Activate(all[3]);
  Activation_Activate(all[3]);
  EXPECT_EQ(g_ActivationChanges.count, 1);
  EXPECT_EQ(times(all[3]), 1);
}

// ---- instance built-ins ----

TEST_F(QueryTest, CreateCopyDestroyAndChange) {
  Objects();
  // The last argument is the code that Codes() reports when the event runs. Object 0 uses 10 to 12
  // and object 2 uses 20, so the order of codes shows which events ran and for which object.
  AddEvent(0, EV_CREATE, 0, 10);
  AddEvent(0, EV_DESTROY, 0, 11);
  AddEvent(0, EV_CLEANUP, 0, 12);
  AddEvent(2, EV_CREATE, 0, 20);
  const double id = Number("instance_create", nullptr, {5, 6, 0});
  CInstance* made = Instance_GetById((int32_t)id);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(Codes(), std::vector<int32_t>({10}));
  EXPECT_TRUE(made->createDone);
  EXPECT_EQ(Number("instance_create", nullptr, {5, 6, 42}), -1);
  EXPECT_NE(ErrorLast().find("Creating instance for non-existing object: 42"), std::string::npos) << ErrorLast();
  const double deep = Number("instance_create_depth", nullptr, {0, 0, -7, 2});
  // The room's active list is ordered by depth with the lowest value at the head.
  EXPECT_EQ(room.activeInstances.head, Instance_GetById((int32_t)deep)) << "depth -7 goes first";
  EXPECT_EQ(Number("instance_create_layer", nullptr, {0, 0, 3, 2}), -4) << "no layers";

  // The copy takes every field but the id; create event only when asked.
  made->SetSpriteIndex(2);
  made->SetHSpeed(3);
  ran.clear();
  const double copyId = Number("instance_copy", made, {0});
  CInstance* copy = Instance_GetById((int32_t)copyId);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, made);
  EXPECT_EQ(copy->i_spriteindex, 2);
  EXPECT_FLOAT_EQ(copy->i_hspeed, 3);
  EXPECT_TRUE(ran.empty());
  // The copy stands at (5, 6) with the 30 x 4 sprite, so its box is 5..34 x 6..9 and holds (30,
  // 7). The original has the same box, hence the target is the copy's id.
  EXPECT_EQ(Number("collision_point", nullptr, {30, 7, double(copy->i_id), 0, 0}), copy->i_id) << "the copy's own box";
  Number("instance_copy", made, {1});
  EXPECT_EQ(Codes(), std::vector<int32_t>({10}));

  // Destroy: with events once; without events only the clean-up.
  ran.clear();
  Number("instance_destroy", made, {});
  // The first call only marks the instance, so its id can still be read here. Destroying it again
  // must not run the events a second time.
  Number("instance_destroy", made, {double(made->i_id)});
  EXPECT_EQ(Codes(), std::vector<int32_t>({11, 12}));
  EXPECT_TRUE(made->i_marked);
  ran.clear();
  Number("instance_destroy", nullptr, {double(copy->i_id), 0});
  EXPECT_EQ(Codes(), std::vector<int32_t>({12}));
  // The original and the first copy are waiting for removal; the refused call below must leave
  // this count as it is.
  EXPECT_EQ(g_InstancesPendingDestroy, 2);
  EXPECT_EQ(Number("instance_exists", nullptr, {0}), 1) << "the second copy is alive";
  // A third argument is refused before anything is destroyed.
  CInstance* spare = At(2, 300, 300);
  Number("instance_destroy", nullptr, {(double)spare->i_id, 1, 0});
  EXPECT_FALSE(spare->i_marked);
  EXPECT_EQ(g_InstancesPendingDestroy, 2);
  EXPECT_NE(ErrorLast().find("instance_destroy() - wrong number of arguments"), std::string::npos) << ErrorLast();

  // Change: events of the old object's end and the new one's create.
  CInstance* other = At(0, 200, 200);
  ran.clear();
  Number("instance_change", other, {0, 1});
  EXPECT_TRUE(ran.empty()) << "into its own object: nothing";
  Number("instance_change", other, {2, 1});
  EXPECT_EQ(Codes(), std::vector<int32_t>({11, 12, 20}));
  EXPECT_EQ(other->i_objindex, 2);
  Number("instance_sprite", other, {99});
  EXPECT_NE(ErrorLast().find("Setting instance to non-existing sprite: 99"), std::string::npos);
  EXPECT_EQ(other->i_spriteindex, -1);
  // An instance without a sprite contains no point. Sprite 0 gives it the box 200..211, which lets
  // position_destroy find it at (205, 205).
  Number("instance_sprite", other, {0});
  ran.clear();
  Number("position_destroy", nullptr, {205, 205});
  EXPECT_TRUE(other->i_marked);
}

TEST_F(QueryTest, FoundAndMadeInstancesAreObjectValuesWithTheObjectModel) {
  Objects();
  CInstance* a = At(0, 0, 0);
  // While this setting is on, instance_find and instance_create answer with object values; a
  // failed find is then an object value with a null pointer rather than -4. It is switched off
  // again before the checks that expect numbers.
  settings_.Collector(true);
  RValue found = gamecall::Call("instance_find", nullptr, {0, 0});
  RValue none = gamecall::Call("instance_find", nullptr, {0, 5});
  RValue made = gamecall::Call("instance_create", nullptr, {1, 1, 2});
  RValue nearest = gamecall::Call("instance_nearest", nullptr, {0, 0, 0});
  settings_.Collector(false);
  EXPECT_EQ(found.Kind(), (uint32_t)KIND_OBJECT);
  EXPECT_EQ(found.obj, a);
  EXPECT_EQ(none.Kind(), (uint32_t)KIND_OBJECT);
  EXPECT_EQ(none.obj, nullptr);
  EXPECT_EQ(made.Kind(), (uint32_t)KIND_OBJECT);
  EXPECT_EQ(nearest.Kind(), (uint32_t)KIND_NUMBER) << "nearest stays an id";
  EXPECT_EQ(Number("instance_find", nullptr, {0, -1}), -4);
  // Index 1 is the instance made by instance_create above, which took the id right after a's.
  // Index 2 is past the end and gives -4.
  EXPECT_EQ(Number("instance_id_get", nullptr, {1}), a->i_id + 1);
  EXPECT_EQ(Number("instance_id_get", nullptr, {2}), -4);
}

}  // namespace
