// Data-structure services: the three-way value comparison, the comparison
// epsilon built-ins, the tables, grids and the lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

#include "script/function_registry.h"
#include "core/hash.h"
#include "data/ds_services.h"
#include "data/math_builtins.h"
#include "run_harness.h"
#include "run_settings_builder.h"

namespace {

RValue Str(const char* text) {
  RValue v;
  v.v64 = 0;
  RValue_InitString(&v, text);
  return v;
}
RValue Ptr(uintptr_t address) {
  RValue v;
  v.v64 = 0;
  v.ptr = (void*)address;
  v.flags = 0;
  v.kind = KIND_PTR;
  return v;
}
RValue OfKind(uint32_t kind) {
  RValue v;
  v.v64 = 0;
  v.flags = 0;
  v.kind = kind;
  return v;
}

struct CompareCase {
  const char* what;
  RValue a;
  RValue b;
  double epsilon;
  int32_t expected;
};

TEST(DsCompareValues, ComparesByThePairOfKinds) {
  RValue marked = RValue_MakeReal(3);
  marked.kind |= DS_MARK_LIST;
  RValue arrayA = OfKind(KIND_ARRAY);
  arrayA.arr = RefArray_Create(&arrayA);
  RValue arrayB = OfKind(KIND_ARRAY);
  arrayB.arr = RefArray_Create(&arrayB);
  RValue nullArray = OfKind(KIND_ARRAY);
  const double nan = std::numeric_limits<double>::quiet_NaN();

  const CompareCase cases[] = {
      {"numbers within the tolerance", RValue_MakeReal(1), RValue_MakeReal(1 + 5e-9), 1e-8, 0},
      {"numbers outside a zero tolerance", RValue_MakeReal(1), RValue_MakeReal(1 + 5e-9), 0, -1},
      {"greater number", RValue_MakeReal(2), RValue_MakeReal(1), 1e-8, 1},
      {"NaN difference", RValue_MakeReal(nan), RValue_MakeReal(1), 1e-8, 1},
      {"bool with number", RValue_MakeBool(true), RValue_MakeReal(1), 1e-8, 0},
      {"marks are ignored", marked, RValue_MakeReal(3), 0, 0},
      {"int32 against number in single precision", RValue_MakeInt32(16777217), RValue_MakeReal(16777216), 0, 0},
      {"number against int32", RValue_MakeReal(1.5), RValue_MakeInt32(1), 0, 1},
      {"int64 is exact", RValue_MakeInt64(16777217), RValue_MakeReal(16777216), 0, 1},
      {"number truncated to int64", RValue_MakeReal(-2.9), RValue_MakeInt64(-2), 0, 0},
      {"bool truncated against int32", RValue_MakeBool(true), RValue_MakeInt32(2), 0, -1},
      {"int32 with int64", RValue_MakeInt32(-1), RValue_MakeInt64(INT64_C(1) << 40), 0, -1},
      {"int64 with int64", RValue_MakeInt64(7), RValue_MakeInt64(7), 0, 0},
      {"equal strings", Str("abc"), Str("abc"), 0, 0},
      {"lower string", Str("abc"), Str("abd"), 0, -1},
      {"bytes compare unsigned", Str("\xC3\xA9"), Str("z"), 0, 1},
      {"prefix is lower", Str("ab"), Str("abc"), 0, -1},
      {"same array", arrayA, arrayA, 0, 0},
      {"different arrays", arrayA, arrayB, 0, 1},
      {"null arrays", nullArray, nullArray, 0, 1},
      {"equal pointers", Ptr(0x1000), Ptr(0x1000), 0, 0},
      {"lower first pointer gives 1", Ptr(0x1000), Ptr(0x2000), 0, 1},
      {"higher first pointer gives -1", Ptr(0x2000), Ptr(0x1000), 0, -1},
      {"undefined with undefined", RValue_MakeUndefined(), RValue_MakeUndefined(), 0, 0},
      {"number below string", RValue_MakeReal(5), Str("5"), 0, -1},
      {"string above number", Str("5"), RValue_MakeReal(5), 0, 1},
      {"undefined against string", RValue_MakeUndefined(), Str(""), 0, 1},
      {"string against undefined", Str(""), RValue_MakeUndefined(), 0, 1},
      {"number against undefined", RValue_MakeReal(0), RValue_MakeUndefined(), 0, -1},
      {"null with null", OfKind(KIND_NULL), OfKind(KIND_NULL), 0, 1},
      {"objects", RValue_MakeObject(nullptr), RValue_MakeObject(nullptr), 0, 1},
  };
  for (const CompareCase& c : cases) {
    EXPECT_EQ(DS_CompareValues(&c.a, &c.b, c.epsilon), c.expected) << c.what;
  }
  for (const CompareCase& c : cases) {
    RValue a = c.a, b = c.b;
    if (a.Kind() == KIND_STRING) RValue_Release(&a);
    if (b.Kind() == KIND_STRING) RValue_Release(&b);
  }
  RValue_Release(&arrayA);
  RValue_Release(&arrayB);
}

TEST(DsCompareValues, NullTextsCountAsEmpty) {
  RefString emptyRecord;  // text null
  RValue nullText = OfKind(KIND_STRING);
  nullText.str = &emptyRecord;
  RValue empty = Str("");
  RValue full = Str("x");
  RValue noRecord = OfKind(KIND_STRING);
  EXPECT_EQ(DS_CompareValues(&nullText, &empty, 0), 0);
  EXPECT_EQ(DS_CompareValues(&empty, &nullText, 0), 0);
  EXPECT_EQ(DS_CompareValues(&nullText, &nullText, 0), 0);
  EXPECT_EQ(DS_CompareValues(&nullText, &full, 0), 1);
  EXPECT_EQ(DS_CompareValues(&full, &nullText, 0), 1);
  EXPECT_EQ(DS_CompareValues(&noRecord, &empty, 0), 1);
  EXPECT_EQ(DS_CompareValues(&empty, &noRecord, 0), 1);
  RValue_Release(&empty);
  RValue_Release(&full);
}

TEST(MathEpsilon, SetAcceptsOnlyZeroUpToOne) {
  EXPECT_EQ(g_MathEpsilon, 1e-05);
  harness::RunSettings settings;
  struct Case {
    double given;
    double stored;  // epsilon afterwards, starting from 0.25
  } cases[] = {
      {0.5, 0.5},
      {0.0, 1e-11},
      {-0.0, 1e-11},
      {0.999, 0.999},
      {1.0, 0.25},
      {-0.5, 0.25},
      {2.0, 0.25},
      // The number getter reads NaN and infinities as 0.
      {std::numeric_limits<double>::quiet_NaN(), 1e-11},
      {std::numeric_limits<double>::infinity(), 1e-11},
  };
  for (const Case& c : cases) {
    settings.MathEpsilon(0.25);
    RValue result = RValue_MakeUndefined();
    RValue arg = RValue_MakeReal(c.given);
    math_set_epsilon(result, nullptr, nullptr, 1, &arg);
    EXPECT_EQ(g_MathEpsilon, c.stored) << c.given;
    EXPECT_EQ(result.Kind(), KIND_UNDEFINED) << "returns nothing";

    math_get_epsilon(result, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(result.Kind(), KIND_NUMBER);
    EXPECT_EQ(result.val, c.stored);
  }
}

TEST(MathEpsilon, BuiltinsAreRegistered) {
  Math_RegisterFunctions();
  int32_t id = -1;
  ASSERT_TRUE(Function_Find("math_set_epsilon", &id));
  const char* name = nullptr;
  BuiltinRoutine routine = nullptr;
  int32_t argc = -2;
  uint8_t flag = 9;
  Function_GetInfo(id, &name, &routine, &argc, &flag);
  EXPECT_EQ(routine, &math_set_epsilon);
  EXPECT_EQ(argc, 1);
  EXPECT_EQ(flag, 0);
  ASSERT_TRUE(Function_Find("math_get_epsilon", &id));
  Function_GetInfo(id, &name, &routine, &argc, &flag);
  EXPECT_EQ(routine, &math_get_epsilon);
  EXPECT_EQ(argc, 0);
  Function_FreeAll();
}

TEST(DsTables, SlotsAreReusedLowestFirstAndGrowBy16) {
  DsTable<CDS_Stack> table;
  EXPECT_EQ(table.NewSlot(), 0);
  table.slots[0] = new CDS_Stack();
  EXPECT_EQ(table.capacity, 16);
  EXPECT_EQ(table.NewSlot(), 1);
  table.slots[1] = new CDS_Stack();
  EXPECT_EQ(table.NewSlot(), 2);
  table.slots[2] = new CDS_Stack();
  delete table.slots[1];
  table.slots[1] = nullptr;
  EXPECT_EQ(table.NewSlot(), 1) << "the lowest free index first";
  table.slots[1] = new CDS_Stack();
  EXPECT_EQ(table.NewSlot(), 3);
  table.slots[3] = new CDS_Stack();
  for (int32_t i = 4; i < 16; ++i) {
    int32_t slot = table.NewSlot();
    table.slots[slot] = new CDS_Stack();
  }
  EXPECT_EQ(table.NewSlot(), 16);
  EXPECT_EQ(table.capacity, 32);
  EXPECT_EQ(table.slots[17], nullptr) << "new slots are empty";
  EXPECT_EQ(table.Get(16), nullptr);
  EXPECT_EQ(table.Get(-1), nullptr);
  EXPECT_EQ(table.Get(40), nullptr);
  for (int32_t i = 0; i < table.count; ++i) delete table.slots[i];
  MM_Free(table.slots);
}

TEST(DsGrid, CreateFillsTheFirstFreeSlotWithZeroCells) {
  int32_t a = DsGrid_Create(3, 2);
  int32_t b = DsGrid_Create(1, 1);
  EXPECT_EQ(b, a + 1);
  int32_t count = 0;
  CDS_Grid** grids = DsGrid_GetTable(&count);
  ASSERT_EQ(grids, g_DsGrids.slots);
  EXPECT_EQ(count, b + 1);
  CDS_Grid* grid = grids[a];
  EXPECT_EQ(grid->width, 3);
  EXPECT_EQ(grid->height, 2);
  for (int32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(grid->cells[i].Kind(), KIND_NUMBER);
    EXPECT_EQ(grid->cells[i].val, 0.0);
  }

  // SetCell stores a counted copy at x + y * width and releases the old value.
  RValue text = Str("cell");
  grid->SetCell(2, 1, &text);
  EXPECT_EQ(grid->cells[5].str, text.str);
  EXPECT_EQ(text.str->count, 2);
  RValue number = RValue_MakeReal(4);
  grid->SetCell(2, 1, &number);
  EXPECT_EQ(text.str->count, 1);
  grid->SetCell(0, 1, &text);
  EXPECT_EQ(grid->cells[3].str, text.str);

  delete grids[a];
  grids[a] = nullptr;
  EXPECT_EQ(text.str->count, 1) << "the destructor released the cells";
  EXPECT_EQ(DsGrid_Create(2, 2), a);
  g_DsGrids.Destroy(a);
  g_DsGrids.Destroy(b);
  RValue_Release(&text);

  int32_t empty = DsGrid_Create(0, 5);
  EXPECT_EQ(g_DsGrids.slots[empty]->cells, nullptr);
  g_DsGrids.Destroy(empty);
}

TEST(DsMap, FindsKeysByHashAndComparison) {
  CRC32_Init();
  CDS_Map map;
  RValue k1 = Str("one");
  RValue k2 = RValue_MakeReal(2);
  RValue value = Str("value");
  EXPECT_TRUE(map.Add(&k1, &value));
  EXPECT_TRUE(map.Add(&k2, &value));
  EXPECT_FALSE(map.Add(&k1, &k2)) << "a present key is not added again";
  EXPECT_EQ(map.Size(), 2);
  EXPECT_EQ(value.str->count, 3);
  RValue again = Str("one");
  DsMapEntry* entry = map.Find(&again);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->value.str, value.str);
  RValue missing = Str("two");
  EXPECT_EQ(map.Find(&missing), nullptr);
  RValue_Release(&again);
  RValue_Release(&missing);
  RValue_Release(&k1);
  RValue_Release(&value);
}

TEST(DsLock, IsRecursive) {
  // On a second thread every hold locks.
  std::thread([] {
    CDsLock outer;
    CDsLock inner;
    EXPECT_NE(g_DsMutex, nullptr);
  }).join();
  EXPECT_TRUE(DS_SharedWithThreads());
  CDsLock again;  // would block for ever if a hold had leaked
}

// The run reset leaves the switch made: a thread of the ending run may still
// be inside a hold, and the first thread's holds must keep locking beside it.
TEST(DsLock, TheSwitchOutlivesTheRunReset) {
  std::thread([] { CDsLock hold; }).join();
  ASSERT_TRUE(DS_SharedWithThreads());
  harness::ResetRun();
  EXPECT_TRUE(DS_SharedWithThreads());
}

// The first thread holds the structures without the lock until a second one
// comes; from then on both lock. Run under the sanitizers, a hold of either
// thread that overlapped the other's would show as damage to the one map.
TEST(DsLock, ASecondThreadSwitchesEveryHoldToTheLock) {
  CRC32_Init();
  int32_t map = DsMap_Create();
  constexpr int kKeys = 20000;
  std::atomic<bool> started{false};
  std::thread worker([&] {
    started = true;
    for (int i = 0; i < kKeys; ++i) DsMap_AddRealDirect(map, ("w" + std::to_string(i)).c_str(), i);
  });
  for (int i = 0; i < kKeys; ++i) {
    if (i == kKeys / 4) {
      while (!started.load()) std::this_thread::yield();
    }
    DsMap_AddReal(map, ("m" + std::to_string(i)).c_str(), i);
  }
  worker.join();
  EXPECT_TRUE(DS_SharedWithThreads());
  {
    CDsLock lock;
    CDS_Map* m = DsMap_Get(map);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Size(), 2 * kKeys);
    for (const char* prefix : {"w", "m"}) {
      for (int i = 0; i < kKeys; i += 997) {
        RValue key = Str((prefix + std::to_string(i)).c_str());
        DsMapEntry* entry = m->Find(&key);
        ASSERT_NE(entry, nullptr) << prefix << i;
        EXPECT_EQ(entry->value.val, i);
        RValue_Release(&key);
      }
    }
  }
  DsMap_Destroy(map);
}

