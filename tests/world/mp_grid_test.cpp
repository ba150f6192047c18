// Motion-planning grids: the ways mp_grid_path finds against an independent
// breadth-first search over the same grids, with and without diagonal steps
// (never cutting a corner); cells, rectangles, the size checks at creation
// and the copy into a ds_grid.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "python_oracle.h"
#include "run_harness.h"
#include "data/ds_grid.h"
#include "data/ds_tables.h"
#include "world/mp_grid.h"
#include "world/paths.h"

namespace {

// The search as the grid's rules describe it: cells hold their step count
// plus 1, a neighbour is open when it held 0 before the cell's expansion, a
// diagonal only with both cells beside it open; the way back steps to the
// first neighbour one nearer, a diagonal only past cells that are not
// forbidden.
const char* kGridModel = R"PY(
import sys
from collections import deque

ORTHO = [(-1, 0), (1, 0), (0, -1), (0, 1)]
DIAG_OUT = [((-1, 1), 0, 3), ((-1, -1), 0, 2), ((1, 1), 1, 3), ((1, -1), 1, 2)]
DIAG_BACK = [(-1, 1), (1, 1), (-1, -1), (1, -1)]

def solve(H, V, left, top, cw, ch, diag, xs, ys, xg, yg, rows):
    val = {}
    for v in range(V):
        for h in range(H):
            val[(h, v)] = -1 if rows[v][h] == '#' else 0
    def cell(x, y):
        if not (left <= x < left + cw * H and top <= y < top + ch * V): return None
        return ((x - left) // cw, (y - top) // ch)
    s, g = cell(xs, ys), cell(xg, yg)
    if s is None or g is None or val[s] == -1 or val[g] == -1: return None
    val[s] = 1
    queue = deque([s])
    while queue:
        h, v = queue.popleft()
        if (h, v) == g: break
        a = val[(h, v)] + 1
        free = lambda c: val.get(c) == 0
        o = [free((h + dh, v + dv)) for dh, dv in ORTHO]
        d = [free((h + dh, v + dv)) and o[s1] and o[s2] for (dh, dv), s1, s2 in DIAG_OUT] if diag else []
        for k, (dh, dv) in enumerate(ORTHO):
            if o[k]: val[(h + dh, v + dv)] = a; queue.append((h + dh, v + dv))
        for k, ((dh, dv), _, _) in enumerate(DIAG_OUT if diag else []):
            if d[k]: val[(h + dh, v + dv)] = a; queue.append((h + dh, v + dv))
    else:
        return None
    way, c = [], g
    while val[c] > 1:
        h, v = c
        for k, (dh, dv) in enumerate(ORTHO + (DIAG_BACK if diag else [])):
            n = (h + dh, v + dv)
            if val.get(n) != val[c] - 1: continue
            if k >= 4 and (val[(h + dh, v)] == -1 or val[(h, v + dv)] == -1): continue
            c = n
            break
        if val[c] > 1: way.append(c)
    pts = [(xs, ys)] + [(left + h * cw + cw // 2, top + v * ch + ch // 2) for h, v in reversed(way)] + [(xg, yg)]
    return pts

for line in sys.stdin.read().split('\n'):
    if not line.strip(): continue
    f = line.split()
    H, V, left, top, cw, ch, diag, xs, ys, xg, yg = map(int, f[:11])
    pts = solve(H, V, left, top, cw, ch, diag, xs, ys, xg, yg, f[11:])
    print('0' if pts is None else '1 ' + ' '.join('%d %d' % p for p in pts))
)PY";

class MPGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MPGrid_FreeAll();
    Path_FreeAll();
    path_ = Path_Get(Path_Add());
  }
  void TearDown() override {
    MPGrid_FreeAll();
    Path_FreeAll();
  }
  // The path's points as "x y x y ...".
  std::string Points() const {
    std::ostringstream out;
    for (int32_t i = 0; i < path_->GetNumber(); ++i)
      out << (i ? " " : "") << path_->GetPoint(i).x << ' ' << path_->GetPoint(i).y;
    return out.str();
  }
  harness::ErrorCapture errors_;
  CPath* path_ = nullptr;
};

TEST_F(MPGridTest, WaysMatchABreadthFirstSearchAndNeverCutACorner) {
  std::mt19937 random(99);
  struct Case {
    int32_t grid, hcells, vcells, left, top, cw, ch;
    bool diagonal;
    int32_t xs, ys, xg, yg;
    std::vector<std::string> rows;
  };
  std::vector<Case> cases;
  for (int k = 0; k < 120; ++k) {
    Case c;
    c.hcells = 4 + (int32_t)(random() % 20);
    c.vcells = 4 + (int32_t)(random() % 15);
    c.left = (int32_t)(random() % 40) - 20;
    c.top = (int32_t)(random() % 40) - 20;
    c.cw = 3 + (int32_t)(random() % 14);
    c.ch = 3 + (int32_t)(random() % 14);
    c.diagonal = k % 2 == 1;
    const int32_t blockedPercent = 15 + (int32_t)(random() % 30);
    c.grid = MPGrid_Create(c.left, c.top, c.hcells, c.vcells, c.cw, c.ch);
    for (int32_t v = 0; v < c.vcells; ++v) {
      std::string row;
      for (int32_t h = 0; h < c.hcells; ++h) {
        const bool blocked = (int32_t)(random() % 100) < blockedPercent;
        row += blocked ? '#' : '.';
        if (blocked) MPGrid_AddCell(c.grid, h, v);
      }
      c.rows.push_back(row);
    }
    // Points mostly inside the grid, now and then just outside it.
    auto x = [&] { return c.left - 2 + (int32_t)(random() % (uint32_t)(c.hcells * c.cw + 3)); };
    auto y = [&] { return c.top - 2 + (int32_t)(random() % (uint32_t)(c.vcells * c.ch + 3)); };
    c.xs = x(), c.ys = y(), c.xg = x(), c.yg = y();
    cases.push_back(c);
  }
  std::ostringstream input;
  for (const Case& c : cases) {
    input << c.hcells << ' ' << c.vcells << ' ' << c.left << ' ' << c.top << ' ' << c.cw << ' ' << c.ch << ' '
          << c.diagonal << ' ' << c.xs << ' ' << c.ys << ' ' << c.xg << ' ' << c.yg;
    for (const std::string& row : c.rows) input << ' ' << row;
    input << '\n';
  }
  const std::vector<std::string> model = oracle::RunPython(kGridModel, input.str());
  ASSERT_EQ(model.size(), cases.size());
  int32_t found = 0;
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE("case " + std::to_string(k) + (c.diagonal ? " diagonal" : ""));
    path_->SetPoints({{-7, -7, 100}}, CPath::kSmooth, true);  // left as it is when nothing is found
    const bool ok = MPGrid_Path(c.grid, path_, c.xs, c.ys, c.xg, c.yg, c.diagonal);
    if (model[k] == "0") {
      EXPECT_FALSE(ok);
      EXPECT_EQ(path_->GetNumber(), 1);
      EXPECT_EQ(path_->GetKind(), CPath::kSmooth);
      continue;
    }
    ++found;
    ASSERT_TRUE(ok);
    EXPECT_EQ(path_->GetKind(), CPath::kStraight);
    EXPECT_FALSE(path_->GetClosed());
    EXPECT_EQ("1 " + Points(), model[k]);
    // Every step between cell centres is one cell across, a diagonal one
    // only between two free cells.
    for (int32_t i = 1; i + 2 < path_->GetNumber(); ++i) {
      const int32_t h0 = ((int32_t)path_->GetPoint(i).x - c.left) / c.cw;
      const int32_t v0 = ((int32_t)path_->GetPoint(i).y - c.top) / c.ch;
      const int32_t h1 = ((int32_t)path_->GetPoint(i + 1).x - c.left) / c.cw;
      const int32_t v1 = ((int32_t)path_->GetPoint(i + 1).y - c.top) / c.ch;
      ASSERT_LE(std::abs(h1 - h0) + std::abs(v1 - v0), c.diagonal ? 2 : 1);
      if (h1 != h0 && v1 != v0) {
        EXPECT_EQ(c.rows[(size_t)v0][(size_t)h1], '.') << "a corner cut at step " << i;
        EXPECT_EQ(c.rows[(size_t)v1][(size_t)h0], '.') << "a corner cut at step " << i;
      }
    }
    // The search leaves no step counts behind.
    for (int32_t h = 0; h < c.hcells; ++h)
      for (int32_t v = 0; v < c.vcells; ++v) ASSERT_LE(MPGrid_GetCell(c.grid, h, v), 0);
  }
  EXPECT_GT(found, 40);  // the cases reach both outcomes
}

