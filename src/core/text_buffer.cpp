#include "core/text_buffer.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>

#include "core/crt_compat.h"
#include "core/memory_manager.h"

namespace {

// Moves the buffer to a new block of newCapacity bytes (the whole old block is
// copied over). Capacities are kept in 32 bits: a request beyond that is out
// of memory.
template <typename Alloc, typename Release>
void Regrow(char** text, int32_t* capacity, int64_t newCapacity, Alloc alloc, Release release) {
  if (newCapacity > INT32_MAX) MemoryManager_OutOfMemory((size_t)newCapacity);
  char* block = alloc((size_t)newCapacity);
  if (*text) {
    std::memcpy(block, *text, (size_t)*capacity);
    release(*text);
  } else {
    block[0] = 0;
  }
  *text = block;
  *capacity = (int32_t)newCapacity;
}

// Makes room for n bytes after the length: the capacity grows by half (or to
// 1.5 × n from nothing), raised to 1.5 × (n + length) when that is larger, and
// never below what the request needs.
template <typename Alloc, typename Release>
char* ReserveIn(char** text, int32_t* capacity, int32_t length, int32_t n, Alloc alloc, Release release) {
  if (n < 0) n = 0;
  if ((int64_t)*capacity - length - 1 < n) {
    int64_t newCapacity = *capacity == 0 ? (int64_t)n * 3 / 2 : (int64_t)*capacity * 3 / 2;
    newCapacity = std::max(newCapacity, ((int64_t)n + length) * 3 / 2);
    newCapacity = std::max(newCapacity, (int64_t)n + length + 1);
    Regrow(text, capacity, newCapacity, alloc, release);
  }
  return *text + length;
}

char* HeapAlloc(size_t n) { return new char[n]; }
void HeapFree(char* p) { delete[] p; }
char* ManagedAlloc(size_t n) { return (char*)MM_Alloc(n); }
void ManagedFree(char* p) { MM_Free(p); }

template <typename Buffer, typename Alloc, typename Release>
void AppendIn(Buffer* b, const char* s, Alloc alloc, Release release) {
  if (!s) return;
  const size_t len = std::strlen(s);
  if (len >= (size_t)INT32_MAX) MemoryManager_OutOfMemory(len);
  char* dst = ReserveIn(&b->text, &b->capacity, b->length, (int32_t)len + 1, alloc, release);
  std::memcpy(dst, s, len + 1);
  b->length += (int32_t)len;
}

}  // namespace

void CTextBuilder::Free() {
  delete[] text;
  text = nullptr;
  capacity = 0;
  length = 0;
}

char* CTextBuilder::Reserve(int32_t n) { return ReserveIn(&text, &capacity, length, n, HeapAlloc, HeapFree); }

void CTextBuilder::Append(const char* s) { AppendIn(this, s, HeapAlloc, HeapFree); }

void CTextBuilder::Printf(const char* format, ...) {
  if (!format) return;
  const int32_t formatLength = (int32_t)std::min<size_t>(std::strlen(format), INT32_MAX / 4);
  Reserve(std::max(16, formatLength));
  text[capacity - 1] = 0;
  va_list ap;
  va_start(ap, format);
  const std::string formatted = Crt_FormatV(format, ap);
  va_end(ap);
  if (formatted.size() >= (size_t)INT32_MAX) MemoryManager_OutOfMemory(formatted.size());
  const int32_t written = (int32_t)formatted.size();
  if (written > capacity - length - 1) {
    // Too small: grow by at least half again the format's length, and to
    // what the text needs.
    const int64_t b = (int64_t)capacity + (int64_t)std::max(32, formatLength) * 3 / 2;
    int64_t newCapacity = (capacity == 0 ? b : (int64_t)capacity) * 3 / 2;
    newCapacity = std::max(newCapacity, (b + length) * 3 / 2);
    newCapacity = std::max(newCapacity, (int64_t)length + written + 1);
    Regrow(&text, &capacity, newCapacity, HeapAlloc, HeapFree);
  }
  std::memcpy(text + length, formatted.data(), (size_t)written);
  length += written;
  text[length] = 0;
}

void CStringBuffer::Free() {
  if (text) MM_Free(text);
  text = nullptr;
  capacity = 0;
  length = 0;
}

char* CStringBuffer::Reserve(int32_t n) { return ReserveIn(&text, &capacity, length, n, ManagedAlloc, ManagedFree); }

void CStringBuffer::Append(const char* s) { AppendIn(this, s, ManagedAlloc, ManagedFree); }