// The switch is made once in the process and kept (threads of a run that is
// ending may still hold the lock), so any earlier test that used the data
// structures from a second thread has made it already. The moment of the
// switch is therefore watched on a lock of the same kind, with a mutex of its
// own, that no thread has entered yet.
CMutex* SwitchTestMutex() {
  static CMutex mutex("SwitchTestMutex");
  return &mutex;
}

TEST(DsLock, NoThreadRunsBesideTheFirstThreadsUnlockedHoldWhileTheSwitchWaits) {
  CFirstThreadLock lock{SwitchTestMutex};
  std::atomic<bool> thirdInside{false};
  std::thread second;
  std::thread third;
  {
    // The first thread's hold, unlocked: nothing was shared yet.
    CFirstThreadHold outer(lock);
    ASSERT_FALSE(lock.Shared());
    // The second thread announces itself and waits for the hold to end.
    second = std::thread([&] { CFirstThreadHold hold(lock); });
    while (!lock.Shared()) std::this_thread::yield();
    // A third thread finds the lock shared and must queue, not run beside
    // the unlocked hold.
    third = std::thread([&] {
      CFirstThreadHold hold(lock);
      thirdInside = true;
    });
    // A hold nested in the unlocked one neither waits for the switch nor
    // lets the others in.
    { CFirstThreadHold nested(lock); }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(thirdInside.load());
  }
  second.join();
  third.join();
  EXPECT_TRUE(thirdInside.load());
}

}  // namespace
