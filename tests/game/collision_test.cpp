// Collisions: the five shape tests of an instance with their exact edges, the
// collision tree's rectangle and segment searches against a brute-force
// Python model over random boxes, and the collision pass in both modes
// (pairs against the same model, the solid response, resting contacts,
// objects without collisions).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "collision_world.h"
#include "python_oracle.h"
#include "sprite_fixture.h"
#include "game/collision_index.h"
#include "game/collision_pass.h"
#include "game/event_pass_walk.h"
#include "game/object.h"
#include "game/room_instances.h"
#include "world/room_services.h"

namespace {

class CollisionTest : public objtest::CollisionWorld {
 protected:
  // Sprite index `sprite`: a w x h box at the origin.
  static void Sprite(int32_t sprite, int32_t w, int32_t h, bool precise = false, int32_t frames = 1) {
    testsprite::Shape s;
    s.frames = frames;
    s.width = w;
    s.height = h;
    s.right = w - 1;
    s.bottom = h - 1;
    s.precise = precise ? 1 : 0;
    testsprite::Make(sprite, s);
  }
};

// ---- shape tests ----

TEST_F(CollisionTest, PointRectangleEllipseAndLineEdges) {
  AddObject(0);
  Sprite(0, 11, 11);  // box 10..20 at (10, 10)
  CInstance* i = At(0, 10, 10);
  struct PointCase { float x, y; bool hit; } points[] = {
      {20, 20, true}, {20.9f, 15, true}, {21, 15, false}, {9.9f, 15, false}, {15, 21, false}, {10, 10, true}};
  for (auto c : points) EXPECT_EQ(i->CollisionPoint(c.x, c.y, false), c.hit) << c.x << "," << c.y;

  struct ShapeCase { float x1, y1, x2, y2; bool rect, ellipse, line; } shapes[] = {
      {0, 0, 9.9f, 9.9f, false, false, false},
      {21, 0, 30, 30, false, false, false},
      {20.5f, 20.5f, 0, 0, true, true, true},     // corners in any order
      {0, 0, 10, 10, true, false, true},           // ellipse inscribed in 0..10 misses the corner
      {0, 15, 40, 15, true, true, true},           // through the middle
      {15, 15, 15.2f, 40, true, true, true},       // degenerate ellipse: tested as a rectangle
      {30, 0, 0, 30, true, true, true},            // the line crosses the box's corner region
      {50, 0, 0, 50, true, true, false},           // the line passes below the box
      {0, 0, 30, 12, true, true, false},           // the line passes above the box
  };
  for (auto c : shapes) {
    EXPECT_EQ(i->CollisionRectangle(c.x1, c.y1, c.x2, c.y2, false), c.rect) << c.x1 << "," << c.y1;
    EXPECT_EQ(i->CollisionEllipse(c.x1, c.y1, c.x2, c.y2, false), c.ellipse) << c.x1 << "," << c.y1;
    EXPECT_EQ(i->CollisionLine(c.x1, c.y1, c.x2, c.y2, false), c.line) << c.x1 << "," << c.y1;
  }
  Room_MarkForRemoval(i);
  EXPECT_FALSE(i->CollisionPoint(15, 15, false));
  EXPECT_FALSE(i->CollisionRectangle(0, 0, 30, 30, false));
}

TEST_F(CollisionTest, NegativeCoordinatesCompareTheSameWay) {
  AddObject(0);
  Sprite(0, 4, 4);
  CInstance* i = At(0, -10, -10);  // box -10..-7
  EXPECT_TRUE(i->CollisionPoint(-7, -7, false));
  EXPECT_FALSE(i->CollisionPoint(-6, -7, false));
  EXPECT_FALSE(i->CollisionPoint(-10.5f, -8, false));
}

TEST_F(CollisionTest, InstanceWithoutSpriteHitsRectanglesButNoPoints) {
  AddObject(0);
  CInstance* i = Create(0);
  i->SetPosition(5, 5);
  EXPECT_FALSE(i->CollisionPoint(5, 5, false));
  EXPECT_TRUE(i->CollisionRectangle(0, 0, 10, 10, false));
  EXPECT_TRUE(i->CollisionRectangle(0, 0, 10, 10, true));
}

TEST_F(CollisionTest, InstancesTouchingEdgeToEdgeDoNotCollide) {
  AddObject(0);
  Sprite(0, 10, 10);
  CInstance* a = At(0, 0, 0);
  CInstance* b = At(0, 10, 0);
  EXPECT_FALSE(Collision_Instance(a, b, true));
  b->SetPosition(9, 9);
  EXPECT_TRUE(Collision_Instance(a, b, true));
  EXPECT_FALSE(Collision_Instance(a, a, true));
  Room_MarkForRemoval(b);
  EXPECT_FALSE(Collision_Instance(a, b, true));
}

TEST_F(CollisionTest, PointInEllipseHalvesTowardZero) {
  const int32_t box[4] = {0, 0, 10, 4};  // centre (5, 2), radii 5 and 2
  EXPECT_TRUE(Collision_PointInEllipse(box, 5, 2));
  EXPECT_TRUE(Collision_PointInEllipse(box, 10, 2));
  EXPECT_FALSE(Collision_PointInEllipse(box, 10, 3));
  EXPECT_FALSE(Collision_PointInEllipse(box, 0, 0));
}

// ---- the tree against a brute-force model ----

struct Box {
  int32_t minx, miny, maxx, maxy;
};

std::vector<Box> RandomBoxes(std::mt19937& rng, int n, int extent, int size) {
  std::uniform_int_distribution<int> pos(-extent, extent), len(0, size);
  std::vector<Box> out;
  for (int k = 0; k < n; ++k) {
    int x = pos(rng), y = pos(rng);
    out.push_back({x, y, x + len(rng), y + len(rng)});
  }
  return out;
}

// Stand-in entries: the tree only files and hands back the pointers.
CInstance* Entry(int k) { return reinterpret_cast<CInstance*>(static_cast<uintptr_t>(k + 1) * 64); }
int EntryIndex(CInstance* p) { return static_cast<int>(reinterpret_cast<uintptr_t>(p) / 64) - 1; }

bool Collect(CInstance* hit, void* context) {
  static_cast<std::vector<int>*>(context)->push_back(EntryIndex(hit));
  return true;
}

// The model: which live boxes each query box overlaps (edges inclusive) and
// which each segment crosses (cells [min, max + 1), ends clipped).
const char kTreeModel[] = R"(
import sys
boxes, alive, queries, segments = [], [], [], []
for line in sys.stdin:
    f = line.split()
    if f[0] == 'b': boxes.append(list(map(int, f[1:5]))); alive.append(f[5] == '1')
    elif f[0] == 'q': queries.append(list(map(int, f[1:5])))
    elif f[0] == 's': segments.append(list(map(int, f[1:5])))
for q in queries:
    hits = [k for k, b in enumerate(boxes) if alive[k] and b[2] >= q[0] and q[2] >= b[0] and b[3] >= q[1] and q[3] >= b[1]]
    print(' '.join(map(str, hits)))
def crosses(s, b):
    x1, y1, x2, y2 = s
    if x1 > x2: x1, y1, x2, y2 = x2, y2, x1, y1
    if x2 < b[0] or x1 >= b[2] + 1: return False
    if max(y1, y2) < b[1] or min(y1, y2) >= b[3] + 1: return False
    c1, c2 = float(y1), float(y2)
    if x2 != x1:
        slope = (y2 - y1) / (x2 - x1)
        if x1 < b[0]: c1 = y1 + (b[0] - x1) * slope
        if x2 > b[2] + 1: c2 = y1 + (b[2] + 1 - x1) * slope
    if c1 < b[1] and c2 < b[1]: return False
    if c1 >= b[3] + 1 and c2 >= b[3] + 1: return False
    return True
for s in segments:
    print(' '.join(str(k) for k, b in enumerate(boxes) if alive[k] and crosses(s, b)))
)";

