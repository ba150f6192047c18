// The object built-ins of the resource group called by name: the fields and
// flags they read and write, parents that would close a cycle refused (and
// the instance lists following a parent that changes), object_event_clear
// taking the code out of the event, object_delete inside a pass over the
// deleted object's own instances, and the room's draw passes following
// events and parents that change while the game runs.
#include "game/object_resource_builtins.h"
#include "game/room_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtin_call.h"
#include "game/event_passes.h"
#include "game/instance_drawing.h"
#include "object_world.h"
#include "world/room_drawing.h"

namespace {

using builtincall::Number;

class ObjectBuiltins : public objtest::World {
 protected:
  void SetUp() override {
    World::SetUp();
    int32_t id;
    if (!Function_Find("object_exists", &id)) ObjectResource_RegisterFunctions(false);
  }
  // The last run-time report since the last call, "" for none.
  std::string Report() {
    const std::string last = ErrorLast();
    ResetErrors();
    return last;
  }
  static int32_t Parent(int32_t object) { return Object_Get(object)->parentIndex; }
};

TEST_F(ObjectBuiltins, FieldsAndFlagsOfAnObject) {
  AddObject(0, -1, "obj_a");
  EXPECT_EQ(Number("object_exists", {0.0}), 1);
  EXPECT_EQ(Number("object_exists", {1.0}), 0);
  // Missing objects: -1 for the indices, 0 for the flags.
  for (const char* name : {"object_get_sprite", "object_get_depth", "object_get_mask", "object_get_parent"}) {
    EXPECT_EQ(Number(name, {7.0}), -1) << name;
  }
  for (const char* name : {"object_get_solid", "object_get_visible", "object_get_persistent", "object_get_physics"}) {
    EXPECT_EQ(Number(name, {7.0}), 0) << name;
  }
  struct Field {
    const char* set;
    const char* get;
    double value;
  };
  const Field fields[] = {{"object_set_sprite", "object_get_sprite", 4},
                          {"object_set_depth", "object_get_depth", -20},
                          {"object_set_mask", "object_get_mask", 2},
                          {"object_set_solid", "object_get_solid", 1},
                          {"object_set_visible", "object_get_visible", 0},
                          {"object_set_persistent", "object_get_persistent", 1}};
  for (const Field& f : fields) {
    Number(f.set, {0.0, f.value});
    Number(f.set, {9.0, f.value});  // no object: nothing
    EXPECT_EQ(Number(f.get, {0.0}), f.value) << f.get;
  }
  EXPECT_EQ(Object_Get(0)->flags, (uint32_t)(OBJECT_SOLID | OBJECT_PERSISTENT | OBJECT_COLLISIONS_ENABLED));
  Number("object_set_collisions", {0.0, 0.0});
  EXPECT_EQ(Object_Get(0)->flags & OBJECT_COLLISIONS_ENABLED, 0u);
  const double added = Number("object_add", {});
  EXPECT_EQ(added, 1);
  RValue name = builtincall::Call("object_get_name", {added});
  EXPECT_STREQ(RValue_GetStringPointer(&name), "__newobject1");
  RValue_Free(&name);
  EXPECT_EQ(Number("object_delete", {added}), 1);
  EXPECT_EQ(Report(), "");
  EXPECT_EQ(Number("object_delete", {added}), 0);
  EXPECT_NE(Report().find("Trying to delete non-existing object."), std::string::npos);
}

// Objects 0 <- 1 <- 2 (2's parent is 1, whose parent is 0), and 3 alone.
TEST_F(ObjectBuiltins, ParentsThatWouldCloseACycleAreRefused) {
  AddObject(0);
  AddObject(1, 0);
  AddObject(2, 1);
  AddObject(3);
  struct Case {
    double object, parent;
    const char* report;  // null: none
    int32_t parentAfter;
  };
  const Case cases[] = {
      {2, 2, nullptr, 1},                                       // itself: nothing
      {0, 2, "Creating a cycle in the parent relation.", -1},  // 2 lies below 0
      {0, 1, "Creating a cycle in the parent relation.", -1},
      {1, 9, "Setting a non-existing parent.", 0},
      {7, 0, nullptr, -1},                                      // no such object
      {3, 2, nullptr, 2},
      {1, -5, nullptr, -1},                                     // cleared
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.object << " -> " << c.parent);
    Report();
    Number("object_set_parent", {c.object, c.parent});
    const std::string report = Report();
    if (c.report != nullptr) {
      EXPECT_NE(report.find(c.report), std::string::npos) << report;
    } else {
      EXPECT_EQ(report, "");
    }
    if (Object_Exists((int32_t)c.object)) {
      EXPECT_EQ(Parent((int32_t)c.object), c.parentAfter);
    }
  }
  EXPECT_EQ(Number("object_is_ancestor", {3.0, 1.0}), 1);
  EXPECT_EQ(Number("object_is_ancestor", {3.0, 0.0}), 0);  // 1 no longer has a parent
  EXPECT_EQ(Number("object_is_ancestor", {3.0, 3.0}), 0);
  EXPECT_EQ(Number("object_get_parent", {3.0}), 2);
}

