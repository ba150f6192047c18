// place_meeting and instance_nearest over 10,000 instances spread over a
// room, answered by the collision tree (tree mode) and by list scans (the
// tree option off); place_meeting also with per-pixel masks (rings, whose
// boxes often overlap where no pixel does). instance_nearest walks the lists in both modes: the
// figures show what that costs next to a tree-answered place test. Also one
// step of region activation churn over the same instances.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "sprite_fixture.h"
#include "game/collision_index.h"
#include "game/collision_queries.h"
#include "game/instance.h"
#include "game/instance_lists.h"
#include "game/object.h"
#include "game/room_instances.h"
#include "world/room_services.h"

namespace {

constexpr int kInstances = 10000;
constexpr int kField = 4000;  // square room side in pixels
constexpr int kSize = 16;     // sprite box

struct World {
  CRoom room;
  CInstance* caller = nullptr;
  std::vector<std::pair<float, float>> probes;

  explicit World(bool treeMode, bool precise = false) {
    g_UseCollisionTree = treeMode ? 1 : 0;
    Collision_Reset();
    Object_InitTable();
    Object_Insert(new CObject(0));
    Object_Insert(new CObject(1));
    Object_LinkParents();
    testsprite::Shape shape;
    shape.frames = 1;
    shape.width = shape.height = kSize;
    shape.right = shape.bottom = kSize - 1;
    testsprite::Make(0, shape);
    if (precise) {
      testsprite::Masked(0, kSize, kSize,
                         [](int32_t x, int32_t y) { return x < 3 || y < 3 || x >= kSize - 3 || y >= kSize - 3; });
      testsprite::Masked(1, 4, 4, [](int32_t, int32_t) { return true; });
    }
    g_CurrentRoom = &room;
    g_LastInstanceId = 100000;
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> at(0.0f, (float)kField);
    for (int k = 0; k < kInstances; ++k) {
      CInstance* i = Room_CreateInstance(&room, at(rng), at(rng), 0);
      i->SetSpriteIndex(0);
    }
    caller = Room_CreateInstance(&room, 0, 0, 1);
    caller->SetSpriteIndex(precise ? 1 : 0);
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

void PlaceMeeting(benchmark::State& state, bool treeMode, int32_t target, bool precise = false) {
  World world(treeMode, precise);
  size_t k = 0;
  int64_t hits = 0;
  for (auto _ : state) {
    const auto& p = world.probes[k++ & 1023];
    hits += Query_PlaceMeeting(world.caller, target, p.first, p.second) ? 1 : 0;
  }
  benchmark::DoNotOptimize(hits);
  state.counters["hit_rate"] = benchmark::Counter((double)hits / (double)state.iterations());
}

void Nearest(benchmark::State& state, bool treeMode) {
  World world(treeMode);
  size_t k = 0;
  for (auto _ : state) {
    const auto& p = world.probes[k++ & 1023];
    benchmark::DoNotOptimize(Query_Nearest(p.first, p.second, 0));
  }
}

// The per-step pattern of games that keep only the view's surroundings in
// play: everything back in play, then everything outside a region out.
void RegionChurn(benchmark::State& state, bool treeMode) {
  World world(treeMode);
  for (auto _ : state) {
    Activation_ActivateAll();
    Activation_DeactivateRegion(world.caller, 1000, 1000, 800, 600, false, true);
    Room_UpdateActiveLists(&world.room);
    g_ActivationChanges.Clear();
  }
}

void BM_RegionChurnTree(benchmark::State& s) { RegionChurn(s, true); }
void BM_RegionChurnLists(benchmark::State& s) { RegionChurn(s, false); }
BENCHMARK(BM_RegionChurnTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegionChurnLists)->Unit(benchmark::kMillisecond);

void BM_PlaceMeetingObjectTree(benchmark::State& s) { PlaceMeeting(s, true, 0); }
void BM_PlaceMeetingObjectLists(benchmark::State& s) { PlaceMeeting(s, false, 0); }
void BM_PlaceMeetingAllTree(benchmark::State& s) { PlaceMeeting(s, true, -3); }
void BM_PlaceMeetingAllLists(benchmark::State& s) { PlaceMeeting(s, false, -3); }
void BM_PlaceMeetingPreciseTree(benchmark::State& s) { PlaceMeeting(s, true, 0, true); }
void BM_PlaceMeetingPreciseLists(benchmark::State& s) { PlaceMeeting(s, false, 0, true); }
void BM_NearestTreeMode(benchmark::State& s) { Nearest(s, true); }
void BM_NearestListMode(benchmark::State& s) { Nearest(s, false); }

BENCHMARK(BM_PlaceMeetingObjectTree);
BENCHMARK(BM_PlaceMeetingObjectLists);
BENCHMARK(BM_PlaceMeetingAllTree);
BENCHMARK(BM_PlaceMeetingAllLists);
BENCHMARK(BM_PlaceMeetingPreciseTree);
BENCHMARK(BM_PlaceMeetingPreciseLists);
BENCHMARK(BM_NearestTreeMode);
BENCHMARK(BM_NearestListMode);

}  // namespace
