// The collector: what the roots reach survives, everything else registered is
// reclaimed; freed plain objects come back from the free list.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <vector>

#include "core/hash.h"
#include "script/variable_list.h"
#include "data/ds_services.h"
#include "game/instance.h"
#include "game/room_instances.h"
#include "script/gc.h"
#include "script/kv_object.h"
#include "world/room_services.h"
#include "interpreter_fakes.h"
#include "run_settings_builder.h"

namespace {

class GcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CRC32_Init();
    settings_.Collector(true);
    // What the process holds outside the test (none in a fresh process; the
    // standard library's prototypes once an object-model test has built
    // them): registered objects that a collection keeps.
    VM_CollectGarbage(nullptr);
    heldOutside_ = g_GlobalObjectCount;
    global_ = KvObjectBase_Alloc(4, KIND_UNSET, true);
    globalObject_.emplace(global_);
  }
  void TearDown() override {
    inRoom_.Set(nullptr);
    outside_.Set(nullptr, nullptr);
    DestroyStructures();
    globalObject_.reset();
    // With no roots of the test left, a collection reclaims everything it
    // registered.
    VM_CollectGarbage(nullptr);
    settings_.Collector(false);
    EXPECT_EQ(g_GlobalObjectCount, heldOutside_);
    KvObjectBase_FreePool();
  }
  int32_t heldOutside_ = 0;

  // A registered plain object, noted by its table index so that the test can
  // tell whether the sweep freed it.
  KvObjectBase* New() { return KvObjectBase_Alloc(2, KIND_UNSET, true); }
  static bool Live(KvObjectBase* o) { return o->tableIndex >= 0 && g_GlobalObjectTable[o->tableIndex] == o; }
  static void Link(KvObjectBase* from, const char* name, KvObjectBase* to) { from->AddObject(name, to, FLAGS_NEW_VARIABLE); }

  template <typename T>
  static void Store(DsTable<T>& table, T* structure) {
    int32_t index = table.NewSlot();
    table.slots[index] = structure;
  }
  static void DestroyStructures() { DS_FreeAll(); }

  KvObjectBase* global_ = nullptr;
  harness::RunSettings settings_;
  harness::CurrentRoom inRoom_{nullptr};
  harness::OutsideInstances outside_{nullptr, nullptr};
  std::optional<harness::GlobalObject> globalObject_;
};

TEST_F(GcTest, DoesNothingWhileTheObjectModelIsOff) {
  KvObjectBase* loose = New();
  settings_.Collector(false);
  EXPECT_FALSE(VM_CollectGarbage(nullptr));
  EXPECT_FALSE(VM_CollectGarbage(loose));
  EXPECT_TRUE(Live(loose));
  settings_.Collector(true);
}

TEST_F(GcTest, KeepsWhatTheGlobalObjectReachesAndFreesTheRest) {
  KvObjectBase* kept = New();
  KvObjectBase* keptChild = New();
  KvObjectBase* loose = New();
  KvObjectBase* looseChild = New();
  Link(global_, "kept", kept);
  Link(kept, "child", keptChild);
  Link(loose, "child", looseChild);

  EXPECT_FALSE(VM_CollectGarbage(nullptr));
  EXPECT_TRUE(Live(global_));
  EXPECT_TRUE(Live(kept));
  EXPECT_TRUE(Live(keptChild));
  EXPECT_FALSE(Live(loose));
  EXPECT_FALSE(Live(looseChild));

  // Overwriting the only reference lets the next pass take the object.
  global_->AddReal("kept", 0.0, FLAGS_NEW_VARIABLE);
  VM_CollectGarbage(nullptr);
  EXPECT_FALSE(Live(kept));
  EXPECT_FALSE(Live(keptChild));
}

TEST_F(GcTest, ReachesThroughSlotArraysSlotMapsAndAccessors) {
  KvObjectBase* inArray = New();
  KvObjectBase* mapped = KvObjectBase_Alloc(8, KIND_UNSET, false);
  KvObjectBase* inMap = New();
  KvObjectBase* accessor = New();
  KvObjectBase* getter = New();
  *global_->GetSlotRef(0) = RValue_MakeObject(inArray);
  *global_->GetSlotRef(1) = RValue_MakeObject(mapped);
  *mapped->GetSlotRef(5) = RValue_MakeObject(inMap);
  ASSERT_EQ(mapped->slots, nullptr);
  // An accessor pair held as a KIND_ACCESSOR value; its getter lives in it.
  RValue* pair = global_->GetPropertyRef("prop");
  pair->v64 = 0;
  pair->obj = accessor;
  pair->kind = KIND_ACCESSOR;
  Link(accessor, "[[Get]]", getter);

  VM_CollectGarbage(nullptr);
  for (KvObjectBase* o : {inArray, mapped, inMap, accessor, getter}) EXPECT_TRUE(Live(o));
}

