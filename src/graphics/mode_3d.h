// 3-D mode, the depth of 2-D drawing, the projections set from simple
// parameters, the world-transform operations and a stack of world matrices.
// The 3-D switches and the projection's planes live in g_Projection
// (display_size.h). Angles are degrees; matrices are row-vector ones, so
// world x T applies T after what the world matrix did already.
#pragma once
#include <cstdint>

#include "core/matrix.h"

// Turns 3-D mode on or off; entering it turns perspective views and depth
// testing on, leaving it turns both off. Nothing when the mode is already
// so. True.
bool GR_3D_SetMode(bool on);
// The z of 2-D drawing: clamped to -16000..16000, so that it stays inside
// the 2-D view's depth range; 0 whatever z is outside 3-D mode in an
// older-format package.
void GR_3D_SetDepth(float z);

// The view matrix looks from `from` at `to` with `up`; nothing else changes.
void GR_3D_SetProjection(float xFrom, float yFrom, float zFrom, float xTo, float yTo, float zTo, float xUp, float yUp,
                         float zUp);
// The same, then a perspective projection of a vertical field of view of
// `angle` degrees.
void GR_3D_SetProjectionExt(float xFrom, float yFrom, float zFrom, float xTo, float yTo, float zTo, float xUp,
                            float yUp, float zUp, float angle, float aspect, float zNear, float zFar);
// The rectangle (x, y, w, h) of the room seen from in front, turned by
// angle, y growing downwards; sprite culling is on.
void GR_3D_SetProjectionOrtho(float x, float y, float w, float h, float angle);
// The same rectangle in perspective from a distance equal to its width,
// filling the view at z = 0 (y grows upwards).
void GR_3D_SetProjectionPerspective(float x, float y, float w, float h, float angle);

// The world transforms: the Set forms replace the world matrix, the Add
// forms append to it. The axis forms turn by -angle about the axis, so that
// the axis (1, 0, 0) turns as the x form does.
void GR_3D_TransformSetIdentity();
void GR_3D_TransformSetTranslation(float x, float y, float z);
void GR_3D_TransformAddTranslation(float x, float y, float z);
void GR_3D_TransformSetScaling(float x, float y, float z);
void GR_3D_TransformAddScaling(float x, float y, float z);
void GR_3D_TransformSetRotationX(float angle);
void GR_3D_TransformAddRotationX(float angle);
void GR_3D_TransformSetRotationY(float angle);
void GR_3D_TransformAddRotationY(float angle);
void GR_3D_TransformSetRotationZ(float angle);
void GR_3D_TransformAddRotationZ(float angle);
void GR_3D_TransformSetRotationAxis(float xa, float ya, float za, float angle);
void GR_3D_TransformAddRotationAxis(float xa, float ya, float za, float angle);

// The stack of world matrices: 51 slots. Push copies the world matrix onto
// it (false when full); pop and top set the world matrix from the top slot,
// pop removing it; discard removes it alone; all false when empty. Clear
// empties it. The stack lasts the whole run.
constexpr int32_t kTransformStackSlots = 51;
void GR_3D_TransformStackClear();
bool GR_3D_TransformStackEmpty();
bool GR_3D_TransformStackPush();
bool GR_3D_TransformStackPop();
bool GR_3D_TransformStackTop();
bool GR_3D_TransformStackDiscard();

// The point through the world matrix alone (not the view or projection),
// each sum in double precision.
void GR_3D_TransformVertex(float* x, float* y, float* z);
