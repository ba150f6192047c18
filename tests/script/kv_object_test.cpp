// Script-object records: property placement, typed setters, slot maps, the
// cell pool and the global object table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include "core/containers.h"
#include "core/hash.h"
#include "core/memory_manager.h"
#include "script/variable_list.h"
#include "script/variables.h"
#include "interpreter_fakes.h"
#include "run_settings_builder.h"
#include "script/gc.h"
#include "script/kv_object.h"

namespace {

class KvObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CRC32_Init();
    settings_.Collector(true);
    Variable_FreeNames();
    Variable_ReserveTables(4, 4);
    Variable_DefineFromPackage("speed", VARSCOPE_SELF, 0);
    Variable_DefineFromPackage("health", VARSCOPE_SELF, 3);
    Variable_DefineFromPackage("score", VARSCOPE_GLOBAL, 1);
  }
  void TearDown() override {
    for (KvObjectBase* o : made_) KvObjectBase_Free(o);
    made_.clear();
    KvObjectBase_FreePool();
    global_.reset();
    Variable_FreeNames();
  }
  harness::RunSettings settings_;
  std::optional<harness::GlobalObject> global_;
  KvObjectBase* Make(int32_t count, uint32_t kind, bool withSlots) {
    KvObjectBase* o = KvObjectBase_Alloc(count, kind, withSlots);
    made_.push_back(o);
    return o;
  }
  std::vector<KvObjectBase*> made_;
};

TEST_F(KvObjectTest, ConstructionFollowsTheObjectModelSwitch) {
  KvObjectBase on(3, KIND_UNSET);
  EXPECT_NE(on.Properties(), nullptr);
  EXPECT_EQ(on.Properties()->count, 0);
  EXPECT_EQ(on.slotCount, 3);
  EXPECT_EQ(on.slotCapacity, 3u);
  EXPECT_EQ(on.tableIndex, -1);
  EXPECT_EQ(on.objectKind, ObjKind_Plain);
  EXPECT_EQ(on.slots, nullptr);
  EXPECT_EQ(on.slotMap, nullptr);

  settings_.Collector(false);
  KvObjectBase off(3, KIND_UNSET);
  EXPECT_EQ(off.Properties(), nullptr);
}

// The pool of freed records outlives a run, and the next package may switch
// the collector the other way: a reused record has the property list a new
// one would have under the switch it is taken with, and a property written
// to it lands in that list.
TEST_F(KvObjectTest, AReusedRecordFollowsTheObjectModelSwitchItIsTakenUnder) {
  for (bool freedUnder : {false, true}) {
    SCOPED_TRACE(freedUnder ? "freed with the collector on" : "freed with the collector off");
    settings_.Collector(freedUnder);
    KvObjectBase* freed = KvObjectBase_Alloc(2, KIND_UNSET, true);
    KvObjectBase_Free(freed);
    settings_.Collector(!freedUnder);
    KvObjectBase* again = Make(2, KIND_UNSET, true);
    ASSERT_EQ(again, freed) << "the freed record is reused";
    KvObjectBase fresh(2, KIND_UNSET);
    EXPECT_EQ(again->Properties() != nullptr, fresh.Properties() != nullptr);
    if (again->Properties() != nullptr) {
      RValue* cell = again->GetPropertyRef("other");
      ASSERT_NE(cell, nullptr);
      EXPECT_EQ(cell, &again->Properties()->FindByName("other")->value);
    }
  }
}

