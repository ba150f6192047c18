/*
 * Stateless tests of points and rectangles against shapes. Point tests give a bool; rectangle
 * tests give 1 when the first shape passes as wholly inside, 0 when no contact is found and 2
 * otherwise. Only the rectangle pair sorts its corners; the point-in-rectangle and
 * rectangle-in-circle tests need the low corner first.
 */
#include "game/shape_geometry.h"

#include <algorithm>
#include <cmath>

namespace {

struct Box {
  float minx, miny, maxx, maxy;
};

Box Normalised(float x1, float y1, float x2, float y2) {
  return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

bool Holds(const Box& b, float x, float y) { return b.minx <= x && x <= b.maxx && b.miny <= y && y <= b.maxy; }

}  // namespace

bool Geometry_PointInRectangle(float px, float py, float x1, float y1, float x2, float y2) {
  return x1 <= px && px <= x2 && y1 <= py && py <= y2;
}

// Writes the point as corner 1 plus u and w times the two sides leaving it. For (0,0), (10,0),
// (0,10) and point (2,3), u is 0.2 and w 0.3, so it is inside.
bool Geometry_PointInTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3) {
  const float ax = x2 - x1, ay = y2 - y1;
  const float bx = x3 - x1, by = y3 - y1;
  const float cx = px - x1, cy = py - y1;
  const float aa = ax * ax + ay * ay;
  const float ab = ax * bx + ay * by;
  const float ac = ax * cx + ay * cy;
  const float bb = bx * bx + by * by;
  const float bc = bx * cx + by * cy;
  const float denominator = aa * bb - ab * ab;
  // Corners in one line, or coinciding, span no area; leaving here avoids dividing by zero.
  if (denominator == 0.0f) return false;
  const float inv = 1.0f / denominator;
  const float u = (bb * ac - ab * bc) * inv;
  const float w = (aa * bc - ab * ac) * inv;
  // The sides through corner 1 count as inside, the side opposite it (u + w = 1) does not.
  return w >= 0.0f && u >= 0.0f && u + w < 1.0f;
}

bool Geometry_PointInCircle(float px, float py, float cx, float cy, float r) {
  const float dx = px - cx, dy = py - cy;
  return std::sqrt(dx * dx + dy * dy) <= r;
}

int Geometry_RectangleInRectangle(float sx1, float sy1, float sx2, float sy2, float dx1, float dy1, float dx2,
                                  float dy2) {
  const Box s = Normalised(sx1, sy1, sx2, sy2);
  const Box d = Normalised(dx1, dy1, dx2, dy2);
  if (Holds(d, s.minx, s.miny) && Holds(d, s.maxx, s.maxy)) return 1;
  // Strict comparisons make a shared edge count as contact: x ranges 0 to 10 and 10 to 20 give 2.
  const bool apart = s.maxx < d.minx || d.maxx < s.minx || s.maxy < d.miny || d.maxy < s.miny;
  return apart ? 0 : 2;
}

int Geometry_RectangleInTriangle(float sx1, float sy1, float sx2, float sy2, float x1, float y1, float x2, float y2,
                                 float x3, float y3) {
  const float corners[4][2] = {{sx1, sy1}, {sx2, sy1}, {sx2, sy2}, {sx1, sy2}};
  int inside = 0;
  for (const auto& c : corners) inside += Geometry_PointInTriangle(c[0], c[1], x1, y1, x2, y2, x3, y3) ? 1 : 0;
  return inside == 4 ? 1 : (inside > 0 ? 2 : 0);
}

int Geometry_RectangleInCircle(float sx1, float sy1, float sx2, float sy2, float cx, float cy, float r) {
  const float rr = r * r;
  // Clamping the centre to the rectangle gives its nearest point: centre x 13 against 0 to 10
  // gives 10, so nx is -3.
  const float nx = std::min(std::max(sx1, cx), sx2) - cx;
  const float ny = std::min(std::max(sy1, cy), sy2) - cy;
  if (nx * nx + ny * ny > rr) return 0;
  const float corners[4][2] = {{sx1, sy1}, {sx2, sy1}, {sx2, sy2}, {sx1, sy2}};
  for (const auto& c : corners) {
    const float dx = c[0] - cx, dy = c[1] - cy;
    if (dx * dx + dy * dy > rr) return 2;
  }
  return 1;
}
