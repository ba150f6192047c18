// The matrix built-ins called by name: the frustum before its first build
// and built from the device's matrices, the built and multiplied matrices
// applied to points, and the matrix stack's bounds and refusals.
#include "graphics/matrix_builtins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtin_call.h"
#include "core/matrix.h"
#include "graphics/device_ops.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/graphics_builtin_args.h"
#include "offscreen_gl.h"
#include "run_harness.h"
#include "script/builtin_table.h"

namespace {

using Values = std::vector<double>;
using builtincall::Arg;

void EnsureRegistered() {
  int32_t id;
  if (Function_Find("matrix_get", &id)) return;
  GR_RegisterMatrixFunctions();
  GR_RegisterMatrixStackFunctions();
  GR_MatrixStack_Reset();
}

RValue Call(const char* name, const std::vector<Arg>& args) {
  EnsureRegistered();
  return builtincall::Call(name, args);
}
double Number(const char* name, const std::vector<Arg>& args = {}) { return Call(name, args).val; }
Values Row(const char* name, const std::vector<Arg>& args = {}) {
  RValue result = Call(name, args);
  Values row;
  if (result.Kind() == KIND_ARRAY && result.arr != nullptr && result.arr->rowCount > 0) {
    for (int32_t i = 0; i < result.arr->rows[0].length; i++) row.push_back(result.arr->rows[0].elements[i].val);
  }
  RValue_Free(&result);
  return row;
}

void ExpectNear(const Values& actual, const Values& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); i++) EXPECT_NEAR(actual[i], expected[i], 1e-6) << "element " << i;
}

// Before the first frustum_build every plane is zero, so no sphere of
// radius 0 or more is rejected, wherever it lies: drawing that culls with
// the frustum before building it culls nothing.
TEST(MatrixBuiltins, FrustumBeforeItsFirstBuildRejectsNoSphere) {
  harness::ErrorCapture errors;
  GR_Frustum_Reset();
  const double spheres[][4] = {{0, 0, 0, 0}, {1, 1, 1, 0}, {100000, 5, -3, 0}, {-7, -8, -9, 2}, {1e9, 1e9, 1e9, 0}};
  for (const auto& s : spheres) {
    EXPECT_EQ(Number("frustum_test_sphere", {s[0], s[1], s[2], s[3]}), 1)
        << "(" << s[0] << ", " << s[1] << ", " << s[2] << ") r " << s[3];
  }
  for (const auto& plane : GR_Frustum_Planes()) {
    for (int k = 0; k < 4; k++) EXPECT_EQ(plane[k], 0.0f);
  }
}

// The matrices are taken as set, without the viewport's half-pixel shift,
// which every later drawing has back.
class FrustumDeviceTest : public testsupport::OffscreenDeviceTest {
 protected:
  harness::RunSettings settings_;
};

// Identity view and projection: the frustum is the box -1..1 in x and y and
// 0..1 in z; a sphere is rejected only when it lies wholly outside one face.
TEST_F(FrustumDeviceTest, BuiltFromTheViewAndProjection) {
  harness::ErrorCapture errors;
  settings_.HalfPixelCorrection(false);
  Matrix identity;
  Matrix::BuildIdentity(identity);
  Graphics_SetMatrix(kMatrixView, identity);
  Graphics_SetMatrix(kMatrixProjection, identity);
  EXPECT_EQ(Number("frustum_build"), 0);
  struct Case {
    double x, y, z, r;
    double inside;
  };
  const Case cases[] = {
      {0, 0, 0.5, 0, 1},    {2, 0, 0.5, 0, 0},    {2, 0, 0.5, 1.5, 1}, {0, -3, 0.5, 1.9, 0},     {0, -3, 0.5, 2.1, 1},
      {0, 0, -0.5, 0.4, 0}, {0, 0, -0.5, 0.6, 1}, {0, 0, 1.5, 0.4, 0}, {0.99, 0.99, 0.99, 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Number("frustum_test_sphere", {c.x, c.y, c.z, c.r}), c.inside)
        << "(" << c.x << ", " << c.y << ", " << c.z << ") r " << c.r;
  }
  // A later change of the matrices leaves the frustum as built.
  Matrix moved;
  Matrix::BuildIdentity(moved);
  moved.At(3, 0) = 10;
  Graphics_SetMatrix(kMatrixView, moved);
  EXPECT_EQ(Number("frustum_test_sphere", {0.0, 0.0, 0.5, 0.0}), 1);
  GR_Frustum_Reset();
}

