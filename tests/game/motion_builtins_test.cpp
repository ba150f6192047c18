// The motion and placement built-ins: moving to contact and out of contact
// and bouncing against a numpy float32 brute force over random scenes, and
// the rules of the other movements (random places, snapping, wrapping,
// heading, distances) and the motion planners: steps, planned paths and grids.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>

#include "core/console.h"
#include "core/random.h"
#include "game_builtin_call.h"
#include "collision_world.h"
#include "python_oracle.h"
#include "game/collision_index.h"
#include "game/collision_queries.h"
#include "game/instance_moves.h"
#include "world/paths.h"
#include "world/room_services.h"
#include "string_console.h"

namespace {

using gamecall::BoxSprite;
using gamecall::Number;

class MotionTest : public objtest::CollisionWorld {
 protected:
  void SetUp() override {
    CollisionWorld::SetUp();
    BoxSprite(0, 8, 8);
    BoxSprite(1, 16, 16);
    BoxSprite(2, 40, 6);
    BoxSprite(3, 6, 40);
    AddObject(0);                             // the mover
    AddObject(1)->flags |= OBJECT_SOLID;      // solid walls
    AddObject(2);                             // walls that are not solid
    room.width = 640;
    room.height = 480;
  }
};

std::string Exact(float v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.9g", v);
  return buffer;
}

// The scene: walls as boxes with their solid flag; each case a movement of
// the 8 x 8 mover from its state, answered with the mover's state after.
// Boxes follow positions rounded half to even, as the list mode computes them.
const char kMotionModel[] = R"(
import sys
import numpy as np
f32 = np.float32
RAD = np.float64(f32(3.1415927)) / 180.0
walls, out = [], []
def box(x, y): l, t = int(np.rint(np.float64(x))), int(np.rint(np.float64(y))); return (l, t, l + 7, t + 7)
def passes(x, y, every):
    m = box(x, y)
    for (l, t, r, b, solid) in walls:
        if (every or solid) and l < m[2] + 1 and m[0] < r + 1 and t < m[3] + 1 and m[1] < b + 1: return False
    return True
def unit(d):
    a = np.float64(f32(d)) * RAD
    return f32(np.cos(a)), f32(-np.sin(a))
def steps(maxdist): return 1000 if maxdist <= 0 else int(np.rint(np.float64(maxdist)))
def wrap(d):
    d = float(d)
    while d < 0: d += 360.0
    while d > 360: d -= 360.0
    return np.fmod(d, 360.0)
def fmt(v): return '%.9g' % f32(v)
for line in sys.stdin:
    f = line.split()
    if f[0] == 'w':
        walls.append(tuple(int(v) for v in f[1:5]) + (f[5] == '1',)); continue
    kind, every = f[0], f[1] == '1'
    x, y, d, maxdist, hs, vs, sp, xp, yp = (f32(v) for v in f[2:11])
    if kind == 'contact':
        dx, dy = unit(d)
        if passes(x, y, every):
            for i in range(steps(maxdist)):
                nx, ny = f32(x + dx), f32(y + dy)
                if not passes(nx, ny, every): break
                x, y = nx, ny
        print(fmt(x), fmt(y))
    elif kind == 'outside':
        dx, dy = unit(d)
        ok, moves = passes(x, y, every), 0
        while not ok and moves < steps(maxdist):
            x, y = f32(x + dx), f32(y + dy); moves += 1
            ok = passes(x, y, every)
        print(fmt(x), fmt(y), 1 if ok else 0)
    elif kind in ('bounce', 'advanced'):
        hit = False
        if not passes(x, y, every): x, y, hit = xp, yp, True
        if kind == 'bounce':
            h = passes(f32(x + hs), y, every); v = passes(x, f32(y + vs), every)
            dd = passes(f32(x + hs), f32(y + vs), every)
            if not h:
                hs = -hs
                if not v: vs = -vs
            elif not v: vs = -vs
            elif not dd: hs, vs = -hs, -vs
            print(fmt(x), fmt(y), fmt(hs), fmt(vs))
        else:
            base = 10 * int(np.rint(np.float64(d) / 10.0))
            def probe(turn):
                global hit
                a, found = base, False
                for k in range(35):
                    a += turn
                    ux, uy = unit(a)
                    if passes(f32(x + f32(ux * sp)), f32(y + f32(uy * sp)), every): found = True; break
                    hit = True
                return a, found
            a1, _ = probe(-10)
            a2, found2 = probe(10)
            if not (found2 and not hit): d = wrap(a1 + a2 + 180 - base)
            print(fmt(x), fmt(y), fmt(d))
)";

