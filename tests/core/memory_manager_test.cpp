#include "core/memory_manager.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/run_settings.h"
#include "run_settings_builder.h"

namespace {

int ClassIndex(uint32_t blockSize) {
  for (int i = 0; i < MemoryManager_PoolCount; ++i)
    if (MemoryManager_PoolInfo(i).blockSize == blockSize) return i;
  return -1;
}

bool AllBytes(const void* p, size_t n, uint8_t value) {
  const auto* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i] != value) return false;
  return true;
}

// Checks at the end of each test that everything the test made was freed.
class MemoryManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test framework keeps the storage of its trace stack once it has
    // been used; use it before counting.
    { SCOPED_TRACE("warm-up"); }
    start_ = MemoryManager_BytesInUse();
    stats_ = g_MemStats;
  }
  void TearDown() override {
    EXPECT_EQ(MemoryManager_BytesInUse(), start_);
    EXPECT_EQ(g_MemStats.bytesInUse, stats_.bytesInUse);
    EXPECT_EQ(g_MemStats.blockCount, stats_.blockCount);
  }
  int64_t start_ = 0;
  MemoryStats stats_{};
};

TEST_F(MemoryManagerTest, ZeroSizeAndNull) {
  EXPECT_EQ(MM_Alloc(0), nullptr);
  EXPECT_EQ(MM_AllocClear(0), nullptr);
  EXPECT_EQ(MemoryManager_AllocAligned(0, 64, __FILE__, __LINE__, false), nullptr);
  EXPECT_EQ(MemoryManager_PoolAlloc(0, false), nullptr);
  EXPECT_EQ(MemoryManager_PoolAlloc(257, false), nullptr);
  MM_Free(nullptr);
  EXPECT_FALSE(MemoryManager_IsAllocated(nullptr));
}

// Each request lands in the smallest class not below it; 257 and up are large.
TEST_F(MemoryManagerTest, SizeClasses) {
  struct Case {
    uint32_t size;
    uint32_t blockSize;  // 0: large block
  };
  const Case cases[] = {{1, 8},    {8, 8},    {9, 16},    {16, 16},   {17, 32},   {32, 32}, {33, 64},
                        {64, 64},  {65, 128}, {128, 128}, {129, 256}, {256, 256}, {257, 0}, {100000, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const int64_t before = MemoryManager_BytesInUse();
    const MemoryStats stats = g_MemStats;
    const int cls = c.blockSize ? ClassIndex(c.blockSize) : -1;
    const uint32_t inUse = cls >= 0 ? MemoryManager_PoolInfo(cls).blocksInUse : 0;

    auto* p = static_cast<uint8_t*>(MM_Alloc(c.size));
    ASSERT_NE(p, nullptr);
    std::memset(p, 0x5A, c.size);  // every requested byte is usable
    if (c.blockSize) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.blockSize, 0u);
      EXPECT_EQ(MemoryManager_PoolInfo(cls).blocksInUse, inUse + 1);
      EXPECT_FALSE(MemoryManager_IsAllocated(p));
      EXPECT_EQ(MemoryManager_BytesInUse(), before + c.blockSize);
      EXPECT_EQ(g_MemStats.bytesInUse, stats.bytesInUse);  // pool blocks are not in the statistics
    } else {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
      EXPECT_TRUE(MemoryManager_IsAllocated(p));
      EXPECT_EQ(MemoryManager_BytesInUse(), before + c.size);
      EXPECT_EQ(g_MemStats.bytesInUse, stats.bytesInUse + c.size);
      EXPECT_EQ(g_MemStats.bytesTracked, stats.bytesTracked + c.size);
      EXPECT_EQ(g_MemStats.bytesFromHeap, stats.bytesFromHeap + c.size);
      EXPECT_EQ(g_MemStats.blockCount, stats.blockCount + 1);
    }
    MM_Free(p);
    if (cls >= 0) {
      EXPECT_EQ(MemoryManager_PoolInfo(cls).blocksInUse, inUse);
    }
    EXPECT_EQ(MemoryManager_BytesInUse(), before);
    EXPECT_EQ(g_MemStats.bytesInUse, stats.bytesInUse);
    EXPECT_EQ(g_MemStats.bytesTracked, stats.bytesTracked);
    EXPECT_EQ(g_MemStats.bytesFromHeap, stats.bytesFromHeap);
    EXPECT_EQ(g_MemStats.blockCount, stats.blockCount);
  }
}