TEST_F(CollisionTest, TreeSearchesMatchBruteForce) {
  std::mt19937 rng(20261214);
  const std::vector<Box> boxes = RandomBoxes(rng, 600, 500, 40);
  std::vector<bool> alive(boxes.size(), true);
  RTree tree;
  for (size_t k = 0; k < boxes.size(); ++k) {
    const Box& b = boxes[k];
    tree.Insert({b.minx, b.miny, b.maxx, b.maxy}, Entry((int)k));
  }
  // Take out every third entry (some through a stale box: the whole cover).
  for (size_t k = 0; k < boxes.size(); k += 3) {
    const Box& b = boxes[k];
    bool removed = k % 2 == 0 ? tree.Remove({b.minx, b.miny, b.maxx, b.maxy}, Entry((int)k))
                              : tree.Remove(tree.Cover(), Entry((int)k));
    ASSERT_TRUE(removed) << k;
    alive[k] = false;
  }
  EXPECT_FALSE(tree.Remove({0, 0, 1, 1}, Entry(100000)));
  EXPECT_EQ(tree.Count(), (int)std::count(alive.begin(), alive.end(), true));

  const std::vector<Box> queries = RandomBoxes(rng, 80, 550, 200);
  std::vector<Box> segments = RandomBoxes(rng, 60, 550, 400);
  segments.push_back({-600, 0, 600, 0});  // horizontal
  segments.push_back({0, -600, 0, 600});  // vertical
  std::ostringstream in;
  for (size_t k = 0; k < boxes.size(); ++k)
    in << "b " << boxes[k].minx << " " << boxes[k].miny << " " << boxes[k].maxx << " " << boxes[k].maxy << " "
       << (alive[k] ? 1 : 0) << "\n";
  for (const Box& q : queries) in << "q " << q.minx << " " << q.miny << " " << q.maxx << " " << q.maxy << "\n";
  // Segments run either way: the tree orders the ends itself.
  for (size_t k = 0; k < segments.size(); ++k) {
    Box s = segments[k];
    if (k % 2) s = {s.maxx, s.maxy, s.minx, s.miny};
    segments[k] = s;
    in << "s " << s.minx << " " << s.miny << " " << s.maxx << " " << s.maxy << "\n";
  }
  const std::vector<std::string> expected = oracle::RunPython(kTreeModel, in.str());
  ASSERT_EQ(expected.size(), queries.size() + segments.size());
  auto sorted = [](std::vector<int> v) {
    std::sort(v.begin(), v.end());
    std::ostringstream s;
    for (size_t k = 0; k < v.size(); ++k) s << (k ? " " : "") << v[k];
    return s.str();
  };
  size_t line = 0;
  for (const Box& q : queries) {
    std::vector<int> hits;
    int32_t count = tree.Search({q.minx, q.miny, q.maxx, q.maxy}, &Collect, &hits);
    EXPECT_EQ(count, (int32_t)hits.size());
    EXPECT_EQ(sorted(hits), expected[line++]);
  }
  for (const Box& s : segments) {
    std::vector<int> hits;
    tree.SearchSegment(s.minx, s.miny, s.maxx, s.maxy, &Collect, &hits);
    EXPECT_EQ(sorted(hits), expected[line++]) << s.minx << "," << s.miny << " " << s.maxx << "," << s.maxy;
  }
}

