// The memory manager: every allocation of the program goes through these
// routines, which name the source file and line of their call site. Small
// blocks (1 to 256 bytes) come from six pools of fixed-size blocks; larger ones
// from the C library's heap behind a 16-byte guarded header. Any thread may
// call: while only the thread that started the program has used it, it takes
// no lock; from the first use by another thread on, one recursive lock
// ("MemoryManagerMutex") serialises all of it.
// The global C++ operator new and delete are served by it too.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>

class CMutex;

// Sizes are 32-bit. A request whose header would overflow 32 bits
// (MemoryManager_MaxSize and above) yields null.
constexpr uint32_t MemoryManager_MaxSize = 0xFFFFFFEFu;

// A block of `size` bytes; null for size 0. With `clear` the bytes are zero.
void* MemoryManager_Alloc(uint32_t size, const char* file, int32_t line, bool clear);
// The step of MemoryManager_Alloc under the lock (pool or large block).
void* MemoryManager_AllocBlock(uint32_t size, const char* file, int32_t line, bool clear);
// A block of the size's pool class; null when size is 0 or above 256.
void* MemoryManager_PoolAlloc(uint32_t size, bool clear);
// A block whose address is a multiple of `alignment` (a power of two up to
// 8192); null for size 0 or an alignment outside that range.
void* MemoryManager_AllocAligned(uint32_t size, uint32_t alignment, const char* file, int32_t line, bool clear);
// Grows a block, never shrinks it: a size the block already holds returns p
// unchanged (size 0 included); otherwise a new block, the old contents copied,
// the bytes after them zero, and p freed. p null: a new zeroed block.
void* MemoryManager_Realloc(void* p, uint32_t size, const char* file, int32_t line);
// Grows a block for a caller that fills what lies past its first `keep`
// bytes itself (a growing text or array row): a block that already holds
// `size` bytes returns p; otherwise a block of at least `size` bytes whose
// first `keep` bytes are p's, the rest not cleared, and p freed. A large block
// is resized by the C library, which may extend it where it lies. p null: a
// new block, not cleared. Null only for a size that cannot be had (p stays
// valid).
void* MemoryManager_Grow(void* p, uint32_t size, uint32_t keep, const char* file, int32_t line);
// MemoryManager_Realloc(*pp, ...) stored back through pp.
void* MemoryManager_ReallocAssign(void** pp, uint32_t size, const char* file, int32_t line);
// Null is ignored. A pointer the manager did not make goes to the C library.
void MemoryManager_Free(void* p);
// True for a live large or aligned block; false for null and pool blocks.
bool MemoryManager_IsAllocated(const void* p);
// Writes the large-block byte count to the debug console.
void MemoryManager_DumpUsage();
// Out of memory ends the run: a message box (unless headless), the line
// "Out of Memory allocating %zu bytes\n" on standard output, exit code -1.
[[noreturn]] void MemoryManager_OutOfMemory(size_t size);
// Start-up: run before any static constructor; safe to call more than once.
void MemoryManager_InstallHandlers();
void MemoryManager_Init();

// Runs routine(context) under the manager's lock (the memory log's writers
// outside an allocation).
void MemoryManager_RunLocked(void (*routine)(void* context), void* context);

// Bytes handed out and not yet freed (the manager's own count). A pool block
// counts its class size, a large block its requested size, an aligned block
// the large block under it.
int64_t MemoryManager_BytesInUse();

// Counters of large blocks only, changed under the lock and read without it
// by the debug overlay.
struct MemoryStats {
  uint32_t bytesInUse;
  uint32_t bytesTracked;
  uint32_t blockCount;
  uint32_t bytesFromHeap;
};
extern MemoryStats g_MemStats;
// The manager's lock; made by the first call that needs it (once a second
// thread uses the manager), never destroyed.
extern CMutex* g_MemoryManagerMutex;

// The pool classes: block sizes 8, 16, 32, 64, 128 and 256.
constexpr int MemoryManager_PoolCount = 6;
// The bytes a block asked for with `size` bytes takes anyway: its pool
// class's block size up to 256, else size. Asking for that many costs no more
// and leaves the rest usable (a growing text uses it).
constexpr uint32_t MemoryManager_BlockSizeFor(uint32_t size) {
  if (size > 256) return size;
  return size <= 8 ? 8u : 1u << std::bit_width(size - 1);
}
struct MemoryPoolInfo {
  uint32_t blockSize;
  uint32_t blocksPerPage;
  uint32_t pages;
  uint32_t blocksInUse;
  uint32_t blocksFree;
};
// The state of pool `index` (0..5), taken under the lock.
MemoryPoolInfo MemoryManager_PoolInfo(int index);

// A size_t request as the manager's 32-bit size: one that does not fit
// becomes a size that fails (null).
constexpr uint32_t MemoryManager_Size32(size_t size) {
  return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

// A managed, terminated copy of the first `length` bytes of the text, or of
// the whole text for MM_TEXT_WHOLE; null gives the empty text.
constexpr size_t MM_TEXT_WHOLE = ~static_cast<size_t>(0);
char* MemoryManager_CopyText(const char* text, size_t length, const char* file, int32_t line);

// Shorthands that record the call site.
#define MM_CopyText(text) MemoryManager_CopyText((text), MM_TEXT_WHOLE, __FILE__, __LINE__)
#define MM_CopyTextLength(text, length) MemoryManager_CopyText((text), (length), __FILE__, __LINE__)
#define MM_Alloc(size) MemoryManager_Alloc(MemoryManager_Size32(size), __FILE__, __LINE__, false)
#define MM_AllocClear(size) MemoryManager_Alloc(MemoryManager_Size32(size), __FILE__, __LINE__, true)
#define MM_Realloc(p, size) MemoryManager_Realloc((p), MemoryManager_Size32(size), __FILE__, __LINE__)
#define MM_Free(p) MemoryManager_Free(p)
#define MM_Grow(p, size, keep) \
  MemoryManager_Grow((p), MemoryManager_Size32(size), MemoryManager_Size32(keep), __FILE__, __LINE__)
