/*
 * Fills 4x4 matrices for rotation, view and projection, multiplies them, and scales vectors to
 * unit length. Each builder first resets the whole output and then sets its own cells, so nothing
 * of the old contents survives. The rotation and look-at builders depend on unit vectors and
 * normalise them before use. No state is shared between calls.
 */
#include "core/matrix.h"

#include <cmath>
#include <cstring>

namespace {

// Degrees to radians with the product rounded to single precision.
float Radians(float degrees) { return (float)((double)degrees * 0.01745329238474369); }

void SinCos(float degrees, float* s, float* c) {
  float r = Radians(degrees);
  *s = (float)std::sin((double)r);
  *c = (float)std::cos((double)r);
}

void Zero(Matrix& out) { std::memset(out.m, 0, sizeof(out.m)); }

Vec3 Cross(const Vec3& a, const Vec3& b) {
  return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

void Vec3::Normalise() {
  float sum = x * x + y * y + z * z;
  // Single precision throughout, as the lighting code expects.
  float r = 1.0f / std::sqrt(sum);
  x *= r;
  y *= r;
  z *= r;
}

Vec3 Vec3::Normalised() const {
  Vec3 v = *this;
  v.Normalise();
  return v;
}

void Matrix::BuildIdentity(Matrix& out) {
  Zero(out);
  out.m[0] = out.m[5] = out.m[10] = out.m[15] = 1.0f;
}

void Matrix::Multiply(Matrix& out, const Matrix& a, const Matrix& b) {
  // Collected in a local because out may be a or b, whose elements are still being read.
  Matrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += a.At(i, k) * b.At(k, j);
      r.At(i, j) = s;
    }
  out = r;
}

void Matrix::BuildRotation(Matrix& out, Vec3& axis, float degrees) {
  // The formula holds only for a unit axis. This changes the caller's vector, and a zero axis
  // fills the rotation cells with NaN.
  axis.Normalise();
  float s, c;
  SinCos(degrees, &s, &c);
  float t = 1.0f - c;
  float x = axis.x, y = axis.y, z = axis.z;
  Zero(out);
  out.At(0, 0) = t * x * x + c;
  out.At(0, 1) = t * x * y + s * z;
  out.At(0, 2) = t * x * z - s * y;
  out.At(1, 0) = t * x * y - s * z;
  out.At(1, 1) = t * y * y + c;
  out.At(1, 2) = t * y * z + s * x;
  out.At(2, 0) = t * x * z + s * y;
  out.At(2, 1) = t * y * z - s * x;
  out.At(2, 2) = t * z * z + c;
  out.At(3, 3) = 1.0f;
}

void Matrix::BuildRotationX(Matrix& out, float degrees) {
  float s, c;
  SinCos(degrees, &s, &c);
  BuildIdentity(out);
  out.At(1, 1) = c;
  out.At(1, 2) = -s;
  out.At(2, 1) = s;
  out.At(2, 2) = c;
}

void Matrix::BuildRotationY(Matrix& out, float degrees) {
  float s, c;
  SinCos(degrees, &s, &c);
  BuildIdentity(out);
  out.At(0, 0) = c;
  out.At(0, 2) = s;
  out.At(2, 0) = -s;
  out.At(2, 2) = c;
}

// At 90 degrees s is 1, so (1,0,0) goes to (0,-1,0); BuildRotation about (0,0,1) sends it to
// (0,1,0).
void Matrix::BuildRotationZ(Matrix& out, float degrees) {
  float s, c;
  SinCos(degrees, &s, &c);
  BuildIdentity(out);
  out.At(0, 0) = c;
  out.At(0, 1) = -s;
  out.At(1, 0) = s;
  out.At(1, 1) = c;
}

void Matrix::BuildLookAt(Matrix& out, const Vec3& eye, const Vec3& target, const Vec3& up) {
  Vec3 z = Vec3{target.x - eye.x, target.y - eye.y, target.z - eye.z}.Normalised();
  Vec3 u = up.Normalised();
  // If up is parallel to the view direction this product is zero, and normalising it gives NaN;
  // eye equal to target fails likewise.
  Vec3 x = Cross(u, z).Normalised();
  Vec3 y = Cross(z, x).Normalised();
  Zero(out);
  out.At(0, 0) = x.x;
  out.At(0, 1) = y.x;
  out.At(0, 2) = z.x;
  out.At(1, 0) = x.y;
  out.At(1, 1) = y.y;
  out.At(1, 2) = z.y;
  out.At(2, 0) = x.z;
  out.At(2, 1) = y.z;
  out.At(2, 2) = z.z;
  // Moves the eye to the origin. With eye (0,0,-5), target at the origin and up (0,1,0), the z
  // cell is 5, so the target lies at depth 5.
  out.At(3, 0) = -Dot(x, eye);
  out.At(3, 1) = -Dot(y, eye);
  out.At(3, 2) = -Dot(z, eye);
  out.At(3, 3) = 1.0f;
}

void Matrix::BuildPerspectiveFov(Matrix& out, float fovY, float aspect, float nearZ, float farZ) {
  if (fovY == 0.0f || aspect == 0.0f || nearZ == farZ) {
    BuildIdentity(out);
    return;
  }
  // The angle is in radians here, unlike the degrees of the rotations.
  float half = fovY * 0.5f;
  float tn = (float)std::tan((double)half);
  float h = 1.0f / tn;
  float w = h / aspect;
  Zero(out);
  out.At(0, 0) = w;
  out.At(1, 1) = h;
  out.At(2, 2) = farZ / (farZ - nearZ);
  out.At(2, 3) = 1.0f;
  // With row 2 this maps near to 0 and far to 1 after the divide by w, which equals view z. For
  // near 1 and far 101 the cells are 1.01 and -1.01: z = 101 gives 101 / 101 = 1.
  out.At(3, 2) = -nearZ * farZ / (farZ - nearZ);
}

void Matrix::BuildPerspective(Matrix& out, float width, float height, float nearZ, float farZ) {
  if (width == 0.0f || height == 0.0f || nearZ == farZ) {
    BuildIdentity(out);
    return;
  }
  Zero(out);
  // Width and height are measured at the near plane: x = width / 2 at z = nearZ lands on 1.
  out.At(0, 0) = 2.0f * nearZ / width;
  out.At(1, 1) = 2.0f * nearZ / height;
  out.At(2, 2) = farZ / (farZ - nearZ);
  out.At(2, 3) = 1.0f;
  out.At(3, 2) = -nearZ * farZ / (farZ - nearZ);
}

void Matrix::BuildOrtho(Matrix& out, float width, float height, float nearZ, float farZ) {
  if (width == 0.0f || height == 0.0f || nearZ == farZ) {
    BuildIdentity(out);
    return;
  }
  Zero(out);
  out.At(0, 0) = 2.0f / width;
  out.At(1, 1) = 2.0f / height;
  out.At(2, 2) = 1.0f / (farZ - nearZ);
  // Depth is linear as w stays 1: near 1 and far 101 put z = 51 at 0.51 - 0.01 = 0.5.
  out.At(3, 2) = nearZ / (nearZ - farZ);
  out.At(3, 3) = 1.0f;
}