// A freed block is handed out again; a cleared request must not see what the
// previous owner left in it.
TEST_F(MemoryManagerTest, ClearZeroesReusedBlocks) {
  for (uint32_t size : {3u, 8u, 24u, 200u, 256u, 300u, 5000u}) {
    SCOPED_TRACE(size);
    void* dirty = MM_Alloc(size);
    std::memset(dirty, 0xEE, size);
    MM_Free(dirty);
    void* clean = MM_AllocClear(size);
    if (size <= 256) {
      EXPECT_EQ(clean, dirty);  // the free list is last in, first out
    }
    EXPECT_TRUE(AllBytes(clean, size, 0));
    MM_Free(clean);
  }
}

// A large cleared block comes zeroed from the system instead of being
// written, so asking for one costs nothing for the bytes never used: by every
// route that clears, a 64 MB block has next to none of its pages in memory
// when it is handed out, and reads zero.
TEST_F(MemoryManagerTest, ALargeClearedBlockIsNotWrittenToClearIt) {
  const uint32_t size = 64u << 20;
  const uintptr_t page = (uintptr_t)::sysconf(_SC_PAGESIZE);
  const struct {
    const char* route;
    void* (*make)(uint32_t);
  } routes[] = {
      {"alloc", [](uint32_t n) { return MemoryManager_Alloc(n, __FILE__, __LINE__, true); }},
      {"block", [](uint32_t n) { return MemoryManager_AllocBlock(n, __FILE__, __LINE__, true); }},
      {"aligned", [](uint32_t n) { return MemoryManager_AllocAligned(n, 4096, __FILE__, __LINE__, true); }},
  };
  for (const auto& r : routes) {
    SCOPED_TRACE(r.route);
    auto* block = static_cast<uint8_t*>(r.make(size));
    ASSERT_NE(block, nullptr);
    const uintptr_t first = ((uintptr_t)block + page - 1) & ~(page - 1);
    const uintptr_t last = ((uintptr_t)block + size) & ~(page - 1);
    std::vector<unsigned char> in((last - first) / page);
    ASSERT_EQ(::mincore(reinterpret_cast<void*>(first), last - first, in.data()), 0);
    const size_t resident = (size_t)std::count_if(in.begin(), in.end(), [](unsigned char c) { return c & 1; });
    EXPECT_LT(resident, in.size() / 8) << resident << " of " << in.size() << " pages written";
    EXPECT_EQ(block[0] | block[size / 2] | block[size - 1], 0);
    MM_Free(block);
  }
}

// Each class page links one block less than the area holds; the first block
// of a new page is its highest, and a full page makes the next request open a
// new page.
TEST_F(MemoryManagerTest, PagesFillAndGrow) {
  struct Expect {
    uint32_t blockSize;
    uint32_t perPage;
  };
  const Expect table[] = {{8, 16383}, {16, 16383}, {32, 8191}, {64, 8191}, {128, 4095}, {256, 4095}};
  for (int cls = 0; cls < MemoryManager_PoolCount; ++cls) {
    SCOPED_TRACE(cls);
    MemoryPoolInfo info = MemoryManager_PoolInfo(cls);
    ASSERT_EQ(info.blockSize, table[cls].blockSize);
    ASSERT_EQ(info.blocksPerPage, table[cls].perPage);
    const uint32_t size = info.blockSize;
    std::vector<void*> held;
    // Use up what is free now, so that the next request opens a page.
    const uint32_t alreadyFree = info.blocksFree;
    for (uint32_t i = 0; i < alreadyFree; ++i) held.push_back(MM_Alloc(size));
    ASSERT_EQ(MemoryManager_PoolInfo(cls).blocksFree, 0u);
    const uint32_t pages = MemoryManager_PoolInfo(cls).pages;

    void* first = MM_Alloc(size);
    held.push_back(first);
    info = MemoryManager_PoolInfo(cls);
    EXPECT_EQ(info.pages, pages + 1);
    EXPECT_EQ(info.blocksFree, info.blocksPerPage - 1);
    // Blocks come out from the highest address down, one block apart.
    for (uint32_t i = 1; i < info.blocksPerPage; ++i) held.push_back(MM_Alloc(size));
    const auto* top = static_cast<uint8_t*>(first);
    EXPECT_EQ(held[alreadyFree + 1], top - size);
    EXPECT_EQ(held.back(), top - size_t{info.blocksPerPage - 1} * size);
    EXPECT_EQ(MemoryManager_PoolInfo(cls).pages, pages + 1);
    EXPECT_EQ(MemoryManager_PoolInfo(cls).blocksFree, 0u);
    held.push_back(MM_Alloc(size));
    EXPECT_EQ(MemoryManager_PoolInfo(cls).pages, pages + 2);

    for (void* p : held) MM_Free(p);
  }
}

