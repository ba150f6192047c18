// The view and projection matrices of a view, against left-handed look-at,
// orthographic and perspective matrices built in numpy, and the corners of a
// 2-D view carried through them to the corners of clip space.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/display_size.h"
#include "python_oracle.h"

namespace {

struct ViewCase {
  float x, y, width, height, angle;
  bool mode3D, perspective;
};

// The row vector (x, y, z, 1) times m.
void Transform(const Matrix& m, const float in[3], float out[4]) {
  for (int c = 0; c < 4; c++) out[c] = in[0] * m.At(0, c) + in[1] * m.At(1, c) + in[2] * m.At(2, c) + m.At(3, c);
}

TEST(ViewMatrices, MatchLeftHandedMatricesBuiltIndependently) {
  const ViewCase cases[] = {
      {0, 0, 640, 480, 0, false, false},    {100, 50, 320, 240, 30, false, false},
      {-64, 12, 1024, 768, -135, false, false}, {0, 0, 640, 480, 0, true, false},
      {10, 20, 800, 600, 45, true, true},   {0, 0, 256, 512, 90, true, true},
  };
  std::ostringstream input;
  for (const ViewCase& c : cases) {
    input << c.x << " " << c.y << " " << c.width << " " << c.height << " " << c.angle << " " << c.mode3D << " "
          << c.perspective << "\n";
  }
  // Row-vector, left-handed matrices: the camera looks along +z, x to the
  // right, y up; depth maps near..far to 0..1.
  const char* kModel = R"(
import sys
import numpy as np
def look_at(eye, at, up):
    z = (at - eye) / np.linalg.norm(at - eye)
    x = np.cross(up, z); x /= np.linalg.norm(x)
    y = np.cross(z, x)
    m = np.identity(4)
    m[:3, 0], m[:3, 1], m[:3, 2] = x, y, z
    m[3, :3] = [-x @ eye, -y @ eye, -z @ eye]
    return m
def ortho(w, h, n, f):
    m = np.zeros((4, 4)); m[0, 0] = 2 / w; m[1, 1] = 2 / h; m[2, 2] = 1 / (f - n); m[3, 2] = n / (n - f); m[3, 3] = 1
    return m
def perspective(w, h, n, f):
    m = np.zeros((4, 4)); m[0, 0] = 2 * n / w; m[1, 1] = 2 * n / h; m[2, 2] = f / (f - n); m[2, 3] = 1
    m[3, 2] = n * f / (n - f)
    return m
for line in open(sys.argv[1]):
    x, y, w, h, a, mode3d, persp = map(float, line.split())
    cx, cy, r = x + w / 2, y + h / 2, np.radians(-a)
    up = np.array([np.sin(r), np.cos(r), 0.0])
    if mode3d and persp:
        view = look_at(np.array([cx, cy, -w]), np.array([cx, cy, 0.0]), up)
        proj = perspective(1.0, h / w, 1.0, 32000.0)
    else:
        view = look_at(np.array([cx, cy, -16000.0]), np.array([cx, cy, 0.0]), up)
        proj = ortho(w, h if mode3d else -h, 1.0, 32000.0)
    print(" ".join("%.9g" % v for v in np.concatenate([view.flatten(), proj.flatten()])))
)";
  const std::vector<std::string> expected = oracle::RunPython(kModel, input.str());
  ASSERT_EQ(expected.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); i++) {
    const ViewCase& c = cases[i];
    SCOPED_TRACE(::testing::Message() << "case " << i);
    ProjectionState projection;
    projection.mode3D = c.mode3D;
    projection.usePerspective = c.perspective;
    Matrix view;
    Matrix proj;
    View_BuildMatrices(c.x, c.y, c.width, c.height, c.angle, projection, &view, &proj);
    std::istringstream values(expected[i]);
    for (int k = 0; k < 32; k++) {
      double want = 0;
      values >> want;
      const float got = k < 16 ? view.m[k] : proj.m[k - 16];
      // Single precision, with eye distances up to 16000.
      EXPECT_NEAR(got, want, 2e-6 * std::max(1.0, std::fabs(want)) + 1e-6) << (k < 16 ? "view " : "projection ")
                                                                             << (k % 16);
    }
  }
}

TEST(ViewMatrices, A2DViewPutsItsTopLeftCornerAtTheTopLeftOfClipSpace) {
  // y grows downwards in 2-D: the view's top edge is clip-space +1.
  ProjectionState projection;
  Matrix view;
  Matrix proj;
  View_BuildMatrices(10, 20, 640, 480, 0, projection, &view, &proj);
  Matrix both;
  Matrix::Multiply(both, view, proj);
  const struct {
    float world[3];
    float clipX, clipY;
  } corners[] = {{{10, 20, 0}, -1, 1}, {{650, 20, 0}, 1, 1}, {{650, 500, 0}, 1, -1}, {{330, 260, 0}, 0, 0}};
  for (const auto& corner : corners) {
    float clip[4];
    Transform(both, corner.world, clip);
    EXPECT_NEAR(clip[0] / clip[3], corner.clipX, 1e-4);
    EXPECT_NEAR(clip[1] / clip[3], corner.clipY, 1e-4);
    // The drawing plane lies between the near and far planes, depth 0..1.
    EXPECT_GT(clip[2] / clip[3], 0.0f);
    EXPECT_LT(clip[2] / clip[3], 1.0f);
  }
}

}  // namespace
