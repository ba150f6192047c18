/*
 * Keeps a table of polylines by path index and answers how long one is and which point lies at a
 * fraction of its length. Path_SetPoints stores the points with their running lengths, so the
 * queries only look up and interpolate. They go through Find, which treats a negative, too large
 * or never filled index alike.
 */
#include "world/path_points.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace {

struct StandInPath {
  bool present = false;
  std::vector<PathPoint> points;  // closed paths repeat the first point at the end
  std::vector<double> lengths;    // running length at each point
};

// The stand-in table; Path_ClearPoints empties it (World_ResetRunState).
struct PathPointsState {
  std::vector<StandInPath> paths;
};
PathPointsState s_PathPoints;

std::vector<StandInPath>& s_paths = s_PathPoints.paths;

const StandInPath* Find(int32_t index) {
  if (index < 0 || (size_t)index >= s_paths.size() || !s_paths[(size_t)index].present) return nullptr;
  return &s_paths[(size_t)index];
}

}  // namespace

void Path_SetPoints(int32_t index, const PathPoint* points, int32_t count, bool closed) {
  if (index < 0) return;
  // Slots skipped by the growth keep present false: filling index 5 first leaves 0 to 4 as missing
  // paths.
  if ((size_t)index >= s_paths.size()) s_paths.resize((size_t)index + 1);
  StandInPath& path = s_paths[(size_t)index];
  path = StandInPath{};
  path.present = true;
  for (int32_t i = 0; i < count; ++i) path.points.push_back(points[i]);
  if (closed && count > 0) path.points.push_back(points[0]);
  double total = 0.0;
  for (size_t i = 0; i < path.points.size(); ++i) {
    if (i > 0) total += std::hypot((double)path.points[i].x - path.points[i - 1].x,
                                   (double)path.points[i].y - path.points[i - 1].y);
    path.lengths.push_back(total);
  }
}

void Path_ClearPoints() { s_PathPoints = PathPointsState{}; }

bool Path_HasPoints(int32_t index) { return Find(index) != nullptr; }

double Path_GetLength(int32_t index) {
  const StandInPath* path = Find(index);
  return path == nullptr || path->lengths.empty() ? 0.0 : path->lengths.back();
}

bool Path_GetPosition(int32_t index, double position, PathPoint* out) {
  const StandInPath* path = Find(index);
  if (path == nullptr || path->points.empty()) return false;
  const size_t n = path->points.size();
  double total = path->lengths.back();
  if (n == 1 || total <= 0.0) {
    *out = path->points[0];
    return true;
  }
  // Written as a negation so that NaN becomes 0 too.
  if (!(position > 0.0)) position = 0.0;
  if (position > 1.0) position = 1.0;
  double at = position * total;
  // Segment i runs from point i - 1 to point i. With running lengths 0, 10, 40 and position 0.5,
  // at is 20, i becomes 2 and t is 10 / 30.
  size_t i = 1;
  while (i < n - 1 && path->lengths[i] < at) ++i;
  const PathPoint& a = path->points[i - 1];
  const PathPoint& b = path->points[i];
  double span = path->lengths[i] - path->lengths[i - 1];
  // Coinciding points make a segment of length 0, where the division has to be avoided.
  double t = span > 0.0 ? (at - path->lengths[i - 1]) / span : 0.0;
  out->x = (float)(a.x + (b.x - a.x) * t);
  out->y = (float)(a.y + (b.y - a.y) * t);
  out->speed = (float)(a.speed + (b.speed - a.speed) * t);
  return true;
}
