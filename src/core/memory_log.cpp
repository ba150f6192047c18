#include "core/memory_log.h"

uint8_t g_MemLogOpen = 0;

void MemoryManager_OpenLog() {}

int32_t MemoryManager_PushTag(const char*) { return 0; }

void MemoryManager_PopTag() {}

void MemoryManager_LogEvent(const char*, ...) {}

void MemoryManager_LogBlock(int32_t, const void*, const void*, uint32_t) {}
