// The memory manager and the program's global operator new and delete.
//
// Pool blocks carry no header. Each pool page keeps its block area in a region
// of the C heap aligned to 128 KB (every area is a multiple of that), and an
// index by address (a two-level table of 128 KB granules) names the page that
// owns any address, so freeing a block costs two loads instead of a search.
// Large blocks carry a 16-byte header {size, 0xDEADC0DE, 0xBAADB00B, 0}.
// Aligned blocks are carved out of large blocks; when the aligned address is
// not the large block's own, the word before it holds 0x80000000 + distance.
#include "core/memory_manager.h"

#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "core/console.h"
#include "core/memory_log.h"
#include "core/threads.h"
#include "platform/message_box.h"
#include "core/run_settings.h"

#if defined(RUNNER_SANITIZE)
#include <sanitizer/asan_interface.h>
#define MM_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define MM_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define MM_POISON(p, n) ((void)(p), (void)(n))
#define MM_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

MemoryStats g_MemStats = {0, 0, 0, 0};
CMutex* g_MemoryManagerMutex = nullptr;

namespace {

constexpr uint32_t kGuard1 = 0xDEADC0DEu;
constexpr uint32_t kGuard2 = 0xBAADB00Bu;
constexpr uint32_t kHeaderSize = 16;
constexpr uint32_t kAlignedMark = 0x80000000u;
constexpr uint32_t kMaxAlignDistance = 8192;
constexpr uint32_t kMaxPoolSize = 256;
constexpr uint8_t kFreshBlockFill = 0x78;

struct PoolClass {
  uint32_t blockSize;
  uint32_t areaSize;
};
constexpr PoolClass kClasses[MemoryManager_PoolCount] = {
    {8, 0x20000}, {16, 0x40000}, {32, 0x40000}, {64, 0x80000}, {128, 0x80000}, {256, 0x100000},
};
// One slot of each area is never linked: the page keeps the block count of a
// layout in which the first block may be pushed one slot along.
constexpr bool BlockSizesMatchClasses() {
  for (int c = 0; c < MemoryManager_PoolCount; ++c) {
    const uint32_t smallest = c == 0 ? 1 : kClasses[c - 1].blockSize + 1;
    if (MemoryManager_BlockSizeFor(smallest) != kClasses[c].blockSize ||
        MemoryManager_BlockSizeFor(kClasses[c].blockSize) != kClasses[c].blockSize) {
      return false;
    }
  }
  return MemoryManager_BlockSizeFor(kMaxPoolSize + 1) == kMaxPoolSize + 1;
}
static_assert(BlockSizesMatchClasses(), "MemoryManager_BlockSizeFor gives the pool classes' sizes");
constexpr uint32_t BlocksPerPage(int c) { return kClasses[c].areaSize / kClasses[c].blockSize - 1; }

struct PoolPage {
  PoolPage* next;
  uint8_t* area;
  uint32_t pool;
};

// Blocks of the newest page that were never handed out are not threaded onto
// the free list: they are handed out from the top of the page's block range
// down, after every freed block, which is the order the free list would give
// had they all been pushed when the page was made. A page is made only when
// both are used up, so only the newest page can have fresh blocks left, and a
// fresh block's memory is first touched when it is handed out.
struct Pool {
  PoolPage* firstPage;
  void* freeHead;     // freed blocks only
  uint8_t* freshArea; // block area of the newest page
  uint32_t freshLeft; // its blocks below this index are fresh
  uint32_t blocksInUse;
  uint32_t blocksFree; // freed and fresh blocks
  uint32_t pages;
};

// All of this is zero before any constructor runs.
Pool s_Pools[MemoryManager_PoolCount];
int64_t s_BytesHandedOut;
bool s_Initialised;

// ---------------------------------------------------------------------------
// Index by address: granule (address >> 17) -> owning page. Bits 32..47 pick a
// leaf, bits 17..31 the slot in it. Leaves are made when a page needs them.
constexpr unsigned kGranuleShift = 17;
constexpr size_t kGranule = size_t{1} << kGranuleShift;
constexpr unsigned kLeafBits = 32 - kGranuleShift;
constexpr unsigned kTopBits = 16;
PoolPage** s_PageIndex[size_t{1} << kTopBits];

inline PoolPage* PageOf(const void* p) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(p);
  const uintptr_t top = a >> 32;
  if (top >= (uintptr_t{1} << kTopBits)) return nullptr;
  PoolPage** leaf = s_PageIndex[top];
  if (!leaf) return nullptr;
  return leaf[(a >> kGranuleShift) & ((uintptr_t{1} << kLeafBits) - 1)];
}