TEST_F(GcTest, ReclaimsUnreachableCyclesWhole) {
  KvObjectBase* a = New();
  KvObjectBase* b = New();
  KvObjectBase* c = New();
  Link(a, "next", b);
  Link(b, "next", c);
  Link(c, "next", a);
  KvObjectBase* self = New();
  Link(self, "me", self);
  VM_CollectGarbage(nullptr);
  for (KvObjectBase* o : {a, b, c, self}) EXPECT_FALSE(Live(o));

  // The same cycle hung from the global object survives.
  KvObjectBase* x = New();
  KvObjectBase* y = New();
  Link(x, "next", y);
  Link(y, "next", x);
  Link(global_, "cycle", y);
  VM_CollectGarbage(nullptr);
  EXPECT_TRUE(Live(x));
  EXPECT_TRUE(Live(y));
}

TEST_F(GcTest, AQueryForOneObjectFreesNothing) {
  KvObjectBase* kept = New();
  KvObjectBase* loose = New();
  Link(global_, "kept", kept);
  EXPECT_FALSE(VM_CollectGarbage(kept));
  EXPECT_TRUE(VM_CollectGarbage(loose));
  EXPECT_TRUE(Live(loose));
  EXPECT_TRUE(Live(kept));
}

TEST_F(GcTest, UnregisteredObjectsAreNeverSwept) {
  KvObjectBase* outside = KvObjectBase_AllocDirect(2);
  VM_CollectGarbage(nullptr);
  EXPECT_EQ(outside->tableIndex, -1);
  delete outside;
}

TEST_F(GcTest, RoomInstancesAndRoomRootsKeepTheirObjects) {
  CRoom room;
  inRoom_.Set(&room);
  auto* active = new CInstance(0, 0, 100001, -1, false);
  auto* deactivated = new CInstance(0, 0, 100002, -1, false);
  auto* dummy = new CInstance(0, 0, 0, -1, false);
  auto* cameraSelf = new CInstance(0, 0, 0, -1, false);
  auto* stray = new CInstance(0, 0, 100003, -1, false);
  InstanceChain_Append(&room.activeInstances, active);
  InstanceChain_Append(&room.deactivatedInstances, deactivated);
  outside_.Set(dummy, cameraSelf);

  std::vector<KvObjectBase*> held;
  for (CInstance* inst : {active, deactivated, dummy, cameraSelf}) {
    KvObjectBase* o = New();
    Link(inst, "held", o);
    held.push_back(o);
  }
  int32_t strayIndex = stray->tableIndex;

  VM_CollectGarbage(nullptr);
  for (KvObjectBase* o : held) EXPECT_TRUE(Live(o));
  for (CInstance* inst : {active, deactivated, dummy, cameraSelf}) EXPECT_TRUE(Live(inst));
  // A registered instance on neither list is deleted like any other object.
  EXPECT_EQ(g_GlobalObjectTable[strayIndex], nullptr);

  // Without a current room the instances are no roots any more.
  InstanceChain_Unlink(&room.activeInstances, active);
  InstanceChain_Unlink(&room.deactivatedInstances, deactivated);
  inRoom_.Set(nullptr);
  outside_.Set(nullptr, nullptr);
}

