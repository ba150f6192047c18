// Event maps built from pairs, also from several threads at once; the direct
// adds of extension libraries; the queue entry points and the map and list
// service of other subsystems.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ds_fixture.h"

namespace dstest {
namespace {

class DsEventMaps : public DsWorld {};

TEST_F(DsEventMaps, PairsBecomeStringsOrNumbers) {
  // No pairs still makes a map, an empty one, and takes a slot.
  int32_t empty = DsMap_CreateFromPairs(0);
  EXPECT_EQ(Real("ds_map_size", {Num(empty)}), 0);
  // Pairs come as key, number, text, and a null text means that the number counts. The numbers are
  // written as doubles and the nulls are cast, since a variable argument list does not convert
  // them to the type expected. Four pairs leave three entries because pad_index is given twice.
  int32_t m = DsMap_CreateFromPairs(4, "event_type", 0.0, "gamepad discovered", "pad_index", 3.0, (const char*)nullptr,
                                    "pad_index", 9.0, (const char*)nullptr, "empty", 5.0, "");
  EXPECT_EQ(m, empty + 1);
  EXPECT_EQ(Real("ds_map_size", {Num(m)}), 3);
  EXPECT_EQ(Text("ds_map_find_value", {Num(m), Str("event_type")}), "gamepad discovered");
  EXPECT_EQ(Real("ds_map_find_value", {Num(m), Str("pad_index")}), 3) << "a repeated key keeps its first value";
  EXPECT_EQ(Text("ds_map_find_value", {Num(m), Str("empty")}), "") << "an empty text is a string, not the number";
  Call("ds_map_destroy", {Num(empty)});
  EXPECT_EQ(DsMap_CreateFromPairs(0), empty) << "the lowest free slot first";
  // The lookup hands out the pointer held in the slot itself, and null for an index outside the
  // table on either side.
  EXPECT_EQ(DsMap_Get(m), g_DsMaps.slots[m]);
  EXPECT_EQ(DsMap_Get(-1), nullptr);
  EXPECT_EQ(DsMap_Get(5000), nullptr);
}

TEST_F(DsEventMaps, ThreadsBuildingMapsAtOnceNeverShareASlot) {
  constexpr int kThreads = 8;
  constexpr int kMapsEach = 200;
  // The outer vector has its full size before a thread starts, and a thread appends only to its
  // own inner vector, so the test's own bookkeeping needs no lock.
  std::vector<std::vector<int32_t>> made(kThreads);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, because the loop variable changes while the threads
    // run.
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kMapsEach; ++i) {
        int32_t m = DsMap_CreateFromPairs(2, "thread", (double)t, (const char*)nullptr, "seq", (double)i,
                                          (const char*)nullptr);
        made[(size_t)t].push_back(m);
        // Extension threads also add straight into their own maps.
        DsMap_AddRealDirect(m, "direct", i);
        DsMap_AddStringDirect(m, "text", "from a thread");
      }
    });
  }
  // The threads spin until this is set, so that their work overlaps instead of the first finishing
  // before the last is started.
  go = true;
  // The vectors may be read only after the threads have ended.
  for (std::thread& th : threads) th.join();

  std::set<int32_t> seen;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kMapsEach; ++i) {
      int32_t m = made[(size_t)t][(size_t)i];
      EXPECT_TRUE(seen.insert(m).second) << "slot " << m << " handed out twice";
      ASSERT_EQ(Real("ds_map_find_value", {Num(m), Str("thread")}), t);
      ASSERT_EQ(Real("ds_map_find_value", {Num(m), Str("seq")}), i);
      ASSERT_EQ(Real("ds_map_find_value", {Num(m), Str("direct")}), i);
      // The four entries are thread and seq from the pairs, then direct and text from the direct
      // adds.
      ASSERT_EQ(Real("ds_map_size", {Num(m)}), 4);
    }
  }
  // 8 * 200 = 1600 maps: a lost update of the shared count would show here even if the slots were
  // distinct.
  EXPECT_EQ(g_DsMaps.count, kThreads * kMapsEach);
}

TEST_F(DsEventMaps, ThreadsFillingMapsWhileTheMainThreadReadsThem) {
  int32_t shared = (int32_t)Real("ds_map_create");
  std::atomic<bool> stop{false};
  // Adds 2000 keys one by one, so the map grows while the main thread looks things up in it.
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) {
      char key[16];
      std::snprintf(key, sizeof key, "k%d", i);
      DsMap_AddRealDirect(shared, key, i);
    }
    stop = true;
  });
  int reads = 0;
  // At least ten lookups are made even if the writer finishes before the loop begins.
  while (!stop.load() || reads < 10) {
    RValue first = Call("ds_map_find_first", {Num(shared)});
    RValue_Release(&first);
    ++reads;
  }
  // Joined before the size is read, so that the 2000 is final.
  writer.join();
  EXPECT_EQ(Real("ds_map_size", {Num(shared)}), 2000);
}