TEST_F(CollisionTest, SteepSegmentThroughTheLastColumnIsFound) {
  // Box 0..9 x 0..9; the segment from (8, 30) to (11, -30) passes (9.5, 0),
  // inside pixel (9, 0): cut where it leaves column 9 (at x = 10), not at x = 9.
  AddObject(0);
  Sprite(0, 10, 10);
  CInstance* i = At(0, 0, 0);
  EXPECT_TRUE(i->CollisionLine(8, 30, 11, -30, false));
  RTree tree;
  tree.Insert({0, 0, 9, 9}, Entry(0));
  std::vector<int> hits;
  EXPECT_EQ(tree.SearchSegment(8, 30, 11, -30, &Collect, &hits), 1);
  EXPECT_EQ(tree.SearchSegment(11, -30, 8, 30, &Collect, &hits), 1);
  EXPECT_EQ(tree.SearchSegment(8, 30, 12, 22, &Collect, &hits), 0) << "passes below";
}

TEST_F(CollisionTest, SearchStopsWhenTheVisitSaysSo) {
  RTree tree;
  for (int k = 0; k < 50; ++k) tree.Insert({k, 0, k + 10, 10}, Entry(k));
  int visits = 0;
  auto first = [](CInstance*, void* c) {
    ++*static_cast<int*>(c);
    return false;
  };
  EXPECT_EQ(tree.Search({0, 0, 100, 100}, first, &visits), 1);
  EXPECT_EQ(visits, 1);
  EXPECT_GE(tree.Depth(), 3);  // 50 entries of at most 6 per node
}

