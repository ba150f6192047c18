// The view area: the rectangle of the world the current view shows (its
// bounding box when the view is turned), and the culling rectangle, the view
// area taken into the coordinates of the current world transform, against
// which sprite drawing skips what cannot be seen.
#pragma once
#include <cstdint>

#include "core/matrix.h"

struct ViewAreaState {
  // left, top, right, bottom
  int32_t area[4] = {};
  int32_t cullRect[4] = {};
  // Set by every change of the world, view or projection matrix; the culling
  // rectangle is worked out again before its next use.
  uint8_t matrixDirty = 1;
  // While set, sprites are drawn without culling.
  uint8_t spriteCulling = 0;
};
extern ViewAreaState g_ViewAreaState;

inline int32_t (&g_ViewArea)[4] = g_ViewAreaState.area;
inline int32_t (&g_CullRect)[4] = g_ViewAreaState.cullRect;
inline uint8_t& g_MatrixDirty = g_ViewAreaState.matrixDirty;
inline uint8_t& g_SpriteCulling = g_ViewAreaState.spriteCulling;

// The view area of a view of width x height at (x, y) turned by angle degrees.
void GR_ViewArea_Set(float x, float y, float width, float height, float angle);
// A matrix changed: the culling rectangle is out of date.
void GR_ViewArea_Invalidate();
// Works the culling rectangle out again from the world matrix when it is out
// of date.
void GR_ViewArea_Update();

// The two computations on their own: the bounds of a view, and an area's
// corners taken through the inverse of a world matrix (a singular one is
// used as it is) to their bounding box.
void ViewArea_Bounds(float x, float y, float width, float height, float angle, int32_t out[4]);
void ViewArea_CullRect(const int32_t area[4], const Matrix& world, int32_t out[4]);