TEST_F(MotionTest, ContactOutsideAndBounceMatchTheFloatModel) {
  std::mt19937 rng(4242);
  auto real = [&](double lo, double hi) { return (float)std::uniform_real_distribution<double>(lo, hi)(rng); };
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::ostringstream in;
  for (int k = 0; k < 30; ++k) {
    const int sprite = pick(1, 3);
    const bool solid = k % 3 != 0;
    CInstance* wall = At(solid ? 1 : 2, (float)pick(0, 300), (float)pick(0, 300), sprite);
    const int32_t* b = wall->Box();
    in << "w " << b[0] << " " << b[1] << " " << b[2] << " " << b[3] << " " << (solid ? 1 : 0) << "\n";
  }
  CInstance* mover = At(0, 0, 0, 0);
  const float maxdists[] = {0, -1, 5, 37.5f, 12.5f, 200};
  const char* kinds[] = {"contact", "outside", "bounce", "advanced"};
  std::vector<std::string> got;
  int moved = 0;
  for (int k = 0; k < 400; ++k) {
    const std::string kind = kinds[k % 4];
    const bool every = (k / 4) % 2 == 1;
    const float x = real(-20, 320), y = real(-20, 320), d = real(0, 360);
    const float maxdist = maxdists[pick(0, 5)];
    mover->SetPosition(x, y);
    mover->i_xprevious = x - real(-6, 6);
    mover->i_yprevious = y - real(-6, 6);
    mover->SetHSpeed(real(-7, 7));
    mover->SetVSpeed(real(-7, 7));
    if (kind == "advanced") mover->SetSpeed(real(1, 12));
    in << kind << " " << (every ? 1 : 0) << " " << Exact(x) << " " << Exact(y) << " "
       << Exact(kind == "advanced" ? mover->i_direction : d) << " " << Exact(maxdist) << " " << Exact(mover->i_hspeed)
       << " " << Exact(mover->i_vspeed) << " " << Exact(mover->i_speed) << " " << Exact(mover->i_xprevious) << " "
       << Exact(mover->i_yprevious) << "\n";
    std::ostringstream answer;
    if (kind == "contact") {
      Number(every ? "move_contact_all" : "move_contact_solid", mover, {d, maxdist});
      answer << Exact(mover->i_x) << " " << Exact(mover->i_y);
    } else if (kind == "outside") {
      Number(every ? "move_outside_all" : "move_outside_solid", mover, {d, maxdist});
      const bool free = every ? Query_PlaceEmpty(mover, mover->i_x, mover->i_y)
                              : Query_PlaceFree(mover, mover->i_x, mover->i_y);
      answer << Exact(mover->i_x) << " " << Exact(mover->i_y) << " " << (free ? 1 : 0);
    } else if (kind == "bounce") {
      Number(every ? "move_bounce_all" : "move_bounce_solid", mover, {0});
      answer << Exact(mover->i_x) << " " << Exact(mover->i_y) << " " << Exact(mover->i_hspeed) << " "
             << Exact(mover->i_vspeed);
    } else {
      Number(every ? "move_bounce_all" : "move_bounce", mover, {1});
      answer << Exact(mover->i_x) << " " << Exact(mover->i_y) << " " << Exact(mover->i_direction);
    }
    if (mover->i_x != x || mover->i_y != y) ++moved;
    got.push_back(answer.str());
  }
  const std::vector<std::string> expected = oracle::RunPython(kMotionModel, in.str());
  ASSERT_EQ(expected.size(), got.size());
  for (size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k], expected[k]) << kinds[k % 4] << " #" << k;
  EXPECT_GT(moved, 100);
}

// ---- rules of single movements ----

