// The GUI's coordinates: the GUI passes draw in a space of their own over the
// back buffer, its size set by the game (or following the window), either
// stretched over where the application surface is shown or maximised with a
// scale and offset of its own. GUI_SetProjection puts that space in place,
// and the inverse of its transform maps window pixels to GUI coordinates.
#pragma once
#include <cstdint>

#include "core/matrix.h"

// The offset value that means "not set".
constexpr double kGuiOffsetUnset = 2147483648.0;

struct GuiViewState {
  // The GUI size; negative follows the window.
  float width = -1.0f, height = -1.0f;
  uint8_t maximised = 0;
  float maximisedScaleX = 1.0f, maximisedScaleY = 1.0f;
  double offsetX = kGuiOffsetUnset, offsetY = kGuiOffsetUnset;
  // The transform's parts as last built.
  float scaleX = 1.0f, scaleY = 1.0f;
  float translateX = 0.0f, translateY = 0.0f;
  Matrix world;
  Matrix windowToGui;
};
extern GuiViewState g_GuiView;

inline Matrix& g_WindowToGuiMatrix = g_GuiView.windowToGui;

// Builds the GUI's world matrix and its inverse for a back buffer of w x h
// with the placement (left, top, right, bottom: where the application
// surface is shown), and the GUI rectangle that becomes the view area.
void GUI_BuildMatrices(int32_t w, int32_t h, const float placement[4], int32_t area[4]);
// The matrices as built become the view matrix; the view area is the GUI's.
void GUI_SetTransform();
void GUI_ResetRunState();
