// The display size with its viewport, and the view set-up that turns a view
// rectangle and angle into the view and projection matrices.
#pragma once
#include <cstdint>

#include "core/matrix.h"

struct DisplaySizeState {
  // The size the 2-D view and the viewport cover.
  int32_t width = 0;
  int32_t height = 0;
};
extern DisplaySizeState g_DisplaySize;

inline int32_t& g_DisplayWidth = g_DisplaySize.width;
inline int32_t& g_DisplayHeight = g_DisplaySize.height;

// The projection of the last view set-up, and the 3-D switches it reads
// (set by the 3-D mode and its drawing settings).
struct ProjectionState {
  // x, y, width, height, angle of the last GR_View_Set; -1 before it.
  float view[5] = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
  float nearZ = 1.0f;
  float farZ = 32000.0f;
  uint8_t isOrtho = 1;
  // Multiplies the height of the projections (always 1).
  int32_t ySign = 1;
  uint8_t mode3D = 0;
  uint8_t usePerspective = 0;
  // The z every 2-D vertex writer gives its vertices.
  float drawDepth = 0.0f;
  // Set while a 2-D orthographic projection of the 3-D projection setters
  // is in force; the surface-target stack saves and restores it.
  uint8_t spriteCulling = 0;
};
extern ProjectionState g_Projection;

inline uint8_t& g_3DMode = g_Projection.mode3D;
inline uint8_t& g_Use3DPerspective = g_Projection.usePerspective;
inline uint8_t& g_ProjectionIsOrtho = g_Projection.isOrtho;
inline float& g_ProjectionNear = g_Projection.nearZ;
inline float& g_ProjectionFar = g_Projection.farZ;
inline float& g_DrawDepth = g_Projection.drawDepth;
inline uint8_t& g_SpriteCulling = g_Projection.spriteCulling;

// With a device: flushes the batch, keeps the rectangle in g_Viewport and
// sets the device viewport.
void GR_Device_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
void GR_Display_GetSize(int32_t* width, int32_t* height);
// Clamps the size to the primary screen's; nothing when it is the display size
// already. Else it becomes the display size, the viewport covers it and the
// view is set to it at angle 0.
void GR_Display_SetSize(int32_t width, int32_t height);
// Sets the view area, then the view and projection matrices of the view.
void GR_View_Set(float x, float y, float width, float height, float angle);

// The matrices of a view: a look-at from in front of the view's centre, with
// the up vector turned by the angle, and an orthographic projection (2-D: a
// negative height, so y grows downwards) or, in 3-D mode with perspective,
// a perspective one.
void View_BuildMatrices(float x, float y, float width, float height, float angle, const ProjectionState& projection,
                        Matrix* view, Matrix* projectionMatrix);