// A variable name goes to its slot only below the slot count; every other name
// goes to the named-property list. The same name can be a slot here and a
// list node there.
TEST_F(KvObjectTest, PropertyNamesGoToSlotsOrTheNamedList) {
  KvObjectBase* wide = Make(4, KIND_UNSET, true);
  KvObjectBase* narrow = Make(2, KIND_UNSET, true);

  struct Case {
    KvObjectBase* object;
    const char* name;
    int32_t slot;  // -1: a named node
  } cases[] = {
      {wide, "speed", 0},   {wide, "health", 3},   {wide, "other", -1},
      {narrow, "speed", 0}, {narrow, "health", -1}, {wide, "[[Class]]", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RValue* cell = c.object->GetPropertyRef(c.name);
    ASSERT_NE(cell, nullptr);
    if (c.slot >= 0) {
      EXPECT_EQ(cell, &c.object->slots[c.slot]);
      EXPECT_EQ(c.object->Properties()->FindByName(c.name), nullptr);
    } else {
      VariableNode* node = c.object->Properties()->FindByName(c.name);
      ASSERT_NE(node, nullptr);
      EXPECT_EQ(cell, &node->value);
      EXPECT_EQ(cell->Kind(), KIND_NUMBER);
    }
    EXPECT_EQ(c.object->GetPropertyRef(c.name), cell) << "a second lookup finds the same cell";
  }
  EXPECT_EQ(narrow->Properties()->count, 1);  // "health" only
}

TEST_F(KvObjectTest, TheGlobalObjectUsesTheGlobalVariableTable) {
  KvObjectBase* global = Make(4, KIND_UNSET, true);
  global_.emplace(global, false);
  EXPECT_EQ(global->GetPropertyRef("score"), &global->slots[1]);
  EXPECT_NE(global->GetPropertyRef("speed"), &global->slots[0]);  // an instance name: a named node
  KvObjectBase* plain = Make(4, KIND_UNSET, true);
  EXPECT_NE(plain->GetPropertyRef("score"), &plain->slots[1]);
}

TEST_F(KvObjectTest, TypedSettersWriteKindPayloadAndFlags) {
  KvObjectBase* o = Make(0, KIND_UNSET, false);
  KvObjectBase* target = Make(0, KIND_UNSET, false);
  int pointee = 0;
  o->AddBool("t", true, 1);
  o->AddBool("f", false, 2);
  o->AddInt("i", -7, 3);
  o->AddReal("r", 2.5, 4);
  o->AddInt64("l", INT64_C(1) << 40, 5);
  o->AddString("s", "text", 6);
  o->AddPointer("p", &pointee, 7);
  o->AddNull("n", 0);
  o->AddObject("o", target, 1);

  auto cell = [&](const char* name) { return &o->Properties()->FindByName(name)->value; };
  EXPECT_EQ(cell("t")->Kind(), KIND_NUMBER) << "a bool is stored as a number";
  EXPECT_EQ(cell("t")->val, 1.0);
  EXPECT_EQ(cell("f")->val, 0.0);
  EXPECT_EQ(cell("i")->val, -7.0);
  EXPECT_EQ(cell("r")->val, 2.5);
  EXPECT_EQ(cell("l")->Kind(), KIND_INT64);
  EXPECT_EQ(cell("l")->v64, INT64_C(1) << 40);
  ASSERT_EQ(cell("s")->Kind(), KIND_STRING);
  EXPECT_STREQ(cell("s")->str->text, "text");
  EXPECT_EQ(cell("s")->str->count, 1);
  EXPECT_EQ(cell("p")->Kind(), KIND_PTR);
  EXPECT_EQ(cell("p")->ptr, &pointee);
  EXPECT_EQ(cell("n")->Kind(), KIND_NULL);
  EXPECT_EQ(cell("o")->Kind(), KIND_OBJECT);
  EXPECT_EQ(cell("o")->obj, target);
  EXPECT_EQ(cell("t")->flags, 1u);
  EXPECT_EQ(cell("l")->flags, 5u);
  EXPECT_EQ(cell("s")->flags, 6u);
}

TEST_F(KvObjectTest, SettersReleaseTheOldValue) {
  KvObjectBase* o = Make(0, KIND_UNSET, false);
  RValue shared;
  shared.v64 = 0;
  RValue_InitString(&shared, "shared");
  RefString* record = shared.str;
  o->AddValue("v", &shared, FLAGS_NEW_VARIABLE);
  EXPECT_EQ(record->count, 2);
  o->AddReal("v", 1.0, 0);
  EXPECT_EQ(record->count, 1);
  RValue_Release(&shared);

  // An owned pointer is deleted by the typed setters.
  struct Probe : OwnedObject {
    bool* deleted;
    explicit Probe(bool* d) : deleted(d) {}
    ~Probe() override { *deleted = true; }
  };
  bool deleted = false;
  o->AddPointer("owned", new Probe(&deleted), FLAG_OWNED);
  o->AddInt("owned", 1, 0);
  EXPECT_TRUE(deleted);
}

TEST_F(KvObjectTest, AddValueCopiesWithTheGivenFlags) {
  KvObjectBase* o = Make(0, KIND_UNSET, false);
  RValue source;
  source.v64 = 0;
  RValue_InitString(&source, "abc");
  source.flags = FLAG_OWNED | FLAG_WRITABLE;
  o->AddValue("copy", &source, FLAG_ENUMERABLE);
  RValue* cell = &o->Properties()->FindByName("copy")->value;
  EXPECT_EQ(cell->Kind(), KIND_STRING);
  EXPECT_EQ(cell->str, source.str);
  EXPECT_EQ(source.str->count, 2);
  EXPECT_EQ(cell->flags, (uint32_t)FLAG_ENUMERABLE);
  RValue_Release(&source);

  // Copying a property onto itself keeps its string alive.
  o->AddValue("copy", cell, 0);
  ASSERT_EQ(cell->Kind(), KIND_STRING);
  EXPECT_STREQ(cell->str->text, "abc");
  EXPECT_EQ(cell->str->count, 1);

  // An array without an owner is owned by the cell it is copied into.
  RValue arr;
  arr.v64 = 0;
  arr.flags = 0;
  arr.kind = KIND_ARRAY;
  arr.arr = RefArray_Create(nullptr);
  arr.arr->owner = nullptr;
  o->AddValue("arr", &arr, 0);
  RValue* arrCell = &o->Properties()->FindByName("arr")->value;
  EXPECT_EQ(arrCell->arr->owner, arrCell);
  EXPECT_EQ(arr.arr->count, 2);
  RValue_Release(&arr);
}

TEST_F(KvObjectTest, SlotMapCellsAreMadeOnceWithTheNewSlotKind) {
  KvObjectBase* o = Make(10, KIND_UNDEFINED, false);
  ASSERT_EQ(o->slots, nullptr);
  RValue* cell = o->FindOrAddMapSlot(7);
  ASSERT_NE(o->slotMap, nullptr);
  EXPECT_EQ(cell->Kind(), KIND_UNDEFINED);
  EXPECT_EQ(cell->v64, 0);
  EXPECT_EQ(cell->flags, 0u);
  EXPECT_EQ(o->FindOrAddMapSlot(7), cell);
  EXPECT_EQ(o->GetSlotRef(7), cell);
  EXPECT_EQ(o->GetSlot(7), cell);
  EXPECT_NE(o->FindOrAddMapSlot(8), cell);
  EXPECT_EQ(o->slotMap->count, 2);

  KvObjectBase* unset = Make(10, KIND_UNSET, false);
  EXPECT_EQ(unset->FindOrAddMapSlot(0)->Kind(), KIND_UNSET);
}

TEST_F(KvObjectTest, MapCellPoolHandsOutTheHighestCellFirstAndReusesCells) {
  MapCellPool pool;
  RValue* first = pool.Take();
  RValue* second = pool.Take();
  EXPECT_EQ(pool.BlockCount(), 1);
  EXPECT_EQ(second + 1, first) << "cells come out from the top of the block down";
  EXPECT_EQ(((uintptr_t)first) % 16, 0u);
  EXPECT_EQ(first->flags, 0x78787878u) << "a fresh cell keeps the fill pattern";
  EXPECT_EQ(pool.used, 2);
  EXPECT_EQ(pool.freeCount, MAP_CELL_BLOCK_CELLS - 2);

  RValue_SetReleased(second);
  pool.Give(second);
  EXPECT_EQ(pool.Take(), second) << "a returned cell is reused first";

  RValue outside;
  int32_t usedBefore = pool.used;
  pool.Give(&outside);
  EXPECT_EQ(pool.used, usedBefore) << "a cell of no block is ignored";
  EXPECT_NE(pool.Take(), &outside);

  // Blocks leak by design (they live for the run); free this private pool's.
  for (void* b = pool.blocks; b != nullptr;) {
    void* prev = *(void**)b;
    MM_Free(b);
    b = prev;
  }
}

// Returned cells go out before the fresh ones, the latest returned first;
// fresh cells then go on down the block, each filled with 0x78 throughout.
TEST_F(KvObjectTest, MapCellPoolHandsOutReturnedCellsBeforeFreshOnes) {
  MapCellPool pool;
  RValue* top = pool.Take();
  RValue* second = pool.Take();
  RValue* third = pool.Take();
  for (RValue* cell : {top, second, third}) std::memset((void*)cell, 0x11, sizeof(RValue));
  pool.Give(second);
  pool.Give(top);
  EXPECT_EQ(pool.used, 1);
  EXPECT_EQ(pool.freeCount, MAP_CELL_BLOCK_CELLS - 1);
  EXPECT_EQ(pool.Take(), top);
  EXPECT_EQ(pool.Take(), second);
  RValue* fourth = pool.Take();
  EXPECT_EQ(fourth, third - 1);
  const uint8_t* bytes = (const uint8_t*)fourth;
  EXPECT_EQ(std::count(bytes, bytes + sizeof(RValue), 0x78), (long)sizeof(RValue));
  EXPECT_EQ(pool.used, 4);
  EXPECT_EQ(pool.freeCount, MAP_CELL_BLOCK_CELLS - 4);
  EXPECT_EQ(pool.BlockCount(), 1);
  for (void* b = pool.blocks; b != nullptr;) {
    void* prev = *(void**)b;
    MM_Free(b);
    b = prev;
  }
}

TEST_F(KvObjectTest, MapCellPoolAddsABlockAfter65535Cells) {
  MapCellPool pool;
  std::set<RValue*> seen;
  for (int32_t i = 0; i < MAP_CELL_BLOCK_CELLS; ++i) seen.insert(pool.Take());
  EXPECT_EQ((int32_t)seen.size(), MAP_CELL_BLOCK_CELLS);
  EXPECT_EQ(pool.BlockCount(), 1);
  RValue* next = pool.Take();
  EXPECT_EQ(pool.BlockCount(), 2);
  EXPECT_EQ(seen.count(next), 0u);
  for (void* b = pool.blocks; b != nullptr;) {
    void* prev = *(void**)b;
    MM_Free(b);
    b = prev;
  }
}

TEST_F(KvObjectTest, FreedSlotMapCellsReturnToThePool) {
  KvObjectBase* o = KvObjectBase_Alloc(4, KIND_UNSET, false);
  RValue* cell = o->FindOrAddMapSlot(2);
  RValue_InitString(cell, "in a map cell");
  int32_t used = g_MapCellPool.used;
  KvObjectBase_Free(o);
  EXPECT_EQ(o->slotMap, nullptr);
  EXPECT_EQ(g_MapCellPool.used, used - 1);
  EXPECT_EQ(g_MapCellPool.freeList, cell);
  EXPECT_EQ(cell->Kind(), KIND_UNDEFINED) << "the value was released before the cell went back";
}

TEST_F(KvObjectTest, TheObjectTableGrowsByHalfAndReusesFreedSlots) {
  int32_t live = g_GlobalObjectCount;
  std::vector<KvObjectBase*> objects;
  // The first object makes the table if there is none yet; objects that
  // others left in it count against its capacity. Fill it to whatever
  // capacity it has, then one more.
  objects.push_back(KvObjectBase_Alloc(0, KIND_UNSET, false));
  int32_t capacity = g_GlobalObjectCapacity;
  EXPECT_GE(capacity, GLOBAL_OBJECT_TABLE_INITIAL);
  while (g_GlobalObjectCount < capacity) objects.push_back(KvObjectBase_Alloc(0, KIND_UNSET, false));
  EXPECT_EQ(g_GlobalObjectCapacity, capacity) << "a full table has not grown yet";
  objects.push_back(KvObjectBase_Alloc(0, KIND_UNSET, false));
  EXPECT_EQ(g_GlobalObjectCapacity, capacity * 3 / 2);
  std::set<int32_t> indexes;
  for (KvObjectBase* o : objects) {
    ASSERT_GE(o->tableIndex, 0);
    EXPECT_EQ(g_GlobalObjectTable[o->tableIndex], o);
    indexes.insert(o->tableIndex);
  }
  EXPECT_EQ(indexes.size(), objects.size());

  KvObjectBase* middle = objects[objects.size() / 2];
  int32_t freed = middle->tableIndex;
  KvObjectBase_Free(middle);
  EXPECT_EQ(middle->tableIndex, -1);
  EXPECT_EQ(g_GlobalObjectTable[freed], nullptr);
  EXPECT_EQ(g_GlobalObjectFreeHint, freed);
  KvObjectBase* again = KvObjectBase_Alloc(0, KIND_UNSET, false);
  EXPECT_EQ(again, middle) << "the freed plain object is reused";
  EXPECT_EQ(again->tableIndex, freed) << "the search starts at the hint";
  for (KvObjectBase* o : objects) KvObjectBase_Free(o);
  EXPECT_EQ(g_GlobalObjectCount, live);
}

TEST_F(KvObjectTest, DeletingARegisteredObjectClearsItsTableSlot) {
  KvObjectBase* direct = new KvObjectBase(0, KIND_UNSET);
  GlobalObjectTable_Register(direct);
  int32_t index = direct->tableIndex;
  int32_t live = g_GlobalObjectCount;
  delete direct;
  EXPECT_EQ(g_GlobalObjectTable[index], nullptr);
  EXPECT_EQ(g_GlobalObjectCount, live - 1);
}

}  // namespace

