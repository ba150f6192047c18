// Clipping: the clipping polygon cut into triangles (ear clipping), and
// textured triangles cut to each of those triangles in turn, so that what is
// kept is exactly the part inside the polygon, concave or not.
#include <cmath>

#include "resources/skeleton/skeleton.h"

namespace skeleton {
namespace {

double Cross(double ax, double ay, double bx, double by, double cx, double cy) {
  return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

// Whether p lies inside or on the counter-clockwise triangle abc.
bool InTriangle(const float* a, const float* b, const float* c, const float* p) {
  return Cross(a[0], a[1], b[0], b[1], p[0], p[1]) >= 0 && Cross(b[0], b[1], c[0], c[1], p[0], p[1]) >= 0 &&
         Cross(c[0], c[1], a[0], a[1], p[0], p[1]) >= 0;
}

}  // namespace

void SkeletonClipper::Start(const std::vector<float>& polygon, int32_t endSlot) {
  triangles_.clear();
  end_ = endSlot;
  active_ = true;
  std::vector<float> pts(polygon.begin(), polygon.begin() + (ptrdiff_t)(polygon.size() & ~(size_t)1));
  size_t n = pts.size() / 2;
  if (n < 3) return;
  double area = 0;
  for (size_t i = 0, j = n - 1; i < n; j = i++) area += (double)pts[j * 2] * pts[i * 2 + 1] - (double)pts[i * 2] * pts[j * 2 + 1];
  if (area == 0) return;
  std::vector<size_t> idx(n);
  for (size_t i = 0; i < n; i++) idx[i] = area > 0 ? i : n - 1 - i;  // counter-clockwise
  auto P = [&](size_t k) { return &pts[idx[k] * 2]; };
  // Ear clipping: a convex corner with no other corner inside its triangle
  // is cut off; a polygon that offers no ear (self-crossing) gives up the
  // rest, so the work stays bounded by n squared.
  size_t guard = n * n + 8;
  while (idx.size() > 3 && guard-- > 0) {
    const size_t m = idx.size();
    bool cut = false;
    for (size_t k = 0; k < m; k++) {
      const float *a = P((k + m - 1) % m), *b = P(k), *c = P((k + 1) % m);
      if (Cross(a[0], a[1], b[0], b[1], c[0], c[1]) <= 0) continue;
      bool inside = false;
      for (size_t q = 0; q < m && !inside; q++) {
        if (q == k || q == (k + m - 1) % m || q == (k + 1) % m) continue;
        const float* p = P(q);
        if ((p[0] == a[0] && p[1] == a[1]) || (p[0] == b[0] && p[1] == b[1]) || (p[0] == c[0] && p[1] == c[1])) continue;
        inside = InTriangle(a, b, c, p);
      }
      if (inside) continue;
      triangles_.push_back({a[0], a[1], b[0], b[1], c[0], c[1]});
      idx.erase(idx.begin() + (ptrdiff_t)k);
      cut = true;
      break;
    }
    if (!cut) break;
  }
  if (idx.size() == 3) {
    const float *a = P(0), *b = P(1), *c = P(2);
    if (Cross(a[0], a[1], b[0], b[1], c[0], c[1]) > 0) triangles_.push_back({a[0], a[1], b[0], b[1], c[0], c[1]});
  }
}

void SkeletonClipper::End() {
  active_ = false;
  end_ = -1;
  triangles_.clear();
}

void SkeletonClipper::ClipTriangles(const std::vector<float>& xy, const float* uvs, const uint16_t* tris, size_t count,
                                    std::vector<float>* out) const {
  out->clear();
  // A vertex while clipping: x, y, u, v.
  std::vector<std::array<float, 4>> poly, next;
  for (size_t t = 0; t + 2 < count; t += 3) {
    for (const std::array<float, 6>& clip : triangles_) {
      poly.clear();
      for (int k = 0; k < 3; k++) {
        const size_t i = tris[t + (size_t)k];
        if (i * 2 + 1 >= xy.size()) return;
        poly.push_back({xy[i * 2], xy[i * 2 + 1], uvs[i * 2], uvs[i * 2 + 1]});
      }
      // Sutherland-Hodgman against each edge of the counter-clockwise
      // clipping triangle: keep the side on the edge's left.
      for (int e = 0; e < 3 && !poly.empty(); e++) {
        const float ex = clip[(size_t)e * 2], ey = clip[(size_t)e * 2 + 1];
        const float fx = clip[(size_t)((e + 1) % 3) * 2], fy = clip[(size_t)((e + 1) % 3) * 2 + 1];
        next.clear();
        for (size_t k = 0; k < poly.size(); k++) {
          const std::array<float, 4>& p = poly[k];
          const std::array<float, 4>& q = poly[(k + 1) % poly.size()];
          const double sp = Cross(ex, ey, fx, fy, p[0], p[1]), sq = Cross(ex, ey, fx, fy, q[0], q[1]);
          if (sp >= 0) next.push_back(p);
          if ((sp >= 0) != (sq >= 0)) {
            const float s = (float)(sp / (sp - sq));
            next.push_back({p[0] + (q[0] - p[0]) * s, p[1] + (q[1] - p[1]) * s, p[2] + (q[2] - p[2]) * s,
                            p[3] + (q[3] - p[3]) * s});
          }
        }
        poly.swap(next);
      }
      // The piece as a fan.
      for (size_t k = 1; k + 1 < poly.size(); k++) {
        for (const std::array<float, 4>* v : {&poly[0], &poly[k], &poly[k + 1]}) out->insert(out->end(), v->begin(), v->end());
      }
    }
  }
}

}  // namespace skeleton