TEST_F(MotionTest, ContactAndOutsideEdges) {
  CInstance* wall = At(1, 20, 0, 1);  // box 20..35 x 0..15
  CInstance* mover = At(0, 24, 4, 0);
  // Already overlapping a solid: no move at all.
  Number("move_contact_solid", mover, {180, 100});
  EXPECT_FLOAT_EQ(mover->i_x, 24);
  // move_contact picks the outside move while overlapping.
  Number("move_contact", mover, {180});
  EXPECT_FLOAT_EQ(mover->i_x, 12) << "first free place to the left: box 12..19";
  Number("move_contact", mover, {0});
  EXPECT_FLOAT_EQ(mover->i_x, 12) << "touching: one more step would overlap";
  mover->SetPosition(0, 4);
  Number("move_contact_solid", mover, {0, 5});
  EXPECT_FLOAT_EQ(mover->i_x, 5) << "at most maxdist steps";
  // A wall far wider than 1000 pixels: maxdist 0 means 1000 steps.
  BoxSprite(4, 5000, 10);
  wall->SetSpriteIndex(4);
  mover->SetPosition(100, 4);
  Number("move_outside_all", mover, {0, 0});
  EXPECT_FLOAT_EQ(mover->i_x, 1100);
  EXPECT_FALSE(Move_Outside(mover, 0, 3, false));
  EXPECT_FLOAT_EQ(mover->i_x, 1103);
}

TEST_F(MotionTest, BounceRules) {
  // Plain: only the diagonal is blocked: both speeds turn.
  At(1, 10, 10, 1);  // box 10..25
  CInstance* mover = At(0, 0, 0, 0);  // box 0..7
  mover->SetHSpeed(4);
  mover->SetVSpeed(4);
  Number("move_bounce_solid", mover, {0});
  EXPECT_FLOAT_EQ(mover->i_hspeed, -4);
  EXPECT_FLOAT_EQ(mover->i_vspeed, -4);
  // Advanced, moving right into a tall wall: probes down to -90 and up to 90.
  room.Clear();
  Collision_Reset();
  At(1, 10, -100, 3);  // a column 10..15 from -100
  At(1, 10, -60, 3);
  At(1, 10, -20, 3);
  At(1, 10, 20, 3);
  At(1, 10, 60, 3);
  CInstance* ball = At(0, 0, 0, 0);
  ball->SetDirection(0);
  ball->SetSpeed(6);
  Number("move_bounce", ball, {1});
  EXPECT_FLOAT_EQ(ball->i_direction, 180);
  // Nothing in the way: the advanced bounce changes nothing.
  ball->SetPosition(300, 300);
  ball->SetDirection(33);
  Number("move_bounce_all", ball, {1});
  EXPECT_FLOAT_EQ(ball->i_direction, 33);
}

TEST_F(MotionTest, WrapRandomSnapAndHeading) {
  CInstance* i = Create(0);
  struct WrapCase { float x, y, margin; bool h, v; float wx, wy; } wraps[] = {
      {-1, 10, 0, true, true, 639, 10},      {641, 10, 0, true, true, 1, 10},
      {-5, 10, 10, true, true, -5, 10},      {-11, 10, 10, true, true, 649, 10},
      {10, 481, 0, true, true, 10, 1},       {10, 481, 0, true, false, 10, 481},
  };
  for (const WrapCase& c : wraps) {
    i->SetPosition(c.x, c.y);
    Number("move_wrap", i, {c.h ? 1.0 : 0.0, c.v ? 1.0 : 0.0, c.margin});
    EXPECT_FLOAT_EQ(i->i_x, c.wx) << c.x << "," << c.y;
    EXPECT_FLOAT_EQ(i->i_y, c.wy) << c.x << "," << c.y;
  }
  // Wrapping by sprite goes in the direction of motion and adds the width.
  i->SetSpriteIndex(1);
  i->SetPosition(-3, 5);
  i->SetHSpeed(-2);
  Move_WrapBySprite(i, true, true);
  EXPECT_FLOAT_EQ(i->i_x, 640 - 3 + 16);

  // Random places: without a sprite over the whole room, snapped down.
  CInstance* bare = Create(0);
  Random_SetSeed(5);
  for (int k = 0; k < 50; ++k) {
    Number("move_random", bare, {16, 0});
    EXPECT_TRUE(bare->i_x >= 0 && bare->i_x < 640 && bare->i_y >= 0 && bare->i_y < 480) << bare->i_x;
    EXPECT_EQ(std::fmod(bare->i_x, 16.0f), 0) << bare->i_x;
  }
  // A box as wide as the room: the x range is empty, x is its lower bound.
  BoxSprite(5, 640, 10);
  i->SetSpriteIndex(5);
  i->SetPosition(3, 3);
  Number("move_random", i, {0, 0});
  EXPECT_FLOAT_EQ(i->i_x, 0);

  i->SetPosition(13, -13);
  Number("move_snap", i, {10, 4});
  EXPECT_FLOAT_EQ(i->i_x, 10);
  EXPECT_FLOAT_EQ(i->i_y, -12);
  struct SnapCase { float x, y; double hs, vs, snapped; } snaps[] = {
      {32, 48, 16, 16, 1}, {32.0005f, 48, 16, 16, 1}, {33, 48, 16, 16, 0}, {33, 48, 0, 16, 1}, {33, 47, 0, 16, 0}};
  for (const SnapCase& c : snaps) {
    i->SetPosition(c.x, c.y);
    EXPECT_EQ(Number("place_snapped", i, {c.hs, c.vs}), c.snapped) << c.x << "," << c.y;
  }

  i->SetPosition(0, 0);
  Number("move_towards_point", i, {0, -10, 3});
  EXPECT_FLOAT_EQ(i->i_direction, 90);
  EXPECT_FLOAT_EQ(i->i_vspeed, -3);
  Number("motion_set", i, {180, 2});
  EXPECT_FLOAT_EQ(i->i_hspeed, -2);
  Number("motion_add", i, {0, 5});
  EXPECT_FLOAT_EQ(i->i_hspeed, 3);
  EXPECT_FLOAT_EQ(i->i_direction, 0);
}