namespace {

// The cell a slot has in the object's slot map, or null.
RValue* MapCell(KvObjectBase* o, int32_t slot) {
  if (o->slotMap == nullptr) return nullptr;
  RValue** found = o->slotMap->Find(slot);
  return found != nullptr ? *found : nullptr;
}

}  // namespace

TEST_F(KvObjectTest, TheCellIndexFindsTheSlotMapsOwnCells) {
  // Two objects sharing a layout and one without: every lookup gives the
  // map's cell of that object, a find makes none, slots far past the
  // layout's first size still get their own positions, and a slot id no
  // package of sound size has is served by the map alone (no table sized by
  // it).
  SlotLayout* layout = SlotLayout_For(9001);
  KvObjectBase* first = Make(4, KIND_UNSET, false);
  KvObjectBase* second = Make(4, KIND_UNSET, false);
  KvObjectBase* alone = Make(4, KIND_UNSET, false);
  first->slotLayout = layout;
  second->slotLayout = layout;
  const int32_t slots[] = {3, 0, 700, 2, 3, 70000, 0, 1 << 28};
  for (int32_t slot : slots) {
    for (KvObjectBase* o : {first, second, alone}) {
      SCOPED_TRACE(slot);
      EXPECT_EQ(o->FindMapSlot(slot + 1), MapCell(o, slot + 1));
      RValue* cell = o->FindOrAddMapSlot(slot);
      ASSERT_NE(cell, nullptr);
      EXPECT_EQ(cell, MapCell(o, slot));
      EXPECT_EQ(o->FindMapSlot(slot), cell);
      EXPECT_EQ(o->GetSlotRef(slot), cell);
    }
    EXPECT_NE(first->FindMapSlot(slot), second->FindMapSlot(slot));
  }
  EXPECT_EQ(first->FindMapSlot(1), nullptr);
  EXPECT_EQ(first->slotMap->Count(), 6);
  // A value written through one lookup is read through the other.
  *first->GetSlotRef(700) = RValue_MakeReal(12);
  EXPECT_EQ(MapCell(first, 700)->val, 12.0);
  EXPECT_EQ(second->FindMapSlot(700)->Kind(), (uint32_t)KIND_UNSET);
}

TEST_F(KvObjectTest, ObjectIndexesPastTheTableShareOneLayout) {
  // A damaged package's object index must not size the table of layouts.
  EXPECT_EQ(SlotLayout_For(2000000000), SlotLayout_For(-5));
  EXPECT_EQ(SlotLayout_For(1 << 16), SlotLayout_For(-1));
  EXPECT_NE(SlotLayout_For(9003), SlotLayout_For(-1));
}

TEST_F(KvObjectTest, ARecordTakenAgainFromThePoolHasNoCellsOfItsLastUse) {
  KvObjectBase* o = KvObjectBase_Alloc(4, KIND_UNSET, false);
  o->slotLayout = SlotLayout_For(9002);
  *o->FindOrAddMapSlot(2) = RValue_MakeReal(5);
  KvObjectBase_Free(o);
  KvObjectBase* again = Make(4, KIND_UNSET, false);
  ASSERT_EQ(again, o);  // the pool hands the record out again
  EXPECT_EQ(again->FindMapSlot(2), nullptr);
  RValue* cell = again->FindOrAddMapSlot(2);
  EXPECT_EQ(cell->Kind(), (uint32_t)KIND_UNSET);
  EXPECT_EQ(cell, MapCell(again, 2));
}
