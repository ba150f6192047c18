/*
 * Gives scripts matrices as arrays of 16 reals, along with a matrix stack and a view frustum test.
 * Arguments pass through Row0 and ReadMatrix into a Matrix, and results go back through
 * SetMatrixResult or SetRealRow. The device holds the view, projection and world matrices, while
 * the stack and the frustum planes live in s_State and last between calls. The sphere test uses
 * the planes of the latest frustum_build, so scripts must build again after changing the view or
 * projection.
 */
#include "graphics/matrix_builtins.h"

#include <cmath>

#include "core/matrix.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/graphics_builtin_args.h"
#include "graphics/view_area.h"
#include "script/error_report.h"

namespace {

using namespace graphics_args;

// Entry 0 is the base, so 50 pushes fit above it.
constexpr int kMatrixStackEntries = 51;

struct MatrixState {
  float frustum[6][4] = {};
  Matrix stack[kMatrixStackEntries] = {};
  // The index of the top entry, not a count; 0 means only the base is left.
  int32_t stackTop = 0;
};
MatrixState s_State;

void Fatal(const char* message) { Error_ShowRuntime(message, true); }

// Writes the elements in storage order, so a translation lands at indices 12 to 14, where
// ReadMatrix and F_MatrixTransformVertex expect it.
void SetMatrixResult(RValue& result, const Matrix& matrix) {
  double values[16];
  for (int i = 0; i < 16; i++) values[i] = matrix.m[i];
  graphics_args::SetRealRow(result, values, 16);
}

// Row 0 of an array argument, or null for a value that is not an array.
const ArrayRow* Row0(RValue* arg) {
  if (arg->Kind() != KIND_ARRAY || arg->arr == nullptr) return nullptr;
  // An array without rows yields this empty row rather than null, so callers can tell it from a
  // value that is no array: it fails later in ReadMatrix, as an illegal matrix instead of an
  // illegal type.
  static const ArrayRow kEmpty = {0, nullptr, 0};
  return arg->arr->rowCount > 0 ? &arg->arr->rows[0] : &kEmpty;
}

// The 16 values of row 0 as a matrix; false when the row does not hold
// exactly 16 values.
bool ReadMatrix(const ArrayRow* row, Matrix* out) {
  // The length is checked before anything is written, so a refused row leaves *out as it was;
  // F_MatrixStackSet depends on this. Null is accepted here so that Row0's result can be passed
  // straight in.
  if (row == nullptr || row->length != 16) return false;
  for (int i = 0; i < 16; i++) out->m[i] = (float)RValue_ToReal(&row->elements[i]);
  return true;
}

// Holds only while the matrix types are consecutive numbers with kMatrixView lowest and
// kMatrixWorld highest.
bool ValidMatrixType(int32_t type) { return type >= kMatrixView && type <= kMatrixWorld; }

GRAPHICS_BUILTIN(F_MatrixGet) {
  const int32_t type = Arg_Int32(args, 0);
  if (!ValidMatrixType(type)) return Fatal("Illegal matrix type");
  Matrix matrix;
  Graphics_GetMatrix(type, matrix.m);
  SetMatrixResult(result, matrix);
}

GRAPHICS_BUILTIN(F_MatrixSet) {
  const int32_t type = Arg_Int32(args, 0);
  if (!ValidMatrixType(type)) return Fatal("Illegal matrix type");
  Matrix matrix;
  if (!ReadMatrix(Row0(&args[1]), &matrix)) return Fatal("Illegal matrix");
  Graphics_SetMatrix(type, matrix);
  // Only a new world matrix sets the flag here; view and projection leave it alone.
  if (type == kMatrixWorld) g_MatrixDirty = 1;
}

GRAPHICS_BUILTIN(F_MatrixBuildIdentity) {
  Matrix matrix;
  Matrix::BuildIdentity(matrix);
  SetMatrixResult(result, matrix);
}

// Translation, then the rotations about y, x and z of the negated angles,
// each column scaled: the sums in double precision.
GRAPHICS_BUILTIN(F_MatrixBuild) {
  if (argc != 9) return Fatal("Illegal argument count or type");
  constexpr double kRadians = 3.14159265358979323846 / 180.0;
  // Arguments 0 to 2 are the translation, 3 to 5 the angles in degrees about x, y and z, and 6 to
  // 8 the scales.
  const double sx = std::sin(-F(args, 3) * kRadians), cx = std::cos(-F(args, 3) * kRadians);
  const double sy = std::sin(-F(args, 4) * kRadians), cy = std::cos(-F(args, 4) * kRadians);
  const double sz = std::sin(-F(args, 5) * kRadians), cz = std::cos(-F(args, 5) * kRadians);
  const double xs = F(args, 6), ys = F(args, 7), zs = F(args, 8);
  // Scaling by column means the scales act on the rotated coordinates, and the translation in the
  // last row stays unscaled. With unit scales, no translation and only a z angle of 90, sz is -1
  // and cz about 0, so the point (1, 0, 0) goes to about (0, -1, 0). The casts round each sum to
  // float, the precision of Matrix.
  const double values[16] = {
      (float)((cy * cz - sy * sx * sz) * xs), (float)((sy * sx * cz + sz * cy) * ys), (float)(-sy * cx * zs), 0,
      (float)(-sz * cx * xs),                 (float)(cz * cx * ys),                  (float)(sx * zs),       0,
      (float)((sx * sz * cy + cz * sy) * xs), (float)((sz * sy - sx * cz * cy) * ys), (float)(cy * cx * zs),  0,
      F(args, 0),                             F(args, 1),                              F(args, 2),             1,
  };
  graphics_args::SetRealRow(result, values, 16);
}

GRAPHICS_BUILTIN(F_MatrixBuildLookAt) {
  Matrix matrix;
  Matrix::BuildLookAt(matrix, {F(args, 0), F(args, 1), F(args, 2)}, {F(args, 3), F(args, 4), F(args, 5)},
                      {F(args, 6), F(args, 7), F(args, 8)});
  SetMatrixResult(result, matrix);
}

GRAPHICS_BUILTIN(F_MatrixBuildOrtho) {
  Matrix matrix;
  Matrix::BuildOrtho(matrix, F(args, 0), F(args, 1), F(args, 2), F(args, 3));
  SetMatrixResult(result, matrix);
}

GRAPHICS_BUILTIN(F_MatrixBuildPerspective) {
  const float width = F(args, 0), height = F(args, 1);
  // Refused before building, since a perspective projection divides by both.
  if (width == 0.0f || height == 0.0f) {
    return Fatal("matrix_build_projection_perspective() - can't have width or height of zero");
  }
  Matrix matrix;
  Matrix::BuildPerspective(matrix, width, height, F(args, 2), F(args, 3));
  SetMatrixResult(result, matrix);
}

GRAPHICS_BUILTIN(F_MatrixBuildPerspectiveFov) {
  const float fov = F(args, 0), aspect = F(args, 1);
  if (fov == 0.0f || aspect == 0.0f) {
    return Fatal("matrix_build_projection_perspective_fov() - can't have fov or aspect of zero");
  }
  Matrix matrix;
  // Scripts give the angle in degrees: 60 becomes about 1.0472 radians.
  Matrix::BuildPerspectiveFov(matrix, (float)(fov * 0.01745329238474369), aspect, F(args, 2), F(args, 3));
  SetMatrixResult(result, matrix);
}

GRAPHICS_BUILTIN(F_MatrixMultiply) {
  if (argc != 2) return Fatal("Illegal argument count");
  const ArrayRow* a = Row0(&args[0]);
  const ArrayRow* b = Row0(&args[1]);
  // A value that is no array is reported apart from an array of the wrong length, which ReadMatrix
  // refuses below.
  if (a == nullptr || b == nullptr) return Fatal("Illegal argument type");
  Matrix ma, mb;
  if (!ReadMatrix(a, &ma) || !ReadMatrix(b, &mb)) return Fatal("Illegal matrix");
  Matrix product;
  Matrix::Multiply(product, ma, mb);
  SetMatrixResult(result, product);
}

// A matrix array without 16 values is refused like the other built-ins
// refuse it, instead of reading past its row.
GRAPHICS_BUILTIN(F_MatrixTransformVertex) {
  const ArrayRow* row = Row0(&args[0]);
  if (row == nullptr) return Fatal("Illegal argument type");
  Matrix m;
  if (!ReadMatrix(row, &m)) return Fatal("Illegal matrix");
  const double x = F(args, 1), y = F(args, 2), z = F(args, 3);
  // The point is a row vector with w = 1, so elements 12 to 14 are added whole. An identity matrix
  // with 10 in element 12 turns (1, 2, 3) into (11, 2, 3). The fourth column is not used and there
  // is no division by w.
  const double values[3] = {
      (float)(m.m[0] * x + m.m[4] * y + m.m[8] * z + m.m[12]),
      (float)(m.m[1] * x + m.m[5] * y + m.m[9] * z + m.m[13]),
      (float)(m.m[2] * x + m.m[6] * y + m.m[10] * z + m.m[14]),
  };
  graphics_args::SetRealRow(result, values, 3);
}

// The planes of view x projection: left, right, top, bottom, near, far, each
// normal scaled to unit length (the distance is left as it is).
GRAPHICS_BUILTIN(F_FrustumBuild) {
  // Set first, so the script gets a real 0 from a call whose real product is the stored planes.
  result = RValue_MakeReal(0.0);
  Matrix view, projection, m;
  Graphics_GetMatrix(kMatrixView, view.m);
  Graphics_GetMatrix(kMatrixProjection, projection.m);
  Matrix::Multiply(m, view, projection);
  // The k-th factor of clip coordinate j (x, y, z, w), for example col(3, 2) is m[11].
  auto col = [&](int j, int k) { return m.m[4 * k + j]; };
  for (int k = 0; k < 4; k++) {
    const float c0 = col(0, k), c1 = col(1, k), c2 = col(2, k), c3 = col(3, k);
    // A point is in view when -w <= x <= w, -w <= y <= w and 0 <= z <= w. Each bound becomes a
    // plane that is not negative inside: x + w >= 0 gives the left plane. Depth starts at 0, which
    // is why the near plane is c2 alone.
    s_State.frustum[0][k] = c0 + c3;
    s_State.frustum[1][k] = c3 - c0;
    s_State.frustum[2][k] = c3 - c1;
    s_State.frustum[3][k] = c1 + c3;
    s_State.frustum[4][k] = c2;
    s_State.frustum[5][k] = c3 - c2;
  }
  for (float* plane : s_State.frustum) {
    const float lengthSquared = plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2];
    const float length = std::sqrt(lengthSquared);
    for (int k = 0; k < 3; k++) plane[k] /= length;
  }
}

