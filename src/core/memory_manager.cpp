// Provisional memory manager: forwards to the C library until the pooled
// manager lands.
#include "core/memory_manager.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

void* MemoryManager_Alloc(uint32_t size, const char*, int32_t, bool clear) {
  if (size == 0) return nullptr;
  void* p = clear ? std::calloc(1, size) : std::malloc(size);
  if (!p) MemoryManager_OutOfMemory(size);
  return p;
}
void* MemoryManager_AllocAligned(uint32_t size, uint32_t alignment, const char* file, int32_t line, bool clear) {
  if (size == 0) return nullptr;
  void* p = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  if (!p) MemoryManager_OutOfMemory(size);
  if (clear) std::memset(p, 0, size);
  return p;
}
void* MemoryManager_Realloc(void* p, uint32_t size, const char*, int32_t) {
  if (size == 0) return p;
  void* q = std::realloc(p, size);
  if (!q) MemoryManager_OutOfMemory(size);
  return q;
}
void* MemoryManager_ReallocAssign(void** pp, uint32_t size, const char* file, int32_t line) {
  *pp = MemoryManager_Realloc(*pp, size, file, line);
  return *pp;
}
void MemoryManager_Free(void* p) { std::free(p); }
bool MemoryManager_IsAllocated(const void*) { return false; }
void MemoryManager_DumpUsage() {}
int64_t MemoryManager_BytesInUse() { return 0; }
void MemoryManager_OutOfMemory(size_t size) {
  std::printf("Out of Memory allocating %zu bytes\n", size);
  std::fflush(stdout);
  std::exit(-1);
}
