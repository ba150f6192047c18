// The memory manager: every allocation of the program goes through these
// routines, which name the source file and line of their call site.
#pragma once
#include <cstddef>
#include <cstdint>

void* MemoryManager_Alloc(uint32_t size, const char* file, int32_t line, bool clear);
void* MemoryManager_AllocAligned(uint32_t size, uint32_t alignment, const char* file, int32_t line, bool clear);
void* MemoryManager_Realloc(void* p, uint32_t size, const char* file, int32_t line);
void* MemoryManager_ReallocAssign(void** pp, uint32_t size, const char* file, int32_t line);
void MemoryManager_Free(void* p);
bool MemoryManager_IsAllocated(const void* p);
void MemoryManager_DumpUsage();
[[noreturn]] void MemoryManager_OutOfMemory(size_t size);

// Bytes handed out and not yet freed (the manager's own count).
int64_t MemoryManager_BytesInUse();

// Shorthands that record the call site.
#define MM_Alloc(size) MemoryManager_Alloc((uint32_t)(size), __FILE__, __LINE__, false)
#define MM_AllocClear(size) MemoryManager_Alloc((uint32_t)(size), __FILE__, __LINE__, true)
#define MM_Realloc(p, size) MemoryManager_Realloc((p), (uint32_t)(size), __FILE__, __LINE__)
#define MM_Free(p) MemoryManager_Free(p)