GRAPHICS_BUILTIN(F_FrustumTestSphere) {
  const float x = F(args, 0), y = F(args, 1), z = F(args, 2), r = F(args, 3);
  double inside = 1.0;
  for (const float* plane : s_State.frustum) {
    float distance = plane[0] * x;
    distance += plane[1] * y;
    distance += plane[2] * z;
    distance += plane[3];
    distance += r;
    // One plane with the whole sphere behind it is enough to fail; a sum of exactly 0 still counts
    // as inside.
    if (distance < 0.0f) inside = 0.0;
  }
  result = RValue_MakeReal(inside);
}

// ---- The matrix stack ----

Matrix& Top() { return s_State.stack[s_State.stackTop]; }

GRAPHICS_BUILTIN(F_MatrixStackPush) {
  // Without an argument the top is duplicated; with one, the given matrix times the current top is
  // pushed.
  Matrix pushed = Top();
  if (argc >= 1) {
    const ArrayRow* row = Row0(&args[0]);
    if (row == nullptr) return Error_ShowRuntime("matrix_stack_push() - argument must be matrix", false);
    Matrix given;
    if (!ReadMatrix(row, &given)) return Fatal("matrix_stack_multiply() - matrix not valid");
    Matrix::Multiply(pushed, given, Top());
  }
  // Nothing has been stored by this point, so a refused push leaves the stack unchanged.
  if (s_State.stackTop >= kMatrixStackEntries - 1) return Fatal("matrix_stack_push() - stack is full");
  s_State.stack[++s_State.stackTop] = pushed;
}