TEST_F(GcTest, DataStructuresKeepTheObjectsTheyHold) {
  DS_RegisterCollectorRoot();  // as the start-up registers it with the DS group
  CRoom room;
  inRoom_.Set(&room);
  KvObjectBase* mapKey = New();
  KvObjectBase* mapValue = New();
  KvObjectBase* listed = New();
  KvObjectBase* stacked = New();
  KvObjectBase* queued = New();
  KvObjectBase* inGrid = New();
  KvObjectBase* prioritised = New();
  KvObjectBase* asPriority = New();
  KvObjectBase* inDestroyed = New();

  auto* map = new CDS_Map();
  RValue key = RValue_MakeObject(mapKey);
  RValue number = RValue_MakeReal(1);
  ASSERT_TRUE(map->Add(&key, &number));
  RValue key2 = RValue_MakeReal(2);
  RValue value2 = RValue_MakeObject(mapValue);
  ASSERT_TRUE(map->Add(&key2, &value2));
  Store(g_DsMaps, map);

  auto* list = new CDS_List();
  RValue v = RValue_MakeObject(listed);
  list->Add(&v);
  Store(g_DsLists, list);

  auto* stack = new CDS_Stack();
  v = RValue_MakeObject(stacked);
  stack->Push(&v);
  Store(g_DsStacks, stack);

  auto* queue = new CDS_Queue();
  v = RValue_MakeObject(queued);
  queue->Enqueue(&v);
  Store(g_DsQueues, queue);

  int32_t grid = DsGrid_Create(3, 2);
  v = RValue_MakeObject(inGrid);
  g_DsGrids.Get(grid)->SetCell(2, 1, &v);

  auto* priority = new CDS_Priority();
  RValue p = RValue_MakeObject(asPriority);
  v = RValue_MakeObject(prioritised);
  priority->Add(&v, &p);
  Store(g_DsPriorities, priority);

  // A structure destroyed before the pass holds nothing any more.
  auto* gone = new CDS_List();
  v = RValue_MakeObject(inDestroyed);
  gone->Add(&v);
  g_DsLists.Destroy(g_DsLists.Store(gone));

  VM_CollectGarbage(nullptr);
  for (KvObjectBase* o : {mapKey, mapValue, listed, stacked, queued, inGrid, prioritised, asPriority}) EXPECT_TRUE(Live(o));
  EXPECT_FALSE(Live(inDestroyed));

  // The structures keep their objects also between rooms.
  inRoom_.Set(nullptr);
  VM_CollectGarbage(nullptr);
  EXPECT_TRUE(Live(mapKey));
}

// A map keyed by whole numbers alone, its entries not yet filed in their
// buckets when the pass comes: an object held in an array value and one held
// as a value both survive, and the map still finds them after the pass.
TEST_F(GcTest, AMapOfWholeNumberKeysKeepsWhatItsValuesHold) {
  DS_RegisterCollectorRoot();
  CRoom room;
  inRoom_.Set(&room);
  KvObjectBase* inArray = New();
  KvObjectBase* asValue = New();
  KvObjectBase* dropped = New();
  auto* map = new CDS_Map();
  for (int k = 0; k < 10; ++k) {
    RValue key = RValue_MakeReal(k);
    RValue value = RValue_MakeReal(k * 10);
    map->Set(&key, &value, nullptr);
  }
  // A delete files every entry; the keys after it wait again.
  RValue eight = RValue_MakeReal(8);
  RValue gone = RValue_MakeObject(dropped);
  map->Set(&eight, &gone, nullptr);
  map->Delete(&eight);
  RValue array = RValue_MakeUndefined();
  RValue object = RValue_MakeObject(inArray);
  RValue_SetIndexed(&array, &object, 2);
  RValue ten = RValue_MakeInt32(10);
  map->Set(&ten, &array, nullptr);
  RValue_Free(&array);
  RValue eleven = RValue_MakeReal(11);
  RValue held = RValue_MakeObject(asValue);
  map->Set(&eleven, &held, nullptr);
  Store(g_DsMaps, map);

  VM_CollectGarbage(nullptr);
  EXPECT_TRUE(Live(inArray));
  EXPECT_TRUE(Live(asValue));
  EXPECT_FALSE(Live(dropped));
  RValue tenReal = RValue_MakeReal(10);
  ASSERT_NE(map->Find(&tenReal), nullptr);
  EXPECT_EQ(map->Find(&tenReal)->value.Kind(), (uint32_t)KIND_ARRAY);
  ASSERT_NE(map->Find(&eleven), nullptr);
  EXPECT_EQ(map->Find(&eleven)->value.Kind(), (uint32_t)KIND_OBJECT);
  EXPECT_EQ(map->Size(), 11);
}

