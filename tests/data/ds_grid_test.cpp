// Grids: regions, disks, grid-to-grid operations and statistics against a
// Python model, the cell operations on mixed kinds, resize, copy, sort,
// shuffle, the built-ins' errors and the release-mode accessors.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/random.h"
#include "ds_fixture.h"
#include "python_oracle.h"

namespace dstest {
namespace {

// Adds helpers that read and fill cells straight through g_DsGrids, so that a test does not depend
// on ds_grid_get and ds_grid_set to check the other built-ins. The grid index must name an
// existing grid, as the helpers use the pointer unchecked.
class DsGridTest : public DsWorld {
 protected:
  int32_t NewGrid(int w, int h) { return (int32_t)Real("ds_grid_create", {Num(w), Num(h)}); }

  // The grid's cells row by row, as "%.17g" numbers or texts.
  std::string Dump(int32_t g) {
    CDS_Grid* grid = g_DsGrids.Get(g);
    std::string out;
    // Texts longer than 63 characters are cut here, so long strings have to be read through
    // ds_grid_get instead.
    char buffer[64];
    for (int y = 0; y < grid->height; ++y) {
      for (int x = 0; x < grid->width; ++x) {
        const RValue* c = grid->Cell(x, y);
        if (c->Kind() == KIND_NUMBER)
          std::snprintf(buffer, sizeof buffer, "%.17g", c->val);
        else
          std::snprintf(buffer, sizeof buffer, "%s", TextOf(*c).c_str());
        out += buffer;
        // Spaces between cells and a newline after the last one, the same layout the Python model
        // prints.
        out += x + 1 < grid->width ? " " : "\n";
      }
    }
    return out;
  }

  // Seventeen digits are enough to tell two different doubles apart. A result that is not a number
  // becomes -999, which then fails to match the model.
  static std::string Fmt(const RValue& v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", v.Kind() == KIND_NUMBER ? v.val : -999.0);
    return buffer;
  }