GRAPHICS_BUILTIN(F_MatrixStackPop) {
  // Popping at the base takes the index to -1, and the reset brings it back to 0. That also
  // replaces a base changed by matrix_stack_set with the identity.
  if (--s_State.stackTop < 0) GR_MatrixStack_Reset();
}

GRAPHICS_BUILTIN(F_MatrixStackSet) {
  // argc is tested first so that args[0] is not read when no argument was given.
  const ArrayRow* row = argc == 1 ? Row0(&args[0]) : nullptr;
  if (row == nullptr) return Error_ShowRuntime("matrix_stack_set() - expects matrix", false);
  // Reads straight into the top entry, replacing it without changing the depth.
  if (!ReadMatrix(row, &Top())) Fatal("matrix_stack_set() - Illegal matrix");
}

GRAPHICS_BUILTIN(F_MatrixStackClear) { GR_MatrixStack_Reset(); }
GRAPHICS_BUILTIN(F_MatrixStackTop) { SetMatrixResult(result, Top()); }
// The base does not count as content, even after matrix_stack_set has changed it.
GRAPHICS_BUILTIN(F_MatrixStackIsEmpty) { result = RValue_MakeReal(s_State.stackTop == 0 ? 1.0 : 0.0); }

constexpr BuiltinDef Entry(const char* name, BuiltinRoutine routine, int16_t count) {
  return Fixed(name, routine, count, BUILTIN_FLAG_1);
}
// For the routines that test argc themselves; matrix_stack_push is listed with 0 yet also takes a
// matrix.
constexpr BuiltinDef OwnCount(const char* name, BuiltinRoutine routine, int16_t count) {
  return SelfChecked(name, routine, count, BUILTIN_FLAG_1);
}