TEST_F(DsEventMaps, DirectAddsKeepTheFirstValueAndRefuseStaleIndexes) {
  int32_t m = DsMap_CreateFromPairs(0);
  EXPECT_TRUE(DsMap_AddRealDirect(m, "k", 1));
  // A key already present is refused and its value stays 1; the result tells the caller that
  // nothing was added.
  EXPECT_FALSE(DsMap_AddRealDirect(m, "k", 2));
  EXPECT_EQ(Real("ds_map_find_value", {Num(m), Str("k")}), 1);
  EXPECT_TRUE(DsMap_AddStringDirect(m, "s", "v"));
  Call("ds_map_destroy", {Num(m)});
  EXPECT_FALSE(DsMap_AddRealDirect(m, "k", 1)) << "a destroyed map is refused, not written";
  EXPECT_FALSE(DsMap_AddStringDirect(-3, "k", "v"));
  EXPECT_FALSE(DsMap_AddRealDirect(m, nullptr, 1));
  int32_t fresh = DsMap_CreateFromPairs(0);
  EXPECT_EQ(fresh, m) << "the freed slot is taken again";
  EXPECT_TRUE(DsMap_AddRealByIndex(fresh, "x", 2));
  EXPECT_TRUE(DsMap_AddRealByIndex(fresh, "x", 3)) << "true whether or not the key was new";
  // The first value 2 is kept here as well, so the true returned for the second add does not mean
  // that 3 was stored.
  EXPECT_EQ(Real("ds_map_find_value", {Num(fresh), Str("x")}), 2);
  EXPECT_FALSE(DsMap_AddRealByIndex(999, "x", 2));
}

TEST_F(DsEventMaps, QueueEntryPoints) {
  int32_t q = DsQueue_Create();
  // Queue entries are pairs of number and text without a key; as with maps, a null text selects
  // the number.
  DsQueue_Enqueue(q, 2, 1.5, (const char*)nullptr, 0.0, "text");
  int marker = 0;
  DsQueue_EnqueuePointer(q, 1, 0.0, (void*)&marker);
  EXPECT_EQ(DsQueue_Size(q), 3);
  RValue out = RValue_MakeReal(0);
  DsQueue_Dequeue(q, &out);
  EXPECT_EQ(out.val, 1.5);
  DsQueue_Dequeue(q, &out);
  EXPECT_EQ(TextOf(out), "text");
  // The string taken out belongs to the caller and is released before the variable is used again.
  RValue_Release(&out);
  out = RValue_MakeReal(0);
  DsQueue_Dequeue(q, &out);
  EXPECT_EQ(out.Kind(), KIND_PTR);
  EXPECT_EQ(out.ptr, &marker);
  // The pointer leads to a local variable of this test, so the entry must not be marked as owned;
  // the queue only carries it.
  EXPECT_EQ(out.flags & FLAG_OWNED, 0u);
  DsQueue_Enqueue(q, 1, 4.0, (const char*)nullptr);
  DsQueue_Clear(q);
  EXPECT_EQ(DsQueue_Size(q), 0);
  // A negative index gives 0 silently, while 44, which names no queue, gives 0 and reports an
  // error.
  EXPECT_EQ(DsQueue_Size(-1), 0);
  EXPECT_EQ(Errors(), 0) << "a negative queue calls nothing";
  EXPECT_EQ(DsQueue_Size(44), 0);
  EXPECT_EQ(BadIndexErrors(), 1);
}

TEST_F(DsEventMaps, ServiceBuildsResultsThatGoWithTheirEventMap) {
  int32_t event = DsMap_CreateFromPairs(1, "event_type", 0.0, "query");
  DsMap_AddInt(event, "count", 7);
  // The low half comes first, then the high half: 1 and 2 make 2 * 2^32 + 1 = 8589934593.
  DsMap_AddInt64(event, "id", 1, 2);
  DsMap_AddReal(event, "real", 0.25);
  DsMap_AddString(event, "name", "n");
  int32_t list = DsList_Create();
  // Stored as a list and not as a plain number, which ties the list's life to the event map. The
  // maps added to the list below are tied to it in the same way.
  DsMap_AddList(event, "results", list);
  std::vector<int32_t> results;
  for (int i = 0; i < 3; ++i) {
    int32_t r = DsMap_Create();
    DsMap_AddInt(r, "index", i);
    DsList_AddMap(list, r);
    results.push_back(r);
  }
  DsList_AddInt64(list, 5, 0);
  RValue count = Call("ds_map_find_value", {Num(event), Str("count")});
  EXPECT_EQ(count.kind, KIND_NUMBER) << "integers are stored as numbers";
  EXPECT_EQ(count.val, 7);
  RValue id = Call("ds_map_find_value", {Num(event), Str("id")});
  EXPECT_EQ(id.Kind(), KIND_INT64);
  EXPECT_EQ(id.v64, (int64_t)((uint64_t)2 << 32 | 1));
  EXPECT_EQ(Real("ds_list_size", {Num(list)}), 4);

  // An index without a list is reported as an error, once for the add and once for the clear.
  DsList_AddMap(88, results[0]);
  EXPECT_EQ(BadIndexErrors(), 1);
  DsList_Clear(88);
  EXPECT_EQ(BadIndexErrors(), 2);

  // Only the event map is destroyed by hand; the list and the three maps inside it have to go with
  // it, which the checks below confirm.
  DsMap_Destroy(event);
  EXPECT_EQ(Real("ds_exists", {Num(list), Num(DS_KIND_LIST)}), 0);
  for (int32_t r : results) EXPECT_EQ(Real("ds_exists", {Num(r), Num(DS_KIND_MAP)}), 0);
  EXPECT_EQ(Real("ds_exists", {Num(event), Num(DS_KIND_MAP)}), 0);
}

}  // namespace
}  // namespace dstest
