/*
 * Linear, case-sensitive searches over an array of managed name copies that grows by one slot per
 * append.
 */
#include "core/name_table.h"

#include <cstring>

#include "core/memory_manager.h"

int32_t NameTable::FindFirst(const char* name) const {
  if (!name) return -1;
  for (int32_t i = 0; i < count; ++i) {
    if (names[i] && std::strcmp(names[i], name) == 0) return i;
  }
  return -1;
}

int32_t NameTable::FindLast(const char* name) const {
  if (!name) return -1;
  for (int32_t i = count - 1; i >= 0; --i) {
    if (names[i] && std::strcmp(names[i], name) == 0) return i;
  }
  return -1;
}

int32_t NameTable::Add(const char* name) {
  // The block may move, so pointers into the old array go stale. With count 3 the name lands in
  // slot 3, and 3 is returned.
  names = (char**)MM_Realloc(names, sizeof(char*) * (size_t)(count + 1));
  names[count] = MM_CopyText(name);
  return count++;
}

void NameTable::Clear() {
  for (int32_t i = 0; i < count; ++i) {
    if (names[i]) MM_Free(names[i]);
  }
  if (names) MM_Free(names);
  names = nullptr;
  count = 0;
}
