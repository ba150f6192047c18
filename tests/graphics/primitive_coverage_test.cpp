// Which pixels small primitives cover, drawn through the vertex batch with a
// room's 2-D camera, against a numpy model: a pixel (i, j) is covered when
// the point (i + 0.5, j + 0.5) lies inside (the half-pixel correction of the
// projection puts pixel centres there). Pixels whose centre lies within a
// hair of an edge are not compared: the tie rules are the rasteriser's.
#include <gtest/gtest.h>

#include <sstream>

#include "graphics/graphics_vertices.h"
#include "graphics/vertex_batch.h"
#include "offscreen_gl.h"
#include "python_oracle.h"

namespace {

const char* const kCoverageModel = R"(
import sys, numpy as np
lines = open(sys.argv[1]).read().splitlines()
w, h = map(int, lines[0].split())
ys, xs = np.mgrid[0:h, 0:w]
px, py = xs + 0.5, ys + 0.5
for line in lines[1:]:
    v = np.array(line.split(), dtype=np.float64).reshape(-1, 2)
    inside = np.zeros((h, w), bool)
    near = np.zeros((h, w), bool)
    for t in range(len(v) // 3):
        tri = v[3 * t:3 * t + 3]
        area = (tri[1][0] - tri[0][0]) * (tri[2][1] - tri[0][1]) - (tri[1][1] - tri[0][1]) * (tri[2][0] - tri[0][0])
        # Signed distances of the centres from each edge, positive inside.
        d = []
        for k in range(3):
            a, b = tri[k], tri[(k + 1) % 3]
            e = (b[0] - a[0]) * (py - a[1]) - (b[1] - a[1]) * (px - a[0])
            d.append(np.sign(area) * e / np.hypot(*(b - a)))
        d = np.array(d)
        grown, shrunk = np.all(d > -0.01, axis=0), np.all(d > 0.01, axis=0)
        inside |= shrunk
        near |= grown & ~shrunk
    near &= ~inside
    print(''.join('?' if n else ('#' if c else '.') for c, n in zip(inside.flatten(), near.flatten())))
)";

class PrimitiveCoverageTest : public testsupport::OffscreenDeviceTest {
 protected:
  PrimitiveCoverageTest() : OffscreenDeviceTest(24, 16) {}
};

TEST_F(PrimitiveCoverageTest, SmallTrianglesCoverThePixelCentresInside) {
  // Triangle lists in pixel coordinates: rectangles on whole and half
  // coordinates, thin and slanted triangles.
  const std::vector<std::vector<float>> shapes = {
      {2, 3, 10, 3, 10, 9, 2, 3, 10, 9, 2, 9},
      {2.5f, 3.5f, 9.5f, 3.5f, 9.5f, 6.5f, 2.5f, 3.5f, 9.5f, 6.5f, 2.5f, 6.5f},
      {1.2f, 1.7f, 20.3f, 4.1f, 6.6f, 14.9f},
      {3, 2, 21.8f, 13.1f, 2.2f, 12.4f},
      {0.1f, 0.1f, 23.9f, 0.9f, 0.3f, 1.4f},
      {12.25f, 2.75f, 13.75f, 2.75f, 13, 15.5f},
  };
  std::ostringstream input;
  input << width_ << " " << height_ << "\n";
  for (const auto& shape : shapes) {
    for (size_t i = 0; i < shape.size(); i++) input << shape[i] << (i + 1 < shape.size() ? " " : "\n");
  }
  const std::vector<std::string> expected = oracle::RunPython(kCoverageModel, input.str());
  ASSERT_EQ(expected.size(), shapes.size());

  testgraphics::SetPixelCamera(width_, height_);
  for (size_t s = 0; s < shapes.size(); s++) {
    Graphics_Clear(0xFF000000u, 1.0f, 0, 1);
    const std::vector<float>& shape = shapes[s];
    const int count = (int)shape.size() / 2;
    auto* v = static_cast<testgraphics::ColourVertex*>(Graphics_AllocVerts(kPrimitiveTriangleList, nullptr, 16, count));
    for (int i = 0; i < count; i++) v[i] = {shape[2 * i], shape[2 * i + 1], 0.5f, 0xFFFFFFFFu};
    GraphicsFlush();
    const std::vector<testsupport::Rgba> pixels = ReadBack();
    std::string actual;
    std::string differences;
    for (int i = 0; i < width_ * height_; i++) {
      const bool covered = pixels[i].r > 127;
      actual += covered ? '#' : '.';
      if (expected[s][i] != '?' && (expected[s][i] == '#') != covered) {
        differences += " (" + std::to_string(i % width_) + "," + std::to_string(i / width_) + ")";
      }
    }
    EXPECT_EQ(differences, "") << "shape " << s << "\nexpected:\n"
                               << [&] {
                                    std::string rows;
                                    for (int y = 0; y < height_; y++)
                                      rows += expected[s].substr(y * width_, width_) + "   " +
                                              actual.substr(y * width_, width_) + "\n";
                                    return rows;
                                  }();
  }
}

}  // namespace
