/*
 * Checks in-place inversion of 4x4 float matrices against numpy. Each case goes to the Python
 * script as one line of 16 numbers, and one line comes back in the same order: the inverse, or the
 * word "singular". Invertible cases are compared element by element within a tolerance, while
 * singular ones must return false and leave the matrix untouched. A separate test needs no script
 * and demands exact equality for a plain translation.
 */
#include "graphics/matrix_inverse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "python_oracle.h"

namespace {

// Fills m in storage order. Fewer than 16 values leave the rest zero; more would write past the
// array.
Matrix Make(std::initializer_list<float> values) {
  Matrix m{};
  int i = 0;
  for (float v : values) m.m[i++] = v;
  return m;
}

struct Case {
  const char* name;
  Matrix matrix;
};

std::vector<Case> Cases() {
  Matrix rotation, translation, both;
  Vec3 axis{1.0f, 2.0f, 3.0f};
  Matrix::BuildRotation(rotation, axis, 37.0f);
  Matrix::BuildIdentity(translation);
  translation.At(3, 0) = 12.5f;
  translation.At(3, 1) = -7.0f;
  translation.At(3, 2) = 3.25f;
  Matrix::Multiply(both, rotation, translation);
  Matrix ortho;
  Matrix::BuildOrtho(ortho, 640.0f, -480.0f, 1.0f, 32000.0f);
  // The last three cases are the singular ones. A diagonal of 1e-20 has determinant 1e-60, which
  // is 0 as a float, whereas 1e-9 gives 1e-27, which a float still holds, so that matrix must
  // invert.
  return {
      {"identity", Make({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})},
      {"translation", translation},
      {"rotation then translation", both},
      {"orthographic view", ortho},
      {"general", Make({2, -1, 0.5f, 3, 0, 4, 1, -2, 7, 0.25f, -3, 1, 1, 2, 3, 4})},
      {"tiny but not zero determinant", Make({1e-9f, 0, 0, 0, 0, 1e-9f, 0, 0, 0, 0, 1e-9f, 0, 5, 6, 7, 1})},
      {"scale with a zero factor", Make({2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 1, 1, 1, 1})},
      {"determinant below the smallest float", Make({1e-20f, 0, 0, 0, 0, 1e-20f, 0, 0, 0, 0, 1e-20f, 0, 0, 0, 0, 1})},
      {"two equal rows", Make({1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 9, 1, 2, 3})},
  };
}

// numpy inverts in double precision. The determinant is taken exactly, in
// rationals, so that rounding noise does not hide a singular matrix; one
// that rounds to 0 as a float is singular.
constexpr const char* kOracle = R"(
import sys
from fractions import Fraction
from itertools import permutations
import numpy as np

def exact_det(values):
    rows = [[Fraction(values[4 * r + c]) for c in range(4)] for r in range(4)]
    total = Fraction(0)
    for p in permutations(range(4)):
        inversions = sum(1 for i in range(4) for j in range(i + 1, 4) if p[i] > p[j])
        term = Fraction(-1 if inversions % 2 else 1)
        for r in range(4):
            term *= rows[r][p[r]]
        total += term
    return total

for line in sys.stdin:
    values = [float(v) for v in line.split()]
    m = np.array(values, dtype=np.float64).reshape(4, 4)
    if np.float32(float(exact_det(values))) == 0:
        print("singular")
    else:
        print(" ".join(repr(float(v)) for v in np.linalg.inv(m).reshape(16)))
)";

TEST(MatrixInverse, AgreesWithNumpy) {
  const std::vector<Case> cases = Cases();
  std::ostringstream input;
  for (const Case& c : cases) {
    for (float v : c.matrix.m) {
      char text[32];
      // Nine significant digits identify a float uniquely, so the script works on the same values
      // as the code under test.
      std::snprintf(text, sizeof text, "%.9g ", v);
      input << text;
    }
    input << "\n";
  }
  const std::vector<std::string> expected = oracle::RunPython(kOracle, input.str());
  // Results are paired with cases by index, so a missing line must stop the test here.
  ASSERT_EQ(expected.size(), cases.size());
  for (size_t i = 0; i < cases.size(); i++) {
    SCOPED_TRACE(cases[i].name);
    // Inversion overwrites its argument; the case keeps the original for the comparison below.
    Matrix m = cases[i].matrix;
    const bool inverted = Matrix_Invert(m);
    if (expected[i] == "singular") {
      EXPECT_FALSE(inverted);
      EXPECT_EQ(std::memcmp(m.m, cases[i].matrix.m, sizeof m.m), 0) << "a singular matrix must stay as it was";
      continue;
    }
    ASSERT_TRUE(inverted);
    std::istringstream values(expected[i]);
    // The tolerance grows with the expected element: 1e-9 inverts to 1e9, which may be off by 400,
    // while elements up to 1 in size get 4e-7.
    for (int k = 0; k < 16; k++) {
      double want = 0;
      values >> want;
      // Single-precision results: a few units in the last place of the
      // largest element.
      EXPECT_NEAR(m.m[k], want, 4e-7 * std::max(1.0, std::fabs(want))) << "element " << k;
    }
  }
}

TEST(MatrixInverse, ATranslationInvertsToTheOppositeTranslationExactly) {
  Matrix m;
  Matrix::BuildIdentity(m);
  m.At(3, 0) = 10.0f;
  m.At(3, 1) = -2.5f;
  m.At(3, 2) = 0.75f;
  ASSERT_TRUE(Matrix_Invert(m));
  const Matrix want = Make({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -10.0f, 2.5f, -0.75f, 1});
  // Exact comparison still accepts -0 for 0, which negating a zero element can produce.
  for (int k = 0; k < 16; k++) EXPECT_EQ(m.m[k], want.m[k]) << k;
}

}  // namespace