// A new page's blocks go out from its top down, but only after every block
// freed meanwhile (the latest freed first, whichever page it lies in); an
// uncleared fresh block holds the fill byte throughout, a cleared one zeros;
// blocks not yet handed out count as free, and the next page is made only
// when none is left.
TEST_F(MemoryManagerTest, FreedBlocksGoOutBeforeTheFreshOnesOfTheNewestPage) {
  for (int cls = 0; cls < MemoryManager_PoolCount; ++cls) {
    SCOPED_TRACE(cls);
    const MemoryPoolInfo start = MemoryManager_PoolInfo(cls);
    const uint32_t size = start.blockSize;
    const uint32_t perPage = start.blocksPerPage;
    auto alloc = [&](bool clear) { return static_cast<uint8_t*>(clear ? MM_AllocClear(size) : MM_Alloc(size)); };
    // Hold every block the pool has now (at least one page's worth), so that
    // the next request makes a page.
    // (The lists' storage is large blocks, taken before counting.)
    std::vector<uint8_t*> older, held;
    older.reserve(start.blocksFree + 64);
    held.reserve(perPage + 64);
    older.push_back(alloc(false));
    for (uint32_t n = MemoryManager_PoolInfo(cls).blocksFree; n > 0; --n) older.push_back(alloc(false));
    const uint32_t pages = MemoryManager_PoolInfo(cls).pages;
    const uint32_t inUse = MemoryManager_PoolInfo(cls).blocksInUse;

    uint8_t* top = alloc(false);
    held.push_back(top);
    EXPECT_EQ(MemoryManager_PoolInfo(cls).pages, pages + 1);
    EXPECT_EQ(MemoryManager_PoolInfo(cls).blocksFree, perPage - 1);
    EXPECT_TRUE(AllBytes(top, size, 0x78));
    std::memset(top, 0xAB, size);
    uint8_t* below = alloc(true);
    held.push_back(below);
    EXPECT_EQ(below, top - size);
    EXPECT_TRUE(AllBytes(below, size, 0));

    // Freed: the newest page's top block, then a block of an older page.
    MM_Free(top);
    MM_Free(older.back());
    EXPECT_EQ(MemoryManager_PoolInfo(cls).blocksFree, perPage - 2 + 2);
    EXPECT_EQ(MemoryManager_PoolInfo(cls).blocksInUse, inUse + 1 - 1);
    EXPECT_EQ(alloc(false), older.back());
    EXPECT_EQ(alloc(true), top);
    EXPECT_TRUE(AllBytes(top, size, 0));
    uint8_t* fresh = alloc(false);
    EXPECT_EQ(fresh, top - 2 * size);
    EXPECT_TRUE(AllBytes(fresh, size, 0x78));
    held.push_back(fresh);

    // The rest of the page, down to its lowest block, then a third page.
    for (uint32_t i = 3; i < perPage; ++i) held.push_back(alloc(false));
    EXPECT_EQ(held.back(), top - size_t{perPage - 1} * size);
    EXPECT_TRUE(AllBytes(held.back(), size, 0x78));
    EXPECT_EQ(MemoryManager_PoolInfo(cls).pages, pages + 1);
    EXPECT_EQ(MemoryManager_PoolInfo(cls).blocksFree, 0u);
    EXPECT_EQ(MemoryManager_PoolInfo(cls).blocksInUse, inUse + perPage);
    uint8_t* next = alloc(false);
    held.push_back(next);
    EXPECT_EQ(MemoryManager_PoolInfo(cls).pages, pages + 2);
    EXPECT_TRUE(next < top - size_t{perPage - 1} * size || next > top);

    for (uint8_t* p : held) MM_Free(p);
    for (uint8_t* p : older) MM_Free(p);
    const MemoryPoolInfo end = MemoryManager_PoolInfo(cls);
    EXPECT_EQ(end.blocksInUse, start.blocksInUse);
    EXPECT_EQ(end.blocksFree, start.blocksFree + (end.pages - start.pages) * perPage);
  }
}