TEST_F(GcTest, FreedPlainObjectsComeBackFromTheFreeList) {
  KvObjectBase* first = New();
  KvObjectBase* second = New();
  RValue_InitString(first->GetSlotRef(0), "released on free");
  VM_CollectGarbage(nullptr);
  ASSERT_FALSE(Live(first));
  EXPECT_EQ(first->slots[0].Kind(), KIND_UNDEFINED);
  EXPECT_EQ(first->outerScope, nullptr);
  EXPECT_NE(first->Properties(), nullptr) << "the emptied list is kept for reuse";

  // Last in, first out: the sweep frees in table order, so the later one comes back first.
  KvObjectBase* again = KvObjectBase_Alloc(2, KIND_UNSET, true);
  KvObjectBase* againToo = KvObjectBase_Alloc(2, KIND_UNSET, true);
  std::set<KvObjectBase*> reused{again, againToo};
  EXPECT_EQ(reused, (std::set<KvObjectBase*>{first, second}));
  EXPECT_EQ(again->slots[1].Kind(), KIND_UNSET);

  // Reused with a larger count the slot array grows to hold it.
  KvObjectBase_Free(again);
  KvObjectBase* bigger = KvObjectBase_Alloc(40, KIND_UNDEFINED, true);
  EXPECT_EQ(bigger, again);
  EXPECT_GE(bigger->slotCapacity, 40u);
  EXPECT_EQ(bigger->slotCount, 40);
  for (int32_t i = 0; i < 40; ++i) {
    RValue* cell = bigger->GetSlotRef(i);
    EXPECT_EQ(cell->Kind(), KIND_UNDEFINED);
    RValue_InitString(cell, "fills every cell");  // ASan checks the cells are inside the block
  }
  // An object that keeps its slots in the map takes no record with a slot
  // array (it would hold a cell for every variable); one with an array of a
  // smaller count keeps the array and answers for fewer slots.
  KvObjectBase_Free(bigger);
  KvObjectBase* mapped = KvObjectBase_Alloc(3, KIND_UNSET, false);
  EXPECT_NE(mapped, bigger);
  EXPECT_EQ(mapped->slots, nullptr);
  KvObjectBase* smaller = KvObjectBase_Alloc(3, KIND_UNSET, true);
  EXPECT_EQ(smaller, bigger);
  EXPECT_EQ(smaller->slotCount, 3);
  EXPECT_GE(smaller->slotCapacity, 40u);
  EXPECT_NE(smaller->slots, nullptr);
  EXPECT_EQ(smaller->slots[2].Kind(), KIND_UNSET);
}

// Whatever an earlier use left in a pooled object's slots (array cells beyond
// its count that an array store keeps unset, values a use wrote there), the
// allocator hands every cell back as a fresh object has it: payload 0, flags
// 0 and the new-slot kind, with or without a slot array asked for, at the old
// capacity or enlarged.
TEST_F(GcTest, ReusedStorageIsResetLikeFreshStorage) {
  const struct {
    int32_t count;
    uint32_t kind;
    bool withSlotArray;
  } cases[] = {
      {6, KIND_UNDEFINED, false}, {6, KIND_UNDEFINED, true}, {12, KIND_UNDEFINED, false},
      {6, KIND_UNSET, true},      {12, KIND_UNSET, true},    {6, KIND_NUMBER, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.count << ", kind " << c.kind << ", slot array "
                                    << c.withSlotArray);
    // An element store's shape (eight unset cells of which it answers for
    // two), or an object that keeps its slots in the map: a record of the
    // storage asked for is the one reused.
    KvObjectBase* used = KvObjectBase_Alloc(8, KIND_UNSET, c.withSlotArray);
    KvObjectBase_FreePool();  // nothing else pooled: the next one is made new
    KvObjectBase* fresh = KvObjectBase_Alloc(c.count, c.kind, c.withSlotArray);
    RValue_InitString(used->GetSlotRef(0), "released on free");
    *used->GetSlotRef(1) = RValue_MakeReal(7);
    used->GetSlotRef(1)->flags = FLAGS_NEW_VARIABLE;
    if (c.withSlotArray) {
      used->slotCount = 2;
      used->slots[5].flags = FLAG_WRITABLE;
    }
    KvObjectBase_Free(used);
    KvObjectBase* again = KvObjectBase_Alloc(c.count, c.kind, c.withSlotArray);
    ASSERT_EQ(again, used);
    for (KvObjectBase* o : {fresh, again}) {
      ASSERT_EQ(o->slotCount, c.count);
      for (int32_t i = 0; i < c.count; ++i) {
        const RValue* cell = o->GetSlotRef(i);
        EXPECT_EQ(cell->Kind(), c.kind) << (o == fresh ? "fresh" : "reused") << " cell " << i;
        EXPECT_EQ(cell->flags, 0u) << (o == fresh ? "fresh" : "reused") << " cell " << i;
        EXPECT_EQ(cell->v64, 0) << (o == fresh ? "fresh" : "reused") << " cell " << i;
      }
    }
    KvObjectBase_Free(again);
    KvObjectBase_Free(fresh);
  }
}