TEST_F(ObjectBuiltins, InstancesFollowTheirObjectToItsNewAncestors) {
  AddObject(0);
  AddObject(1, 0);
  AddObject(2);
  AddObject(3, 2);
  CInstance* below = Create(3);
  Number("object_set_parent", {2.0, 1.0});  // 3 -> 2 -> 1 -> 0
  for (int32_t ancestor : {0, 1, 2}) EXPECT_EQ(Object_Get(ancestor)->descendantInstances.Count(), 1) << ancestor;
  Number("object_set_parent", {2.0, -1.0});
  EXPECT_EQ(Object_Get(0)->descendantInstances.Count(), 0);
  EXPECT_EQ(Object_Get(1)->descendantInstances.Count(), 0);
  EXPECT_EQ(Object_Get(2)->descendantInstances.Count(), 1);
  // Destroyed, the instance leaves every list it is in.
  Number("object_set_parent", {2.0, 0.0});
  room.Clear();
  for (int32_t object : {0, 1, 2, 3}) EXPECT_EQ(Object_Get(object)->descendantInstances.Count(), 0) << object;
  (void)below;
}

TEST_F(ObjectBuiltins, EventClearTakesTheCodeOutOfTheObjectsOwnEvent) {
  AddObject(0);
  AddObject(1, 0);
  AddEvent(0, EV_STEP, 0, 10);
  AddEvent(1, EV_STEP, 0, 11);
  AddEvent(1, EV_DRAW, 0, 12);
  Object_BuildEventLists();
  CInstance* instance = Create(1);
  PerformInstanceEvent(instance, instance, EV_STEP, 0);
  EXPECT_EQ(Codes(), (std::vector<int32_t>{11}));

  // The object's own step event goes: the parent's runs in its place.
  Number("object_event_clear", {1.0, (double)EV_STEP, 0.0});
  ran.clear();
  PerformInstanceEvent(instance, instance, EV_STEP, 0);
  PerformInstanceEvent(instance, instance, EV_DRAW, 0);
  EXPECT_EQ(Codes(), (std::vector<int32_t>{10, 12}));
  EXPECT_FALSE(Object_Get(1)->HasEvent(EV_DRAW, 1));

  // An inherited event is not the object's to clear; a missing object is ignored.
  Number("object_event_clear", {1.0, (double)EV_STEP, 0.0});
  Number("object_event_clear", {5.0, (double)EV_STEP, 0.0});
  ran.clear();
  PerformInstanceEvent(instance, instance, EV_STEP, 0);
  EXPECT_EQ(Codes(), (std::vector<int32_t>{10}));
  EXPECT_EQ(Report(), "");
}

// The step pass walks the object's instances while the first one's event
// deletes the object: the pass finishes over the same instances, and once
// the deleted record is released they are left without an object, out of
// every list, and later passes skip them.
TEST_F(ObjectBuiltins, DeletingAnObjectDuringAPassOverItsInstances) {
  AddObject(0);
  AddObject(1, 0);
  AddObject(2);
  AddEvent(1, EV_STEP, 0, 21);
  AddEvent(1, EV_DRAW, 0, 22);
  AddEvent(2, EV_STEP, 0, 23);
  AddEvent(1, EV_COLLISION, 2, 24);
  Object_BuildEventLists();
  Object_BuildCollisionPairs();
  std::vector<CInstance*> doomed = {Create(1), Create(1), Create(1)};
  CInstance* bystander = Create(2);
  actions[21] = [](CInstance*, CInstance*) {
    if (Object_Exists(1)) Number("object_delete", {1.0});
  };
  HandleStep(0);
  EXPECT_EQ(Codes(), (std::vector<int32_t>{21, 21, 21, 23}));
  EXPECT_FALSE(Object_Exists(1));
  EXPECT_EQ(g_CollisionPairs[0].active, 0);

  Object_ReleaseDeleted();
  for (CInstance* instance : doomed) {
    EXPECT_EQ(instance->object, nullptr);
    EXPECT_EQ(instance->i_objindex, 1);
  }
  EXPECT_EQ(Object_Get(0)->descendantInstances.Count(), 0);
  ran.clear();
  HandleStep(0);
  PerformEventAll(EV_DRAW, 0);
  for (CInstance* instance : doomed) PerformInstanceEvent(instance, bystander, EV_COLLISION, 2);
  EXPECT_EQ(Codes(), (std::vector<int32_t>{23}));
  room.Clear();
  EXPECT_EQ(Object_Get(2)->instances.Count(), 0);
}

