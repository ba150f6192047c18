// Data structures at scale: a map filled and searched with a million keys
// (texts, against std::unordered_map; whole and fractional numbers), a list
// of a million values added and sorted, and region operations over a
// 1000 x 1000 grid.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/hash.h"
#include "core/random.h"
#include "data/ds_services.h"

namespace {

constexpr int32_t kKeys = 1000000;

std::vector<RValue> MakeKeys() {
  std::vector<RValue> keys((size_t)kKeys);
  char text[24];
  for (int32_t i = 0; i < kKeys; ++i) {
    std::snprintf(text, sizeof text, "key%d", i);
    keys[(size_t)i] = RValue_MakeUndefined();
    RValue_InitString(&keys[(size_t)i], text);
  }
  return keys;
}

// Sets every key, then finds every key once. Argument: the bucket count.
void BM_MapSetFind(benchmark::State& state) {
  CRC32_Init();
  std::vector<RValue> keys = MakeKeys();
  for (auto _ : state) {
    CDS_Map map((int32_t)state.range(0));
    for (int32_t i = 0; i < kKeys; ++i) {
      RValue v = RValue_MakeReal(i);
      map.Set(&keys[(size_t)i], &v, nullptr);
    }
    double sum = 0;
    for (int32_t i = 0; i < kKeys; ++i) sum += map.Find(&keys[(size_t)i])->value.val;
    benchmark::DoNotOptimize(sum);
  }
  for (RValue& k : keys) RValue_Release(&k);
  state.SetItemsProcessed(state.iterations() * kKeys * 2);
}
BENCHMARK(BM_MapSetFind)->Arg(256)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Iterations(1);

// Sets a million number keys, then finds each once. Argument 0: the whole
// numbers 0 .. n-1 in order (a grid's cells); 1: the same plus one half.
void BM_MapNumberKeysSetFind(benchmark::State& state) {
  CRC32_Init();
  const double offset = state.range(0) == 0 ? 0.0 : 0.5;
  for (auto _ : state) {
    CDS_Map map;
    for (int32_t i = 0; i < kKeys; ++i) {
      RValue k = RValue_MakeReal(i + offset);
      RValue v = RValue_MakeReal(i);
      map.Set(&k, &v, nullptr);
    }
    double sum = 0;
    for (int32_t i = 0; i < kKeys; ++i) {
      RValue k = RValue_MakeReal(i + offset);
      sum += map.Find(&k)->value.val;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kKeys * 2);
}
BENCHMARK(BM_MapNumberKeysSetFind)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_UnorderedMapSetFind(benchmark::State& state) {
  std::vector<std::string> keys((size_t)kKeys);
  for (int32_t i = 0; i < kKeys; ++i) keys[(size_t)i] = "key" + std::to_string(i);
  for (auto _ : state) {
    std::unordered_map<std::string, double> map;
    for (int32_t i = 0; i < kKeys; ++i) map[keys[(size_t)i]] = i;
    double sum = 0;
    for (int32_t i = 0; i < kKeys; ++i) sum += map.find(keys[(size_t)i])->second;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kKeys * 2);
}
BENCHMARK(BM_UnorderedMapSetFind)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ListAddSort(benchmark::State& state) {
  Random_SetSeed(1);
  std::vector<double> numbers((size_t)kKeys);
  for (double& d : numbers) d = Random_Real(1000000.0);
  for (auto _ : state) {
    CDS_List list;
    for (double d : numbers) {
      RValue v = RValue_MakeReal(d);
      list.Add(&v);
    }
    list.Sort(state.range(0) != 0);
    benchmark::DoNotOptimize(list.values);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_ListAddSort)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

// Add, multiply and set over the whole grid, a disk, a grid-to-grid move and
// the sum, mean and maximum of a region.
void BM_GridRegions(benchmark::State& state) {
  CDS_Grid grid(1000, 1000), other(1000, 1000);
  RValue two = RValue_MakeReal(2), half = RValue_MakeReal(0.5);
  for (auto _ : state) {
    grid.OpRegion(DS_GRID_ADD, 0, 0, 999, 999, &two);
    grid.OpRegion(DS_GRID_MULTIPLY, 0, 0, 999, 999, &half);
    grid.OpDisk(DS_GRID_SET, 500, 500, 400, &two);
    other.OpGridRegion(DS_GRID_SET, &grid, 0, 0, 999, 999, 1, 1);
    RValue max = RValue_MakeReal(0);
    grid.GetMax(&max, 0, 0, 999, 999);
    benchmark::DoNotOptimize(grid.GetSum(0, 0, 999, 999) + grid.GetMean(0, 0, 999, 999) + max.val);
  }
  state.SetItemsProcessed(state.iterations() * 1000000 * 7);
}
BENCHMARK(BM_GridRegions)->Unit(benchmark::kMillisecond);

}  // namespace
