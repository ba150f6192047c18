#include "graphics/view_area.h"

#include <algorithm>
#include <cmath>

#include "graphics/device_ops.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/matrix_inverse.h"

ViewAreaState g_ViewAreaState;

void ViewArea_Bounds(float x, float y, float width, float height, float angle, int32_t out[4]) {
  if (std::fabs(angle) < 0.001f) {
    // Just under a pixel of margin on each side, so that the truncation keeps
    // the edges of a whole-numbered view.
    out[0] = (int32_t)(x - 0.999f);
    out[1] = (int32_t)(y - 0.999f);
    out[2] = (int32_t)(x + width + 0.999f);
    out[3] = (int32_t)(y + height + 0.999f);
    return;
  }
  // The bounding box of the turned rectangle, about its centre; in single
  // precision throughout, so a right angle keeps the cosine's tiny rest.
  const float radians = angle * 0.017453292f;
  const float s = std::fabs(std::sin(radians));
  const float c = std::fabs(std::cos(radians));
  const float boundsWidth = c * width + s * height;
  const float boundsHeight = s * width + c * height;
  out[0] = (int32_t)(x + (width - boundsWidth) / 2.0f);
  out[1] = (int32_t)(y + (height - boundsHeight) / 2.0f);
  out[2] = (int32_t)(x + (width + boundsWidth) / 2.0f);
  out[3] = (int32_t)(y + (height + boundsHeight) / 2.0f);
}

void ViewArea_CullRect(const int32_t area[4], const Matrix& world, int32_t out[4]) {
  Matrix inverse = world;
  Matrix_Invert(inverse);
  const int32_t corners[4][2] = {{area[0], area[1]}, {area[2], area[1]}, {area[2], area[3]}, {area[0], area[3]}};
  for (int i = 0; i < 4; i++) {
    const double x = corners[i][0];
    const double y = corners[i][1];
    const int32_t tx = (int32_t)(x * inverse.At(0, 0) + y * inverse.At(1, 0) + inverse.At(3, 0));
    const int32_t ty = (int32_t)(x * inverse.At(0, 1) + y * inverse.At(1, 1) + inverse.At(3, 1));
    out[0] = i == 0 ? tx : std::min(out[0], tx);
    out[1] = i == 0 ? ty : std::min(out[1], ty);
    out[2] = i == 0 ? tx : std::max(out[2], tx);
    out[3] = i == 0 ? ty : std::max(out[3], ty);
  }
}

void GR_ViewArea_Set(float x, float y, float width, float height, float angle) {
  ViewArea_Bounds(x, y, width, height, angle, g_ViewArea);
}

void GR_ViewArea_Invalidate() { g_MatrixDirty = 1; }

void GR_ViewArea_Update() {
  if (!g_MatrixDirty) return;
  ViewArea_CullRect(g_ViewArea, Graphics_MatrixSlot(kMatrixWorld), g_CullRect);
  g_MatrixDirty = 0;
}
