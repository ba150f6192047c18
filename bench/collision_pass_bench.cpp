// The collision pass over 10,000 moving instances of one object that
// collides with itself: tree mode (the collision index), pair mode (every
// instance against every other: the brute-force pass), and the same work
// done with Boost.Geometry's R-tree as a peer (each moved box taken out,
// put back and searched). Also the depth re-sort after a pass in which every
// instance changed its depth, against one-by-one insertion.
#include <benchmark/benchmark.h>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <cmath>
#include <random>
#include <vector>

#include "sprite_fixture.h"
#include "game/collision_index.h"
#include "game/collision_pass.h"
#include "game/event.h"
#include "game/instance.h"
#include "game/instance_lists.h"
#include "game/object.h"
#include "game/room_instances.h"
#include "core/package_image.h"
#include "world/room_services.h"

namespace {

constexpr int kInstances = 10000;
constexpr int kField = 4000;  // square room side in pixels at kInstances
constexpr int kSize = 16;     // sprite box

int64_t s_events = 0;
bool CountEvent(CInstance*, CInstance*, CCode*, RValue*) {
  ++s_events;
  return true;
}

struct World {
  CRoom room;
  std::vector<CInstance*> instances;
  std::vector<std::pair<float, float>> velocity;
  EventCodeRunner saved = nullptr;
  // A room of fewer instances is smaller, so that as many overlap per
  // instance as in the full one.
  float field = kField;

  explicit World(bool treeMode, int count = kInstances) {
    field = (float)(kField * std::sqrt((double)count / kInstances));
    g_UseCollisionTree = treeMode ? 1 : 0;
    saved = g_EventCodeRunner;
    g_EventCodeRunner = &CountEvent;
    g_HasCodeChunk = 1;
    Object_InitTable();
    auto* object = new CObject(0);
    Object_Insert(object);
    auto* event = new CEvent();
    event->AttachCode(0);
    object->SetEvent(EV_COLLISION, 0, event);
    Object_LinkParents();
    Object_BuildCollisionPairs();
    testsprite::Shape shape;
    shape.frames = 1;
    shape.width = shape.height = kSize;
    shape.right = shape.bottom = kSize - 1;
    testsprite::Make(0, shape);
    g_CurrentRoom = &room;
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> pos(0, field), speed(-3, 3);
    for (int k = 0; k < count; ++k) {
      CInstance* i = Room_CreateInstance(&room, pos(rng), pos(rng), 0);
      i->SetSpriteIndex(0);
      instances.push_back(i);
      velocity.push_back({speed(rng), speed(rng)});
    }
  }
  ~World() {
    room.Clear();
    g_CurrentRoom = nullptr;
    Collision_Reset();
    Object_FreeEventLists();
    Object_FreeTable();
    Sprite_Reset();
    g_EventCodeRunner = saved;
    g_UseCollisionTree = 0;
  }
  // Every instance moves, bouncing off the room's sides.
  void Move() {
    for (size_t k = 0; k < instances.size(); ++k) {
      CInstance* i = instances[k];
      auto& v = velocity[k];
      float x = i->i_x + v.first, y = i->i_y + v.second;
      if (x < 0 || x > field) v.first = -v.first;
      if (y < 0 || y > field) v.second = -v.second;
      i->i_xprevious = i->i_x;
      i->i_yprevious = i->i_y;
      i->SetPosition(x, y);
    }
  }
};

// The argument is the number of instances.
void Pass(benchmark::State& state, bool treeMode) {
  const int count = (int)state.range(0);
  World world(treeMode, count);
  s_events = 0;
  for (auto _ : state) {
    world.Move();
    Run_HandleCollisions();
  }
  state.counters["events/pass"] = benchmark::Counter((double)s_events / (double)state.iterations());
  state.SetItemsProcessed(state.iterations() * count);
}
void BM_CollisionPassTree(benchmark::State& state) { Pass(state, true); }
BENCHMARK(BM_CollisionPassTree)->Arg(kInstances)->Unit(benchmark::kMillisecond);
// Pair mode at 1,000 instances too: under callgrind,
//   valgrind --tool=callgrind --toggle-collect='Run_HandleCollisions()' bench_collision_pass_bench --benchmark_filter='BruteForce/1000/'
// counts the instructions of its 20 passes alone.
void BM_CollisionPassBruteForce(benchmark::State& state) { Pass(state, false); }
BENCHMARK(BM_CollisionPassBruteForce)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_CollisionPassBruteForce)->Arg(kInstances)->Unit(benchmark::kMillisecond)->Iterations(3);

