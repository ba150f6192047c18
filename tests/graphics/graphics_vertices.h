// Vertices of the built-in layouts and the 2-D camera the drawing tests use:
// the view and projection a room's view sets up, so positions are pixels
// with y down.
#pragma once

#include <cstdint>

#include "core/matrix.h"
#include "graphics/drawing_settings.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/view_area.h"

namespace testgraphics {

struct ColourVertex {
  float x, y, z;
  uint32_t colour;  // 0xAARRGGBB
};

struct TexturedVertex {
  float x, y, z;
  uint32_t colour;
  float u, v;
};

struct Vertex3d {
  float x, y, z;
  float nx, ny, nz;
  uint32_t colour;
  float u, v;
};

inline void SetPixelCamera(int width, int height) {
  Matrix view;
  Matrix projection;
  Matrix world;
  Matrix::BuildLookAt(view, {width / 2.0f, height / 2.0f, -16000.0f}, {width / 2.0f, height / 2.0f, 0.0f},
                      {0.0f, 1.0f, 0.0f});
  Matrix::BuildOrtho(projection, (float)width, -(float)height, 1.0f, 32000.0f);
  Matrix::BuildIdentity(world);
  Graphics_SetMatrix(kMatrixView, view);
  Graphics_SetMatrix(kMatrixProjection, projection);
  Graphics_SetMatrix(kMatrixWorld, world);
}

// The pixel camera with point sampling and the view area over the whole
// target: images land pixel for pixel, and tiling covers the target. The
// view area is the one a view of the target's size at (0, 0) sets up:
// exactly 0, 0, width, height.
inline void SetPixelDrawing(int width, int height) {
  SetPixelCamera(width, height);
  GR_Texture_SetInterpolation(false);
  GR_ViewArea_Set(0, 0, (float)width, (float)height, 0);
}

}  // namespace testgraphics