// ---------------------------------------------------------------------------
// The lock, made on first use (static constructors may allocate before any
// start-up code of ours runs). Its storage is never destroyed.
alignas(CMutex) unsigned char s_MutexStorage[sizeof(CMutex)];

CMutex* MakeMutex() {
  CMutex* m = new (s_MutexStorage) CMutex("MemoryManagerMutex");
  g_MemoryManagerMutex = m;
  return m;
}

inline CMutex* Mutex() {
  static CMutex* const mutex = MakeMutex();
  return mutex;
}

// The lock is taken only once a second thread uses the manager: until then
// the program's first thread runs every entry point without it.
CFirstThreadLock s_Lock{Mutex};

// Exclusive use of the manager for one entry point: nested entries (an
// entry point calling another) take it again, as the recursive lock does.
struct Locked : CFirstThreadHold {
  Locked() : CFirstThreadHold(s_Lock) {}
};

// ---------------------------------------------------------------------------
// Reads of words that may lie outside any block the sanitizer knows of (the
// header before a pointer of unknown origin). The pointer is 4-aligned.
__attribute__((no_sanitize_address, noinline)) uint32_t PeekWord(const uint8_t* p) {
  return *reinterpret_cast<const volatile uint32_t*>(p);
}

inline void PokeWord(uint8_t* p, uint32_t value) { std::memcpy(p, &value, sizeof value); }

bool HasGuards(const uint8_t* user) {
  return PeekWord(user - 12) == kGuard1 && PeekWord(user - 8) == kGuard2;
}

inline int ClassOf(uint32_t size) {
  return size <= 8 ? 0 : static_cast<int>(std::bit_width(size - 1)) - 3;
}

[[noreturn]] void FatalMisuse(const char* what, const void* p) {
  std::fprintf(stderr, "MemoryManager: %s %p\n", what, p);
  std::fflush(stderr);
  __builtin_trap();
}

// ---------------------------------------------------------------------------
// Pools (all under the lock)