// The peer: the same moves, each moved box taken out of and put back into a
// Boost.Geometry R-tree (quadratic split, 6 / 2 like ours), then every
// instance searched and the overlapping pairs counted once.
namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using Point = bg::model::point<int, 2, bg::cs::cartesian>;
using Box = bg::model::box<Point>;
using Value = std::pair<Box, int>;

template <typename Params>
void PeerPass(benchmark::State& state) {
  World world(false);  // pair mode: the runtime's index stays out of the way
  bgi::rtree<Value, Params> tree;
  std::vector<Box> boxes(kInstances);
  auto boxOf = [&](int k) {
    const int32_t* b = world.instances[(size_t)k]->Box();
    return Box(Point(b[0], b[1]), Point(b[2], b[3]));
  };
  for (int k = 0; k < kInstances; ++k) {
    boxes[(size_t)k] = boxOf(k);
    tree.insert(Value(boxes[(size_t)k], k));
  }
  int64_t pairs = 0;
  std::vector<Value> hits;
  for (auto _ : state) {
    world.Move();
    for (int k = 0; k < kInstances; ++k) {
      tree.remove(Value(boxes[(size_t)k], k));
      boxes[(size_t)k] = boxOf(k);
      tree.insert(Value(boxes[(size_t)k], k));
    }
    for (int k = 0; k < kInstances; ++k) {
      hits.clear();
      tree.query(bgi::intersects(boxes[(size_t)k]), std::back_inserter(hits));
      for (const Value& h : hits)
        if (h.second > k) ++pairs;
    }
  }
  state.counters["pairs/pass"] = benchmark::Counter((double)pairs / (double)state.iterations());
  state.SetItemsProcessed(state.iterations() * kInstances);
}
void BM_CollisionPassBoostRTreeQuadratic(benchmark::State& state) { PeerPass<bgi::quadratic<6, 2>>(state); }
BENCHMARK(BM_CollisionPassBoostRTreeQuadratic)->Unit(benchmark::kMillisecond);
void BM_CollisionPassBoostRTreeRStar(benchmark::State& state) { PeerPass<bgi::rstar<16>>(state); }
BENCHMARK(BM_CollisionPassBoostRTreeRStar)->Unit(benchmark::kMillisecond);

// Every instance of the room changes its depth in one pass (depth = -y with
// all instances moving): the re-sort of the room list.
void DepthPass(benchmark::State& state, bool oneByOne) {
  World world(false);
  float shift = 0;
  for (auto _ : state) {
    shift += 1;
    for (CInstance* i : world.instances) {
      if (oneByOne) {
        // The former way: a unique-add scan, then one insertion each.
        i->i_depth = -(i->i_y + shift);
        g_DepthChangedInstances.AddUnique(i);
      } else {
        i->SetDepth(-(i->i_y + shift));
      }
    }
    if (oneByOne) {
      for (int32_t k = 0; k < g_DepthChangedInstances.count; ++k)
        InstanceChain_Unlink(&world.room.activeInstances, g_DepthChangedInstances.items[k]);
      for (int32_t k = 0; k < g_DepthChangedInstances.count; ++k)
        InstanceChain_InsertByDepth(&world.room.activeInstances, g_DepthChangedInstances.items[k]);
      g_DepthChangedInstances.Clear();
    } else {
      DepthChange_Apply(&world.room.activeInstances);
    }
  }
  state.SetItemsProcessed(state.iterations() * kInstances);
}
void BM_DepthResortMerge(benchmark::State& state) { DepthPass(state, false); }
BENCHMARK(BM_DepthResortMerge)->Unit(benchmark::kMillisecond);
void BM_DepthResortOneByOne(benchmark::State& state) { DepthPass(state, true); }
BENCHMARK(BM_DepthResortOneByOne)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