// Freeing an address of a fresh page that is not a block (the unlinked slot
// above the top block) ends the run.
TEST(MemoryManagerDeathTest, FreeOfTheUnlinkedSlotStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        const int cls = ClassIndex(64);
        for (uint32_t n = MemoryManager_PoolInfo(cls).blocksFree; n > 0; --n) MM_Alloc(64);
        auto* top = static_cast<uint8_t*>(MM_Alloc(64));
        MM_Free(top + 64);
      },
      "inside a pool that is not a block");
}

TEST_F(MemoryManagerTest, ReallocNeverShrinksAndKeepsContents) {
  struct Case {
    uint32_t from, to;
    bool moves;
  };
  const Case cases[] = {
      {10, 12, false},  {10, 16, false},   {10, 20, true},    {10, 0, false},  {100, 300, true},
      {256, 256, false}, {256, 257, true}, {1000, 500, false}, {1000, 0, false}, {1000, 1000, false},
      {1000, 5000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    auto* p = static_cast<uint8_t*>(MM_Alloc(c.from));
    for (uint32_t i = 0; i < c.from; ++i) p[i] = static_cast<uint8_t>(i * 7 + 1);
    const int64_t bytes = MemoryManager_BytesInUse();
    auto* q = static_cast<uint8_t*>(MM_Realloc(p, c.to));
    ASSERT_NE(q, nullptr);
    if (!c.moves) {
      EXPECT_EQ(q, p);
      EXPECT_EQ(MemoryManager_BytesInUse(), bytes);
    } else {
      EXPECT_NE(q, p);
      for (uint32_t i = 0; i < c.from; ++i) ASSERT_EQ(q[i], static_cast<uint8_t>(i * 7 + 1)) << i;
      // Everything past the old block's capacity is zero.
      const uint32_t capacity = c.from <= 256 ? std::bit_ceil(std::max(c.from, 8u)) : c.from;
      EXPECT_TRUE(AllBytes(q + capacity, c.to - capacity, 0));
    }
    for (uint32_t i = 0; i < std::max(c.from, c.to); ++i) q[i] = 1;  // all of it usable
    MM_Free(q);
  }
}

// Growth for callers that fill the new part themselves: the kept bytes come
// along, the block holds the new size, and the counters follow the block
// (including large blocks the C library resizes).
TEST_F(MemoryManagerTest, GrowKeepsTheKeptBytesAndTheCounters) {
  struct Case {
    uint32_t from, to, keep;
    bool same;  // the block already holds `to`
  };
  const Case cases[] = {
      {10, 16, 10, true},     {10, 100, 10, false},      {100, 300, 60, false},   {300, 200, 300, true},
      {1000, 5000, 1000, false}, {5000, 1 << 20, 4000, false}, {1 << 20, 3 << 20, 1 << 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    auto* p = static_cast<uint8_t*>(MM_Alloc(c.from));
    for (uint32_t i = 0; i < c.from; ++i) p[i] = static_cast<uint8_t>(i * 7 + 1);
    const int64_t before = MemoryManager_BytesInUse();
    const MemoryStats stats = g_MemStats;
    auto* q = static_cast<uint8_t*>(MM_Grow(p, c.to, c.keep));
    ASSERT_NE(q, nullptr);
    for (uint32_t i = 0; i < c.keep; ++i) ASSERT_EQ(q[i], static_cast<uint8_t>(i * 7 + 1)) << i;
    if (c.same) {
      EXPECT_EQ(q, p);
      EXPECT_EQ(MemoryManager_BytesInUse(), before);
    } else if (c.from > 256) {
      // A large block stays one block, now of the new size.
      EXPECT_EQ(MemoryManager_BytesInUse(), before - c.from + c.to);
      EXPECT_EQ(g_MemStats.bytesInUse, stats.bytesInUse - c.from + c.to);
      EXPECT_EQ(g_MemStats.blockCount, stats.blockCount);
    }
    EXPECT_TRUE(MemoryManager_IsAllocated(q) || c.to <= 256);
    std::memset(q, 1, std::max(c.from, c.to));  // all of it usable
    MM_Free(q);
  }
  // Null: a new block.
  void* fresh = MM_Grow(nullptr, 40, 0);
  ASSERT_NE(fresh, nullptr);
  std::memset(fresh, 2, 40);
  MM_Free(fresh);
}

// Megabyte blocks allocated and freed in a loop keep the counters exact.
TEST_F(MemoryManagerTest, LargeBlocksAllocatedAndFreedInALoop) {
  for (int i = 0; i < 64; ++i) {
    auto* p = static_cast<uint8_t*>(MM_Alloc(1 << 20));
    p[0] = p[(1 << 20) - 1] = 1;
    EXPECT_EQ(g_MemStats.bytesInUse, stats_.bytesInUse + (1u << 20));
    MM_Free(p);
  }
}

// Whether the mapping holding p is advised huge pages (its flags in
// /proc/self/smaps carry "hg").
bool AdvisedHugePages(const void* p) {
  FILE* f = std::fopen("/proc/self/smaps", "r");
  if (f == nullptr) return false;
  const auto at = reinterpret_cast<uintptr_t>(p);
  char line[512];
  bool inside = false, advised = false;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    unsigned long start = 0, end = 0;
    if (std::sscanf(line, "%lx-%lx ", &start, &end) == 2 && std::strchr(line, ':') != nullptr &&
        std::strncmp(line, "VmFlags", 7) != 0) {
      inside = at >= start && at < end;
    } else if (inside && std::strncmp(line, "VmFlags:", 8) == 0) {
      advised = std::strstr(line, " hg") != nullptr;
      break;
    }
  }
  std::fclose(f);
  return advised;
}

TEST_F(MemoryManagerTest, AHeapGrownPastTensOfMegabytesIsAdvisedHugePages) {
  // The program's break moved 48 MB on (as the C library moves it for its
  // heap; the range is never touched, so it costs no memory): the next large
  // block advises the grown heap huge pages, up to the new break. (A system
  // without huge pages has nothing to advise: skipped there.)
  if (access("/sys/kernel/mm/transparent_hugepage/enabled", F_OK) != 0) GTEST_SKIP() << "no huge pages on this system";
  constexpr intptr_t kGrowth = intptr_t{48} << 20;
  auto* grown = static_cast<uint8_t*>(sbrk(kGrowth));
  ASSERT_NE(grown, reinterpret_cast<uint8_t*>(-1));
  EXPECT_FALSE(AdvisedHugePages(grown + kGrowth / 2));
  void* block = MM_Alloc(1 << 20);
  EXPECT_TRUE(AdvisedHugePages(grown));
  EXPECT_TRUE(AdvisedHugePages(grown + kGrowth - 1));
  MM_Free(block);
}

TEST_F(MemoryManagerTest, ReallocOfNullAndAssign) {
  EXPECT_EQ(MM_Realloc(nullptr, 0), nullptr);
  void* p = MM_Realloc(nullptr, 40);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(AllBytes(p, 40, 0));
  void* r = MemoryManager_ReallocAssign(&p, 400, __FILE__, __LINE__);
  EXPECT_EQ(r, p);
  EXPECT_TRUE(MemoryManager_IsAllocated(p));
  EXPECT_TRUE(AllBytes(p, 400, 0));
  MM_Free(p);
}

TEST_F(MemoryManagerTest, AlignedBlocks) {
  for (uint32_t alignment : {1u, 8u, 16u, 32u, 64u, 256u, 4096u, 8192u}) {
    for (uint32_t size : {1u, 24u, 300u, 70000u}) {
      SCOPED_TRACE(testing::Message() << "alignment " << alignment << " size " << size);
      auto* p = static_cast<uint8_t*>(MemoryManager_AllocAligned(size, alignment, __FILE__, __LINE__, true));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
      EXPECT_TRUE(MemoryManager_IsAllocated(p));
      EXPECT_TRUE(AllBytes(p, size, 0));
      std::memset(p, 0xC3, size);
      // Growing an aligned block keeps its contents.
      auto* q = static_cast<uint8_t*>(MM_Realloc(p, size + 100000));
      EXPECT_TRUE(AllBytes(q, size, 0xC3));
      MM_Free(q);
    }
  }
  // Not a power of two, or beyond what the offset word can describe.
  EXPECT_EQ(MemoryManager_AllocAligned(64, 48, __FILE__, __LINE__, false), nullptr);
  EXPECT_EQ(MemoryManager_AllocAligned(64, 16384, __FILE__, __LINE__, false), nullptr);
}

TEST_F(MemoryManagerTest, SizesBeyondThirtyTwoBitsFail) {
  EXPECT_EQ(MemoryManager_Alloc(0xFFFFFFEFu, __FILE__, __LINE__, false), nullptr);
  EXPECT_EQ(MemoryManager_Alloc(0xFFFFFFFFu, __FILE__, __LINE__, true), nullptr);
  EXPECT_EQ(MemoryManager_AllocBlock(0xFFFFFFF0u, __FILE__, __LINE__, false), nullptr);
  EXPECT_EQ(MemoryManager_AllocAligned(0xFFFFFF00u, 4096, __FILE__, __LINE__, false), nullptr);
  // A size_t request that does not fit in 32 bits is not cut down to one that does.
  const size_t huge = (size_t{1} << 32) + 16;
  EXPECT_EQ(MM_Alloc(huge), nullptr);
  void* p = MM_Alloc(16);
  EXPECT_EQ(MM_Realloc(p, huge), nullptr);  // the block is left as it was
  MM_Free(p);
}

TEST_F(MemoryManagerTest, ForeignPointerGoesToTheCLibrary) {
  void* p = std::malloc(64);
  ASSERT_NE(p, nullptr);
  std::memset(p, 0, 64);
  EXPECT_FALSE(MemoryManager_IsAllocated(p));
  MM_Free(p);  // released by the C library: no leak, no report
}

TEST_F(MemoryManagerTest, OperatorNewAndDeleteAreServed) {
  const int64_t before = MemoryManager_BytesInUse();
  auto* small = new int(5);
  auto* array = new char[1000];
  EXPECT_EQ(MemoryManager_BytesInUse(), before + 8 + 1000);
  EXPECT_TRUE(MemoryManager_IsAllocated(array));
  struct alignas(128) Wide {
    char bytes[200];
  };
  auto* wide = new Wide;
  auto* wides = new Wide[3];
  EXPECT_EQ(reinterpret_cast<uintptr_t>(wide) % 128, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(wides) % 128, 0u);
  auto* empty = new char[0];
  EXPECT_NE(empty, nullptr);
  auto* nothrow = new (std::nothrow) double[4];
  EXPECT_NE(nothrow, nullptr);
  {
    std::vector<std::string> texts(100, std::string(100, 'x'));
    EXPECT_GT(MemoryManager_BytesInUse(), before + 100 * 100);
  }
  delete small;
  delete[] array;
  delete wide;
  delete[] wides;
  delete[] empty;
  delete[] nothrow;
}

// Many threads allocating, growing and freeing at once: every block keeps the
// pattern its owner wrote, and the count returns to where it started. The
// main thread (the one that started the program, which uses the manager
// without its lock while it is alone) runs the same work meanwhile, so the
// other threads arrive while it is inside the manager.
TEST_F(MemoryManagerTest, ManyThreadsAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kSteps = 20000;
  std::atomic<int> faults{0};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  auto work = [&faults](int t) {
    std::mt19937 rng(1234 + t);
    struct Held {
      uint8_t* p;
      uint32_t size;
      uint8_t tag;
    };
    std::vector<Held> held;
    auto check = [&](const Held& h) {
      if (!AllBytes(h.p, h.size, h.tag)) faults.fetch_add(1);
    };
    for (int step = 0; step < kSteps; ++step) {
      const uint32_t op = rng() % 10;
      if (op < 5 || held.empty()) {
        const uint32_t size = rng() % 8 == 0 ? 257 + rng() % 3000 : 1 + rng() % 256;
        Held h{static_cast<uint8_t*>(MM_Alloc(size)), size, static_cast<uint8_t>(t * 31 + step)};
        std::memset(h.p, h.tag, size);
        held.push_back(h);
      } else if (op < 8) {
        const size_t i = rng() % held.size();
        check(held[i]);
        MM_Free(held[i].p);
        held[i] = held.back();
        held.pop_back();
      } else {
        Held& h = held[rng() % held.size()];
        check(h);
        const uint32_t grown = h.size + 1 + rng() % 400;
        h.p = static_cast<uint8_t*>(MM_Realloc(h.p, grown));
        std::memset(h.p + h.size, h.tag, grown - h.size);
        h.size = grown;
      }
    }
    for (const Held& h : held) {
      check(h);
      MM_Free(h.p);
    }
  };
  std::atomic<bool> go{false};
  std::thread starter([&] {
    while (!go.load()) std::this_thread::yield();
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
  });
  go.store(true);
  work(kThreads);
  starter.join();
  for (auto& th : threads) th.join();
  EXPECT_EQ(faults.load(), 0);
}

TEST(MemoryManagerDeathTest, OutOfMemoryEndsTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A request no heap can serve: the message on standard error, and the
  // run's failure code.
  EXPECT_EXIT(
      {
        harness::RunSettings settings;
        settings.Headless();
        void* volatile p = ::operator new(size_t{1} << 40);
        (void)p;
      },
      ::testing::ExitedWithCode(1), "Out of Memory allocating 1099511627776 bytes\n");
}

TEST(MemoryManagerDeathTest, ReallocOfForeignBlockStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        std::fflush(stdout);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        alignas(16) static uint8_t notOurs[64] = {};
        MM_Realloc(notOurs + 32, 1000);
      },
      "Why are we reallocing a block that we didn't alloc");
}

