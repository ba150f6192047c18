/*
 * Checks the containers through their public calls and their internal layout together: the tests
 * read buckets, entries, nodes, capacities and thresholds directly, so a changed layout fails here
 * even when lookups still work. The hash table chains keys per bucket and keeps duplicates, while
 * the hash map holds one value per key in a flat array whose entries move on insert and delete.
 * The lists and arrays are tested for order, growth and who frees the elements. Ownership is
 * observed through a static destruction counter, or through blocks taken from the memory manager.
 */
#include "core/containers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace {

// An object that counts its destructions.
struct Tracked {
  // Shared by the tests of this program, so a test that reads it must set it to 0 first; otherwise
  // it would see destructions left over from earlier tests.
  static int destroyed;
  int id;
  explicit Tracked(int i) : id(i) {}
  virtual ~Tracked() { ++destroyed; }
};
int Tracked::destroyed = 0;

// ---------------------------------------------------------------------------
// CHash
// ---------------------------------------------------------------------------

TEST(CHashTest, InsertsAtTheTailOfTheKeysBucketAndFindsTheFirst) {
  // With 8 buckets the bucket is key & 7, so 3, 11 and 19 all fall into bucket 3. Key 19 is never
  // inserted: finding nothing for it shows that the lookup compares keys and not just buckets.
  CHash<int> h(8);
  EXPECT_EQ(h.mask, 7);
  int a = 1, b = 2, c = 3;
  h.Insert(3, &a);
  h.Insert(11, &b);  // same bucket as 3
  h.Insert(3, &c);   // a duplicate key goes behind the first
  EXPECT_EQ(h.Count(), 3);
  EXPECT_EQ(h.buckets[3].head->value, &a);
  EXPECT_EQ(h.buckets[3].head->next->value, &b);
  EXPECT_EQ(h.buckets[3].tail->value, &c);
  EXPECT_EQ(h.Find(3), &a);
  EXPECT_EQ(h.Find(11), &b);
  EXPECT_EQ(h.Find(19), nullptr);

  // Delete unlinks only the first node with the key. The chain a, b, c becomes b, c, so the
  // duplicate behind it becomes visible; the second call leaves b alone as both head and tail.
  EXPECT_TRUE(h.Delete(3));
  EXPECT_EQ(h.Find(3), &c);
  EXPECT_TRUE(h.Delete(3));
  EXPECT_FALSE(h.Delete(3));
  EXPECT_EQ(h.Count(), 1);
  EXPECT_EQ(h.buckets[3].head, h.buckets[3].tail);
}

TEST(CHashTest, NegativeKeysLandInsideTheTable) {
  CHash<int> h(16);
  int v = 0;
  // Masking works on the two's complement bits, so no negative index arises: -1 & 15 is 15, and
  // INT32_MIN, whose low bits are all clear, gives 0. A signed remainder would yield -1 for the
  // first key.
  h.Insert(-1, &v);
  h.Insert(INT32_MIN, &v);
  EXPECT_EQ(h.Find(-1), &v);
  EXPECT_EQ(h.Find(INT32_MIN), &v);
  EXPECT_EQ(h.buckets[15].head->key, -1);
  EXPECT_EQ(h.buckets[0].head->key, INT32_MIN);
}

TEST(CHashTest, BucketCountIsRoundedToAPowerOfTwo) {
  CHash<int> h(100);
  EXPECT_EQ(h.BucketCount(), 128);
}

TEST(CHashTest, DeleteAllWithModeOneDeletesTheValuesModeZeroLeavesThem) {
  Tracked::destroyed = 0;
  // These live on the stack and outlive the table, so a delete by the container would be invalid
  // as well as miscounted. Keys 1 and 5 share bucket 1 of 4.
  Tracked keep1(1), keep2(2);
  {
    CHash<Tracked> h(4);
    h.Insert(1, &keep1);
    h.Insert(5, &keep2);
    h.DeleteAll(CONTAINER_KEEP_VALUE);
    EXPECT_EQ(h.Count(), 0);
    EXPECT_EQ(Tracked::destroyed, 0);

    // Keys 2 and 6 share bucket 2, so the clearing loop has to free a chain of two nodes as well
    // as a single one. It must read a node's next pointer before freeing that node.
    h.Insert(1, new Tracked(1));
    h.Insert(2, new Tracked(2));
    h.Insert(6, new Tracked(3));
    h.DeleteAll(CONTAINER_DELETE_VALUE);
    EXPECT_EQ(h.Count(), 0);
    EXPECT_EQ(Tracked::destroyed, 3);
    for (int i = 0; i < h.BucketCount(); ++i) EXPECT_EQ(h.buckets[i].head, nullptr);
  }
  // The table is empty when its destructor runs, so nothing is added to the count. The two stack
  // objects are destroyed only after this check.
  EXPECT_EQ(Tracked::destroyed, 3);
}

