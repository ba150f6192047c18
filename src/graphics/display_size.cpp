/*
 * Turns a display size or a view rectangle into the device viewport, the view area and the view
 * and projection matrices. A new display size runs through the whole chain: clamp, viewport, then
 * a view at angle 0 over the full size. The last view set-up stays in g_Projection, where the fog
 * code reads its near and far planes and whether it is orthographic.
 */
#include "graphics/display_size.h"

#include <cmath>

#include "graphics/device.h"
#include "graphics/display_modes.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/view_area.h"

DisplaySizeState g_DisplaySize;
ProjectionState g_Projection;

namespace {
constexpr float kNear = 1.0f;
constexpr float kFar = 32000.0f;
// The eye of a 2-D view stands halfway to the far plane.
constexpr float kOrthoEyeDistance = -16000.0f;
constexpr float kDegreesToRadians = 0.017453292f;
}  // namespace

void GR_Device_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!Graphics_HasDevice()) return;
  // Vertices still waiting in the batch belong to the old viewport, so they must be drawn before
  // it changes.
  GraphicsFlush();
  g_Viewport[0] = x;
  g_Viewport[1] = y;
  g_Viewport[2] = width;
  g_Viewport[3] = height;
  Graphics_SetViewport(x, y, width, height);
}

void GR_Display_GetSize(int32_t* width, int32_t* height) {
  *width = g_DisplayWidth;
  *height = g_DisplayHeight;
}

void GR_Display_SetSize(int32_t width, int32_t height) {
  const int32_t screenWidth = Graphics_GetScreenWidth();
  const int32_t screenHeight = Graphics_GetScreenHeight();
  if (screenWidth > 0 && width > screenWidth) width = screenWidth;
  if (screenHeight > 0 && height > screenHeight) height = screenHeight;
  // Compared after the clamp, so asking again for a size larger than the screen changes nothing.
  if (width == g_DisplayWidth && height == g_DisplayHeight) return;
  g_DisplayWidth = width;
  g_DisplayHeight = height;
  GR_Device_SetViewport(0, 0, width, height);
  GR_View_Set(0.0f, 0.0f, (float)width, (float)height, 0.0f);
}

void View_BuildMatrices(float x, float y, float width, float height, float angle, const ProjectionState& projection,
                        Matrix* view, Matrix* projectionMatrix) {
  const float cx = x + width / 2.0f;
  const float cy = y + height / 2.0f;
  // The angle is negated: 0 gives the up vector (0, 1), 90 gives (-1, 0).
  const float radians = -angle * kDegreesToRadians;
  const Vec3 up = {std::sin(radians), std::cos(radians), 0.0f};
  const float ySign = (float)projection.ySign;
  if (projection.mode3D && projection.usePerspective) {
    // The eye stands one view width in front of z 0, which with a projection 1 wide at distance 1
    // makes the plane z 0 show width by height units.
    Matrix::BuildLookAt(*view, {cx, cy, -width}, {cx, cy, 0.0f}, up);
    Matrix::BuildPerspective(*projectionMatrix, 1.0f, height / width * ySign, kNear, kFar);
  } else {
    Matrix::BuildLookAt(*view, {cx, cy, kOrthoEyeDistance}, {cx, cy, 0.0f}, up);
    Matrix::BuildOrtho(*projectionMatrix, width, (projection.mode3D ? height : -height) * ySign, kNear, kFar);
  }
}

void GR_View_Set(float x, float y, float width, float height, float angle) {
  const float rectangle[5] = {x, y, width, height, angle};
  for (int i = 0; i < 5; i++) g_Projection.view[i] = rectangle[i];
  GR_ViewArea_Set(x, y, width, height, angle);
  Matrix view;
  Matrix projection;
  View_BuildMatrices(x, y, width, height, angle, g_Projection, &view, &projection);
  g_Projection.nearZ = kNear;
  g_Projection.farZ = kFar;
  g_Projection.isOrtho = (g_Projection.mode3D && g_Projection.usePerspective) ? 0 : 1;
  Graphics_SetMatrix(kMatrixView, view);
  Graphics_SetMatrix(kMatrixProjection, projection);
  GR_ViewArea_Invalidate();
}