// ---- the collision pass ----

// Instances of objects 0 and 1 at random places; object 0 has a collision
// event with object 1. The pairs whose events ran in one pass, as
// "searcher-id other-id" of the object-0 side.
class CollisionPassTest : public CollisionTest {
 protected:
  std::set<std::pair<int32_t, int32_t>> RunPassOn(const std::vector<Box>& places, bool treeMode) {
    settings_.CollisionTree(treeMode);
    Sprite(0, 12, 12);
    AddObject(0);
    AddObject(1);
    AddEvent(0, EV_COLLISION, 1, 40);
    Object_BuildCollisionPairs();
    for (size_t k = 0; k < places.size(); ++k) At((int32_t)(k % 2), (float)places[k].minx, (float)places[k].miny);
    ran.clear();
    Run_HandleCollisions();
    std::set<std::pair<int32_t, int32_t>> pairs;
    for (const objtest::Ran& r : ran)
      if (r.code == 40) pairs.insert({r.self, r.other});
    return pairs;
  }
};

TEST_F(CollisionPassTest, TreeAndPairModesFindTheBruteForcePairs) {
  std::mt19937 rng(7);
  const std::vector<Box> places = RandomBoxes(rng, 200, 150, 0);
  std::ostringstream in;
  for (size_t k = 0; k < places.size(); ++k) in << places[k].minx << " " << places[k].miny << " " << k % 2 << "\n";
  // Ids from 100001 in creation order; 12 x 12 boxes; object 0 against object 1.
  const char model[] = R"(
import sys
inst = [tuple(map(int, l.split())) for l in sys.stdin]
for a, (ax, ay, ao) in enumerate(inst):
    for b, (bx, by, bo) in enumerate(inst):
        if ao == 0 and bo == 1 and bx < ax + 12 and ax < bx + 12 and by < ay + 12 and ay < by + 12:
            print(100001 + a, 100001 + b)
)";
  std::set<std::pair<int32_t, int32_t>> expected;
  for (const std::string& line : oracle::RunPython(model, in.str())) {
    std::istringstream s(line);
    int32_t a, b;
    s >> a >> b;
    expected.insert({a, b});
  }
  ASSERT_FALSE(expected.empty());
  for (bool treeMode : {true, false}) {
    EXPECT_EQ(RunPassOn(places, treeMode), expected) << (treeMode ? "tree" : "pairs");
    room.Clear();
    Collision_Reset();
    Object_FreeEventLists();
    Object_InitTable();
    counters_.Reset();
  }
}

TEST_F(CollisionPassTest, RestingContactsKeepRaisingEventsInTreeMode) {
  std::vector<Box> places = {{0, 0, 0, 0}, {5, 5, 5, 5}};
  EXPECT_EQ(RunPassOn(places, true).size(), 1u);
  for (int step = 0; step < 3; ++step) {
    ran.clear();
    Run_HandleCollisions();
    EXPECT_EQ(ran.size(), 1u) << step;  // the hit was marked as moved
  }
}

TEST_F(CollisionPassTest, ObjectsWithCollisionsOffAreNeverHitInTreeMode) {
  Sprite(0, 12, 12);
  settings_.CollisionTree(true);
  AddObject(0);
  CObject* wall = AddObject(1);
  wall->flags &= ~OBJECT_COLLISIONS_ENABLED;
  AddEvent(0, EV_COLLISION, 1, 40);
  CInstance* mover = At(0, 0, 0);
  At(1, 4, 4);
  // The wall still searches the tree once after its creation and finds the
  // mover; the mover never finds the wall.
  Run_HandleCollisions();
  ran.clear();
  mover->SetPosition(1, 1);
  Run_HandleCollisions();
  EXPECT_TRUE(ran.empty());
}

