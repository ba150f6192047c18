// The view area of a view and its culling rectangle, against the edge cases
// worked out by hand and against a geometric model in Python: the corners
// of the turned view and their bounding box, the area's corners taken
// through the inverse world matrix.
#include "graphics/view_area.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "python_oracle.h"
#include "run_settings_builder.h"

namespace {

struct Rect {
  int32_t left, top, right, bottom;
  bool operator==(const Rect&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

Rect Bounds(float x, float y, float width, float height, float angle) {
  int32_t out[4];
  ViewArea_Bounds(x, y, width, height, angle, out);
  return {out[0], out[1], out[2], out[3]};
}

Rect Cull(const Rect& area, const Matrix& world) {
  const int32_t in[4] = {area.left, area.top, area.right, area.bottom};
  int32_t out[4];
  ViewArea_CullRect(in, world, out);
  return {out[0], out[1], out[2], out[3]};
}

Matrix Translation(float x, float y) {
  Matrix m;
  Matrix::BuildIdentity(m);
  m.At(3, 0) = x;
  m.At(3, 1) = y;
  return m;
}

TEST(ViewArea, EdgeCasesOfAScreenSizedView) {
  struct Case {
    float x, y, width, height, angle;
    Rect want;
  };
  const Case cases[] = {
      // The margin of 0.999 is truncated away on whole-numbered edges.
      {0, 0, 640, 480, 0, {0, 0, 640, 480}},
      // Below the threshold of a thousandth of a degree the view is upright.
      {0, 0, 640, 480, 0.0009f, {0, 0, 640, 480}},
      {0, 0, 640, 480, 45, {-75, -155, 715, 635}},
      // The single-precision cosine of 90 degrees is not quite 0: the left
      // edge lands just below 80 and truncates to 79.
      {0, 0, 640, 480, 90, {79, -80, 560, 560}},
      // Fractions truncate toward zero on both sides of the origin.
      {-10.5f, 20.25f, 100, 50, 0, {-11, 19, 90, 71}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " " << c.width << "x" << c.height << " @" << c.angle);
    EXPECT_EQ(Bounds(c.x, c.y, c.width, c.height, c.angle), c.want);
  }
}

TEST(ViewArea, TurnedViewsMatchTheBoundingBoxOfTheirCorners) {
  struct View {
    float x, y, width, height, angle;
  };
  const View views[] = {{0, 0, 640, 480, 30},   {100, 50, 320, 240, -60}, {-200, 10, 1024, 768, 135},
                        {5, 5, 64, 512, 200},   {0, 0, 1920, 1080, 359}, {30, -40, 300, 300, 17.5f}};
  std::ostringstream input;
  for (const View& v : views) input << v.x << " " << v.y << " " << v.width << " " << v.height << " " << v.angle << "\n";
  // The four corners turned about the view's centre, in double precision.
  const char* kModel = R"(
import sys, math
for line in open(sys.argv[1]):
    x, y, w, h, a = map(float, line.split())
    cx, cy, r = x + w / 2, y + h / 2, math.radians(a)
    xs, ys = [], []
    for px, py in ((x, y), (x + w, y), (x + w, y + h), (x, y + h)):
        dx, dy = px - cx, py - cy
        xs.append(cx + dx * math.cos(r) - dy * math.sin(r))
        ys.append(cy + dx * math.sin(r) + dy * math.cos(r))
    print(min(xs), min(ys), max(xs), max(ys))
)";
  const std::vector<std::string> expected = oracle::RunPython(kModel, input.str());
  ASSERT_EQ(expected.size(), std::size(views));
  for (size_t i = 0; i < std::size(views); i++) {
    const View& v = views[i];
    SCOPED_TRACE(expected[i]);
    std::istringstream values(expected[i]);
    double want[4];
    for (double& w : want) values >> w;
    const Rect got = Bounds(v.x, v.y, v.width, v.height, v.angle);
    // Truncation toward zero moves an edge by less than one.
    EXPECT_LE(std::fabs(got.left - want[0]), 1.0);
    EXPECT_LE(std::fabs(got.top - want[1]), 1.0);
    EXPECT_LE(std::fabs(got.right - want[2]), 1.0);
    EXPECT_LE(std::fabs(got.bottom - want[3]), 1.0);
  }
}

TEST(ViewArea, CullingRectangleFollowsTheWorldTransform) {
  const Rect area = {0, 0, 640, 480};
  Matrix identity;
  Matrix::BuildIdentity(identity);
  EXPECT_EQ(Cull(area, identity), area);
  EXPECT_EQ(Cull(area, Translation(100, 50)), (Rect{-100, -50, 540, 430}));
  // A singular world matrix is used as it is: everything lands on one point.
  Matrix flat = identity;
  flat.At(0, 0) = flat.At(1, 1) = 0.0f;
  EXPECT_EQ(Cull(area, flat), (Rect{0, 0, 0, 0}));
}

TEST(ViewArea, CullingRectangleUnderATurnedAndScaledWorldMatchesTheInverseMapping) {
  // World: scale 2 x 0.5, turn 30 degrees, move (40, -25).
  Matrix scale;
  Matrix::BuildIdentity(scale);
  scale.At(0, 0) = 2.0f;
  scale.At(1, 1) = 0.5f;
  Matrix turn;
  Matrix::BuildRotationZ(turn, 30.0f);
  Matrix world;
  Matrix::Multiply(world, scale, turn);
  Matrix::Multiply(world, world, Translation(40, -25));
  const Rect area = {-12, 7, 333, 250};

  std::ostringstream input;
  input.precision(9);
  for (float value : world.m) input << value << " ";
  input << "\n" << area.left << " " << area.top << " " << area.right << " " << area.bottom << "\n";
  const char* kModel = R"(
import sys
import numpy as np
lines = open(sys.argv[1]).read().split("\n")
world = np.array([float(v) for v in lines[0].split()]).reshape(4, 4)
l, t, r, b = map(int, lines[1].split())
inverse = np.linalg.inv(world)
corners = np.array([[l, t, 0, 1], [r, t, 0, 1], [r, b, 0, 1], [l, b, 0, 1]], dtype=float) @ inverse
xs = [int(v) for v in corners[:, 0]]
ys = [int(v) for v in corners[:, 1]]
print(min(xs), min(ys), max(xs), max(ys))
)";
  const std::vector<std::string> expected = oracle::RunPython(kModel, input.str());
  ASSERT_EQ(expected.size(), 1u);
  std::istringstream values(expected[0]);
  Rect want{};
  values >> want.left >> want.top >> want.right >> want.bottom;
  const Rect got = Cull(area, world);
  // The inverse in single precision may move a truncated corner by one.
  EXPECT_NEAR(got.left, want.left, 1);
  EXPECT_NEAR(got.top, want.top, 1);
  EXPECT_NEAR(got.right, want.right, 1);
  EXPECT_NEAR(got.bottom, want.bottom, 1);
}

TEST(ViewArea, UpdateWorksTheRectangleOutOnlyWhenAMatrixChanged) {
  harness::RunSettings settings;
  settings.KeepViewAreaState();
  GR_ViewArea_Set(0, 0, 640, 480, 0);
  settings.CullRect(12345, 12345, 12345, 12345).MatrixDirty(false);
  GR_ViewArea_Update();
  EXPECT_EQ(g_CullRect[0], 12345) << "a clean rectangle is kept";
  GR_ViewArea_Invalidate();
  GR_ViewArea_Update();
  EXPECT_NE(g_CullRect[0], 12345);
  EXPECT_EQ(g_MatrixDirty, 0);
}

}  // namespace