// Routines listed through Entry read their arguments without testing argc, so a count has to grow
// with the arguments its routine reads.
const BuiltinDef kMatrixFunctions[] = {
    Entry("matrix_get", F_MatrixGet, 1),
    Entry("matrix_set", F_MatrixSet, 2),
    Entry("matrix_build_identity", F_MatrixBuildIdentity, 0),
    OwnCount("matrix_build", F_MatrixBuild, 9),
    Entry("matrix_build_lookat", F_MatrixBuildLookAt, 9),
    Entry("matrix_build_projection_ortho", F_MatrixBuildOrtho, 4),
    Entry("matrix_build_projection_perspective", F_MatrixBuildPerspective, 4),
    Entry("matrix_build_projection_perspective_fov", F_MatrixBuildPerspectiveFov, 4),
    OwnCount("matrix_multiply", F_MatrixMultiply, 2),
    Entry("matrix_transform_vertex", F_MatrixTransformVertex, 4),
    Entry("frustum_build", F_FrustumBuild, 0),
    Entry("frustum_test_sphere", F_FrustumTestSphere, 4),
};

const BuiltinDef kMatrixStackFunctions[] = {
    OwnCount("matrix_stack_push", F_MatrixStackPush, 0),
    Entry("matrix_stack_pop", F_MatrixStackPop, 0),
    OwnCount("matrix_stack_set", F_MatrixStackSet, 1),
    Entry("matrix_stack_clear", F_MatrixStackClear, 0),
    Entry("matrix_stack_top", F_MatrixStackTop, 0),
    Entry("matrix_stack_is_empty", F_MatrixStackIsEmpty, 0),
};

}  // namespace

void GR_RegisterMatrixFunctions() { Builtins_Register(kMatrixFunctions); }
void GR_RegisterMatrixStackFunctions() { Builtins_Register(kMatrixStackFunctions); }

// Only the base is rewritten. Older entries above it keep their values, but a push overwrites an
// entry before it becomes the top.
void GR_MatrixStack_Reset() {
  Matrix::BuildIdentity(s_State.stack[0]);
  s_State.stackTop = 0;
}

// A reference to the live planes, not a copy: the next frustum_build or GR_Frustum_Reset changes
// what the caller sees.
const float (&GR_Frustum_Planes())[6][4] { return s_State.frustum; }

// With all planes zero the sum in F_FrustumTestSphere is just the radius, so every sphere whose
// radius is 0 or more passes until a frustum is built.
void GR_Frustum_Reset() {
  for (float* plane : s_State.frustum) {
    for (int k = 0; k < 4; k++) plane[k] = 0.0f;
  }
}