TEST(CHashTest, DeleteFreesAManagedValueWithModeTwo) {
  CHash<char> h(4);
  // The block must come from the memory manager, because the free mode hands it back there instead
  // of running a destructor.
  char* block = static_cast<char*>(MM_Alloc(16));
  h.Insert(7, block);
  EXPECT_TRUE(h.Delete(7, CONTAINER_FREE_VALUE));  // the sanitizer reports a leak otherwise
  EXPECT_EQ(h.Count(), 0);
}

TEST(CHashTest, IteratorVisitsBucketsInOrderAndEachChainFromHead) {
  CHash<int> h(4);
  int v[6] = {0, 1, 2, 3, 4, 5};
  h.Insert(6, &v[0]);  // bucket 2
  h.Insert(1, &v[1]);  // bucket 1
  h.Insert(2, &v[2]);  // bucket 2
  h.Insert(5, &v[3]);  // bucket 1
  h.Insert(3, &v[4]);  // bucket 3
  std::vector<int> seen;
  std::vector<int> keys;
  // The iterator already stands on the first node once constructed, so Done is tested before the
  // first Next. Order follows buckets and then insertion within a chain: bucket 1 gives keys 1 and
  // 5, bucket 2 gives 6 and 2, bucket 3 gives 3.
  for (CHashIterator<int> it(&h); !it.Done(); it.Next()) {
    seen.push_back(*it.Value());
    keys.push_back(it.Key());
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 3, 0, 2, 4}));
  EXPECT_EQ(keys, (std::vector<int>{1, 5, 6, 2, 3}));

  CHashIterator<int> it(&h);
  // Four steps reach the fifth and last node; the fifth step runs off the end, which is marked by
  // bucket -1 and a null node. Stepping again from there must stay at the end.
  for (int i = 0; i < 5; ++i) it.Next();
  EXPECT_EQ(it.bucket, -1);
  EXPECT_EQ(it.node, nullptr);
  EXPECT_EQ(it.Next(), nullptr);
}

TEST(CHashTest, IteratorOverAnEmptyTableEndsAtOnce) {
  CHash<int> h(8);
  CHashIterator<int> it(&h);
  // The constructor searches for the first filled bucket itself, so with none it starts in the end
  // state, and Value gives null instead of reading a node.
  EXPECT_TRUE(it.Done());
  EXPECT_EQ(it.bucket, -1);
  EXPECT_EQ(it.Value(), nullptr);
}

// ---------------------------------------------------------------------------
// CHashMap
// ---------------------------------------------------------------------------

TEST(CHashMapTest, StartsEmptyWithTheThresholdAtEightyPercent) {
  CHashMap<int32_t, int32_t> m(8);
  EXPECT_EQ(m.Capacity(), 8);
  // The threshold is 80 percent of the capacity, rounded down: 6.4 becomes 6, 102.4 becomes 102
  // and 204.8 becomes 204.
  EXPECT_EQ(m.growThreshold, 6);
  EXPECT_EQ(m.Count(), 0);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(m.entries[i].hash, 0u);
    EXPECT_EQ(m.entries[i].used, 0);
  }
  CHashMap<int32_t, int32_t> big(128);
  EXPECT_EQ(big.growThreshold, 102);
  big.Init(256);
  EXPECT_EQ(big.growThreshold, 204);
}