void IndexPage(PoolPage* page, uint32_t areaSize) {
  const uintptr_t start = reinterpret_cast<uintptr_t>(page->area);
  for (uintptr_t a = start; a < start + areaSize; a += kGranule) {
    const uintptr_t top = a >> 32;
    // Memory the index cannot name is of no use to the pools.
    if (top >= (uintptr_t{1} << kTopBits)) MemoryManager_OutOfMemory(areaSize);
    PoolPage**& leaf = s_PageIndex[top];
    if (!leaf) {
      // Mapped rather than cleared: a leaf spans 256 KB, of which a run
      // touches a few entries, and untouched pages of a mapping read as zero.
      constexpr size_t kLeafBytes = (size_t{1} << kLeafBits) * sizeof(PoolPage*);
      void* mapped = mmap(nullptr, kLeafBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (mapped == MAP_FAILED) MemoryManager_OutOfMemory(kLeafBytes);
      leaf = static_cast<PoolPage**>(mapped);
    }
    leaf[(a >> kGranuleShift) & ((uintptr_t{1} << kLeafBits) - 1)] = page;
  }
}

// The C library's heap (the program's break) asked for in huge pages once it
// has grown large. A program holding tens of megabytes of arrays touches them
// in 4 KB pages otherwise: a fault for each page on its first touch, and a
// translation-cache miss for every few rows read after (each a walk of two
// page tables under a hypervisor), costs that can come to more time than the
// program's own work. From kHugeHeapFrom bytes past the start on, the heap
// grows by kHeapStep at a time, so that most whole 2 MB ranges of each step
// lie inside the advised range before they are first touched. Small programs
// keep 4 KB pages, and so their footprint; a large one spends at most a
// partly used huge page or two more. Called after every call into the C
// library that may move the break, under the lock; the break is read without
// a system call.
#if defined(__GLIBC__)
constexpr uintptr_t kHugeHeapFrom = uintptr_t{32} << 20;
constexpr int kHeapStep = 32 << 20;
uintptr_t s_HeapStart = 0;    // the break when the manager started (0: not known)
uintptr_t s_HeapAdvised = 0;  // the end of the range advised so far (0: none yet)
void FollowHeap() {
  const uintptr_t end = reinterpret_cast<uintptr_t>(sbrk(0));
  // (A heap given back and grown again is a range never advised.)
  if (end < s_HeapAdvised) s_HeapAdvised = end;
  if (end == s_HeapAdvised || end == ~uintptr_t{0} || s_HeapStart == 0 || end <= s_HeapStart ||
      end - s_HeapStart < kHugeHeapFrom) {
    return;
  }
  uintptr_t from = s_HeapAdvised;
  if (from == 0) {
    mallopt(M_TOP_PAD, kHeapStep);
    from = s_HeapStart;
  }
  (void)madvise(reinterpret_cast<void*>(from), end - from, MADV_HUGEPAGE);
  s_HeapAdvised = end;
}
#else
void FollowHeap() {}
#endif

void MakePage(int c) {
  const PoolClass& k = kClasses[c];
  Pool& pool = s_Pools[c];
  auto* area = static_cast<uint8_t*>(std::aligned_alloc(kGranule, k.areaSize));
  if (!area) MemoryManager_OutOfMemory(size_t{k.areaSize} + k.blockSize + 4);
  auto* page = static_cast<PoolPage*>(std::malloc(sizeof(PoolPage)));
  if (!page) MemoryManager_OutOfMemory(sizeof(PoolPage));
  FollowHeap();
  page->area = area;
  page->pool = static_cast<uint32_t>(c);
  page->next = pool.firstPage;
  IndexPage(page, k.areaSize);
  pool.firstPage = page;
  ++pool.pages;
  // Every block is fresh; the highest is handed out first.
  const uint32_t count = BlocksPerPage(c);
  pool.freshArea = area;
  pool.freshLeft = count;
  pool.blocksFree += count;
  MM_POISON(area, k.areaSize);
}

void* PoolAllocLocked(uint32_t size, bool clear) {
  const int c = ClassOf(size);
  const uint32_t blockSize = kClasses[c].blockSize;
  Pool& pool = s_Pools[c];
  uint8_t* block;
  if (pool.freeHead) {
    block = static_cast<uint8_t*>(pool.freeHead);
    MM_UNPOISON(block, sizeof(void*));
    std::memcpy(&pool.freeHead, block, sizeof(void*));
  } else {
    if (pool.freshLeft == 0) MakePage(c);
    --pool.freshLeft;
    block = pool.freshArea + size_t{pool.freshLeft} * blockSize;
    // A fresh block holds the fill pattern, unless it is cleared below.
    if (!clear) {
      MM_UNPOISON(block, blockSize);
      std::memset(block, kFreshBlockFill, blockSize);
    }
  }
  --pool.blocksFree;
  ++pool.blocksInUse;
  s_BytesHandedOut += blockSize;
  if (clear) {
    MM_UNPOISON(block, blockSize);
    std::memset(block, 0, blockSize);
  }
  // Only the requested bytes are usable: an overrun inside the class block is
  // still caught under the sanitizer.
  MM_POISON(block, blockSize);
  MM_UNPOISON(block, size);
  return block;
}

void PoolFreeLocked(PoolPage* page, uint8_t* block) {
  Pool& pool = s_Pools[page->pool];
  const uint32_t blockSize = kClasses[page->pool].blockSize;
#if defined(RUNNER_SANITIZE)
  // A live block has at least its first byte usable; a freed one has none.
  if (__asan_address_is_poisoned(block)) FatalMisuse("block freed twice:", block);
#endif
  MM_UNPOISON(block, sizeof(void*));
  std::memcpy(block, &pool.freeHead, sizeof(void*));
  pool.freeHead = block;
  ++pool.blocksFree;
  --pool.blocksInUse;
  s_BytesHandedOut -= blockSize;
  MM_POISON(block, blockSize);
}

// ---------------------------------------------------------------------------
// Large blocks (under the lock). size + 16 fits in 32 bits.

// With `clear` the bytes come zeroed from the C library, which takes fresh
// pages from the system as they are (zero) instead of writing them: a large
// cleared block costs no time for the bytes it never touches.
uint8_t* LargeAllocLocked(uint32_t size, bool clear = false) {
  auto* raw = static_cast<uint8_t*>(clear ? std::calloc(1, size_t{size} + kHeaderSize)
                                          : std::malloc(size_t{size} + kHeaderSize));
  if (!raw) MemoryManager_OutOfMemory(size);
  FollowHeap();
  PokeWord(raw, size);
  PokeWord(raw + 4, kGuard1);
  PokeWord(raw + 8, kGuard2);
  PokeWord(raw + 12, 0);
  g_MemStats.bytesInUse += size;
  g_MemStats.bytesTracked += size;
  g_MemStats.bytesFromHeap += size;
  ++g_MemStats.blockCount;
  s_BytesHandedOut += size;
  return raw + kHeaderSize;
}

void LargeFreeLocked(uint8_t* user) {
  uint8_t* raw = user - kHeaderSize;
  const uint32_t size = PeekWord(raw);
  g_MemStats.bytesInUse -= size;
  g_MemStats.bytesTracked -= size;
  g_MemStats.bytesFromHeap -= size;
  --g_MemStats.blockCount;
  s_BytesHandedOut -= size;
  // A second free of the same pointer is then not taken for a live block.
  PokeWord(raw + 4, 0);
  PokeWord(raw + 8, 0);
  std::free(raw);
  FollowHeap();
}

// ---------------------------------------------------------------------------
// What a pointer is (under the lock).

enum class BlockKind { Foreign, Pool, BadPool, Large, Aligned };
struct BlockRef {
  BlockKind kind = BlockKind::Foreign;
  PoolPage* page = nullptr;
  uint8_t* large = nullptr;  // the large block's user address
  uint32_t capacity = 0;     // bytes usable from the pointer
};

BlockRef Identify(const void* p) {
  BlockRef r;
  auto* u = static_cast<uint8_t*>(const_cast<void*>(p));
  if (PoolPage* page = PageOf(p)) {
    const uint32_t blockSize = kClasses[page->pool].blockSize;
    const uintptr_t offset = reinterpret_cast<uintptr_t>(u) - reinterpret_cast<uintptr_t>(page->area);
    r.page = page;
    r.capacity = blockSize;
    r.kind = (offset < kClasses[page->pool].areaSize && (offset & (blockSize - 1)) == 0 &&
              offset / blockSize < BlocksPerPage(static_cast<int>(page->pool)))
                 ? BlockKind::Pool
                 : BlockKind::BadPool;
    return r;
  }
  // Every large and aligned block of ours is 16-aligned.
  if (reinterpret_cast<uintptr_t>(u) & 15) return r;
  if (HasGuards(u)) {
    r.kind = BlockKind::Large;
    r.large = u;
    r.capacity = PeekWord(u - kHeaderSize);
    return r;
  }
  const uint32_t mark = PeekWord(u - 4);
  if (mark & kAlignedMark) {
    const uint32_t distance = mark & ~kAlignedMark;
    uint8_t* base = u - distance;
    if (distance != 0 && distance < kMaxAlignDistance && (distance & 15) == 0 && HasGuards(base)) {
      r.kind = BlockKind::Aligned;
      r.large = base;
      r.capacity = PeekWord(base - kHeaderSize) - distance;
    }
  }
  return r;
}

void* NewBlock(size_t size) {
  if (size == 0) size = 1;
  if (size >= MemoryManager_MaxSize) MemoryManager_OutOfMemory(size);
  return MemoryManager_Alloc(static_cast<uint32_t>(size), __FILE__, __LINE__, false);
}

void* NewAlignedBlock(size_t size, std::align_val_t alignment) {
  if (size == 0) size = 1;
  if (size >= MemoryManager_MaxSize) MemoryManager_OutOfMemory(size);
  void* p = MemoryManager_AllocAligned(static_cast<uint32_t>(size), static_cast<uint32_t>(alignment), __FILE__,
                                       __LINE__, false);
  if (!p) MemoryManager_OutOfMemory(size);
  return p;
}

}  // namespace

