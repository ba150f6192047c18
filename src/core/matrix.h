// 3-D math in single precision: the Vec3 vector and the 4x4 Matrix builders
// for world, view and projection matrices.
//
// A Matrix is stored row by row, m[r][c] at index 4r + c. Points are row
// vectors multiplied on the left (p' = p x M), so the translation sits in row
// 3 and products compose left to right: p x (A x B) applies A first. The
// builders follow left-handed conventions.
#pragma once

struct Vec3 {
  float x, y, z;

  // Scales the vector in place to unit length; a zero vector becomes NaN.
  void Normalise();
  // A unit-length copy.
  Vec3 Normalised() const;
};

struct Matrix {
  float m[16];

  float& At(int r, int c) { return m[4 * r + c]; }
  float At(int r, int c) const { return m[4 * r + c]; }

  static void BuildIdentity(Matrix& out);
  // out = a x b. `out` may be the same record as a or b.
  static void Multiply(Matrix& out, const Matrix& a, const Matrix& b);
  // Rotation about `axis` (normalised in place first).
  static void BuildRotation(Matrix& out, Vec3& axis, float degrees);
  // The single-axis rotations turn in the opposite sense to BuildRotation
  // about the same axis.
  static void BuildRotationX(Matrix& out, float degrees);
  static void BuildRotationY(Matrix& out, float degrees);
  static void BuildRotationZ(Matrix& out, float degrees);
  static void BuildLookAt(Matrix& out, const Vec3& eye, const Vec3& target, const Vec3& up);
  // The projections give the identity when their first or second argument
  // is 0 or when near equals far.
  static void BuildPerspectiveFov(Matrix& out, float fovY, float aspect, float nearZ, float farZ);
  static void BuildPerspective(Matrix& out, float width, float height, float nearZ, float farZ);
  static void BuildOrtho(Matrix& out, float width, float height, float nearZ, float farZ);
};