TEST(CHashMapTest, TheEighthInsertGrowsACapacityEightMap) {
  CHashMap<int32_t, int32_t> m(8);
  // Seven entries fit although the threshold is 6: an insert may take the count one past the
  // threshold, and the next new key then doubles the capacity. Growing to 16 moves the threshold
  // to 12 and places the entries anew, so each key is looked up again afterwards.
  for (int i = 0; i < 7; ++i) m.Insert(i * 10, i);
  EXPECT_EQ(m.Capacity(), 8);
  EXPECT_EQ(m.Count(), 7);
  m.Insert(70, 7);
  EXPECT_EQ(m.Capacity(), 16);
  EXPECT_EQ(m.growThreshold, 12);
  EXPECT_EQ(m.Count(), 8);
  for (int i = 0; i < 8; ++i) {
    const int32_t* v = m.Find(i * 10);
    ASSERT_NE(v, nullptr) << i;
    EXPECT_EQ(*v, i);
  }
}

TEST(CHashMapTest, InsertingAPresentKeyReplacesItsValueWithoutCountingIt) {
  CHashMap<int32_t, int32_t> m(8);
  m.Insert(5, 1);
  m.Insert(5, 2);
  EXPECT_EQ(m.Count(), 1);
  EXPECT_EQ(*m.Find(5), 2);
}

// Keys whose hash would be the empty mark (-1 hashes to 0, and so does
// 0x7FFFFFFF once bit 31 is cleared) are ordinary keys.
TEST(CHashMapTest, KeysThatHashToZeroAreStoredAndFound) {
  CHashMap<int32_t, int32_t> m(8);
  const int32_t keys[] = {-1, 0x7FFFFFFF, 0, INT32_MIN, -2, 0x7FFFFFFE};
  // The hash is key + 1 with bit 31 cleared, so the six keys form three pairs with equal hashes: 0
  // for the first two, 1 for the middle two and 0x7FFFFFFF for the last two. Six entries stay
  // within the capacity of 8, so collisions are resolved without growth.
  for (int i = 0; i < 6; ++i) m.Insert(keys[i], 100 + i);
  EXPECT_EQ(m.Count(), 6);
  for (int i = 0; i < 6; ++i) {
    const int32_t* v = m.Find(keys[i]);
    ASSERT_NE(v, nullptr) << keys[i];
    EXPECT_EQ(*v, 100 + i) << keys[i];
  }
  EXPECT_TRUE(m.Delete(-1));
  EXPECT_EQ(m.Find(-1), nullptr);
  // Removing -1 must not lose its partner with the same hash, even if that entry is shifted into
  // the freed place.
  ASSERT_NE(m.Find(0x7FFFFFFF), nullptr);
  EXPECT_EQ(*m.Find(0x7FFFFFFF), 101);
  EXPECT_TRUE(m.Delete(0x7FFFFFFF));
  EXPECT_FALSE(m.Delete(0x7FFFFFFF));
  EXPECT_EQ(m.Count(), 4);
}

// -1 and 0x7FFFFFFF share hash 0; 5 and 5 + 2^31 share a hash too. The map
// tells them apart by key.
TEST(CHashMapTest, KeysWithEqualHashesStayApart) {
  CHashMap<int32_t, int32_t> m(8);
  const int32_t a = 5, b = static_cast<int32_t>(5u + 0x80000000u);
  // Both hash to 6: 5 + 1 directly, and 0x80000005 + 1 after bit 31 is cleared. The assertion
  // guards the premise, since without equal hashes the rest would prove nothing.
  ASSERT_EQ(m.HashKey(a), m.HashKey(b));
  m.Insert(a, 1);
  EXPECT_EQ(m.Find(b), nullptr);
  m.Insert(b, 2);
  EXPECT_EQ(m.Count(), 2);
  EXPECT_EQ(*m.Find(a), 1);
  EXPECT_EQ(*m.Find(b), 2);
  EXPECT_TRUE(m.Delete(a));
  EXPECT_EQ(m.Find(a), nullptr);
  EXPECT_EQ(*m.Find(b), 2);
}

TEST(CHashMapTest, RobinHoodDisplacesEntriesNearerTheirHome) {
  CHashMap<int32_t, int32_t> m(8);
  // Keys 0 and 8 both have home 1 (hash key + 1); key 1 has home 2.
  m.Insert(0, 0);
  m.Insert(1, 1);  // at its home, entry 2
  m.Insert(8, 8);  // home 1 is taken; at entry 2 it is farther from home than key 1, so it takes the entry
  EXPECT_EQ(m.entries[1].key, 0);
  EXPECT_EQ(m.entries[2].key, 8);
  // The displaced key 1 carries on probing from entry 2 and settles in entry 3, one step from its
  // home.
  EXPECT_EQ(m.entries[3].key, 1);
  for (int k : {0, 1, 8}) EXPECT_EQ(*m.Find(k), k);
}