// ---------------------------------------------------------------------------
// Entry points

void* MemoryManager_PoolAlloc(uint32_t size, bool clear) {
  if (size == 0 || size > kMaxPoolSize) return nullptr;
  Locked lock;
  return PoolAllocLocked(size, clear);
}

void* MemoryManager_AllocBlock(uint32_t size, const char*, int32_t, bool clear) {
  if (size == 0 || size >= MemoryManager_MaxSize) return nullptr;
  if (size <= kMaxPoolSize) {
    Locked lock;
    return PoolAllocLocked(size, clear);
  }
  uint8_t* p;
  {
    Locked lock;
    p = LargeAllocLocked(size, clear);
  }
  return p;
}

void* MemoryManager_Alloc(uint32_t size, const char* file, int32_t line, bool clear) {
  if (size == 0 || size >= MemoryManager_MaxSize) return nullptr;
  void* p;
  const bool large = size > kMaxPoolSize;
  {
    Locked lock;
    p = large ? static_cast<void*>(LargeAllocLocked(size, clear)) : PoolAllocLocked(size, clear);
    if (g_MemLogOpen) MemoryManager_LogBlock(MEMLOG_ALLC, nullptr, p, size);
  }
  return p;
}

void* MemoryManager_AllocAligned(uint32_t size, uint32_t alignment, const char*, int32_t, bool clear) {
  if (size == 0) return nullptr;
  if (alignment == 0) alignment = 1;
  if (!std::has_single_bit(alignment) || alignment > kMaxAlignDistance) return nullptr;
  // Large blocks are 16-aligned already; beyond that, room to move forward.
  const uint64_t need = uint64_t{size} + (alignment > 16 ? alignment - 1 : 0);
  if (need >= MemoryManager_MaxSize) return nullptr;
  uint8_t* aligned;
  {
    Locked lock;
    uint8_t* base = LargeAllocLocked(static_cast<uint32_t>(need), clear);
    const uintptr_t b = reinterpret_cast<uintptr_t>(base);
    aligned = reinterpret_cast<uint8_t*>((b + alignment - 1) & ~uintptr_t{alignment - 1});
    if (aligned != base) {
      // The bytes before the mark are cleared so that no stale data there
      // reads as a large block's guards.
      std::memset(aligned - 16, 0, 12);
      PokeWord(aligned - 4, kAlignedMark | static_cast<uint32_t>(aligned - base));
    }
    if (g_MemLogOpen) MemoryManager_LogBlock(MEMLOG_ALLC, nullptr, aligned, size);
  }
  return aligned;
}