TEST_F(MPGridTest, EdgeCasesOfTheSearch) {
  const int32_t grid = MPGrid_Create(0, 0, 5, 5, 10, 10);
  MPGrid_AddCell(grid, 2, 2);
  // The same cell: the start point and the goal point.
  ASSERT_TRUE(MPGrid_Path(grid, path_, 1, 2, 8, 9, false));
  EXPECT_EQ(Points(), "1 2 8 9");
  // A forbidden start or goal, or one outside the grid: false, path untouched.
  EXPECT_FALSE(MPGrid_Path(grid, path_, 25, 25, 1, 1, true));
  EXPECT_FALSE(MPGrid_Path(grid, path_, 1, 1, 25, 25, true));
  EXPECT_FALSE(MPGrid_Path(grid, path_, -1, 1, 5, 5, true));
  EXPECT_FALSE(MPGrid_Path(grid, path_, 1, 1, 50, 5, true));
  EXPECT_FALSE(MPGrid_Path(grid + 1, path_, 1, 1, 5, 5, true));
  EXPECT_EQ(Points(), "1 2 8 9");
  // Two cells apart in a row: the centre of the cell between.
  ASSERT_TRUE(MPGrid_Path(grid, path_, 5, 5, 25, 5, true));
  EXPECT_EQ(Points(), "5 5 15 5 25 5");
}