TEST_F(GcTest, InstancesAreDeletedNotPooled) {
  auto* stray = new CInstance(0, 0, 100009, -1, false);
  int32_t index = stray->tableIndex;
  KvObjectBase* pooledBefore = g_ObjectFreeList;
  KvObjectBase_Free(stray);  // deleted through its destructor; ASan reports a leak otherwise
  EXPECT_EQ(g_GlobalObjectTable[index], nullptr);
  EXPECT_EQ(g_ObjectFreeList, pooledBefore);
}

void MarkHeldObject(uint8_t* marks, int32_t length, void* context) {
  RValue v = RValue_MakeObject(static_cast<KvObjectBase*>(context));
  RValue_MarkObject(&v, marks, length);
}

TEST_F(GcTest, RegisteredRootsAreMarked) {
  KvObjectBase* held = New();
  KvObjectBase* child = New();
  Link(held, "child", child);
  VM_AddGcRoot(MarkHeldObject, held);
  VM_AddGcRoot(MarkHeldObject, held);  // the same root again is not added twice
  VM_CollectGarbage(nullptr);
  EXPECT_TRUE(Live(held));
  EXPECT_TRUE(Live(child));
  VM_RemoveGcRoot(MarkHeldObject, held);
  VM_CollectGarbage(nullptr);
  EXPECT_FALSE(Live(held));
}

TEST_F(GcTest, MarkingIsDepthFirstWithoutALimit) {
  // A long chain: every link must be reached.
  KvObjectBase* head = New();
  Link(global_, "chain", head);
  KvObjectBase* tail = head;
  for (int i = 0; i < 2000; ++i) {
    KvObjectBase* next = New();
    Link(tail, "next", next);
    tail = next;
  }
  VM_CollectGarbage(nullptr);
  EXPECT_TRUE(Live(tail));
}

TEST_F(GcTest, AChainTooLongForRecursionIsMarkedWhole) {
  // Deep enough that marking by recursion would exhaust the machine stack.
  KvObjectBase* head = New();
  Link(global_, "chain", head);
  KvObjectBase* tail = head;
  for (int i = 0; i < 300000; ++i) {
    KvObjectBase* next = New();
    Link(tail, "next", next);
    tail = next;
  }
  VM_CollectGarbage(nullptr);
  EXPECT_TRUE(Live(tail));
  // Cut off: the whole chain goes.
  RValue zero = RValue_MakeReal(0);
  global_->AddValue("chain", &zero, FLAGS_NEW_VARIABLE);
  VM_CollectGarbage(nullptr);
  EXPECT_FALSE(Live(head));
}

TEST_F(GcTest, ObjectsHeldInArraysAndOuterScopesSurvive) {
  // An engine array (nested in another) holds an object.
  KvObjectBase* inArray = New();
  RValue outer = RValue_MakeUndefined();
  RValue inner = RValue_MakeUndefined();
  RValue object = RValue_MakeObject(inArray);
  RValue_SetIndexed(&inner, &object, 3);
  RValue_SetIndexed(&outer, &inner, 0);
  RValue_Free(&inner);
  global_->AddValue("list", &outer, FLAGS_NEW_VARIABLE);
  RValue_Free(&outer);
  // A closure's scope is reached only through a locals object's outer scope.
  KvObjectBase* locals = New();
  KvObjectBase* scope = New();
  locals->outerScope = scope;
  Link(global_, "locals", locals);
  VM_CollectGarbage(nullptr);
  EXPECT_TRUE(Live(inArray));
  EXPECT_TRUE(Live(scope));
}

}  // namespace