TEST_F(MotionTest, DistancesBetweenBoxes) {
  CInstance* a = At(0, 0, 0, 0);  // box 0..7
  EXPECT_EQ(Number("distance_to_object", a, {1}), 1000000) << "no wall yet";
  EXPECT_EQ(Number("distance_to_object", a, {0}), 1000000) << "only the caller";
  CInstance* b = At(1, 8, 0, 0);  // box 8..15: adjacent
  EXPECT_EQ(Number("distance_to_object", a, {1}), 1);
  At(1, 20, 11, 0);
  Room_MarkForRemoval(b);
  EXPECT_FLOAT_EQ((float)Number("distance_to_object", a, {-3}), std::sqrt(13.0f * 13 + 4 * 4))
      << "gaps 20 - 7 and 11 - 7; the marked b is skipped";
  b->i_marked = 0;
  struct PointCase { double x, y, d; } points[] = {{3, 3, 0}, {10, 7, 3}, {-3, -4, 5}, {7, 11, 4}};
  for (const PointCase& c : points) EXPECT_DOUBLE_EQ(Number("distance_to_point", a, {c.x, c.y}), c.d) << c.x;
}

// A path for the planners to write into; the table is emptied after.
struct PlannedPath {
  int32_t id = Path_Add();
  ~PlannedPath() { Path_FreeAll(); }
  CPath* operator->() const { return Path_Get(id); }
};

TEST_F(MotionTest, LinearStepsAndPaths) {
  CInstance* i = At(0, 0, 0, 0);
  EXPECT_EQ(Number("mp_linear_step", i, {10, 0, 4, 0}), 0);
  EXPECT_FLOAT_EQ(i->i_x, 4);
  EXPECT_EQ(Number("mp_linear_step", i, {4, 10, 4, 0}), 0);
  EXPECT_FLOAT_EQ(i->i_y, 4);
  EXPECT_FLOAT_EQ(i->i_direction, 270);  // downward, as y grows
  EXPECT_EQ(Number("mp_linear_step", i, {4, 7, 4, 0}), 1);
  EXPECT_FLOAT_EQ(i->i_y, 7);
  EXPECT_EQ(Number("mp_linear_step", i, {4, 7, 4, 0}), 1) << "standing on the goal";
  // A goal within reach whose place is taken: true, and no move.
  At(1, 20, 7, 1);  // a solid wall over 20..35
  EXPECT_EQ(Number("mp_linear_step", i, {14, 7, 10, 0}), 1);
  EXPECT_FLOAT_EQ(i->i_x, 4);
  // The _object form tests only that object: the wall is object 1.
  EXPECT_EQ(Number("mp_linear_step_object", i, {14, 7, 10, 2}), 1);
  EXPECT_FLOAT_EQ(i->i_x, 14);
  // A planned path: the places of each step, the instance put back.
  i->SetPosition(0, 50);
  PlannedPath path;
  EXPECT_EQ(Number("mp_linear_path", i, {(double)path.id, 20, 50, 5, 0}), 1);
  ASSERT_EQ(path->GetNumber(), 5);
  for (int32_t k = 0; k < 5; ++k) EXPECT_FLOAT_EQ(path->GetPoint(k).x, 5.0f * k);
  EXPECT_FALSE(path->GetClosed());
  EXPECT_FLOAT_EQ(i->i_x, 0);
  // Toward the wall: the steps stop where the wall begins.
  i->SetPosition(0, 7);
  EXPECT_EQ(Number("mp_linear_path", i, {(double)path.id, 40, 7, 4, 0}), 0);
  EXPECT_FLOAT_EQ(path->GetPoint(path->GetNumber() - 1).x, 12);
  EXPECT_FLOAT_EQ(i->i_x, 0);
}