TEST_F(MPGridTest, CellsAndRectangles) {
  const int32_t grid = MPGrid_Create(10, 20, 4, 3, 8, 8);
  // Reaching less than a cell left of the grid still marks column 0; the
  // corners may come in any order.
  MPGrid_AddRectangle(grid, 17, 27, 5, 21);
  EXPECT_EQ(MPGrid_GetCell(grid, 0, 0), -1);
  EXPECT_EQ(MPGrid_GetCell(grid, 0, 1), 0);
  EXPECT_EQ(MPGrid_GetCell(grid, 1, 0), 0);
  MPGrid_AddRectangle(grid, 0, 0, 1000, 1000);
  EXPECT_EQ(MPGrid_GetCell(grid, 3, 2), -1);
  MPGrid_ClearRectangle(grid, 18, 28, 33, 35);
  EXPECT_EQ(MPGrid_GetCell(grid, 1, 1), 0);
  EXPECT_EQ(MPGrid_GetCell(grid, 2, 1), 0);
  EXPECT_EQ(MPGrid_GetCell(grid, 3, 1), -1);
  MPGrid_ClearCell(grid, 0, 0);
  EXPECT_EQ(MPGrid_GetCell(grid, 0, 0), 0);
  MPGrid_AddCell(grid, 4, 0);  // outside: nothing
  EXPECT_EQ(MPGrid_GetCell(grid, 4, 0), -1);
  EXPECT_EQ(MPGrid_GetCell(grid, -1, 0), -1);
  MPGrid_ClearAll(grid);
  EXPECT_EQ(MPGrid_GetCell(grid, 3, 2), 0);
  // Destroyed slots are taken again.
  const int32_t second = MPGrid_Create(0, 0, 1, 1, 1, 1);
  MPGrid_Destroy(grid);
  EXPECT_EQ(MPGrid_GetCell(grid, 0, 0), -1);
  EXPECT_EQ(MPGrid_Create(0, 0, 1, 1, 1, 1), grid);
  EXPECT_EQ(second, grid + 1);
  EXPECT_TRUE(errors_.Empty());
}

// Sizes that cannot make a grid are refused when it is made, with the
// reason, instead of sizing a cell array from them.
TEST_F(MPGridTest, GridSizesAreCheckedAtCreation) {
  struct Case {
    int32_t left, top, hcells, vcells, cw, ch;
  } cases[] = {
      {0, 0, -4, 10, 8, 8},         {0, 0, 10, -1, 8, 8},         {0, 0, 0, 10, 8, 8},
      {0, 0, 10, 10, 0, 8},         {0, 0, 10, 10, 8, -8},        {0, 0, 100000, 100000, 1, 1},
      {0, 0, 65536, 65536, 1, 1},   {0, 0, 1 << 20, 1 << 4, 4096, 1}, {2000000000, 0, 10, 10, 100000000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.hcells) + " x " + std::to_string(c.vcells));
    harness::ErrorCapture errors;
    EXPECT_EQ(MPGrid_Create(c.left, c.top, c.hcells, c.vcells, c.cw, c.ch), -1);
    EXPECT_NE(errors.Reports().find("mp_grid_create: "), std::string::npos);
  }
  EXPECT_EQ(MPGrid_Get(0), nullptr);
  EXPECT_EQ(MPGrid_Create(0, 0, 4096, 4096, 1, 1), 0);  // the largest grid there may be
}

TEST_F(MPGridTest, CopyIntoADsGrid) {
  const int32_t grid = MPGrid_Create(0, 0, 3, 2, 4, 4);
  MPGrid_AddCell(grid, 2, 1);
  const int32_t target = DsGrid_Create(3, 2);
  const int32_t wrong = DsGrid_Create(2, 3);
  int32_t count = 0;
  CDS_Grid** table = DsGrid_GetTable(&count);
  RValue seven = RValue_MakeReal(7);
  table[target]->SetCell(0, 0, &seven);
  MPGrid_ToDSGrid(grid, target);
  EXPECT_EQ(table[target]->Cell(0, 0)->val, 0);
  EXPECT_EQ(table[target]->Cell(2, 1)->val, -1);
  EXPECT_TRUE(errors_.Empty());
  struct Case {
    int32_t grid, ds;
    const char* message;
  } cases[] = {
      {grid, wrong, "Error, grid sizes do not match (mp_grid_to_ds_grid) "},
      {grid + 5, target, "Invalid source or destination grid"},
      {grid, 999, "Invalid source or destination grid"},
  };
  for (const Case& c : cases) {
    harness::ErrorCapture errors;
    MPGrid_ToDSGrid(c.grid, c.ds);
    EXPECT_NE(errors.Reports().find(c.message), std::string::npos) << c.message;
  }
  g_DsGrids.Destroy(target);
  g_DsGrids.Destroy(wrong);
}

}  // namespace
