// The geometry tests: the edge rules of each shape as a table, and every
// test over a grid of points and rectangles against a numpy float32 model
// (the rectangle overlap modelled by its corner and edge-crossing tests).
#include <gtest/gtest.h>

#include <sstream>

#include "python_oracle.h"
#include "game/shape_geometry.h"

namespace {

// Checks the geometry tests for points and rectangles against triangles, rectangles and circles in
// two ways. A hand-written table fixes what happens on edges, at corners and for degenerate
// shapes, where a change from < to <= would show. A Python model then computes the same answers
// over a grid and prints one line per case, and the second test replays those lines through the
// C++ functions. The rectangle functions answer 0 for no overlap, 1 for wholly inside and 2 for
// partly, and both halves rely on that code.
TEST(ShapeGeometryTest, EdgeRules) {
  // Triangle (0,0) (4,0) (0,4).
  auto tri = [](float x, float y) { return Geometry_PointInTriangle(x, y, 0, 0, 4, 0, 0, 4); };
  EXPECT_TRUE(tri(0, 0));   // p1
  EXPECT_FALSE(tri(4, 0));  // p2
  EXPECT_FALSE(tri(0, 4));  // p3
  EXPECT_TRUE(tri(2, 0));   // on p1-p2
  EXPECT_TRUE(tri(0, 2));   // on p1-p3
  // With u and w the weights of p2 and p3, a point is inside when both are at least 0 and u + w is
  // below 1. Here 0.5 + 0.5 = 1, so this edge is out, and p2 and p3 go with it.
  EXPECT_FALSE(tri(2, 2));  // on p2-p3
  EXPECT_TRUE(tri(1, 1));
  EXPECT_FALSE(tri(-0.5f, 1));
  // The three points lie on one line, so the determinant is 8 * 32 - 16 * 16 = 0 and nothing
  // counts as inside.
  EXPECT_FALSE(Geometry_PointInTriangle(1, 1, 0, 0, 2, 2, 4, 4));  // degenerate
  EXPECT_FALSE(Geometry_PointInTriangle(0, 0, 0, 0, 0, 0, 0, 0));

  EXPECT_TRUE(Geometry_PointInRectangle(2, 3, 2, 3, 5, 6));
  EXPECT_TRUE(Geometry_PointInRectangle(5, 6, 2, 3, 5, 6));
  // The point test compares with the corners as given: 5 <= 3 fails. The rectangle overlap below
  // sorts its corners first, so {8, 8, 2, 2} still gives 1.
  EXPECT_FALSE(Geometry_PointInRectangle(3, 4, 5, 6, 2, 3));  // corners not sorted
  EXPECT_TRUE(Geometry_PointInCircle(3, 4, 0, 0, 5));
  EXPECT_FALSE(Geometry_PointInCircle(3, 4.01f, 0, 0, 5));

  struct Rect {
    float x1, y1, x2, y2;
  };
  const Rect d = {0, 0, 10, 10};
  // Edges are inclusive, so {10, 0, 20, 10}, which shares only the line x = 10, gives 2. For {-5,
  // 4, 15, 6} and {4, -5, 6, 15} neither rectangle holds a corner of the other, and only crossing
  // edges reveal the overlap.
  const std::pair<Rect, int> inRect[] = {
      {{0, 0, 10, 10}, 1},    {{2, 2, 8, 8}, 1},   {{8, 8, 2, 2}, 1},    {{10, 0, 20, 10}, 2},
      {{-5, 4, 15, 6}, 2},    {{4, -5, 6, 15}, 2}, {{-5, -5, 15, 15}, 2}, {{10.5f, 0, 20, 10}, 0},
      {{0, -3, 10, -0.5f}, 0}, {{5, 5, 12, 7}, 2},
  };
  for (const auto& [s, expected] : inRect)
    EXPECT_EQ(Geometry_RectangleInRectangle(s.x1, s.y1, s.x2, s.y2, d.x1, d.y1, d.x2, d.y2), expected)
        << s.x1 << "," << s.y1 << "," << s.x2 << "," << s.y2;

  // Triangle (0,0) (10,0) (0,10): by the corners only.
  EXPECT_EQ(Geometry_RectangleInTriangle(1, 1, 3, 3, 0, 0, 10, 0, 0, 10), 1);
  // Corner (4, 4) has weights 0.4 + 0.4 and is in; (8, 4) has 0.8 + 0.4 and is out.
  EXPECT_EQ(Geometry_RectangleInTriangle(4, 4, 8, 8, 0, 0, 10, 0, 0, 10), 2);
  EXPECT_EQ(Geometry_RectangleInTriangle(-20, -20, 20, 20, 0, 0, 10, 0, 0, 10), 0);  // holds the triangle
  EXPECT_EQ(Geometry_RectangleInTriangle(20, 20, 30, 30, 0, 0, 10, 0, 0, 10), 0);

  EXPECT_EQ(Geometry_RectangleInCircle(-3, -4, 3, 4, 0, 0, 5), 1);  // corners on the circle
  // The point of the rectangle nearest the centre decides whether they meet, and the corners
  // whether all of it is inside. Here the nearest is the centre itself, while (10, 10) is too far.
  EXPECT_EQ(Geometry_RectangleInCircle(0, 0, 10, 10, 0, 0, 5), 2);
  EXPECT_EQ(Geometry_RectangleInCircle(-10, -10, 10, 10, 0, 0, 1), 2);  // circle inside
  // The nearest corner (4, 4) is at squared distance 32, above 25.
  EXPECT_EQ(Geometry_RectangleInCircle(4, 4, 10, 10, 0, 0, 5), 0);
}

// All arithmetic stays in float32 so that borderline points round as floats do. Each printed line
// holds a name, the arguments and the expected result last. The circle and triangle cases for
// rectangles are limited to sorted corners, because this model does not sort them there.
const char kModel[] = R"(
import numpy as np
f = np.float32

def tri(px, py, x1, y1, x2, y2, x3, y3):
    ax, ay, bx, by, cx, cy = x2 - x1, y2 - y1, x3 - x1, y3 - y1, px - x1, py - y1
    aa, ab, ac = ax*ax + ay*ay, ax*bx + ay*by, ax*cx + ay*cy
    bb, bc = bx*bx + by*by, bx*cx + by*cy
    den = aa*bb - ab*ab
    if den == 0:
        return 0
    inv = f(1) / den
    u = (bb*ac - ab*bc) * inv
    w = (aa*bc - ab*ac) * inv
    return int(w >= 0 and u >= 0 and u + w < 1)

def norm(x1, y1, x2, y2):
    return min(x1, x2), min(y1, y2), max(x1, x2), max(y1, y2)

def inside(b, x, y):
    return b[0] <= x <= b[2] and b[1] <= y <= b[3]

def corners(b):
    return [(b[0], b[1]), (b[2], b[1]), (b[2], b[3]), (b[0], b[3])]

def crosses(v, h):
    # the vertical edges of v against the horizontal edges of h
    return any(h[0] <= x <= h[2] and v[1] <= y <= v[3] for x in (v[0], v[2]) for y in (h[1], h[3]))

def rir(s, d):
    s, d = norm(*s), norm(*d)
    n = sum(inside(d, x, y) for x, y in corners(s))
    if n == 4:
        return 1
    if n or any(inside(s, x, y) for x, y in corners(d)) or crosses(d, s) or crosses(s, d):
        return 2
    return 0

def ric(sx1, sy1, sx2, sy2, cx, cy, r):
    rr = r * r
    nx = min(max(sx1, cx), sx2) - cx
    ny = min(max(sy1, cy), sy2) - cy
    if nx*nx + ny*ny > rr:
        return 0
    far = any((x - cx)*(x - cx) + (y - cy)*(y - cy) > rr for x, y in corners((sx1, sy1, sx2, sy2)))
    return 2 if far else 1

def show(name, args, result):
    print(name, " ".join(repr(float(a)) for a in args), result)

grid = [f(v) / f(2) for v in range(-2, 11)]
for t in [(0, 0, 4, 0, 0, 4), (1, 1, 4.5, 2, 2, 4.5), (4, 4, 0, 4, 4, 0), (0, 0, 2, 2, 4, 4)]:
    t = [f(v) for v in t]
    for px in grid:
        for py in grid:
            show("tri", [px, py] + t, tri(px, py, *t))
for px in grid:
    for py in grid:
        c = [f(2), f(1.5), f(1.5)]
        dx, dy = px - c[0], py - c[1]
        show("circle", [px, py] + c, int(np.sqrt(dx*dx + dy*dy) <= c[2]))
        r = [f(0.5), f(1), f(3.5), f(2.5)]
        show("rect", [px, py] + r, int(r[0] <= px <= r[2] and r[1] <= py <= r[3]))
coarse = [f(v) for v in (-1, 0, 1, 2.5, 4, 5)]
d = [f(0), f(1), f(4), f(2.5)]
for x1 in coarse:
    for y1 in coarse:
        for x2 in coarse:
            for y2 in coarse:
                show("rir", [x1, y1, x2, y2] + d, rir((x1, y1, x2, y2), d))
                if x1 <= x2 and y1 <= y2:
                    c = [f(1.5), f(2), f(2.5)]
                    show("ric", [x1, y1, x2, y2] + c, ric(x1, y1, x2, y2, *c))
                    t = [f(-1), f(-1), f(6), f(0), f(0), f(6)]
                    corner = [tri(x, y, *t) for x, y in ((x1, y1), (x2, y1), (x2, y2), (x1, y2))]
                    show("rit", [x1, y1, x2, y2] + t, 1 if all(corner) else (2 if any(corner) else 0))
)";

