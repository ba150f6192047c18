/*
 * Turns the GUI settings and the place of the application surface into the GUI's transform.
 * GUI_SetProjection sets the viewport and projection, then calls GUI_SetTransform, which has
 * GUI_BuildMatrices fill g_GuiView and makes the result the view matrix and view area. The
 * projection must be set through the former; the latter alone is enough when only the GUI settings
 * change.
 */
#include "world/gui_view.h"

#include <cmath>

#include "graphics/device.h"
#include "graphics/display_size.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/surfaces.h"
#include "graphics/view_area.h"
#include "graphics/view_ports.h"
#include "world/room_drawing.h"

GuiViewState g_GuiView;

namespace {

int32_t s_Area[4] = {};

Matrix ScaleTranslate(float sx, float sy, float tx, float ty, float tz) {
  Matrix m;
  Matrix::BuildIdentity(m);
  m.At(0, 0) = sx;
  m.At(1, 1) = sy;
  m.At(3, 0) = tx;
  m.At(3, 1) = ty;
  m.At(3, 2) = tz;
  return m;
}

}  // namespace

void GUI_ResetRunState() { g_GuiView = GuiViewState(); }

void GUI_BuildMatrices(int32_t w, int32_t h, const float placement[4], int32_t area[4]) {
  GuiViewState& g = g_GuiView;
  float sx, sy, ox, oy;
  if (g.maximised) {
    sx = g.maximisedScaleX;
    sy = g.maximisedScaleY;
    ox = -std::floor((float)w / 2.0f);
    oy = -std::floor((float)h / 2.0f);
    if (g.offsetX != kGuiOffsetUnset) ox += (float)g.offsetX;
    if (g.offsetY != kGuiOffsetUnset) oy += (float)g.offsetY;
  } else {
    const float pw = placement[2] - placement[0], ph = placement[3] - placement[1];
    // An unset or zero size gives scale 1, which also avoids dividing by 0.
    sx = g.width < 0.0f || g.width == 0.0f ? 1.0f : pw / g.width;
    sy = g.height < 0.0f || g.height == 0.0f ? 1.0f : ph / g.height;
    ox = -std::floor(pw / 2.0f);
    oy = -std::floor(ph / 2.0f);
  }
  g.scaleX = sx, g.scaleY = sy, g.translateX = ox, g.translateY = oy;
  g.world = ScaleTranslate(sx, sy, ox, oy, 1.0f);
  // Window pixels count from the corner but the world from the centre, hence the added w / 2. With
  // w = 1920, a full placement and a GUI width of 960, sx = 2 and ox = -960, so pixel 1920 maps to
  // 960.
  g.windowToGui = ScaleTranslate(1.0f / sx, 1.0f / sy, -(((float)w / 2.0f + ox) / sx), -(((float)h / 2.0f + oy) / sy),
                                 -1.0f);
  // Rounds outwards, so partly visible GUI units stay inside; the example above gives 0 to 960.
  area[0] = (int32_t)std::floor((-(float)w / 2.0f - ox) / sx);
  area[2] = (int32_t)std::ceil(((float)w / 2.0f - ox) / sx);
  area[1] = (int32_t)std::floor((-(float)h / 2.0f - oy) / sy);
  area[3] = (int32_t)std::ceil(((float)h / 2.0f - oy) / sy);
}

void GUI_SetTransform() {
  const int32_t w = g_GraphicsDevice.backBufferWidth, h = g_GraphicsDevice.backBufferHeight;
  int32_t left = 0, top = 0, right = w, bottom = h;
  GR_Window_GetAppSurfaceRect(&left, &top, &right, &bottom);
  const float placement[4] = {(float)left, (float)top, (float)right, (float)bottom};
  GUI_BuildMatrices(w, h, placement, s_Area);
  Graphics_SetMatrix(kMatrixView, g_GuiView.world);
  for (int i = 0; i < 4; i++) g_ViewArea[i] = s_Area[i];
  GR_ViewArea_Invalidate();
}

void GUI_SetProjection() {
  const int32_t w = g_GraphicsDevice.backBufferWidth, h = g_GraphicsDevice.backBufferHeight;
  GR_Device_SetViewport(0, 0, w, h);
  Matrix projection;
  Matrix::BuildOrtho(projection, (float)w, -(float)h * (float)g_Projection.ySign, 1.0f, 32000.0f);
  Graphics_SetMatrix(kMatrixProjection, projection);
  GUI_SetTransform();
}
