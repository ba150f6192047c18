// Instance lists: depth order in the room, the instance-id map, and the
// iteration over script targets with pending changes and deactivated
// instances.
#include <gtest/gtest.h>

#include <vector>

#include "object_world.h"
#include "game/instance.h"
#include "game/instance_lists.h"
#include "game/object.h"
#include "game/room_instances.h"
#include "world/room_services.h"

namespace {

class InstanceListsTest : public objtest::World {
 protected:
  std::vector<CInstance*> Visit(int32_t target, CInstance* self = nullptr, CInstance* other = nullptr,
                                bool includeDeactivated = false) {
    std::vector<CInstance*> out;
    CInstanceIterator it;
    it.Init(target, self, other, includeDeactivated);
    for (CInstance* i; (i = it.Current()) != nullptr; it.Next()) {
      out.push_back(i);
      if (out.size() > 100) break;  // a broken iterator must not hang the test
    }
    return out;
  }

  // Moves an active instance to the room's deactivated list, as the room's
  // activation update does.
  void Deactivate(CInstance* instance) {
    InstanceChain_Unlink(&room.activeInstances, instance);
    if (instance->object != nullptr) instance->object->RemoveInstance(instance);
    instance->SetDeactivated(true);
    InstanceChain_Append(&room.deactivatedInstances, instance);
  }
};

using List = std::vector<CInstance*>;

TEST_F(InstanceListsTest, RoomListKeepsDepthOrderWithEqualDepthsInArrivalOrder) {
  AddObject(0);
  CInstance* a = Create(0, 5.0f);
  CInstance* b = Create(0, 3.0f);
  CInstance* c = Create(0, 5.0f);
  CInstance* d = Create(0, 1.0f);
  EXPECT_EQ(Visit(INSTANCE_TARGET_ALL), (List{d, b, a, c}));
  EXPECT_EQ(room.activeInstances.count, 4);
  EXPECT_EQ(room.activeInstances.tail, c);
  EXPECT_FLOAT_EQ(c->listDepth, 5.0f);

  // Mode 0 only unlinks; mode 1 also deletes (taken out of the id map first).
  InstanceList_Remove(&room.activeInstances, b, 0);
  EXPECT_EQ(Visit(INSTANCE_TARGET_ALL), (List{d, a, c}));
  EXPECT_EQ(b->roomListNext, nullptr);
  EXPECT_EQ(b->roomListPrev, nullptr);
  InstanceChain_InsertByDepth(&room.activeInstances, b);
  int32_t id = d->i_id;
  g_InstanceIdMap.Remove(id);
  InstanceList_Remove(&room.activeInstances, d, 1);
  EXPECT_EQ(Visit(INSTANCE_TARGET_ALL), (List{b, a, c}));
  EXPECT_EQ(Object_Get(0)->instances.Count(), 3);
}

TEST_F(InstanceListsTest, IdMapFindsInstancesSharingABucket) {
  AddObject(0);
  std::vector<CInstance*> made;
  for (int32_t id : {100000, 100512, 101024, 100001}) {
    auto* instance = new CInstance(0, 0, id, 0, false);
    g_InstanceIdMap.Insert(id, instance);
    made.push_back(instance);
  }
  EXPECT_EQ(Instance_GetById(100512), made[1]);
  EXPECT_EQ(Instance_GetById(101024), made[2]);
  EXPECT_EQ(Instance_GetById(100001), made[3]);
  EXPECT_EQ(Instance_GetById(100513), nullptr);
  EXPECT_EQ(Instance_GetById(-1), nullptr);
  EXPECT_EQ(Instance_GetById(-100000 + 512), nullptr);
  for (CInstance* instance : made) {
    g_InstanceIdMap.Remove(instance->i_id);
    delete instance;
  }
}

TEST_F(InstanceListsTest, TargetsSelectInstances) {
  AddObject(0, -1, "obj_parent");
  AddObject(1, 0, "obj_child");
  AddObject(2, -1, "obj_other");
  CInstance* p = Create(0, 1.0f);
  CInstance* c1 = Create(1, 2.0f);
  CInstance* o = Create(2, 3.0f);
  CInstance* c2 = Create(1, 0.0f);

  EXPECT_EQ(Visit(INSTANCE_TARGET_SELF, o, p), (List{o}));
  EXPECT_EQ(Visit(INSTANCE_TARGET_OTHER, o, p), (List{p}));
  EXPECT_EQ(Visit(INSTANCE_TARGET_SELF, nullptr, p), (List{}));
  EXPECT_EQ(Visit(INSTANCE_TARGET_ALL), (List{c2, p, c1, o}));
  EXPECT_EQ(Visit(c1->i_id), (List{c1}));
  EXPECT_EQ(Visit(c1->i_id + 1000), (List{}));
  // An object with its descendants, in the order they were added.
  EXPECT_EQ(Visit(0), (List{p, c1, c2}));
  EXPECT_EQ(Visit(1), (List{c1, c2}));
  EXPECT_EQ(Visit(2), (List{o}));
  EXPECT_EQ(Visit(7), (List{}));
  EXPECT_EQ(Visit(INSTANCE_TARGET_NOONE), (List{}));

  // Marked instances are still visited; callers skip them.
  Room_MarkForRemoval(c1);
  EXPECT_EQ(Visit(1), (List{c1, c2}));
}

TEST_F(InstanceListsTest, PendingChangesAreVisitedByTheirNewObject) {
  AddObject(0, -1, "obj_a");
  AddObject(1, -1, "obj_b");
  AddObject(2, 1, "obj_b_child");
  CInstance* a1 = Create(0);
  CInstance* b1 = Create(1);
  CInstance* moved = Create(0);

  moved->ChangeObject(1);
  // B's loop finds it through the object-changed list, after B's own; A's
  // loop still has it until the pass ends.
  EXPECT_EQ(Visit(1), (List{b1, moved}));
  EXPECT_EQ(Visit(0), (List{a1, moved}));
  // The pending lists match the object exactly, not its ancestors.
  moved->ChangeObject(2);
  EXPECT_EQ(Visit(1), (List{b1}));
  EXPECT_EQ(Visit(2), (List{moved}));
  moved->ApplyObjectChange();
  g_ObjectChangedInstances.Clear();
  EXPECT_EQ(Visit(1), (List{b1, moved}));
  EXPECT_EQ(Visit(0), (List{a1}));

  // An instance (de)activated this step is visited from the activation list.
  Deactivate(b1);
  g_ActivationChanges.AddUnique(b1);
  EXPECT_EQ(Visit(1), (List{moved, b1}));
  g_ActivationChanges.Clear();
  EXPECT_EQ(Visit(1), (List{moved}));
}

// The end-of-step removal walks the active instances only while marks are
// pending: a mark on a deactivated instance, and a copy of a marked
// instance, must count as pending once they are among the active ones.
TEST_F(InstanceListsTest, RemovalReachesEveryMarkedActiveInstance) {
  auto active = [this] {
    List out;
    for (CInstance* p = room.activeInstances.head; p != nullptr && out.size() < 100; p = p->roomListNext) {
      out.push_back(p);
    }
    return out;
  };
  AddObject(0, -1, "obj_a");
  CInstance* keep = Create(0);
  CInstance* sleeper = Create(0);
  CInstance* copy = Create(0);
  Deactivate(sleeper);
  Room_RemoveDeadInstances(&room);
  EXPECT_EQ(active(), (List{keep, copy}));

  Room_MarkForRemoval(sleeper);
  Room_RemoveDeadInstances(&room);  // the sleeper is out of the walk's reach
  sleeper->SetDeactivated(false);
  Room_UpdateActiveLists(&room);
  Room_RemoveDeadInstances(&room);
  EXPECT_EQ(active(), (List{keep, copy}));

  CInstance* marked = Create(0);
  Room_MarkForRemoval(marked);
  Deactivate(marked);
  Room_RemoveDeadInstances(&room);
  // A copy as instance_copy makes it: the source's state under its own id,
  // which the id map files it by.
  const int32_t copyId = copy->i_id;
  copy->CopyFrom(marked, false);
  copy->i_id = copyId;
  Room_RemoveDeadInstances(&room);
  EXPECT_EQ(active(), (List{keep}));
}

TEST_F(InstanceListsTest, DeactivatedInstancesOnlyWhenAsked) {
  AddObject(0, -1, "obj_parent");
  AddObject(1, 0, "obj_child");
  AddObject(2, -1, "obj_other");
  CInstance* child = Create(1);
  CInstance* parent = Create(0);
  CInstance* sleeper = Create(1);
  CInstance* stranger = Create(2);
  Deactivate(stranger);
  Deactivate(sleeper);

  EXPECT_EQ(Visit(0), (List{child, parent}));
  EXPECT_EQ(Visit(0, nullptr, nullptr, true), (List{child, parent, sleeper}));
  EXPECT_EQ(Visit(2, nullptr, nullptr, true), (List{stranger}));
  EXPECT_EQ(Visit(INSTANCE_TARGET_ALL, nullptr, nullptr, true), (List{child, parent}));
}

}  // namespace