TEST_F(CollisionPassTest, SolidInstancesStepBackAroundTheirEvents) {
  for (bool treeMode : {true, false}) {
    settings_.CollisionTree(treeMode);
    Sprite(0, 10, 10);
    AddObject(0);
    CObject* wall = AddObject(1);
    wall->flags |= OBJECT_SOLID;
    AddEvent(0, EV_COLLISION, 1, 40);
    Object_BuildCollisionPairs();
    CInstance* mover = At(0, 0, 0);
    CInstance* block = At(1, 20, 0);
    block->i_solid = 1;
    block->i_xprevious = 20;
    mover->SetHSpeed(6);
    // One motion step: 0 -> 6 -> 12 overlaps the block at 20 (box 12..21).
    float seenAt = -1;
    actions[40] = [&](CInstance* self, CInstance*) { seenAt = self->i_x; };
    for (int step = 0; step < 2; ++step) {
      mover->i_xprevious = mover->i_x;
      mover->SetPosition(mover->i_x + mover->i_hspeed, mover->i_y);
      Run_HandleCollisions();
    }
    EXPECT_FLOAT_EQ(seenAt, 6) << "the event sees the position before the move";
    EXPECT_FLOAT_EQ(mover->i_x, 6) << "still overlapping after the redo: back again";
    room.Clear();
    Collision_Reset();
    Object_FreeEventLists();
    Object_InitTable();
    actions.clear();
  }
}

// Pair mode takes the boxes of a pair's instances once and rejects the pairs
// whose boxes do not meet by them alone; events move, grow, shrink,
// destroy, deactivate and make instances in the middle of a pass, and solid
// instances step back. A room of 1,000 instances runs its steps twice: once
// with each pass made by the plain walk below (every instance of a pair's
// first object against every one of its second, each pair through
// Collision_HandlePair: the pass before it kept boxes), once through the
// pass; the events of every step, in order, and where every instance ends
// must be the same.
class PairModeSequenceTest : public CollisionPassTest {
 protected:
  static void PlainPairWalk() {
    for (int32_t p = 0; p < g_CollisionPairCount; ++p) {
      const CollisionPair& pair = g_CollisionPairs[p];
      if (!pair.active) continue;
      CObject* a = Object_Get(pair.a);
      CObject* b = Object_Get(pair.b);
      if (a == nullptr || b == nullptr || a->instances.head == nullptr) continue;
      const uint64_t stamp = TakeStamp();
      auto eligible = [stamp](const CInstance* i) {
        return !i->i_marked && !i->i_deactivated && i->creationStamp <= stamp;
      };
      for (auto* na = a->instances.head; na != nullptr;) {
        auto* nextA = na->next;
        CInstance* A = na->value;
        if (A != nullptr && eligible(A)) {
          for (auto* nb = b->instances.head; nb != nullptr;) {
            auto* nextB = nb->next;
            CInstance* B = nb->value;
            if (B != nullptr && eligible(B) && eligible(A)) Collision_HandlePair(A, B, false);
            nb = nextB;
          }
        }
        na = nextA;
      }
    }
  }

  // One step's record: each event as "code self other", then each
  // instance's id and place.
  using StepRecord = std::vector<std::string>;

