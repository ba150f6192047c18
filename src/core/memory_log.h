// The memory log: an optional binary record of every allocation and free,
// with allocation tags and free-text events. Not kept yet: these entry points
// do nothing, so that the memory manager and the tagging call sites need no
// change once the log is written.
#pragma once
#include <cstdint>

// Record kinds of MemoryManager_LogBlock.
enum MemoryLogKind : int32_t { MEMLOG_ALLC = 0, MEMLOG_REAL = 1, MEMLOG_FREE = 2 };

// Non-zero while the log is open; the manager builds no record otherwise.
extern uint8_t g_MemLogOpen;

// Opens the log when the command line asks for it (called by
// MemoryManager_Init).
void MemoryManager_OpenLog();

// Pushes an allocation tag (a text owned by the caller) on the tag-keeping
// thread and returns the new depth; 0 elsewhere.
int32_t MemoryManager_PushTag(const char* tag);
void MemoryManager_PopTag();
// A free-text event record.
void MemoryManager_LogEvent(const char* format, ...) __attribute__((format(printf, 1, 2)));
// One block record: kind MEMLOG_ALLC, MEMLOG_REAL or MEMLOG_FREE. Called under
// the memory manager's lock.
void MemoryManager_LogBlock(int32_t kind, const void* oldAddress, const void* newAddress, uint32_t size);
