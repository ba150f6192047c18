/*
 * Keeps the state of 3-D drawing: it switches the mode, sets the device's view and projection
 * matrices, and edits the world matrix. The world matrix itself stays in the device. The Set
 * operations overwrite it, while the Add operations read it back, multiply and store it again. The
 * transform stack saves and restores whole copies of it, and each change made here also
 * invalidates the view area.
 */
#include "graphics/mode_3d.h"

#include <algorithm>

#include "core/run_settings.h"
#include "graphics/display_size.h"
#include "graphics/drawing_settings.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/view_area.h"

namespace {

constexpr float kDepthLimit = 16000.0f;
// The planes recorded for the two rectangle projections; GR_3D_SetProjectionExt records its
// caller's planes instead.
constexpr float kNear = 1.0f;
constexpr float kFar = 32000.0f;

// The live entries are slots 0 to top; what lies above top is left over and is not read.
struct TransformStack {
  Matrix slots[kTransformStackSlots];
  // The index of the top slot; -1 when empty.
  int32_t top = -1;
};
TransformStack s_Stack;

// Asks the device each time, so a world matrix set by other code is picked up too.
Matrix World() {
  Matrix world;
  Graphics_GetMatrix(kMatrixWorld, world.m);
  return world;
}

// The world writes of this file all come through here, because the view area depends on the world
// matrix and would otherwise go stale.
void SetWorld(const Matrix& world) {
  Graphics_SetMatrix(kMatrixWorld, world);
  GR_ViewArea_Invalidate();
}

// The operand order matters with row vectors. With a world that scales by 2, adding a translation
// of 10 takes x = 1 to 2 and then 12; the other order would give 22.
void AddWorld(const Matrix& transform) {
  Matrix world = World();
  Matrix::Multiply(world, world, transform);
  SetWorld(world);
}

Matrix Translation(float x, float y, float z) {
  Matrix t;
  Matrix::BuildIdentity(t);
  t.At(3, 0) = x;
  t.At(3, 1) = y;
  t.At(3, 2) = z;
  return t;
}

Matrix Scaling(float x, float y, float z) {
  Matrix t;
  Matrix::BuildIdentity(t);
  t.At(0, 0) = x;
  t.At(1, 1) = y;
  t.At(2, 2) = z;
  return t;
}

// Takes the Matrix builder as a pointer, so that the X, Y and Z forms share one path.
Matrix Rotation(void (*build)(Matrix&, float), float angle) {
  Matrix t;
  build(t, angle);
  return t;
}

Matrix AxisRotation(float xa, float ya, float za, float angle) {
  Matrix t;
  Vec3 axis = {xa, ya, za};
  Matrix::BuildRotation(t, axis, -angle);
  return t;
}

// A 2-D view of the rectangle, as the room's views are set up, orthographic
// or in perspective.
void SetRectangleProjection(float x, float y, float w, float h, float angle, bool perspective) {
  // Both switches come from the parameter and not from the global 3-D settings, so the call alone
  // decides the kind of projection.
  ProjectionState kind;
  kind.mode3D = perspective ? 1 : 0;
  kind.usePerspective = kind.mode3D;
  Matrix view;
  Matrix projection;
  View_BuildMatrices(x, y, w, h, angle, kind, &view, &projection);
  Graphics_SetMatrix(kMatrixView, view);
  g_ProjectionNear = kNear;
  g_ProjectionFar = kFar;
  g_ProjectionIsOrtho = perspective ? 0 : 1;
  Graphics_SetMatrix(kMatrixProjection, projection);
  g_SpriteCulling = perspective ? 0 : 1;
}

}  // namespace

bool GR_3D_SetMode(bool on) {
  // A repeated call stops here, so it neither flushes nor undoes a perspective or hidden setting
  // changed since the mode was entered.
  if ((g_3DMode != 0) == on) return true;
  // What was drawn so far goes out before the switches change.
  GraphicsFlush();
  g_3DMode = on ? 1 : 0;
  GR_3D_SetPerspective(on ? 1 : 0);
  GR_3D_SetHidden(on ? 1 : 0);
  return true;
}

// Within the clamp, 20000 becomes 16000 and 500 stays 500.
void GR_3D_SetDepth(float z) {
  if (!g_3DMode && !g_PackageV2) {
    g_DrawDepth = 0.0f;
    return;
  }
  // A NaN depth stays NaN, as the comparisons leave it.
  g_DrawDepth = z < -kDepthLimit ? -kDepthLimit : (z > kDepthLimit ? kDepthLimit : z);
}

void GR_3D_SetProjection(float xFrom, float yFrom, float zFrom, float xTo, float yTo, float zTo, float xUp, float yUp,
                         float zUp) {
  Matrix view;
  Matrix::BuildLookAt(view, {xFrom, yFrom, zFrom}, {xTo, yTo, zTo}, {xUp, yUp, zUp});
  Graphics_SetMatrix(kMatrixView, view);
}