void MemoryManager_Free(void* p) {
  if (!p) return;
  Locked lock;
  if (g_MemLogOpen) MemoryManager_LogBlock(MEMLOG_FREE, p, nullptr, 0);
  const BlockRef b = Identify(p);
  switch (b.kind) {
    case BlockKind::Pool:
      PoolFreeLocked(b.page, static_cast<uint8_t*>(p));
      break;
    case BlockKind::Large:
    case BlockKind::Aligned:
      LargeFreeLocked(b.large);
      break;
    case BlockKind::BadPool:
      FatalMisuse("free of an address inside a pool that is not a block:", p);
    case BlockKind::Foreign:
      std::free(p);
      break;
  }
}

namespace {
// The block a resize is asked for; one the manager did not make ends the run.
BlockRef IdentifyForResize(void* p) {
  const BlockRef b = Identify(p);
  if (b.kind == BlockKind::Foreign || b.kind == BlockKind::BadPool) {
    if (g_DebugConsole) g_DebugConsole->Output("Why are we reallocing a block that we didn't alloc?!\n");
    std::fflush(stdout);
    __builtin_trap();
  }
  return b;
}

// Resizes a large block (its user address) through the C library, keeping
// the header and the counters right. Under the lock.
uint8_t* LargeResizeLocked(uint8_t* user, uint32_t size) {
  uint8_t* raw = user - kHeaderSize;
  const uint32_t old = PeekWord(raw);
  // The old header stops naming a live block before the C library may free it.
  PokeWord(raw + 4, 0);
  PokeWord(raw + 8, 0);
  auto* grown = static_cast<uint8_t*>(std::realloc(raw, size_t{size} + kHeaderSize));
  if (!grown) MemoryManager_OutOfMemory(size);
  FollowHeap();
  PokeWord(grown, size);
  PokeWord(grown + 4, kGuard1);
  PokeWord(grown + 8, kGuard2);
  g_MemStats.bytesInUse += size - old;
  g_MemStats.bytesTracked += size - old;
  g_MemStats.bytesFromHeap += size - old;
  s_BytesHandedOut += int64_t{size} - old;
  // Logged as a new block and the end of the old one; a block resized where
  // it lies ends before it starts again, so that it reads as live.
  if (g_MemLogOpen) {
    uint8_t* now = grown + kHeaderSize;
    if (now == user) MemoryManager_LogBlock(MEMLOG_FREE, user, nullptr, 0);
    MemoryManager_LogBlock(MEMLOG_ALLC, nullptr, now, size);
    if (now != user) MemoryManager_LogBlock(MEMLOG_FREE, user, nullptr, 0);
  }
  return grown + kHeaderSize;
}
}  // namespace

