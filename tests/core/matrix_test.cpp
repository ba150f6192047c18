/*
 * Checks vector normalising and the matrix builders and product against values worked out by hand.
 * The builders write into a matrix passed by the test, which is then compared either element by
 * element or by the point it sends a sample point to. Points are row vectors multiplied from the
 * left, so translation sits in row 3 and the left factor of a product acts first.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/matrix.h"

namespace {

constexpr float kTol = 1e-6f;

// Row vector (x, y, z, w) times M.
void Transform(const Matrix& m, const float in[4], float out[4]) {
  // The output is cleared and summed while the input is still being read, so the two arrays must
  // not overlap.
  for (int c = 0; c < 4; ++c) {
    out[c] = 0;
    for (int k = 0; k < 4; ++k) out[c] += in[k] * m.At(k, c);
  }
}

void ExpectMatrix(const Matrix& m, const float expected[16], float tol = kTol) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i], expected[i], tol) << "index " << i;
}

// With w = 1 row 3 is added in, so translation counts. The result's w must stay 1 because no
// divide is done, which rules out perspective matrices here.
void ExpectPoint(const Matrix& m, float x, float y, float z, float ex, float ey, float ez) {
  const float in[4] = {x, y, z, 1};
  float out[4];
  Transform(m, in, out);
  EXPECT_NEAR(out[0], ex, kTol);
  EXPECT_NEAR(out[1], ey, kTol);
  EXPECT_NEAR(out[2], ez, kTol);
  EXPECT_NEAR(out[3], 1.0f, kTol);
}

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace

TEST(Vec3, Normalise) {
  Vec3 v{3, 4, 0};
  v.Normalise();
  EXPECT_NEAR(v.x, 0.6f, kTol);
  EXPECT_NEAR(v.y, 0.8f, kTol);
  EXPECT_EQ(v.z, 0.0f);
  Vec3 zero{0, 0, 0};
  zero.Normalise();
  // NaN compares unequal even to itself, so isnan is needed; zero length yields NaN rather than a
  // zero vector.
  EXPECT_TRUE(std::isnan(zero.x) && std::isnan(zero.y) && std::isnan(zero.z));
}

TEST(MatrixRotation, AxesAndSenses) {
  Matrix m;
  Matrix::BuildRotationZ(m, 90);
  ExpectPoint(m, 1, 0, 0, 0, -1, 0);
  Matrix::BuildRotationX(m, 90);
  ExpectPoint(m, 0, 1, 0, 0, 0, -1);
  Matrix::BuildRotationY(m, 90);
  ExpectPoint(m, 1, 0, 0, 0, 0, 1);

  Vec3 z{0, 0, 1};
  Matrix::BuildRotation(m, z, 90);
  ExpectPoint(m, 1, 0, 0, 0, 1, 0);

  // The general rotation of -a equals the single-axis one of a.
  Matrix single, general;
  Matrix::BuildRotationZ(single, 33);
  Vec3 axis{0, 0, 1};
  Matrix::BuildRotation(general, axis, -33);
  ExpectMatrix(general, single.m);

  // An axis of length 2 gives the unit axis's matrix and is left normalised.
  Vec3 longAxis{0, 2, 0}, unit{0, 1, 0};
  Matrix a, b;
  Matrix::BuildRotation(a, longAxis, 50);
  Matrix::BuildRotation(b, unit, 50);
  ExpectMatrix(a, b.m);
  EXPECT_NEAR(longAxis.y, 1.0f, kTol);

  // About (1, 1, 1) by 120 degrees the axes trade places: x -> y -> z.
  Vec3 diag{1, 1, 1};
  Matrix::BuildRotation(m, diag, 120);
  ExpectPoint(m, 1, 0, 0, 0, 1, 0);
  ExpectPoint(m, 0, 1, 0, 0, 0, 1);
}

TEST(MatrixMultiply, ComposesLeftToRight) {
  Matrix translate, scale, both;
  Matrix::BuildIdentity(translate);
  translate.At(3, 0) = 1;
  translate.At(3, 1) = 2;
  translate.At(3, 2) = 3;
  Matrix::BuildIdentity(scale);
  scale.At(0, 0) = scale.At(1, 1) = scale.At(2, 2) = 2;
  Matrix::Multiply(both, translate, scale);  // translate first, then scale
  // (1 + 1) * 2 = 4, (1 + 2) * 2 = 6, (1 + 3) * 2 = 8; in the other order, 1 * 2 + 1 = 3.
  ExpectPoint(both, 1, 1, 1, 4, 6, 8);
  Matrix::Multiply(both, scale, translate);
  ExpectPoint(both, 1, 1, 1, 3, 4, 5);
  // The result may be written over an operand.
  Matrix::Multiply(translate, translate, scale);
  ExpectPoint(translate, 1, 1, 1, 4, 6, 8);
}

TEST(MatrixView, LookAlongZ) {
  Matrix m;
  Matrix::BuildLookAt(m, Vec3{0, 0, -10}, Vec3{0, 0, 0}, Vec3{0, 1, 0});
  const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1};
  ExpectMatrix(m, expected);
  // Looking along +x from the origin with y up: x maps to depth.
  Matrix::BuildLookAt(m, Vec3{0, 0, 0}, Vec3{5, 0, 0}, Vec3{0, 3, 0});
  ExpectPoint(m, 1, 0, 0, 0, 0, 1);
  // The up vector has length 3, yet the sideways result is exactly -1, so its length must not
  // scale the view.
  ExpectPoint(m, 0, 0, 1, -1, 0, 0);
  // Eye on the target: NaN, not a crash.
  Matrix::BuildLookAt(m, Vec3{1, 1, 1}, Vec3{1, 1, 1}, Vec3{0, 1, 0});
  EXPECT_TRUE(std::isnan(m.m[0]));
}

TEST(MatrixProjection, HandComputedValues) {
  Matrix m;
  Matrix::BuildOrtho(m, 800, 600, 1, 101);
  // 2 / 800, 2 / 600 and 1 / (101 - 1); the offset -1 / 100 puts depth 1 at 0 and depth 101 at 1.
  const float ortho[16] = {0.0025f, 0, 0, 0, 0, 1.0f / 300, 0, 0, 0, 0, 0.01f, 0, 0, 0, -0.01f, 1};
  ExpectMatrix(m, ortho);

  Matrix::BuildPerspectiveFov(m, 1.5707963f, 2, 1, 11);
  // Half of 90 degrees has tangent 1, so y scales by 1 and x by 1 / 2; depth uses 11 / (11 - 1) =
  // 1.1.
  const float fov[16] = {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.1f, 1, 0, 0, -1.1f, 0};
  ExpectMatrix(m, fov);

  Matrix::BuildPerspective(m, 2, 4, 1, 3);
  const float persp[16] = {1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1.5f, 1, 0, 0, -1.5f, 0};
  ExpectMatrix(m, persp);
}

TEST(MatrixProjection, DegenerateArgumentsGiveTheIdentity) {
  Matrix m;
  Matrix::BuildOrtho(m, 0, 600, 1, 100);
  // Tolerance 0 demands the exact identity, not a near one.
  ExpectMatrix(m, kIdentity, 0);
  Matrix::BuildOrtho(m, 800, 0, 1, 100);
  ExpectMatrix(m, kIdentity, 0);
  Matrix::BuildOrtho(m, 800, 600, 5, 5);
  ExpectMatrix(m, kIdentity, 0);
  Matrix::BuildPerspectiveFov(m, 0, 1.5f, 1, 100);
  ExpectMatrix(m, kIdentity, 0);
  Matrix::BuildPerspectiveFov(m, 1, 0, 1, 100);
  ExpectMatrix(m, kIdentity, 0);
  Matrix::BuildPerspective(m, 2, 2, 7, 7);
  ExpectMatrix(m, kIdentity, 0);
}
