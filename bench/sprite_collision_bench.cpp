// Precise collision: place_meeting over 10,000 instances whose sprites have
// per-pixel masks, answered by the collision tree and by list scans; and the
// per-pixel test of two 64 x 64 masks on its own, over the whole overlap
// (the masks never meet, so every pixel is looked at), plain, scaled and
// turned.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "game/collision_index.h"
#include "game/collision_queries.h"
#include "game/instance.h"
#include "game/object.h"
#include "game/room_instances.h"
#include "resources/sprite.h"
#include "resources/sprite_table.h"
#include "sprite_fixture.h"
#include "world/room_services.h"

namespace {

constexpr int kInstances = 10000;
constexpr int kField = 4000;  // square room side in pixels
constexpr int kSize = 16;     // sprite frame

// A w x h sprite at index whose opaque pixels are those the rule picks.
template <typename Rule>
CSprite* MaskedSprite(int32_t index, int32_t w, int32_t h, Rule solid) {
  std::vector<std::unique_ptr<CBitmap32>> frames;
  frames.push_back(testsprite::Bitmap(w, h, 0));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (solid(x, y)) frames[0]->buffer.pixels[y * w + x] = 0xFFFFFFFFu;
  CSprite* s = testsprite::Slot(index);
  s->SetFrameBitmaps(std::move(frames), true, 0, 0);
  return s;
}

struct World {
  CRoom room;
  CInstance* caller = nullptr;
  std::vector<std::pair<float, float>> probes;

  explicit World(bool treeMode) {
    g_UseCollisionTree = treeMode ? 1 : 0;
    Collision_Reset();
    Object_InitTable();
    Object_Insert(new CObject(0));
    Object_Insert(new CObject(1));
    Object_LinkParents();
    // Rings: boxes that overlap often meet no pixel.
    MaskedSprite(0, kSize, kSize, [](int32_t x, int32_t y) { return x < 3 || y < 3 || x >= kSize - 3 || y >= kSize - 3; });
    MaskedSprite(1, 4, 4, [](int32_t, int32_t) { return true; });
    g_CurrentRoom = &room;
    g_LastInstanceId = 100000;
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> at(0.0f, (float)kField);
    for (int k = 0; k < kInstances; ++k) {
      CInstance* i = Room_CreateInstance(&room, at(rng), at(rng), 0);
      i->SetSpriteIndex(0);
    }
    caller = Room_CreateInstance(&room, 0, 0, 1);
    caller->SetSpriteIndex(1);
    for (int k = 0; k < 1024; ++k) probes.push_back({at(rng), at(rng)});
    if (treeMode) Collision_RebuildTree();
  }
  ~World() {
    room.Clear();
    Collision_Reset();
    Object_FreeTable();
    Sprite_Reset();
    g_CurrentRoom = nullptr;
    g_UseCollisionTree = 0;
  }
};

void PlaceMeeting(benchmark::State& state, bool treeMode) {
  World world(treeMode);
  size_t k = 0;
  int64_t hits = 0;
  for (auto _ : state) {
    const auto& p = world.probes[k++ & 1023];
    hits += Query_PlaceMeeting(world.caller, 0, p.first, p.second) ? 1 : 0;
  }
  benchmark::DoNotOptimize(hits);
  state.counters["hit_rate"] = benchmark::Counter((double)hits / (double)state.iterations());
}

void BM_PlaceMeetingPreciseTree(benchmark::State& s) { PlaceMeeting(s, true); }
void BM_PlaceMeetingPreciseLists(benchmark::State& s) { PlaceMeeting(s, false); }
BENCHMARK(BM_PlaceMeetingPreciseTree);
BENCHMARK(BM_PlaceMeetingPreciseLists)->Unit(benchmark::kMicrosecond);

// Two 64 x 64 checkerboards that are each other's gaps, placed on each
// other: every one of the 4096 pixels is tested and none hits.
void PreciseTest(benchmark::State& state, float scale, float angle, int32_t at) {
  CSprite* a = MaskedSprite(0, 64, 64, [](int32_t x, int32_t y) { return (x + y) % 2 == 0; });
  CSprite* b = MaskedSprite(1, 64, 64, [](int32_t x, int32_t y) { return (x + y) % 2 == 1; });
  const int32_t box[4] = {0, 0, 63, 63};
  int64_t hits = 0;
  for (auto _ : state) {
    hits += PreciseCollision(a, 0, box, at, at, scale, scale, angle, b, 0, box, at, at, scale, scale, angle) ? 1 : 0;
  }
  benchmark::DoNotOptimize(hits);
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