#if defined(RUNNER_SANITIZE)
// Pool blocks carry no header, so the sanitizer only sees faults inside the
// pools through the manager's poisoning.
TEST(MemoryManagerDeathTest, SanitizerSeesPoolFaults) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto* volatile p = static_cast<uint8_t*>(MM_Alloc(10));
        p[10] = 1;  // past the request, inside the 16-byte class block
      },
      "AddressSanitizer");
  EXPECT_DEATH(
      {
        auto* volatile p = static_cast<uint8_t*>(MM_Alloc(40));
        MM_Free(p);
        p[0] = 1;
      },
      "AddressSanitizer");
  EXPECT_DEATH(
      {
        void* p = MM_Alloc(100);
        MM_Free(p);
        MM_Free(p);
      },
      "freed twice");
  // A block of the newest page that was never handed out.
  EXPECT_DEATH(
      {
        const int cls = ClassIndex(128);
        for (uint32_t n = MemoryManager_PoolInfo(cls).blocksFree; n > 0; --n) MM_Alloc(128);
        auto* top = static_cast<uint8_t*>(MM_Alloc(128));
        MM_Free(top - 128);
      },
      "freed twice");
}
#endif

}  // namespace

TEST_F(MemoryManagerTest, TextCopiesAreTerminatedAndNullGivesTheEmptyText) {
  char* whole = MM_CopyText("runner");
  char* part = MM_CopyTextLength("runner", 3);
  char* none = MM_CopyText(nullptr);
  ASSERT_NE(whole, nullptr);
  ASSERT_NE(part, nullptr);
  ASSERT_NE(none, nullptr);
  EXPECT_STREQ(whole, "runner");
  EXPECT_STREQ(part, "run");
  EXPECT_STREQ(none, "");
  MM_Free(whole);
  MM_Free(part);
  MM_Free(none);
}