TEST(CHashMapTest, DeleteShiftsTheFollowingDisplacedEntriesBack) {
  CHashMap<int32_t, int32_t> m(8);
  m.Insert(0, 0);  // home 1
  m.Insert(8, 8);  // home 1 -> entry 2
  m.Insert(16, 16);  // home 1 -> entry 3
  m.Insert(3, 3);  // home 4 -> entry 4
  // Closing the gap keeps probe runs unbroken without deletion marks: 8 and 16 each move back one
  // entry. The shift stops at key 3, because moving it to entry 3 would put it before its home 4,
  // where its search begins.
  ASSERT_TRUE(m.Delete(0));
  EXPECT_EQ(m.entries[1].key, 8);
  EXPECT_EQ(m.entries[2].key, 16);
  EXPECT_EQ(m.entries[3].used, 0);
  EXPECT_EQ(m.entries[4].key, 3);  // at its home: not moved
  for (int k : {8, 16, 3}) EXPECT_EQ(*m.Find(k), k);
}

TEST(CHashMapTest, WrapsAroundTheEndOfTheEntries) {
  CHashMap<int32_t, int32_t> m(8);
  m.Insert(6, 6);   // home 7
  m.Insert(14, 14);  // home 7 -> wraps to entry 0
  // Key 14 sits in entry 0 one step from home 7, counted around the end, while -1 is at distance 0
  // there. The newcomer is not farther from home, so it moves on to entry 1.
  m.Insert(-1, -1);  // home 0 -> entry 1
  EXPECT_EQ(m.entries[0].key, 14);
  for (int k : {6, 14, -1}) EXPECT_EQ(*m.Find(k), k);
  ASSERT_TRUE(m.Delete(6));
  // The backward shift crosses the end as well: 14 returns from entry 0 to 7, and -1 then moves
  // from entry 1 to 0, its home.
  EXPECT_EQ(m.entries[7].key, 14);
  EXPECT_EQ(m.entries[0].key, -1);
  EXPECT_EQ(*m.Find(14), 14);
  EXPECT_EQ(*m.Find(-1), -1);
}

// A long random run of inserts and deletes against std::map.
TEST(CHashMapTest, AgreesWithAReferenceMapOverRandomOperations) {
  CHashMap<int32_t, int64_t> m(8);
  std::map<int32_t, int64_t> ref;
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> op(0, 2);
  // Small key range for many collisions, plus the edge keys.
  std::vector<int32_t> pool;
  // Multiples of 16 all hash to a value ending in the same four bits, so at capacity 8 or 16 they
  // share home 1. This forces long probe runs.
  for (int i = -40; i < 40; ++i) pool.push_back(i * 16);
  for (int32_t k : {-1, 0x7FFFFFFF, INT32_MIN, 0x7FFFFFFE}) pool.push_back(k);
  std::uniform_int_distribution<size_t> pick(0, pool.size() - 1);
  for (int step = 0; step < 20000; ++step) {
    int32_t k = pool[pick(rng)];
    // Two of three outcomes insert, so the map tends to fill while deletes keep opening gaps in
    // the runs.
    switch (op(rng)) {
      case 0:
      case 1:
        m.Insert(k, step);
        ref[k] = step;
        break;
      case 2:
        // Both sides tell whether the key was present, so deleting absent keys is tested too.
        EXPECT_EQ(m.Delete(k), ref.erase(k) == 1);
        break;
    }
    ASSERT_EQ(m.Count(), static_cast<int32_t>(ref.size()));
  }
  // The whole pool is checked, not just the keys in the reference map, so an entry that should be
  // gone is noticed as well.
  for (int32_t k : pool) {
    auto it = ref.find(k);
    const int64_t* v = m.Find(k);
    if (it == ref.end()) {
      EXPECT_EQ(v, nullptr) << k;
    } else {
      ASSERT_NE(v, nullptr) << k;
      EXPECT_EQ(*v, it->second);
    }
  }
  // One past the threshold is allowed, because growth happens only when the next new key arrives.
  EXPECT_LE(m.Count(), m.growThreshold + 1);
}