// The draw passes keep per object whether it has a pass's event, own or
// inherited, and skip a pass no object has: every change of events, parents,
// objects or instances must reach the next pass.
TEST_F(ObjectBuiltins, DrawPassesFollowEventsAndParentsChangedWhileRunning) {
  const RoomDrawHooks saved = Room_DrawHooks();
  InstanceDrawing_InstallHooks();
  AddObject(0);
  AddObject(1, 0);
  AddObject(2);
  AddEvent(0, EV_DRAW, DRAW_GUI, 30);
  AddEvent(0, EV_DRAW, DRAW_NORMAL, 31);
  Object_BuildEventLists();
  // Drawn deepest first.
  CInstance* a = Create(0, 30.0f);
  CInstance* b = Create(1, 20.0f);
  CInstance* c = Create(2, 10.0f);
  const int32_t area[4] = {0, 0, 64, 48};
  // Which instances ran which code: the GUI pass, or each instance drawn.
  auto take = [&] {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (const objtest::Ran& r : ran) out.push_back({r.self, r.code});
    ran.clear();
    return out;
  };
  auto gui = [&] {
    Room_DrawEventPass(area, EV_DRAW, DRAW_GUI);
    return take();
  };
  auto drawn = [&] {
    for (CInstance* p : {a, b, c}) Instance_Draw(p);
    return take();
  };
  using Runs = std::vector<std::pair<int32_t, int32_t>>;
  const int32_t A = a->i_id, B = b->i_id, C = c->i_id;
  ran.clear();

  // Inherited from the parent.
  EXPECT_EQ(gui(), (Runs{{A, 30}, {B, 30}}));
  EXPECT_EQ(drawn(), (Runs{{A, 31}, {B, 31}}));
  // A parent given and one taken away.
  Number("object_set_parent", {2.0, 0.0});
  EXPECT_EQ(gui(), (Runs{{A, 30}, {B, 30}, {C, 30}}));
  EXPECT_EQ(drawn(), (Runs{{A, 31}, {B, 31}, {C, 31}}));
  Number("object_set_parent", {1.0, -1.0});
  EXPECT_EQ(gui(), (Runs{{A, 30}, {C, 30}}));
  // The parent's own event cleared: no object has it any more.
  Number("object_event_clear", {0.0, (double)EV_DRAW, (double)DRAW_GUI});
  EXPECT_EQ(gui(), Runs{});
  // An event given to an object after the passes last looked.
  AddEvent(1, EV_DRAW, DRAW_GUI, 32);
  EXPECT_EQ(gui(), (Runs{{B, 32}}));
  AddEvent(1, EV_DRAW, DRAW_NORMAL, 33);
  EXPECT_EQ(drawn(), (Runs{{A, 31}, {B, 33}, {C, 31}}));
  // An instance changed into another object between passes runs its new
  // object's event; a deactivated one runs none.
  c->ChangeObject(1);
  EXPECT_EQ(gui(), (Runs{{B, 32}, {C, 32}}));
  b->SetDeactivated(true);
  EXPECT_EQ(gui(), (Runs{{C, 32}}));
  b->SetDeactivated(false);
  // A deleted parent is inherited from no more; its own instance draws
  // nothing.
  a->ChangeObject(2);
  EXPECT_EQ(drawn(), (Runs{{A, 31}, {B, 33}, {C, 33}}));
  Number("object_delete", {0.0});
  EXPECT_EQ(drawn(), (Runs{{B, 33}, {C, 33}}));
  EXPECT_EQ(Report(), "");
  Room_SetDrawHooks(saved);
}

}  // namespace