  std::vector<StepRecord> RunSteps(bool plainWalk, int instances, int steps) {
    settings_.CollisionTree(false);
    Sprite(0, 12, 12);
    AddObject(0);
    AddObject(1);
    AddObject(2);
    AddEvent(0, EV_COLLISION, 1, 40);
    AddEvent(0, EV_COLLISION, 0, 41);
    AddEvent(2, EV_COLLISION, 0, 42);
    Object_BuildCollisionPairs();
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> place(0, 400), speed(-4, 4);
    std::vector<std::pair<CInstance*, std::pair<float, float>>> moving;
    for (int k = 0; k < instances; ++k) {
      const int32_t object = k % 10 < 5 ? 0 : (k % 10 < 9 ? 1 : 2);
      CInstance* i = At(object, place(rng), place(rng));
      if (object == 1 && k % 3 == 0) i->i_solid = 1;
      moving.push_back({i, {speed(rng), speed(rng)}});
    }
    std::vector<CInstance*> asleep;
    int madeThisStep = 0;
    auto mix = [](const CInstance* a, const CInstance* b) { return (a->i_id * 7 + b->i_id * 13) % 97; };
    // 40: the other moves, or changes its size; 41: the other is destroyed,
    // put to sleep, or wakes one put to sleep before; 42: some instance of
    // object 0 (one the walk may not have reached yet) is pulled onto self,
    // and a new instance of object 0 is made beside the other (a few a step).
    actions[40] = [&](CInstance* self, CInstance* other) {
      const int32_t m = mix(self, other);
      if (m < 20) other->SetPosition(other->i_x + 9, other->i_y - 5);
      if (m >= 90) other->SetImageXScale(other->i_imagescalex == 1.0f ? 2.0f : 1.0f);
    };
    actions[41] = [&](CInstance* self, CInstance* other) {
      const int32_t m = mix(self, other);
      if (m < 5 && !other->i_marked) Room_MarkForRemoval(other);
      if (m >= 5 && m < 9) {
        other->SetDeactivated(true);
        asleep.push_back(other);
      }
      if (m >= 90 && !asleep.empty()) {
        asleep.back()->SetDeactivated(false);
        asleep.pop_back();
      }
    };
    actions[42] = [&](CInstance* self, CInstance* other) {
      const int32_t m = mix(self, other);
      CInstance* pulled = moving[(size_t)(self->i_id * 31 + other->i_id) % moving.size()].first;
      if (m < 40 && pulled->i_objindex == 0 && !pulled->i_marked) pulled->SetPosition(self->i_x + 2, self->i_y + 2);
      if (madeThisStep++ < 3) At(0, other->i_x + 3, other->i_y + 3);
    };
    std::vector<StepRecord> record;
    for (int step = 0; step < steps; ++step) {
      for (auto& [i, v] : moving) {
        if (i->i_marked || i->i_deactivated) continue;
        i->i_xprevious = i->i_x;
        i->i_yprevious = i->i_y;
        i->SetPosition(i->i_x + v.first, i->i_y + v.second);
      }
      ran.clear();
      madeThisStep = 0;
      if (plainWalk)
        PlainPairWalk();
      else
        Run_HandleCollisions();
      StepRecord r;
      for (const objtest::Ran& e : ran)
        r.push_back(std::to_string(e.code) + " " + std::to_string(e.self) + " " + std::to_string(e.other));
      for (CInstance* i = room.activeInstances.head; i != nullptr; i = i->roomListNext) {
        char where[96];
        std::snprintf(where, sizeof where, "%d at %.3f %.3f%s", i->i_id, i->i_x, i->i_y, i->i_marked ? " gone" : "");
        r.push_back(where);
      }
      record.push_back(r);
      // Destroyed instances go at the end of the step, as in a game.
      std::erase_if(moving, [](const auto& m) { return m.first->i_marked != 0; });
      std::erase_if(asleep, [](const CInstance* i) { return i->i_marked != 0; });
      Room_RemoveDeadInstances(&room);
    }
    room.Clear();
    Collision_Reset();
    Object_FreeEventLists();
    Object_InitTable();
    counters_.Reset();
    actions.clear();
    return record;
  }
};

TEST_F(PairModeSequenceTest, KeptBoxesGiveThePlainWalksEventsOnEveryStep) {
  constexpr int kSteps = 6;
  const std::vector<StepRecord> plain = RunSteps(true, 1000, kSteps);
  const std::vector<StepRecord> kept = RunSteps(false, 1000, kSteps);
  ASSERT_EQ(plain.size(), (size_t)kSteps);
  ASSERT_EQ(kept.size(), (size_t)kSteps);
  for (int step = 0; step < kSteps; ++step) {
    // Events of every kind ran, changes among them.
    size_t events = 0;
    for (const std::string& line : plain[(size_t)step]) events += line.find(" at ") == std::string::npos ? 1 : 0;
    EXPECT_GT(events, 200u) << step;
    ASSERT_EQ(kept[(size_t)step], plain[(size_t)step]) << "step " << step;
  }
}