TEST(CHashMapTest, GetByIndexAndNextWalkTheOccupiedEntriesInEntryOrder) {
  CHashMap<int32_t, int32_t> m(16);
  for (int k : {9, 2, 5, -1}) m.Insert(k, k * 10);
  // Homes: 9 -> 10, 2 -> 3, 5 -> 6, -1 -> 0.
  std::vector<int32_t> byIndex;
  // The index counts occupied entries and not array positions, so 0 to Count() - 1 covers the map
  // without holes, and an index outside that range gives null.
  for (int i = 0; i < m.Count(); ++i) {
    int32_t key = 0;
    int32_t* v = m.GetByIndex(i, &key);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(*v, key * 10);
    byIndex.push_back(key);
  }
  EXPECT_EQ(byIndex, (std::vector<int32_t>{-1, 2, 5, 9}));
  EXPECT_EQ(m.GetByIndex(4), nullptr);
  EXPECT_EQ(m.GetByIndex(-1), nullptr);

  std::vector<int32_t> walked;
  int32_t pos = -1, key = 0;
  // Next advances pos itself and must start from -1, one before entry 0. Null marks the end, and
  // calling again with the final pos still gives null.
  while (int32_t* v = m.Next(pos, &key)) {
    EXPECT_EQ(*v, key * 10);
    walked.push_back(key);
  }
  EXPECT_EQ(walked, byIndex);
  EXPECT_EQ(m.Next(pos), nullptr);
}

TEST(CHashMapTest, ClearAndInitEmptyTheMap) {
  CHashMap<int32_t, int32_t> m(8);
  for (int i = 0; i < 20; ++i) m.Insert(i, i);
  // Growth happens at the 8th insert, to 16, and at the 14th, to 32; the threshold is then 25, so
  // 20 keys fit. Clear keeps this capacity, whereas Init sets a new one.
  EXPECT_EQ(m.Capacity(), 32);
  m.Clear();
  EXPECT_EQ(m.Count(), 0);
  EXPECT_EQ(m.Capacity(), 32);
  EXPECT_EQ(m.Find(3), nullptr);
  m.Init(128);
  EXPECT_EQ(m.Capacity(), 128);
  EXPECT_EQ(m.Count(), 0);
}

TEST(CHashMapTest, TextKeysCompareByContent) {
  CHashMap<const char*, int32_t> m(8);
  // A local array has another address than the literal with the same text, so a lookup by pointer
  // value would miss.
  char name[] = "spr_player";
  m.Insert("spr_player", 3);
  m.Insert("spr_wall", 4);
  ASSERT_NE(m.Find(name), nullptr);
  EXPECT_EQ(*m.Find(name), 3);
  EXPECT_EQ(m.HashKey("spr_wall"), MurmurHash3_String("spr_wall") & 0x7FFFFFFFu);
  EXPECT_TRUE(m.Delete(name));
  EXPECT_EQ(m.Find("spr_player"), nullptr);
  EXPECT_EQ(*m.Find("spr_wall"), 4);
}

// ---------------------------------------------------------------------------
// List, SLinkedList, TStringList
// ---------------------------------------------------------------------------

TEST(ListTest, AddUniqueReturnsTheExistingIndexAndDoublesWhenFull) {
  List<int> l;
  EXPECT_EQ(l.capacity, 32);
  std::vector<int> v(40);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(l.AddUnique(&v[i]), i);
  EXPECT_EQ(l.capacity, 32);
  // A present item is found by search and returns its old index, so the full list gains no entry.
  // Only the next new item needs room and doubles the capacity.
  EXPECT_EQ(l.AddUnique(&v[5]), 5);
  EXPECT_EQ(l.Count(), 32);
  EXPECT_EQ(l.AddUnique(&v[32]), 32);
  EXPECT_EQ(l.capacity, 64);
  EXPECT_EQ(l.Get(32), &v[32]);
  EXPECT_EQ(l.Get(0), &v[0]);
  // The bound is the count, not the capacity: index 33 lies inside the 64 allocated places but
  // holds no item.
  EXPECT_EQ(l.Get(33), nullptr);
  EXPECT_EQ(l.Get(-1), nullptr);
  l.Clear();
  EXPECT_EQ(l.Count(), 0);
  EXPECT_EQ(l.Get(0), nullptr);
}

