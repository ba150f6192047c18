// mp_grid_path on a 256 x 256 grid with 30% of its cells forbidden, from one
// corner to the other, called as game code calls it, against a plain C++
// breadth-first search over the same cells that also writes out its way.
// The target: at most 1.5 times the plain search's time. bench/paths/run.sh
// runs it beside the same search written in Lua for LOVE.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/rvalue.h"
#include "game/motion_builtins.h"
#include "script/builtin_table.h"
#include "script/function_registry.h"
#include "world/mp_grid.h"
#include "world/paths.h"

namespace {

constexpr int32_t kSide = 256;
constexpr int32_t kCell = 16;

// The forbidden cells (h + v * side): 30% at random, the two corners free,
// with a seed whose grid joins the corners. The generator is a plain linear
// congruential one so that the peer's script (bench/paths/love) makes the
// same grid.
std::vector<uint8_t> Blocked(uint32_t seed) {
  uint32_t state = seed;
  std::vector<uint8_t> blocked((size_t)kSide * kSide);
  for (uint8_t& b : blocked) {
    state = state * 1664525u + 1013904223u;
    b = (state >> 8) % 100 < 30 ? 1 : 0;
  }
  blocked[0] = blocked.back() = 0;
  return blocked;
}

// The plain search: distances in their own array, a vector as the queue,
// then the way back from the goal as cell centres.
bool PlainSearch(const std::vector<uint8_t>& blocked, std::vector<int32_t>& dist, std::vector<int32_t>& queue,
                 std::vector<float>& way) {
  std::fill(dist.begin(), dist.end(), -1);
  queue.clear();
  way.clear();
  const int32_t goal = kSide * kSide - 1;
  dist[0] = 0;
  queue.push_back(0);
  static constexpr int32_t dh[4] = {-1, 1, 0, 0}, dv[4] = {0, 0, -1, 1};
  for (size_t head = 0; head < queue.size(); ++head) {
    const int32_t cell = queue[head];
    if (cell == goal) break;
    const int32_t h = cell % kSide, v = cell / kSide;
    for (int d = 0; d < 4; ++d) {
      const int32_t nh = h + dh[d], nv = v + dv[d];
      if (nh < 0 || nv < 0 || nh >= kSide || nv >= kSide) continue;
      const int32_t n = nh + nv * kSide;
      if (blocked[(size_t)n] || dist[(size_t)n] >= 0) continue;
      dist[(size_t)n] = dist[(size_t)cell] + 1;
      queue.push_back(n);
    }
  }
  if (dist[(size_t)goal] < 0) return false;
  for (int32_t cell = goal; cell != 0;) {
    const int32_t h = cell % kSide, v = cell / kSide;
    way.push_back((float)(h * kCell + kCell / 2));
    way.push_back((float)(v * kCell + kCell / 2));
    for (int d = 0; d < 4; ++d) {
      const int32_t nh = h + dh[d], nv = v + dv[d];
      if (nh < 0 || nv < 0 || nh >= kSide || nv >= kSide) continue;
      const int32_t n = nh + nv * kSide;
      if (dist[(size_t)n] == dist[(size_t)cell] - 1) {
        cell = n;
        break;
      }
    }
  }
  return true;
}

uint32_t JoinedSeed() {
  std::vector<int32_t> dist((size_t)kSide * kSide), queue;
  std::vector<float> way;
  uint32_t seed = 7;
  while (!PlainSearch(Blocked(seed), dist, queue, way)) ++seed;
  return seed;
}

void BM_MpGridPath(benchmark::State& state) {
  int32_t id = -1;
  if (!Function_Find("mp_grid_path", &id)) Motion_RegisterFunctions();
  Function_Find("mp_grid_path", &id);
  const std::vector<uint8_t> blocked = Blocked(JoinedSeed());
  const int32_t grid = MPGrid_Create(0, 0, kSide, kSide, kCell, kCell);
  for (int32_t v = 0; v < kSide; ++v)
    for (int32_t h = 0; h < kSide; ++h)
      if (blocked[(size_t)(h + v * kSide)]) MPGrid_AddCell(grid, h, v);
  const int32_t path = Path_Add();
  const double last = kSide * kCell - 1;
  RValue args[7] = {RValue_MakeReal(grid), RValue_MakeReal(path), RValue_MakeReal(1), RValue_MakeReal(1),
                    RValue_MakeReal(last), RValue_MakeReal(last), RValue_MakeReal(0)};
  for (auto _ : state) {
    RValue result = RValue_MakeReal(0);
    Builtin_Invoke(&g_BuiltinFunctions[id], result, nullptr, nullptr, 7, args);
    if (result.val != 1) state.SkipWithError("no way found");
    benchmark::DoNotOptimize(result.val);
  }
  state.counters["points"] = Path_Get(path)->GetNumber();
  state.counters["seed"] = JoinedSeed();
  MPGrid_Destroy(grid);
  Path_Delete(path);
}
BENCHMARK(BM_MpGridPath)->Unit(benchmark::kMicrosecond);

void BM_PlainBreadthFirstSearch(benchmark::State& state) {
  const std::vector<uint8_t> blocked = Blocked(JoinedSeed());
  std::vector<int32_t> dist((size_t)kSide * kSide), queue;
  std::vector<float> way;
  for (auto _ : state) {
    if (!PlainSearch(blocked, dist, queue, way)) state.SkipWithError("no way found");
    benchmark::DoNotOptimize(way.data());
  }
  state.counters["points"] = (double)way.size() / 2 + 1;
}
BENCHMARK(BM_PlainBreadthFirstSearch)->Unit(benchmark::kMicrosecond);

}  // namespace
