// The script built-ins of 4x4 matrices: reading and writing the device's
// view, projection and world matrices, building and multiplying matrices,
// transforming points, a six-plane view frustum with a sphere test, and a
// script matrix stack of 51 entries. Matrices reach scripts as one row of 16
// reals in the order of Matrix (row vectors, translation in 12, 13 and 14).
#pragma once

struct Matrix;

// matrix_get .. matrix_transform_vertex, frustum_build and
// frustum_test_sphere: every package has them.
void GR_RegisterMatrixFunctions();
// matrix_stack_push .. matrix_stack_is_empty: newer-format packages only.
void GR_RegisterMatrixStackFunctions();
// The stack's base entry becomes the identity and its top index 0.
void GR_MatrixStack_Reset();

// The six planes (a, b, c, d) frustum_test_sphere tests against. Until the
// first frustum_build every plane is zero, so every sphere passes.
const float (&GR_Frustum_Planes())[6][4];
// Every plane zero again (a new run).
void GR_Frustum_Reset();