void GR_3D_SetProjectionExt(float xFrom, float yFrom, float zFrom, float xTo, float yTo, float zTo, float xUp,
                            float yUp, float zUp, float angle, float aspect, float zNear, float zFar) {
  GR_3D_SetProjection(xFrom, yFrom, zFrom, xTo, yTo, zTo, xUp, yUp, zUp);
  g_ProjectionNear = zNear;
  g_ProjectionFar = zFar;
  g_ProjectionIsOrtho = 0;
  Matrix projection;
  // The factor is pi / 180 in single precision; 60 degrees become about 1.0472 radians, multiplied
  // as doubles and then rounded to a float.
  Matrix::BuildPerspectiveFov(projection, (float)((double)angle * 0.01745329238474369), aspect, zNear, zFar);
  Graphics_SetMatrix(kMatrixProjection, projection);
  g_SpriteCulling = 0;
}

void GR_3D_SetProjectionOrtho(float x, float y, float w, float h, float angle) {
  SetRectangleProjection(x, y, w, h, angle, false);
}

void GR_3D_SetProjectionPerspective(float x, float y, float w, float h, float angle) {
  SetRectangleProjection(x, y, w, h, angle, true);
}

// Scaling by 1 on each axis is the identity.
void GR_3D_TransformSetIdentity() { SetWorld(Scaling(1.0f, 1.0f, 1.0f)); }
void GR_3D_TransformSetTranslation(float x, float y, float z) { SetWorld(Translation(x, y, z)); }
void GR_3D_TransformAddTranslation(float x, float y, float z) { AddWorld(Translation(x, y, z)); }
void GR_3D_TransformSetScaling(float x, float y, float z) { SetWorld(Scaling(x, y, z)); }
void GR_3D_TransformAddScaling(float x, float y, float z) { AddWorld(Scaling(x, y, z)); }
void GR_3D_TransformSetRotationX(float angle) { SetWorld(Rotation(Matrix::BuildRotationX, angle)); }
void GR_3D_TransformAddRotationX(float angle) { AddWorld(Rotation(Matrix::BuildRotationX, angle)); }
void GR_3D_TransformSetRotationY(float angle) { SetWorld(Rotation(Matrix::BuildRotationY, angle)); }
void GR_3D_TransformAddRotationY(float angle) { AddWorld(Rotation(Matrix::BuildRotationY, angle)); }
void GR_3D_TransformSetRotationZ(float angle) { SetWorld(Rotation(Matrix::BuildRotationZ, angle)); }
void GR_3D_TransformAddRotationZ(float angle) { AddWorld(Rotation(Matrix::BuildRotationZ, angle)); }
void GR_3D_TransformSetRotationAxis(float xa, float ya, float za, float angle) {
  SetWorld(AxisRotation(xa, ya, za, angle));
}
void GR_3D_TransformAddRotationAxis(float xa, float ya, float za, float angle) {
  AddWorld(AxisRotation(xa, ya, za, angle));
}

void GR_3D_TransformStackClear() { s_Stack.top = -1; }

bool GR_3D_TransformStackEmpty() { return s_Stack.top < 0; }

bool GR_3D_TransformStackPush() {
  // The stack is full when top is 50; the test comes first, so a refused push changes nothing.
  // From empty, top goes from -1 to 0 and slot 0 is filled.
  if (s_Stack.top >= kTransformStackSlots - 1) return false;
  s_Stack.slots[++s_Stack.top] = World();
  return true;
}

bool GR_3D_TransformStackPop() {
  if (s_Stack.top < 0) return false;
  // The slot is read before top goes down.
  SetWorld(s_Stack.slots[s_Stack.top--]);
  return true;
}

bool GR_3D_TransformStackTop() {
  if (s_Stack.top < 0) return false;
  SetWorld(s_Stack.slots[s_Stack.top]);
  return true;
}

bool GR_3D_TransformStackDiscard() {
  if (s_Stack.top < 0) return false;
  s_Stack.top--;
  return true;
}

void GR_3D_TransformVertex(float* x, float* y, float* z) {
  const Matrix w = World();
  // The inputs are copied because the results overwrite them: y and z still need the old x. There
  // is no division by a fourth coordinate.
  const double px = *x, py = *y, pz = *z;
  *x = (float)(px * w.At(0, 0) + py * w.At(1, 0) + pz * w.At(2, 0) + w.At(3, 0));
  *y = (float)(px * w.At(0, 1) + py * w.At(1, 1) + pz * w.At(2, 1) + w.At(3, 1));
  *z = (float)(px * w.At(0, 2) + py * w.At(1, 2) + pz * w.At(2, 2) + w.At(3, 2));
}