  // Values go in row by row; in a grid two wide the fourth value (i = 3) lands at (1, 1). Cells
  // beyond the given values keep what they hold, which one test below uses to change just the
  // first cell.
  void Fill(int32_t g, std::initializer_list<double> rowMajor) {
    CDS_Grid* grid = g_DsGrids.Get(g);
    int i = 0;
    for (double d : rowMajor) {
      RValue v = Num(d);
      grid->SetCell(i % grid->width, i / grid->width, &v);
      ++i;
    }
  }
};

// Replays the list of operations in OPS, which the test puts in front of this text. Cells are
// visited column by column, and that order matters: it decides which match a search finds first
// and how a sum rounds. TOL equals the precision set by the fixture. A grid region is clipped
// first, and runs backwards along an axis where the target lies beyond the source, so that
// overlapping cells are read before they are written.
const char kGridModel[] = R"(
import math, sys
TOL = 1e-8
class G:
    def __init__(s, w, h): s.w, s.h, s.c = w, h, [[0.0] * h for _ in range(w)]
def rect(g, x1, y1, x2, y2):
    xs = range(max(0, min(x1, x2)), min(g.w - 1, max(x1, x2)) + 1)
    ys = range(max(0, min(y1, y2)), min(g.h - 1, max(y1, y2)) + 1)
    return [(x, y) for x in xs for y in ys]
def disk(g, xm, ym, r):
    xs = range(max(0, math.floor(xm - r)), min(g.w - 1, math.ceil(xm + r)) + 1)
    ys = range(max(0, math.floor(ym - r)), min(g.h - 1, math.ceil(ym + r)) + 1)
    return [(x, y) for x in xs for y in ys if (x - xm) ** 2 + (y - ym) ** 2 <= r * r]
def apply(op, g, x, y, v):
    if op == 1: g.c[x][y] = v
    elif op == 2: g.c[x][y] = g.c[x][y] + v
    elif op == 3: g.c[x][y] = g.c[x][y] * v
def grid_region(op, g, s, x1, y1, x2, y2, x, y):
    sx1, sx2 = max(0, min(x1, x2)), min(s.w - 1, max(x1, x2))
    sy1, sy2 = max(0, min(y1, y2)), min(s.h - 1, max(y1, y2))
    if x < 0: sx1 -= x; x = 0
    if y < 0: sy1 -= y; y = 0
    if sx2 - sx1 + x > g.w - 1: sx2 = g.w - 1 - x + sx1
    if sy2 - sy1 + y > g.h - 1: sy2 = g.h - 1 - y + sy1
    xs = list(range(sx1, sx2 + 1)); ys = list(range(sy1, sy2 + 1))
    if sx1 < x: xs.reverse()
    if sy1 < y: ys.reverse()
    for sx in xs:
        for sy in ys:
            tx, ty = x + sx - sx1, y + sy - sy1
            if 0 <= tx < g.w and 0 <= ty < g.h and 0 <= sx < s.w and 0 <= sy < s.h:
                apply(op, g, tx, ty, s.c[sx][sy])
def cmp(a, b):
    d = a - b
    return 0 if abs(d) <= TOL else (-1 if d < 0 else 1)
def extreme(g, cells, sign):
    best = None
    for (x, y) in cells:
        if best is None or cmp(best, g.c[x][y]) * sign < 0: best = g.c[x][y]
    return '%.17g' % (0.0 if best is None else best)  # no cell: the result stays the number 0
def total(g, cells):
    t = 0.0
    for (x, y) in cells: t += g.c[x][y]
    return t
def find(g, cells, v):
    for (x, y) in cells:
        if cmp(g.c[x][y], v) == 0: return (x, y)
    return (-1, -1)
grids = {}
for line in OPS.strip().split('\n'):
    f = line.split(); name = f[0]; a = [float(t) for t in f[1:]]
    if name == 'create': grids[int(a[0])] = G(int(a[1]), int(a[2])); continue
    g = grids[int(a[0])]
    if name == 'region': apply_all = [apply(int(a[1]), g, x, y, a[6]) for (x, y) in rect(g, *map(int, a[2:6]))]
    elif name == 'disk': [apply(int(a[1]), g, x, y, a[5]) for (x, y) in disk(g, a[2], a[3], a[4])]
    elif name == 'gridregion': grid_region(int(a[1]), g, grids[int(a[2])], *map(int, a[3:9]))
    elif name == 'stats':
        c = rect(g, *map(int, a[1:5]))
        n = len(c)
        t = total(g, c)
        print('%.17g %.17g %s %s' % (t, t / n if n else 0.0, extreme(g, c, 1), extreme(g, c, -1)))
    elif name == 'diskstats':
        c = disk(g, a[1], a[2], a[3])
        n = len(c); t = total(g, c)
        print('%.17g %.17g %s %s' % (t, t / n if n else 0.0, extreme(g, c, 1), extreme(g, c, -1)))
    elif name == 'find':
        x, y = find(g, rect(g, *map(int, a[1:5])), a[5]); print('%d %d %d' % (1 if x >= 0 else 0, x, y))
    elif name == 'diskfind':
        x, y = find(g, disk(g, a[1], a[2], a[3]), a[4]); print('%d %d %d' % (1 if x >= 0 else 0, x, y))
for k in sorted(grids):
    g = grids[k]
    for y in range(g.h): print(' '.join('%.17g' % g.c[x][y] for x in range(g.w)))
)";

// Random operations go both to the built-ins and, as lines of text, to the model. Queries append
// their results to one string while the test runs, and the final cells follow, so a single text
// comparison covers them together.
TEST_F(DsGridTest, RegionsDisksAndStatisticsMatchTheModel) {
  uint32_t seed = 2024;
  // A small generator of its own, seeded with a constant, so a failing step can be repeated.
  // Unsigned arithmetic wraps without trouble, and the shift drops the low bits, which repeat
  // quickly in a generator of this form.
  auto next = [&](int n) { return (int)(((seed = seed * 1103515245u + 12345u) >> 8) % (uint32_t)n); };
  // Sizes and indexes must agree with the two NewGrid calls below.
  std::string ops = "create 0 7 5\ncreate 1 4 6\n";
  std::string got;
  int32_t a = NewGrid(7, 5), b = NewGrid(4, 6);
  // The operations name grids as 0 and 1, so other indexes would make the comparison meaningless.
  ASSERT_EQ(a, 0);
  ASSERT_EQ(b, 1);
  // In these three tables the position is the operation code less one: 1 sets, 2 adds, 3
  // multiplies.
  const char* regionNames[] = {"ds_grid_set_region", "ds_grid_add_region", "ds_grid_multiply_region"};
  const char* diskNames[] = {"ds_grid_set_disk", "ds_grid_add_disk", "ds_grid_multiply_disk"};
  const char* gridNames[] = {"ds_grid_set_grid_region", "ds_grid_add_grid_region", "ds_grid_multiply_grid_region"};
  char line[256];
  for (int step = 0; step < 160; ++step) {
    int g = next(2), op = 1 + next(3);
    // Corners run from -2 to 8 across and from -2 to 7 down, so regions stick out on both sides
    // and may have their corners swapped. Declarators are evaluated left to right, which keeps the
    // random sequence fixed; as arguments of one call the order would be open.
    int x1 = next(11) - 2, y1 = next(10) - 2, x2 = next(11) - 2, y2 = next(10) - 2;
    // Half steps from -1.5 to 2.5, including 0, which a double holds exactly.
    double v = (next(9) - 3) * 0.5;
    // Centres fall on and between cells, from -0.5 upwards, and a radius can be 0.
    double xm = next(20) * 0.25 - 0.5, ym = next(16) * 0.25 - 0.5, r = next(10) * 0.4;
    switch (next(6)) {
      case 0:
        std::snprintf(line, sizeof line, "region %d %d %d %d %d %d %.17g\n", g, op, x1, y1, x2, y2, v);
        Call(regionNames[op - 1], {Num(g), Num(x1), Num(y1), Num(x2), Num(y2), Num(v)});
        break;
      case 1:
        std::snprintf(line, sizeof line, "disk %d %d %.17g %.17g %.17g %.17g\n", g, op, xm, ym, r, v);
        Call(diskNames[op - 1], {Num(g), Num(xm), Num(ym), Num(r), Num(v)});
        break;
      case 2: {
        // The source may be the target grid itself, which exercises overlapping copies, and the
        // target corner may be negative.
        int source = next(2), x = next(9) - 3, y = next(8) - 3;
        std::snprintf(line, sizeof line, "gridregion %d %d %d %d %d %d %d %d %d\n", g, op, source, x1, y1, x2, y2, x, y);
        Call(gridNames[op - 1], {Num(g), Num(source), Num(x1), Num(y1), Num(x2), Num(y2), Num(x), Num(y)});
        break;
      }
      case 3: {
        std::snprintf(line, sizeof line, "stats %d %d %d %d %d\n", g, x1, y1, x2, y2);
        char out[256];
        // Read as values and not through Real, since an extreme may be something other than a
        // number; Fmt then turns such a result into a mismatch.
        RValue mx = Call("ds_grid_get_max", {Num(g), Num(x1), Num(y1), Num(x2), Num(y2)});
        RValue mn = Call("ds_grid_get_min", {Num(g), Num(x1), Num(y1), Num(x2), Num(y2)});
        std::snprintf(out, sizeof out, "%.17g %.17g ", Real("ds_grid_get_sum", {Num(g), Num(x1), Num(y1), Num(x2), Num(y2)}),
                      Real("ds_grid_get_mean", {Num(g), Num(x1), Num(y1), Num(x2), Num(y2)}));
        got += out;
        std::snprintf(out, sizeof out, "%s %s\n", Fmt(mx).c_str(), Fmt(mn).c_str());
        got += out;
        RValue_Release(&mx);
        RValue_Release(&mn);
        break;
      }
      case 4: {
        std::snprintf(line, sizeof line, "diskstats %d %.17g %.17g %.17g\n", g, xm, ym, r);
        char out[256];
        RValue mx = Call("ds_grid_get_disk_max", {Num(g), Num(xm), Num(ym), Num(r)});
        RValue mn = Call("ds_grid_get_disk_min", {Num(g), Num(xm), Num(ym), Num(r)});
        double sum = Real("ds_grid_get_disk_sum", {Num(g), Num(xm), Num(ym), Num(r)});
        double mean = Real("ds_grid_get_disk_mean", {Num(g), Num(xm), Num(ym), Num(r)});
        std::snprintf(out, sizeof out, "%.17g %.17g %s %s\n", sum, mean, Fmt(mx).c_str(), Fmt(mn).c_str());
        got += out;
        RValue_Release(&mx);
        RValue_Release(&mn);
        break;
      }
      default: {
        char out[128];
        // Half of the searches use a rectangle and half a disk.
        if (next(2)) {
          std::snprintf(line, sizeof line, "find %d %d %d %d %d %.17g\n", g, x1, y1, x2, y2, v);
          // Without a match the model prints 0 -1 -1, so the built-ins must give -1 for both
          // positions.
          std::snprintf(out, sizeof out, "%g %g %g\n",
                        Real("ds_grid_value_exists", {Num(g), Num(x1), Num(y1), Num(x2), Num(y2), Num(v)}),
                        Real("ds_grid_value_x", {Num(g), Num(x1), Num(y1), Num(x2), Num(y2), Num(v)}),
                        Real("ds_grid_value_y", {Num(g), Num(x1), Num(y1), Num(x2), Num(y2), Num(v)}));
        } else {
          std::snprintf(line, sizeof line, "diskfind %d %.17g %.17g %.17g %.17g\n", g, xm, ym, r, v);
          std::snprintf(out, sizeof out, "%g %g %g\n",
                        Real("ds_grid_value_disk_exists", {Num(g), Num(xm), Num(ym), Num(r), Num(v)}),
                        Real("ds_grid_value_disk_x", {Num(g), Num(xm), Num(ym), Num(r), Num(v)}),
                        Real("ds_grid_value_disk_y", {Num(g), Num(xm), Num(ym), Num(r), Num(v)}));
        }
        got += out;
        break;
      }
    }
    // The line buffer is reused, so it is added once per step, after the branch has filled it.
    // Queries are logged as well as changes, which keeps the model's output in step with the
    // results collected here.
    ops += line;
  }
  // The model prints its grids in order of index, so grid 0 comes first here too.
  got += Dump(a) + Dump(b);
  // Guards against a run in which the first grid ends as it began, where matching zeros would
  // prove little.
  EXPECT_NE(Dump(a), "0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n");
  std::string expected = oracle::RunPythonText("OPS = '''" + ops + "'''\n" + kGridModel);
  // Compared as text with seventeen digits, so a sum taken in another order could already differ
  // in its last bit.
  EXPECT_EQ(got, expected);
  EXPECT_EQ(Errors(), 0);
}

TEST_F(DsGridTest, CellOperationsOnMixedKinds) {
  struct Case {
    const char* what;
    RValue cell;
    int op;
    RValue value;
    std::string expected;
  } cases[] = {
      {"strings join", Str("a"), DS_GRID_ADD, Str("b"), "ab"},
      {"a number replaces a string", Str("a"), DS_GRID_ADD, Num(2), "2"},
      {"a string replaces a number", Num(2), DS_GRID_ADD, Str("a"), "a"},
      {"numbers add", Num(2), DS_GRID_ADD, Num(3.5), "5.5"},
      {"a string cell is not multiplied", Str("a"), DS_GRID_MULTIPLY, Num(3), "a"},
      {"numbers multiply", Num(2), DS_GRID_MULTIPLY, Num(3), "6"},
      {"int32 and bool add as reals", RValue_MakeInt32(2), DS_GRID_ADD, RValue_MakeBool(true), "3"},
      {"an unknown operation does nothing", Num(2), 9, Num(5), "2"},
  };
  int32_t g = NewGrid(1, 1);
  for (Case& c : cases) {
    g_DsGrids.Get(g)->SetCell(0, 0, &c.cell);
    // Call releases the arguments it is given, so c.cell is used up here and must not be released
    // again; c.value never goes through Call and is released by hand below.
    Call("ds_grid_set_region", {Num(g), Num(0), Num(0), Num(0), Num(0), c.cell});
    // Called directly because the operation code can then be a value such as 9, for which the
    // built-ins used here have no name.
    g_DsGrids.Get(g)->OpRegion(c.op, 0, 0, 0, 0, &c.value);
    EXPECT_EQ(Dump(g), c.expected + "\n") << c.what;
    RValue_Release(&c.value);
  }
  // Joined texts are not bounded by any buffer.
  std::string longText(3000, 'x');
  Call("ds_grid_set", {Num(g), Num(0), Num(0), Str(longText.c_str())});
  Call("ds_grid_add", {Num(g), Num(0), Num(0), Str(longText.c_str())});
  // 3000 + 3000 characters. The text is read through the built-in because Dump would cut it.
  EXPECT_EQ(Text("ds_grid_get", {Num(g), Num(0), Num(0)}).size(), 6000u);
}

TEST_F(DsGridTest, ShapesOfRegionsDisksAndMoves) {
  int32_t g = NewGrid(4, 4);
  // The corners (5, 5) and (-3, 1) are put in order and clipped, which leaves columns 0 to 3 and
  // rows 1 to 3.
  Call("ds_grid_set_region", {Num(g), Num(5), Num(5), Num(-3), Num(1), Num(1)});
  EXPECT_EQ(Dump(g), "0 0 0 0\n1 1 1 1\n1 1 1 1\n1 1 1 1\n");
  Call("ds_grid_clear", {Num(g), Num(0)});
  // Cell (1, 1) is 0.25 + 0.25 = 0.5 from the centre in squared distance, within 1 * 1. Cell (0,
  // 1) is at 2.25 + 0.25 = 2.5 and stays out.
  Call("ds_grid_set_disk", {Num(g), Num(1.5), Num(1.5), Num(1), Num(7)});
  EXPECT_EQ(Dump(g), "0 0 0 0\n0 7 7 0\n0 7 7 0\n0 0 0 0\n");

  int32_t row = NewGrid(5, 1);
  Fill(row, {1, 2, 3, 4, 5});
  // Cells 0 to 2 move one to the right within the same row. Copied left to right, the first value
  // would overwrite the others and give 1 1 1 1 5, so the copy has to start at the right end.
  Call("ds_grid_set_grid_region", {Num(row), Num(row), Num(0), Num(0), Num(2), Num(0), Num(1), Num(0)});
  EXPECT_EQ(Dump(row), "1 1 2 3 5\n");
  Fill(row, {1, 2, 3, 4, 5});
  // The opposite direction: cells 2 to 4 move to the left, and here the copy has to start at the
  // left end, or the 3 would be overwritten before it is read.
  Call("ds_grid_set_grid_region", {Num(row), Num(row), Num(2), Num(0), Num(4), Num(0), Num(0), Num(0)});
  EXPECT_EQ(Dump(row), "3 4 5 4 5\n");

  // Statistics over mixed kinds: the sum reads a string as a real, the mean skips it.
  int32_t mixed = NewGrid(3, 1);
  Call("ds_grid_set", {Num(mixed), Num(0), Num(0), Num(1)});
  Call("ds_grid_set", {Num(mixed), Num(1), Num(0), Str("2")});
  Call("ds_grid_set", {Num(mixed), Num(2), Num(0), Num(3)});
  EXPECT_EQ(Real("ds_grid_get_sum", {Num(mixed), Num(0), Num(0), Num(2), Num(0)}), 6);
  EXPECT_EQ(Real("ds_grid_get_mean", {Num(mixed), Num(0), Num(0), Num(2), Num(0)}), 2);
  Call("ds_grid_set", {Num(mixed), Num(1), Num(0), Str("x")});
  Call("ds_grid_set", {Num(mixed), Num(2), Num(0), Num(5)});
  // Only the first cell is replaced, so the row now holds 3, "x" and 5.
  Fill(mixed, {3});
  EXPECT_EQ(Text("ds_grid_get_max", {Num(mixed), Num(0), Num(0), Num(2), Num(0)}), "x");
  EXPECT_EQ(Occurrences(release.text, "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n"), 1);
  EXPECT_EQ(Real("ds_grid_get_min", {Num(mixed), Num(0), Num(0), Num(2), Num(0)}), 3);
  EXPECT_EQ(Occurrences(release.text, "Warning:: ds_grid_get_min called"), 1);
}

TEST_F(DsGridTest, ResizeCopySortAndShuffle) {
  int32_t g = NewGrid(2, 2);
  Fill(g, {1, 2, 3, 4});
  // The cells that fit both sizes stay in place, the second row is dropped, and the new third
  // column starts at 0.
  Call("ds_grid_resize", {Num(g), Num(3), Num(1)});
  EXPECT_EQ(Dump(g), "1 2 0\n");

  Fill(g, {5, 6, 7});
  Call("ds_grid_copy", {Num(g), Num(g)});
  EXPECT_EQ(Dump(g), "5 6 7\n") << "a grid copied onto itself keeps its cells";
  int32_t other = NewGrid(1, 1);
  // The target comes first and takes on the size of the source, here growing from 1 by 1 to 3 by
  // 1.
  Call("ds_grid_copy", {Num(other), Num(g)});
  EXPECT_EQ(Dump(other), "5 6 7\n");

  int32_t table = NewGrid(2, 5);
  Fill(table, {3, 30, 1, 10, 2, 20, 1, 11, 3, 31});
  // The arguments are the column and then 1 for ascending. Rows with equal keys are expected in
  // their earlier order: 10 before 11 and 30 before 31.
  Call("ds_grid_sort", {Num(table), Num(0), Num(1)});
  EXPECT_EQ(Dump(table), "1 10\n1 11\n2 20\n3 30\n3 31\n") << "rows move whole";
  // With 0 the sort is descending, now by the second column.
  Call("ds_grid_sort", {Num(table), Num(1), Num(0)});
  EXPECT_EQ(Dump(table), "3 31\n3 30\n2 20\n1 11\n1 10\n");
  Call("ds_grid_sort", {Num(table), Num(2), Num(1)});
  EXPECT_EQ(Dump(table), "3 31\n3 30\n2 20\n1 11\n1 10\n") << "a column equal to the width changes nothing";
  EXPECT_EQ(Errors(), 0);
  Call("ds_grid_sort", {Num(table), Num(-1), Num(1)});
  EXPECT_EQ(Errors(), 1) << "a negative column is an error";

  // A fixed seed makes the shuffle the same in every run.
  Random_SetSeed(3);
  Call("ds_grid_shuffle", {Num(table)});
  double total = Real("ds_grid_get_sum", {Num(table), Num(0), Num(0), Num(1), Num(4)});
  // The sum does not depend on the arrangement, so it holds for whatever order the shuffle gives;
  // a cell lost on the way would move it from 112.
  EXPECT_EQ(total, 3 + 30 + 1 + 10 + 2 + 20 + 1 + 11 + 3 + 31);
}

TEST_F(DsGridTest, BuiltinErrorsAndBounds) {
  int32_t g = NewGrid(3, 2);
  EXPECT_EQ(KindOf("ds_grid_get", {Num(g), Num(3), Num(0)}), KIND_UNDEFINED);
  EXPECT_EQ(Occurrences(release.text, "Grid 0, index out of bounds writing [3,0] - size is [3,2]\n"), 1);
  Call("ds_grid_set", {Num(g), Num(-1), Num(0), Num(9)});
  // The sum of 0 shows that the write at column -1 did not land in another cell.
  EXPECT_EQ(Real("ds_grid_get_sum", {Num(g), Num(0), Num(0), Num(2), Num(1)}), 0);
  Call("ds_grid_set", {Num(g), Num(1), Num(1), Num(2)});
  // The post form returns the value the cell held before, 2, and the pre form below the value just
  // stored, 6. Outside the grid the pre form gives 0.
  EXPECT_EQ(Real("ds_grid_set_post", {Num(g), Num(1), Num(1), Num(5)}), 2);
  EXPECT_EQ(Real("ds_grid_set_pre", {Num(g), Num(1), Num(1), Num(6)}), 6);
  EXPECT_EQ(Real("ds_grid_set_pre", {Num(g), Num(9), Num(1), Num(6)}), 0);
  Call("ds_grid_add", {Num(g), Num(3), Num(3), Num(1)});
  EXPECT_EQ(Occurrences(release.text, "Grid 0, index out of bounds writing [3,3] - size is [3,2]\n"), 1);
  EXPECT_EQ(Errors(), 0) << "out-of-bounds cells are console lines, not errors";

  EXPECT_EQ(Real("ds_grid_width", {Num(7)}), 0);
  EXPECT_EQ(BadIndexErrors(), 1);
  Call("ds_grid_set_grid_region", {Num(g), Num(7), Num(0), Num(0), Num(1), Num(1), Num(0), Num(0)});
  // The target exists but the source does not; that alone is enough for the error.
  EXPECT_EQ(BadIndexErrors(), 2);

  // Sizes from scripts are read whole: a negative or enormous grid is refused
  // at once with one line (-1 from create, the grid kept by resize), never
  // allocated and never wrapped (2^32 + 5 is not 5).
  const struct {
    const char* name;
    // Doubles, as scripts pass them, so that 2^32 + 5 and 1e13 arrive whole and only the built-in
    // itself could cut them to 32 bits.
    double w, h;
    const char* line;
  } refused[] = {
      {"ds_grid_create", -1, 4,
       "ds_grid_create: a grid of -1 by 4 cells is outside 0 to 16777216 cells a side or in all; refused\n"},
      {"ds_grid_create", 100000, 100000, "ds_grid_create: a grid of 100000 by 100000 cells is outside"},
      {"ds_grid_create", 4294967301.0, 1, "ds_grid_create: a grid of 4294967301 by 1 cells is outside"},
      {"ds_grid_create", 1, 16777217, "ds_grid_create: a grid of 1 by 16777217 cells is outside"},
      {"ds_grid_create", 1, 1e13, "ds_grid_create: a grid of 1 by 10000000000000 cells is outside"},
      {"ds_grid_resize", 100000, 100000, "ds_grid_resize: a grid of 100000 by 100000 cells is outside"},
      {"ds_grid_resize", 4294967301.0, 2, "ds_grid_resize: a grid of 4294967301 by 2 cells is outside"},
      {"ds_grid_resize", 1e13, 1, "ds_grid_resize: a grid of 10000000000000 by 1 cells is outside"},
  };
  // Remembers the last slot handed out; the check after the loop uses it to see that no refused
  // create took one.
  const int32_t before = NewGrid(1, 1);
  for (const auto& c : refused) {
    SCOPED_TRACE(c.line);
    // Both consoles are emptied so that the counts below belong to this case alone.
    release.text.clear();
    debug.text.clear();
    if (std::string(c.name) == "ds_grid_create") {
      EXPECT_EQ(Real(c.name, {Num(c.w), Num(c.h)}), -1);
    } else {
      Call(c.name, {Num(g), Num(c.w), Num(c.h)});
    }
    // Most rows give just the start of the line, which is enough because the text is searched for
    // and not compared whole.
    EXPECT_EQ(Occurrences(debug.text, c.line), 1) << debug.text;
    EXPECT_EQ(Errors(), 0);
    // The grid must stay 3 by 2 after a refused resize, and a refused create must not touch it
    // either.
    EXPECT_EQ(Real("ds_grid_width", {Num(g)}), 3);
    EXPECT_EQ(Real("ds_grid_height", {Num(g)}), 2);
  }
  EXPECT_EQ(NewGrid(1, 1), before + 1) << "no refused grid took a slot";
  EXPECT_EQ(Real("ds_grid_height", {Num(NewGrid(0, 5))}), 5) << "an empty grid may be made";
  // 16777216 is 2^24, the last size accepted; one more was refused in the table above.
  const int32_t longest = NewGrid(16777216, 1);
  EXPECT_EQ(Real("ds_grid_width", {Num(longest)}), 16777216) << "a grid at the bound has the size asked";
  // Unlike create, which accepts a width of 0, resize treats it as a fatal error and leaves the
  // grid as it was.
  Call("ds_grid_resize", {Num(g), Num(0), Num(5)});
  EXPECT_NE(release.text.find("Can not resize a grid with a dimension of <=0"), std::string::npos);
  EXPECT_EQ(g_ErrorShown, 1) << "fatal";
  EXPECT_EQ(Real("ds_grid_width", {Num(g)}), 3);
}

TEST_F(DsGridTest, ReleaseModeAccessorsAreFastButStillGuarded) {
  int32_t g = NewGrid(2, 2);
  // Switches the process-wide accessors to the unchecked forms. TearDown binds the checked ones
  // again, so a test that stops early does not pass this on to the next.
  DsGrid_BindAccessors(false);
  EXPECT_EQ(g_ChecksEnabled, 0);
  Call("ds_grid_set", {Num(g), Num(1), Num(1), Str("v")});
  EXPECT_EQ(Text("ds_grid_get", {Num(g), Num(1), Num(1)}), "v");
  Call("ds_grid_set", {Num(g), Num(5), Num(5), Num(1)});
  // Column 2 is one past the last, so the read gives undefined, and the write at (5, 5) before it
  // is dropped silently.
  EXPECT_EQ(KindOf("ds_grid_get", {Num(g), Num(2), Num(0)}), KIND_UNDEFINED);
  EXPECT_EQ(release.text, "") << "the fast forms print nothing for a cell outside";
  Call("ds_grid_get", {Num(40), Num(0), Num(0)});
  EXPECT_EQ(BadIndexErrors(), 1) << "but a grid that does not exist is still refused";
  // Emptied so that the search below finds only what the pre form prints.
  release.text.clear();
  EXPECT_EQ(Real("ds_grid_set_pre", {Num(g), Num(5), Num(0), Num(1)}), 0);
  EXPECT_NE(release.text.find("out of bounds"), std::string::npos) << "the pre and post forms still check";
  DsGrid_BindAccessors(true);
  release.text.clear();
  // The same read that was silent above now prints its line, which shows that the binding can be
  // changed back and forth.
  Call("ds_grid_get", {Num(g), Num(2), Num(0)});
  EXPECT_NE(release.text.find("out of bounds"), std::string::npos);
}

}  // namespace
}  // namespace dstest
