// Allocation and release of mixed small blocks (8 to 256 bytes): the memory
// manager against the C library's malloc and free, on one thread and on four
// at once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "core/memory_manager.h"

namespace {

constexpr int kBatch = 512;

// The same sizes and release order for both allocators.
struct Workload {
  std::vector<uint32_t> sizes;
  std::vector<int> freeOrder;
  Workload() : sizes(kBatch), freeOrder(kBatch) {
    std::mt19937 rng(20240601);
    std::uniform_int_distribution<uint32_t> size(8, 256);
    for (auto& s : sizes) s = size(rng);
    for (int i = 0; i < kBatch; ++i) freeOrder[i] = i;
    std::shuffle(freeOrder.begin(), freeOrder.end(), rng);
  }
};
const Workload& Work() {
  static const Workload w;
  return w;
}

struct ManagerAllocator {
  static void* Alloc(uint32_t n) { return MemoryManager_Alloc(n, __FILE__, __LINE__, false); }
  static void Free(void* p) { MemoryManager_Free(p); }
};
struct LibcAllocator {
  static void* Alloc(uint32_t n) { return std::malloc(n); }
  static void Free(void* p) { std::free(p); }
};

template <class A>
void BM_MixedSmallBlocks(benchmark::State& state) {
  const Workload& w = Work();
  std::vector<void*> blocks(kBatch);
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      auto* p = static_cast<uint8_t*>(A::Alloc(w.sizes[i]));
      p[0] = static_cast<uint8_t>(i);
      blocks[i] = p;
    }
    benchmark::ClobberMemory();
    for (int i = 0; i < kBatch; ++i) A::Free(blocks[w.freeOrder[i]]);
  }
  // One item is one allocation and its release.
  state.SetItemsProcessed(state.iterations() * kBatch);
}

BENCHMARK_TEMPLATE(BM_MixedSmallBlocks, ManagerAllocator)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK_TEMPLATE(BM_MixedSmallBlocks, LibcAllocator)->Threads(1)->Threads(4)->UseRealTime();

// A block of range(0) bytes allocated, touched and freed over and over: the
// cost of a large block that does not go back to the system on every free.
template <class A>
void BM_LargeBlockCycle(benchmark::State& state) {
  const auto size = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    auto* p = static_cast<uint8_t*>(A::Alloc(size));
    p[0] = 1;
    p[size - 1] = 2;
    benchmark::DoNotOptimize(p);
    A::Free(p);
  }
}
BENCHMARK_TEMPLATE(BM_LargeBlockCycle, ManagerAllocator)->Arg(64 << 10)->Arg(1 << 20)->Arg(8 << 20);

}  // namespace
