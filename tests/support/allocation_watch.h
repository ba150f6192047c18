// The largest block the allocator handed out while a piece of code ran, for
// tests that feed a reader a few hostile bytes and check that it never asked
// for a block those bytes cannot justify (a refusal that comes only after a
// gigabyte was taken is still a fault). Only the sanitizer build can watch
// the allocator: elsewhere Watching() is false and the count stays 0.
#pragma once

#include <atomic>
#include <cstddef>

#if defined(RUNNER_SANITIZE)
#include <sanitizer/allocator_interface.h>
#endif

namespace allocation_watch {

inline std::atomic<bool> g_on{false};
inline std::atomic<size_t> g_largest{0};

#if defined(RUNNER_SANITIZE)
inline void OnAllocate(const volatile void*, size_t size) {
  if (!g_on.load(std::memory_order_relaxed)) return;
  size_t seen = g_largest.load(std::memory_order_relaxed);
  while (size > seen && !g_largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
}
inline void OnFree(const volatile void*) {}

// The hooks cannot be taken out again: they are installed once for the
// process and only count while a watch is on.
inline bool Install() {
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnAllocate, OnFree) != 0;
  return installed;
}
#else
inline bool Install() { return false; }
#endif

// True when LargestBlockDuring can see the allocator in this build.
inline bool Watching() { return Install(); }

// Runs `code` and answers the size of the largest block allocated meanwhile
// (by any thread); 0 when the allocator cannot be watched.
template <class Code>
size_t LargestBlockDuring(Code&& code) {
  Install();
  g_largest = 0;
  g_on = true;
  code();
  g_on = false;
  return g_largest.load();
}

}  // namespace allocation_watch
