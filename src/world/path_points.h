// What instances need of a path: its length and the point at a position
// along it. Path records are not loaded from the package yet: a stand-in
// table of straight-segment paths, filled by Path_SetPoints, answers until
// then; every other index is a missing path.
#pragma once
#include <cstdint>

struct PathPoint {
  float x, y;
  float speed;  // speed factor in percent
};

// Files path index as the polyline through the points (closed: back to the
// first point); a negative index is ignored.
void Path_SetPoints(int32_t index, const PathPoint* points, int32_t count, bool closed);
// Forgets every path and frees the table (World_ResetRunState).
void Path_ClearPoints();
// Whether the path exists, and its length (0 for a missing path).
bool Path_HasPoints(int32_t index);
double Path_GetLength(int32_t index);
// The point at position (0..1, clamped) along the path; false for a missing path.
bool Path_GetPosition(int32_t index, double position, PathPoint* out);