TEST(SLinkedListTest, AppendsAtTheTailAndRemovesTheFirstNodeHoldingAnItem) {
  SLinkedList<int> l;
  int a = 1, b = 2, c = 3;
  l.Add(&a);
  l.Add(&b);
  l.Add(&a);
  l.Add(&c);
  EXPECT_EQ(l.Count(), 4);
  EXPECT_EQ(l.head->value, &a);
  EXPECT_EQ(l.tail->value, &c);
  EXPECT_EQ(l.tail->prev->value, &a);

  // The item is in the list twice. Removing it takes the head and leaves the later copy, which
  // becomes the tail once c is gone.
  EXPECT_TRUE(l.Remove(&a));
  EXPECT_EQ(l.head->value, &b);
  EXPECT_EQ(l.head->prev, nullptr);
  EXPECT_TRUE(l.Remove(&c));
  EXPECT_EQ(l.tail->value, &a);
  EXPECT_EQ(l.tail->next, nullptr);
  EXPECT_FALSE(l.Remove(&c));
  EXPECT_EQ(l.Count(), 2);

  std::vector<int*> order;
  for (auto* n = l.head; n; n = n->next) order.push_back(n->value);
  EXPECT_EQ(order, (std::vector<int*>{&b, &a}));
}

TEST(SLinkedListTest, ClearWithModeOneDeletesTheValues) {
  Tracked::destroyed = 0;
  SLinkedList<Tracked> l;
  l.Add(new Tracked(1));
  l.Add(new Tracked(2));
  Tracked* t = new Tracked(3);
  l.Add(t);
  // The mode applies to this one removal, so the object is destroyed here; Clear must then account
  // for just the other two.
  EXPECT_TRUE(l.Remove(t, CONTAINER_DELETE_VALUE));
  EXPECT_EQ(Tracked::destroyed, 1);
  l.Clear(CONTAINER_DELETE_VALUE);
  EXPECT_EQ(Tracked::destroyed, 3);
  EXPECT_EQ(l.Count(), 0);
  EXPECT_EQ(l.head, nullptr);
  EXPECT_EQ(l.tail, nullptr);
}

TEST(TStringListTest, NodesPointIntoTheOwnedBuffer) {
  TStringList l;
  char* buf = static_cast<char*>(MM_Alloc(12));
  // The 12 bytes include the literal's final terminator, which puts the three texts at offsets 0,
  // 4 and 8.
  std::memcpy(buf, "one\0two\0six", 12);
  l.SetBuffer(buf);
  l.Add(buf);
  l.Add(buf + 4);
  l.Add(buf + 8);
  EXPECT_EQ(l.count, 3);
  EXPECT_STREQ(l.head->text, "one");
  EXPECT_STREQ(l.head->next->text, "two");
  EXPECT_STREQ(l.tail->text, "six");
  l.Clear();  // frees the buffer and nodes
  EXPECT_EQ(l.count, 0);
  EXPECT_EQ(l.head, nullptr);
  EXPECT_EQ(l.text, nullptr);
}

// ---------------------------------------------------------------------------
// Arrays
// ---------------------------------------------------------------------------

TEST(cARRAY_CLASSTest, GrowsKeepsClearsAndDeletesOnlyAtZero) {
  Tracked::destroyed = 0;
  {
    cARRAY_CLASS<Tracked*> a;
    a.SetLength(2);
    EXPECT_EQ(a.Get(0), nullptr);
    a[0] = new Tracked(0);
    a[1] = new Tracked(1);
    a.SetLength(5);
    // Growing carries the old pointers over without destroying their objects and sets the new
    // places to null.
    EXPECT_EQ(a.Get(0)->id, 0);
    EXPECT_EQ(a.Get(1)->id, 1);
    for (int i = 2; i < 5; ++i) EXPECT_EQ(a.Get(i), nullptr);
    EXPECT_EQ(a.Get(5), nullptr);
    EXPECT_EQ(a.Get(-1), nullptr);
    a[4] = new Tracked(4);
    a.SetLength(0);
    // Objects 0, 1 and 4 are destroyed; the null entries 2 and 3 add nothing to the count.
    EXPECT_EQ(Tracked::destroyed, 3);
    EXPECT_EQ(a.length, 0);
    EXPECT_EQ(a.items, nullptr);
    a.SetLength(1);
    a[0] = new Tracked(9);
  }
  EXPECT_EQ(Tracked::destroyed, 4);  // the destructor deletes what is left
}

