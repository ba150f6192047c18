// The per-pixel test of two 64 x 64 masks over their whole overlap: two
// checkerboards that are each other's gaps, so every one of the 4096 pixels
// is looked at and none hits; plain, scaled and turned. (place_meeting with
// masks over 10,000 instances is in collision_queries_bench.cpp.)
#include <benchmark/benchmark.h>

#include "resources/sprite.h"
#include "resources/sprite_table.h"
#include "sprite_fixture.h"

namespace {

void PreciseTest(benchmark::State& state, float scale, float angle, int32_t at) {
  CSprite* a = testsprite::Masked(0, 64, 64, [](int32_t x, int32_t y) { return (x + y) % 2 == 0; });
  CSprite* b = testsprite::Masked(1, 64, 64, [](int32_t x, int32_t y) { return (x + y) % 2 == 1; });
  const int32_t box[4] = {0, 0, 63, 63};
  int64_t hits = 0;
  for (auto _ : state) {
    hits += PreciseCollision(a, 0, box, at, at, scale, scale, angle, b, 0, box, at, at, scale, scale, angle) ? 1 : 0;
  }
  benchmark::DoNotOptimize(hits);
  state.counters["hits"] = (double)hits;
  state.counters["tests_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  state.counters["pixels_per_s"] = benchmark::Counter((double)state.iterations() * 4096, benchmark::Counter::kIsRate);
  Sprite_Reset();
}

void BM_Precise64Plain(benchmark::State& s) { PreciseTest(s, 1.0f, 0.0f, 0); }
void BM_Precise64Scaled(benchmark::State& s) { PreciseTest(s, 1.0f + 1.0f / 1024, 0.0f, 0); }
// Half a turn about (63, 63) keeps both frames over the overlap.
void BM_Precise64Turned(benchmark::State& s) { PreciseTest(s, 1.0f, 180.0f, 63); }
BENCHMARK(BM_Precise64Plain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Precise64Scaled)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Precise64Turned)->Unit(benchmark::kMicrosecond);

}  // namespace