TEST(ShapeGeometryTest, AgreesWithAFloat32ModelOverAGrid) {
  const auto lines = oracle::RunPython(kModel, "");
  // Without this a script that printed nothing would pass with no mismatches. The grids give 3192
  // lines.
  ASSERT_GT(lines.size(), 2000u);
  int mismatches = 0;
  for (const std::string& line : lines) {
    std::istringstream s(line);
    std::string name;
    s >> name;
    std::vector<float> a;
    double v;
    while (s >> v) a.push_back((float)v);
    const int expected = (int)a.back();
    a.pop_back();
    // No expected result is -1, so a name that none of the branches knows counts as a mismatch.
    int got = -1;
    if (name == "tri") got = Geometry_PointInTriangle(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
    if (name == "circle") got = Geometry_PointInCircle(a[0], a[1], a[2], a[3], a[4]);
    if (name == "rect") got = Geometry_PointInRectangle(a[0], a[1], a[2], a[3], a[4], a[5]);
    if (name == "rir") got = Geometry_RectangleInRectangle(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
    if (name == "ric") got = Geometry_RectangleInCircle(a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
    if (name == "rit")
      got = Geometry_RectangleInTriangle(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]);
    // The count rises for every mismatch, but only the first ten are reported, which keeps a
    // broken function from flooding the log.
    if (got != expected && ++mismatches <= 10) ADD_FAILURE() << line << " gave " << got;
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