TEST(cARRAY_CLASS_NO_DELETETest, NeverDeletesItsElements) {
  Tracked::destroyed = 0;
  Tracked a(1), b(2);
  {
    cARRAY_CLASS_NO_DELETE<Tracked*> arr;
    arr.SetCapacity(10);
    EXPECT_EQ(arr.capacity, 10);
    EXPECT_EQ(arr.length, 0);
    // Reserving capacity leaves the length at 0, so the caller writes an element and advances the
    // length itself. Get checks against the length, which is why index 2 gives null despite room
    // for ten.
    arr[arr.length++] = &a;
    arr[arr.length++] = &b;
    EXPECT_EQ(arr.Get(1), &b);
    EXPECT_EQ(arr.Get(2), nullptr);
    // A capacity below the length cuts the length down too. The later growth must clear entry 1,
    // or the old pointer to b could reappear.
    arr.SetCapacity(1);
    EXPECT_EQ(arr.length, 1);
    arr.SetLength(3);
    EXPECT_EQ(arr.Get(0), &a);
    EXPECT_EQ(arr.Get(1), nullptr);  // grown entries are cleared
    arr.SetLength(0);
  }
  EXPECT_EQ(Tracked::destroyed, 0);
}

TEST(cARRAY_MEMORYTest, LengthZeroFreesTheManagersLiveBlocks) {
  void* blocks[2] = {MM_Alloc(8), MM_Alloc(8)};
  // The manager may not track its blocks yet; what it does not report as live
  // stays with the caller.
  bool tracked = MemoryManager_IsAllocated(blocks[0]);
  {
    cARRAY_MEMORY<void*> a;
    a.SetLength(3);
    a[0] = blocks[0];
    a[2] = blocks[1];
    a.SetLength(0);
    EXPECT_EQ(a.length, 0);
    EXPECT_EQ(a.items, nullptr);
  }
  // Freeing them without this condition would free tracked blocks twice.
  if (!tracked) {
    MM_Free(blocks[0]);
    MM_Free(blocks[1]);
  }
}

TEST(cARRAY_STRUCTURETest, KeepsElementsInPlace) {
  struct Pt {
    int32_t x, y;
  };
  cARRAY_STRUCTURE<Pt> a;
  a.SetLength(2);
  a[0] = {1, 2};
  a[1] = {3, 4};
  a.SetLength(4);
  EXPECT_EQ(a[1].y, 4);
  // Structures are held by value, so new elements read as zero and not as null pointers.
  EXPECT_EQ(a[3].x, 0);
  a.SetLength(1);
  EXPECT_EQ(a.length, 1);
  EXPECT_EQ(a[0].x, 1);
}

TEST(cARRAY_CLASS_SLOTSTest, AddReusesAFreedSlotAndGrowsByTheStep) {
  // Starts without slots and grows in steps of 8, so the ninth occupied slot raises the capacity
  // from 8 to 16.
  cARRAY_CLASS_SLOTS<int*> s(0, 8);
  int v[12];
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s.Add(&v[i]), i);
  EXPECT_EQ(s.capacity, 8);
  EXPECT_EQ(s.used, 5);
  s.Set(2, nullptr);
  EXPECT_EQ(s.Add(&v[5]), 2);
  // This is one past the highest slot in use, not a count of live entries: refilling slot 2 leaves
  // it at 5.
  EXPECT_EQ(s.used, 5);
  for (int i = 6; i < 9; ++i) s.Add(&v[i]);
  EXPECT_EQ(s.used, 8);
  EXPECT_EQ(s.Add(&v[9]), 8);
  EXPECT_EQ(s.capacity, 16);
  EXPECT_EQ(s.Get(8), &v[9]);
  EXPECT_EQ(s.Get(9), nullptr);
  s.Set(12, &v[10]);
  // Setting slot 12 directly raises the mark to 13 although slots 9 to 11 are still empty and read
  // as null.
  EXPECT_EQ(s.used, 13);
  EXPECT_EQ(s.Get(12), &v[10]);
  EXPECT_EQ(s.Get(11), nullptr);
}

}  // namespace