void* MemoryManager_Grow(void* p, uint32_t size, uint32_t keep, const char* file, int32_t line) {
  if (!p) return MemoryManager_Alloc(size, file, line, false);
  Locked lock;
  const BlockRef b = IdentifyForResize(p);
  if (b.capacity >= size) {
    if (b.kind == BlockKind::Pool) MM_UNPOISON(p, size);
    return p;
  }
  if (size >= MemoryManager_MaxSize) return nullptr;
  if (b.kind == BlockKind::Large && size > kMaxPoolSize) return LargeResizeLocked(b.large, size);
  if (keep > b.capacity) keep = b.capacity;
  void* q = MemoryManager_Alloc(size, file, line, false);
  if (b.kind == BlockKind::Pool) MM_UNPOISON(p, keep);
  if (keep) std::memcpy(q, p, keep);
  MemoryManager_Free(p);
  return q;
}

void* MemoryManager_Realloc(void* p, uint32_t size, const char* file, int32_t line) {
  if (!p) return MemoryManager_Alloc(size, file, line, true);
  Locked lock;
  const BlockRef b = IdentifyForResize(p);
  if (b.capacity >= size) {
    // Never shrunk; the caller may now use `size` bytes of it.
    if (b.kind == BlockKind::Pool) MM_UNPOISON(p, size);
    return p;
  }
  void* q = MemoryManager_Alloc(size, file, line, true);
  if (!q) return nullptr;  // a size that cannot be had; p stays valid
  if (b.kind == BlockKind::Pool) MM_UNPOISON(p, b.capacity);
  std::memcpy(q, p, b.capacity);
  MemoryManager_Free(p);
  return q;
}

void* MemoryManager_ReallocAssign(void** pp, uint32_t size, const char* file, int32_t line) {
  *pp = MemoryManager_Realloc(*pp, size, file, line);
  return *pp;
}

bool MemoryManager_IsAllocated(const void* p) {
  if (!p) return false;
  Locked lock;
  const BlockKind kind = Identify(p).kind;
  return kind == BlockKind::Large || kind == BlockKind::Aligned;
}

void MemoryManager_DumpUsage() {
  const uint32_t used = g_MemStats.bytesInUse;
  if (g_DebugConsole)
    g_DebugConsole->Output("Total memory used = %d(0x%08lx) bytes\n", static_cast<int>(used),
                           static_cast<unsigned long>(used));
}