TEST_F(CollisionPassTest, ManyDeathsRebuildTheTreeFromTheSurvivors) {
  settings_.CollisionTree(true);
  Sprite(0, 4, 4);
  AddObject(0);
  std::vector<CInstance*> all;
  for (int k = 0; k < 300; ++k) all.push_back(At(0, (float)(k * 5), 0));
  ASSERT_NE(g_InstanceTree, nullptr);
  EXPECT_EQ(g_InstanceTree->Count(), 300);
  for (int k = 0; k < 260; ++k) Room_MarkForRemoval(all[(size_t)k]);
  Room_RemoveDeadInstances(&room);
  ASSERT_NE(g_InstanceTree, nullptr);
  EXPECT_EQ(g_InstanceTree->Count(), 40);
}

}  // namespace

// ---- precise masks ----

// An 8 x 8 ring two pixels thick (sprite 0) and a 2 x 2 dot (sprite 1), both
// precise; rings are object 1, dots object 0 with a collision event (code
// 41) with rings.
class PreciseCollisionTest : public CollisionTest {
 protected:
  void SetUp() override {
    CollisionTest::SetUp();
    MakeSprites();
    AddObject(0);
    AddObject(1);
    AddEvent(0, EV_COLLISION, 1, 41);
    Object_BuildCollisionPairs();
  }
  static void MakeSprites() {
    testsprite::Masked(0, 8, 8, [](int32_t x, int32_t y) { return x < 2 || y < 2 || x >= 6 || y >= 6; });
    testsprite::Make(1, {.frames = 1, .width = 2, .height = 2, .right = 1, .bottom = 1, .precise = 1});
  }
};

TEST_F(PreciseCollisionTest, ShapeTestsLookAtTheMask) {
  CInstance* ring = At(1, 20, 20, 0);
  struct Case {
    const char* what;
    bool hit, precise;
    std::function<bool(bool)> test;
  } cases[] = {
      {"point in the hole", false, true, [&](bool p) { return ring->CollisionPoint(23.5f, 23.5f, p); }},
      {"point on the ring", true, true, [&](bool p) { return ring->CollisionPoint(21, 24, p); }},
      {"rectangle in the hole", false, true, [&](bool p) { return ring->CollisionRectangle(22, 22, 25, 25, p); }},
      {"rectangle reaching the ring", true, true, [&](bool p) { return ring->CollisionRectangle(22, 22, 26, 25, p); }},
      {"ellipse in the hole", false, true, [&](bool p) { return ring->CollisionEllipse(22, 22, 25, 25, p); }},
      {"ellipse over the ring", true, true, [&](bool p) { return ring->CollisionEllipse(18, 18, 30, 30, p); }},
      {"line in the hole", false, true, [&](bool p) { return ring->CollisionLine(22, 23, 25, 24, p); }},
      {"line across", true, true, [&](bool p) { return ring->CollisionLine(23, 15, 24, 30, p); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.test(true), c.hit) << c.what;
    EXPECT_TRUE(c.test(false)) << c.what << ": boxes alone";
  }
}

TEST_F(PreciseCollisionTest, InstancesCollideWhereTheirMasksMeet) {
  for (bool tree : {false, true}) {
    SCOPED_TRACE(tree ? "tree" : "lists");
    settings_.CollisionTree(tree);
    CInstance* ring = At(1, 20, 20, 0);
    CInstance* inHole = At(0, 23, 23, 1);
    CInstance* onEdge = At(0, 26, 23, 1);
    EXPECT_FALSE(Collision_Instance(inHole, ring, true));
    EXPECT_TRUE(Collision_Instance(inHole, ring, false));
    EXPECT_TRUE(Collision_Instance(onEdge, ring, true));
    EXPECT_TRUE(Collision_Instance(ring, onEdge, true));
    ran.clear();
    Run_HandleCollisions();
    std::vector<int32_t> hits;
    for (const objtest::Ran& r : ran)
      if (r.code == 41) hits.push_back(r.self);
    EXPECT_EQ(hits, std::vector<int32_t>{onEdge->i_id});
    ClearCollisionWorld();
    MakeSprites();
  }
}