TEST(MatrixBuiltins, BuiltMatricesTransformPoints) {
  harness::ErrorCapture errors;
  // A quarter turn about z takes (1, 0, 0) to (0, -1, 0).
  const Values turn = Row("matrix_build", {0.0, 0.0, 0.0, 0.0, 0.0, 90.0, 1.0, 1.0, 1.0});
  ExpectNear(Row("matrix_transform_vertex", {turn, 1.0, 0.0, 0.0}), {0, -1, 0});
  // Translation, rotation and scale together, against the same built by
  // hand: scale 2, a half turn about y, then move by (5, 6, 7).
  const Values full = Row("matrix_build", {5.0, 6.0, 7.0, 0.0, 180.0, 0.0, 2.0, 2.0, 2.0});
  ExpectNear(Row("matrix_transform_vertex", {full, 1.0, 1.0, 1.0}), {3, 8, 5});
  // The first matrix of a product acts first.
  const Values move = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1};
  const Values scale = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
  ExpectNear(Row("matrix_transform_vertex", {Row("matrix_multiply", {move, scale}), 0.0, 0.0, 0.0}), {2, 0, 0});
  EXPECT_TRUE(errors.Empty()) << errors.Reports();
}

TEST(MatrixBuiltins, MisuseIsReported) {
  struct Case {
    const char* name;
    std::vector<Arg> args;
    const char* message;
  };
  const Values identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const Case cases[] = {
      {"matrix_get", {3.0}, "Illegal matrix type"},
      {"matrix_build", {1.0, 2.0}, "Illegal argument count or type"},
      {"matrix_multiply", {identity, 4.0}, "Illegal argument type"},
      {"matrix_multiply", {identity, Values{1, 2, 3}}, "Illegal matrix"},
      // A short matrix is refused instead of being read past its end.
      {"matrix_transform_vertex", {Values{1, 0, 0}, 1.0, 2.0, 3.0}, "Illegal matrix"},
      {"matrix_build_projection_perspective",
       {0.0, 1.0, 1.0, 10.0},
       "matrix_build_projection_perspective() - can't have width or height of zero"},
      {"matrix_stack_push", {5.0}, "matrix_stack_push() - argument must be matrix"},
      {"matrix_stack_set", {}, "matrix_stack_set() - expects matrix"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness::ErrorCapture errors;
    RValue result = Call(c.name, c.args);
    EXPECT_NE(errors.Reports().find(c.message), std::string::npos) << errors.Reports();
    RValue_Free(&result);
  }
}

TEST(MatrixBuiltins, StackHoldsFiftyPushesAndPopsBackToTheIdentity) {
  harness::ErrorCapture errors;
  Call("matrix_stack_clear", {});
  const Values move = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1};
  Call("matrix_stack_set", {move});
  for (int i = 0; i < 50; i++) Call("matrix_stack_push", {move});
  EXPECT_TRUE(errors.Empty()) << errors.Reports();
  EXPECT_EQ(Number("matrix_stack_is_empty"), 0);
  // Each push multiplied the top by the move: 51 moves by 3.
  EXPECT_NEAR(Row("matrix_stack_top")[12], 153, 1e-3);
  Call("matrix_stack_push", {});
  EXPECT_NE(errors.Reports().find("matrix_stack_push() - stack is full"), std::string::npos);
  harness::ClearErrors();
  for (int i = 0; i < 50; i++) Call("matrix_stack_pop", {});
  EXPECT_EQ(Number("matrix_stack_is_empty"), 1);
  EXPECT_NEAR(Row("matrix_stack_top")[12], 3, 1e-6);
  // Below the bottom the identity comes back.
  Call("matrix_stack_pop", {});
  EXPECT_EQ(Number("matrix_stack_is_empty"), 1);
  ExpectNear(Row("matrix_stack_top"), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
}

}  // namespace