void MemoryManager_RunLocked(void (*routine)(void* context), void* context) {
  Locked lock;
  routine(context);
}

int64_t MemoryManager_BytesInUse() {
  Locked lock;
  return s_BytesHandedOut;
}

MemoryPoolInfo MemoryManager_PoolInfo(int index) {
  MemoryPoolInfo info{};
  if (index < 0 || index >= MemoryManager_PoolCount) return info;
  Locked lock;
  const Pool& pool = s_Pools[index];
  info.blockSize = kClasses[index].blockSize;
  info.blocksPerPage = BlocksPerPage(index);
  info.pages = pool.pages;
  info.blocksInUse = pool.blocksInUse;
  info.blocksFree = pool.blocksFree;
  return info;
}

void MemoryManager_OutOfMemory(size_t size) {
  // The log's buffered records reach its file (no allocation on the way).
  MemoryManager_FlushLog();
  if (!g_Headless && !g_HeadlessNoDialogs) Platform_ShowMessageBox("Out of Memory!", "Fatal Memory Error");
  std::fprintf(stderr, "Out of Memory allocating %zu bytes\n", size);
  std::fflush(stderr);
  // Ends at once, with the run's failure code: no exit handlers run on a
  // heap that cannot serve them.
  std::_Exit(1);
}

namespace {
// A child made by fork while another thread held the lock would find it taken
// for ever: the forking thread holds it across the fork instead (a thread
// other than the owner makes the manager shared first, so that the owner is
// not inside it unlocked).
void LockForFork() { s_Lock.LockOutside(); }
void UnlockAfterFork() { s_Lock.UnlockOutside(); }
}  // namespace

void MemoryManager_Init() {
  Locked lock;
  if (s_Initialised) return;
  s_Initialised = true;
  pthread_atfork(LockForFork, UnlockAfterFork, UnlockAfterFork);
#if defined(__GLIBC__)
  // Large blocks (growing strings and arrays) stay with the allocator when
  // freed instead of going back to the system each time.
  mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
  s_HeapStart = (reinterpret_cast<uintptr_t>(sbrk(0)) + 4095) & ~uintptr_t{4095};
#endif
  MemoryManager_OpenLog();
}

void MemoryManager_InstallHandlers() { MemoryManager_Init(); }

namespace {
// Runs before the program's ordinary static constructors.
__attribute__((constructor(101))) void MemoryManager_StartUp() {
  MemoryManager_InstallHandlers();
}
}  // namespace

// ---------------------------------------------------------------------------
// Global operator new and delete, every form.

void* operator new(std::size_t size) { return NewBlock(size); }
void* operator new[](std::size_t size) { return NewBlock(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return NewBlock(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return NewBlock(size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return NewAlignedBlock(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return NewAlignedBlock(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return NewAlignedBlock(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return NewAlignedBlock(size, alignment);
}

void operator delete(void* p) noexcept { MemoryManager_Free(p); }
void operator delete[](void* p) noexcept { MemoryManager_Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { MemoryManager_Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { MemoryManager_Free(p); }
void operator delete(void* p, std::size_t) noexcept { MemoryManager_Free(p); }
void operator delete[](void* p, std::size_t) noexcept { MemoryManager_Free(p); }
void operator delete(void* p, std::align_val_t) noexcept { MemoryManager_Free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { MemoryManager_Free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { MemoryManager_Free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { MemoryManager_Free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { MemoryManager_Free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { MemoryManager_Free(p); }

char* MemoryManager_CopyText(const char* text, size_t length, const char* file, int32_t line) {
  if (text == nullptr) length = 0;
  else if (length == MM_TEXT_WHOLE) length = std::strlen(text);
  char* copy = static_cast<char*>(MemoryManager_Alloc(MemoryManager_Size32(length + 1), file, line, false));
  if (copy == nullptr) return nullptr;
  if (length != 0) std::memcpy(copy, text, length);
  copy[length] = 0;
  return copy;
}