TEST_F(MotionTest, PotentialStepsTurnAroundAWall) {
  At(1, 40, 92, 1);  // a solid wall 16 x 16 across the straight way
  CInstance* i = At(0, 0, 96, 0);
  bool reached = false;
  for (int step = 0; step < 300 && !reached; ++step) {
    reached = Number("mp_potential_step", i, {120, 96, 3, 0}) == 1;
    ASSERT_EQ(Number("place_free", i, {i->i_x, i->i_y}), 1) << "step " << step;
  }
  EXPECT_TRUE(reached);
  EXPECT_FLOAT_EQ(i->i_x, 120);
  EXPECT_FLOAT_EQ(i->i_y, 96);
  // The whole way planned on trial: the same goal, the instance put back.
  i->SetPosition(0, 96);
  PlannedPath path;
  EXPECT_EQ(Number("mp_potential_path", i, {(double)path.id, 120, 96, 3, 4, 0}), 1);
  EXPECT_GT(path->GetNumber(), 40);
  EXPECT_FLOAT_EQ(path->GetPoint(path->GetNumber() - 1).x, 120);
  EXPECT_FLOAT_EQ(i->i_x, 0);
  // A factor below 1 plans nothing.
  EXPECT_EQ(Number("mp_potential_path", i, {(double)path.id, 120, 96, 3, 0.5, 0}), 0);
  // Walled in on every side: no way within the length limit; put back.
  At(1, -16, 90, 1), At(1, 8, 90, 1), At(1, -4, 80, 1), At(1, -4, 104, 1);
  EXPECT_EQ(Number("mp_potential_path", i, {(double)path.id, 120, 96, 3, 2, 0}), 0);
  EXPECT_FLOAT_EQ(i->i_x, 0);
}

TEST_F(MotionTest, GridsMarkInstancesAndFindWaysForScripts) {
  At(1, 40, 8, 1);  // a wall over cells (4..5, 0..2) of a grid of 10-pixel cells
  CInstance* i = At(0, 0, 0, 0);
  const double grid = Number("mp_grid_create", i, {0, 0, 8, 4, 10, 10});
  Number("mp_grid_add_instances", i, {grid, 1, 0});
  EXPECT_EQ(Number("mp_grid_get_cell", i, {grid, 4, 0}), -1);
  EXPECT_EQ(Number("mp_grid_get_cell", i, {grid, 5, 2}), -1);
  EXPECT_EQ(Number("mp_grid_get_cell", i, {grid, 3, 2}), 0);
  EXPECT_EQ(Number("mp_grid_get_cell", i, {grid, 4, 3}), 0);
  PlannedPath path;
  EXPECT_EQ(Number("mp_grid_path", i, {grid, (double)path.id, 5, 5, 75, 5, 1}), 1);
  EXPECT_FLOAT_EQ(path->GetPoint(path->GetNumber() - 1).x, 75);
  EXPECT_EQ(Number("mp_grid_path", i, {grid, (double)path.id, 5, 5, 45, 5, 1}), 0) << "the goal is forbidden";
  Number("mp_grid_destroy", i, {grid});
  EXPECT_EQ(Number("mp_grid_get_cell", i, {grid, 0, 0}), -1);
  // A path argument is checked before anything else.
  ResetErrors();
  Number("mp_linear_path", i, {3, 10, 10, 2, 0});
  EXPECT_NE(ErrorLast().find("Trying to assign to a non-existing path."), std::string::npos) << ErrorLast();
}

}  // namespace
