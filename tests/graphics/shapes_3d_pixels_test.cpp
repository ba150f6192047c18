// 3-D shapes and models drawn off-screen through their built-ins and
// compared with images numpy composes on its own: the shapes' triangles
// from their formulas, lit per vertex (ambient, a directional and a point
// light) and shaded across each triangle, or fogged by their distance in a
// perspective view. Pixels beside a silhouette may go either way and are
// not compared; inside, the tolerance grows with the local gradient. Models
// follow the draw colour, a texture id that comes to hold another texture,
// and draw what the shapes draw.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "builtin_call.h"
#include "graphics/draw_colour.h"
#include "graphics/drawing_settings.h"
#include "graphics/graphics_vertices.h"
#include "graphics/mode_3d.h"
#include "graphics/mode_3d_builtins.h"
#include "graphics/models_3d.h"
#include "graphics/texture_table.h"
#include "offscreen_gl.h"
#include "python_oracle.h"
#include "run_harness.h"
#include "run_settings_builder.h"

namespace {

using builtincall::Arg;
using testsupport::Rgba;

double Number(const char* name, std::initializer_list<double> numbers = {}) {
  int32_t id;
  if (!Function_Find("d3d_start", &id)) GR_Register3DModeFunctions();
  return builtincall::Number(name, std::vector<Arg>(numbers.begin(), numbers.end()));
}

// The oracle's rasteriser: triangles in pixel coordinates, painted in order,
// the colours of the corners interpolated at the pixel centres (x + centre,
// y + centre: half a pixel further on while the projection carries the
// half-pixel shift). It prints, per pixel, "r g b tolerance" with tolerance -1 where
// the pixel is not compared (beside a silhouette).
const char* const kRasteriser = R"(
import numpy as np
def rasterise(W, H, triangles, background, centre):
    img = np.tile(np.array(background, float), (H, W, 1))
    owner = np.full((H, W), -1)
    ys, xs = np.mgrid[0:H, 0:W].astype(float) + centre
    for (p, c, shape) in triangles:
        (x0, y0), (x1, y1), (x2, y2) = p
        area = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0)
        if abs(area) < 1e-9:
            continue
        w0 = ((x1 - xs) * (y2 - ys) - (x2 - xs) * (y1 - ys)) / area
        w1 = ((x2 - xs) * (y0 - ys) - (x0 - xs) * (y2 - ys)) / area
        w2 = 1 - w0 - w1
        inside = (w0 >= 0) & (w1 >= 0) & (w2 >= 0)
        colour = w0[..., None] * c[0] + w1[..., None] * c[1] + w2[..., None] * c[2]
        img[inside] = colour[inside]
        owner[inside] = shape
    out = []
    for y in range(H):
        for x in range(W):
            near = owner[max(y - 1, 0):y + 2, max(x - 1, 0):x + 2]
            if (near != owner[y, x]).any():
                out.append("0 0 0 -1")
                continue
            block = img[max(y - 1, 0):y + 2, max(x - 1, 0):x + 2] * 255
            gradient = np.abs(block - img[y, x] * 255).max()
            rgb = np.clip(np.round(img[y, x] * 255), 0, 255).astype(int)
            out.append("%d %d %d %d" % (rgb[0], rgb[1], rgb[2], 3 + int(0.6 * gradient)))
    print("\n".join(out))
)";

struct Expected {
  Rgba colour;
  int tolerance;
};

std::vector<Expected> RunOracle(const std::string& script) {
  const std::string out = oracle::RunScript(oracle::Python(), std::string(kRasteriser) + script, "");
  std::vector<Expected> expected;
  for (const std::string& line : oracle::Lines(out)) {
    int r, g, b, t;
    if (std::sscanf(line.c_str(), "%d %d %d %d", &r, &g, &b, &t) != 4) continue;
    expected.push_back({{(uint8_t)r, (uint8_t)g, (uint8_t)b, 255}, t});
  }
  return expected;
}

class Shapes3DPixelsTest : public testsupport::OffscreenDeviceTest {
 protected:
  Shapes3DPixelsTest() : OffscreenDeviceTest(64, 64) {}
  void SetUp() override {
    OffscreenDeviceTest::SetUp();
    if (IsSkipped()) return;
    testgraphics::SetPixelCamera(width_, height_);
    GR_Draw_SetAlpha(1.0f);
    GR_Texture_SetRepeat(false);
    GR_Texture_SetInterpolation(false);
    LightsOff();
    Graphics_Clear(0xFF000000u, 1.0f, 0, 7);
  }
  void TearDown() override {
    if (!IsSkipped()) LightsOff();
    Model_ResetRunState();
    OffscreenDeviceTest::TearDown();
  }
  // No lighting, fog, light or culling, smooth shading, whatever an earlier
  // test left.
  static void LightsOff() {
    Number("d3d_set_culling", {0.0});
    Number("d3d_set_shading", {1.0});
    Number("d3d_set_lighting", {0.0});
    Number("d3d_set_fog", {0.0, 0.0, 0.0, 0.0});
    for (double i = 0; i < 8; i++) Number("d3d_light_enable", {i, 0.0});
    Number("d3d_light_define_ambient", {0.0});
  }

  // Compares the frame with the oracle's image; a PNG of both is not kept,
  // the first differing pixels are reported.
  void ExpectFrame(const std::vector<Expected>& expected) {
    GraphicsFlush();
    const std::vector<Rgba> pixels = ReadBack();
    ASSERT_EQ(expected.size(), pixels.size()) << "the oracle gave no image";
    int compared = 0, failures = 0;
    for (size_t i = 0; i < pixels.size(); i++) {
      if (expected[i].tolerance < 0) continue;
      compared++;
      const Rgba& p = pixels[i];
      const Rgba& e = expected[i].colour;
      const int t = expected[i].tolerance;
      if (std::abs(p.r - e.r) > t || std::abs(p.g - e.g) > t || std::abs(p.b - e.b) > t) {
        if (++failures <= 10) ADD_FAILURE() << "pixel (" << i % width_ << ", " << i / width_ << "): " << p << " not " << e << " within " << t;
      }
    }
    EXPECT_EQ(failures, 0);
    EXPECT_GT(compared, (int)pixels.size() / 2) << "most pixels are compared";
  }
};

// A block, a sloping floor and an ellipsoid lit per vertex by an ambient
// colour, a directional light and a red point light, in an orange-ish draw
// colour, seen from in front (orthographic, room pixels onto the frame).
TEST_F(Shapes3DPixelsTest, LitShapesMatchNumpy) {
  Number("d3d_set_lighting", {1.0});
  Number("d3d_light_define_ambient", {(double)0x202020});
  Number("d3d_light_define_direction", {0.0, 0.3, 0.4, -0.8, (double)0xFFFFFF});
  Number("d3d_light_define_point", {1.0, 48.0, 16.0, -20.0, 60.0, (double)0x0000FF});
  Number("d3d_light_enable", {0.0, 1.0});
  Number("d3d_light_enable", {1.0, 1.0});
  GR_Draw_SetColour(0x80C0FF);
  Number("d3d_draw_block", {4, 4, 0, 28, 28, 10, -1.0, 1, 1});
  Number("d3d_draw_floor", {34, 4, 0, 60, 28, 10, -1.0, 1, 1});
  Number("d3d_draw_ellipsoid", {4, 34, 0, 60, 62, 20, -1.0, 1, 1, 16});
  ExpectFrame(RunOracle(R"(
vertex = np.array([0xFF, 0xC0, 0x80]) / 255.0   # the draw colour, red first
ambient = np.array([0x20, 0x20, 0x20]) / 255.0
lights = [("direction", np.array([0.3, 0.4, -0.8]), np.array([1.0, 1.0, 1.0])),
          ("point", (np.array([48.0, 16.0, -20.0]), 60.0), np.array([1.0, 0.0, 0.0]))]
def lit(p, n):
    n = np.array(n, float)
    n = n / np.linalg.norm(n)
    total = ambient.copy()
    for kind, where, colour in lights:
        if kind == "direction":
            to_light, attenuation = -where / np.linalg.norm(where), 1.0
        else:
            offset = where[0] - np.array(p, float)
            distance = np.linalg.norm(offset)
            if distance > where[1]:
                continue
            to_light, attenuation = offset / distance, 1.0 / (1.0 + distance / where[1])
        total = total + vertex * colour * max(n @ to_light, 0.0) * attenuation
    return np.minimum(total, 1.0)
triangles = []
def add(corners, shape):
    for i in range(0, len(corners), 3):
        tri = corners[i:i + 3]
        triangles.append(([(p[0], p[1]) for p, n in tri], [lit(p, n) for p, n in tri], shape))
def strip(vs):
    out = []
    for i in range(len(vs) - 2):
        out += [vs[i], vs[i + 1], vs[i + 2]] if i % 2 == 0 else [vs[i + 2], vs[i + 1], vs[i]]
    return out
def fan(vs):
    out = []
    for i in range(1, len(vs) - 1):
        out += [vs[0], vs[i], vs[i + 1]]
    return out
# The block: its two faces across z (the others are edge-on), the far one last.
a, b, c, d, e, f = 4, 4, 0, 28, 28, 10
add([((a, b, c), (0, 0, -1)), ((a, e, c), (0, 0, -1)), ((d, e, c), (0, 0, -1)),
     ((d, e, c), (0, 0, -1)), ((d, b, c), (0, 0, -1)), ((a, b, c), (0, 0, -1)),
     ((a, b, f), (0, 0, 1)), ((d, b, f), (0, 0, 1)), ((d, e, f), (0, 0, 1)),
     ((d, e, f), (0, 0, 1)), ((a, e, f), (0, 0, 1)), ((a, b, f), (0, 0, 1))], 0)
# The floor sloping along x: normal (-dz, 0, dx) / length.
x1, y1, z1, x2, y2, z2 = 34, 4, 0, 60, 28, 10
n = (-(z2 - z1), 0, x2 - x1)
add(fan([((x1, y1, z1), n), ((x1, y2, z1), n), ((x2, y2, z2), n), ((x2, y1, z2), n)]), 1)
# The ellipsoid: rings from the z2 end, each a strip round the axis.
x1, y1, z1, x2, y2, z2, steps = 4, 34, 0, 60, 62, 20, 16
cx, cy, cz, rx, ry, rz = (x1 + x2) / 2, (y1 + y2) / 2, (z1 + z2) / 2, (x2 - x1) / 2, (y2 - y1) / 2, (z2 - z1) / 2
rings = (steps + 1) // 2
for r in range(rings):
    vs = []
    for i in range(steps + 1):
        t = i * 2 * np.pi / steps
        for lat in (r * np.pi / rings, (r + 1) * np.pi / rings):
            n = (np.cos(t) * np.sin(lat), np.sin(t) * np.sin(lat), np.cos(lat))
            vs.append(((n[0] * rx + cx, n[1] * ry + cy, n[2] * rz + cz), n))
    add(strip(vs), 2)
rasterise(64, 64, triangles, (0, 0, 0), 0.5)
)"));
}

// Walls facing the camera at three distances in a perspective view, fogged
// linearly between 100 and 300 towards blue: each takes the fog by its
// distance along the view.
TEST_F(Shapes3DPixelsTest, FoggedShapesMatchNumpy) {
  harness::RunSettings settings;
  settings.HalfPixelCorrection(false);
  GR_3D_SetProjectionExt(0, 0, -100, 0, 0, 0, 0, 1, 0, 90, 1, 1, 1000);
  Graphics_Clear(0xFF000000u, 1.0f, 0, 7);
  GR_Draw_SetColour(0xFFFFFF);
  Number("d3d_set_fog", {1.0, (double)0xFF0000, 100.0, 300.0});
  // Floors with z1 = z2 are flat rectangles across the view.
  Number("d3d_draw_floor", {-90, -40, 50, -40, 40, 50, -1.0, 1, 1});
  Number("d3d_draw_floor", {-30, -40, 100, 30, 40, 100, -1.0, 1, 1});
  Number("d3d_draw_floor", {60, -60, 150, 160, 60, 150, -1.0, 1, 1});
  ExpectFrame(RunOracle(R"(
# GLM's left-handed look-at and depth-0..1 perspective, row vectors.
eye, target, up = np.array([0, 0, -100.0]), np.array([0, 0, 0.0]), np.array([0, 1, 0.0])
zaxis = (target - eye) / np.linalg.norm(target - eye)
xaxis = np.cross(up, zaxis); xaxis /= np.linalg.norm(xaxis)
yaxis = np.cross(zaxis, xaxis)
def project(p):
    v = np.array(p, float) - eye
    vx, vy, vz = v @ xaxis, v @ yaxis, v @ zaxis
    focal = 1 / np.tan(np.radians(90) / 2)
    ndc = (vx * focal / vz, vy * focal / vz)
    return ((ndc[0] + 1) * 32, (1 - ndc[1]) * 32), vz
fog = np.array([0, 0, 1.0])
triangles = []
for shape, (x1, y1, x2, y2, z) in enumerate([(-90, -40, -40, 40, 50), (-30, -40, 30, 40, 100), (60, -60, 160, 60, 150)]):
    corners = [project(p) for p in [(x1, y1, z), (x1, y2, z), (x2, y2, z), (x2, y1, z)]]
    f = np.clip((300 - corners[0][1]) / (300 - 100), 0, 1)
    colour = np.array([1.0, 1.0, 1.0]) * f + fog * (1 - f)
    for tri in ([0, 1, 2], [0, 2, 3]):
        triangles.append(([corners[k][0] for k in tri], [colour] * 3, shape))
rasterise(64, 64, triangles, (0, 0, 0), 0.0)
)"));
}

// A model's vertices that took the draw colour follow it from one draw to
// the next; those with their own colour stay.
TEST_F(Shapes3DPixelsTest, AModelFollowsTheDrawColour) {
  const double model = Number("d3d_model_create");
  Number("d3d_model_primitive_begin", {model, 4});
  Number("d3d_model_vertex", {model, 0, 0, 0});
  Number("d3d_model_vertex", {model, 32, 0, 0});
  Number("d3d_model_vertex", {model, 0, 32, 0});
  Number("d3d_model_vertex_colour", {model, 64, 64, 0, (double)0x00FF00, 1});
  Number("d3d_model_vertex_colour", {model, 32, 64, 0, (double)0x00FF00, 1});
  Number("d3d_model_vertex_colour", {model, 64, 32, 0, (double)0x00FF00, 1});
  Number("d3d_model_primitive_end", {model});
  struct Step {
    uint32_t drawColour;
    Rgba expected;
  };
  for (const Step& s : {Step{0x0000FF, {255, 0, 0, 255}}, Step{0xFF0000, {0, 0, 254, 255}},
                        Step{0xFFFFFF, {255, 255, 254, 255}}}) {
    Graphics_Clear(0xFF000000u, 1.0f, 0, 7);
    GR_Draw_SetColour(s.drawColour);
    Number("d3d_model_draw", {model, 0, 0, 0, -1.0});
    GraphicsFlush();
    const std::vector<Rgba> pixels = ReadBack();
    EXPECT_EQ(pixels[4 * width_ + 4], s.expected) << std::hex << s.drawColour;
    EXPECT_EQ(pixels[60 * width_ + 60], (Rgba{1, 255, 0, 255})) << "its own colour, bit 0 set";
    EXPECT_EQ(pixels[60 * width_ + 4], (Rgba{0, 0, 0, 255}));
  }
  EXPECT_EQ(Model_RecorderCount((int32_t)model), 1) << "one texture value, one recorder";
}

// A model drawn at a position draws what the shapes draw there; a texture
// repeated across a block repeats in the model too.
TEST_F(Shapes3DPixelsTest, AModelDrawsWhatItsShapesDraw) {
  // 2 x 2 texels: red, green / blue, white.
  const uint32_t texels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
  const int32_t texture = GR_Texture_CreateFromData(2, 2, texels, (int32_t)sizeof texels);
  ASSERT_TRUE(GR_Texture_Exists(texture));
  GR_Draw_SetColour(0xFFFFFF);
  Number("d3d_draw_block", {8, 8, 0, 40, 40, 10, (double)texture, 2, 2});
  Number("d3d_draw_cylinder", {44, 4, 0, 60, 60, 10, (double)texture, 3, 1, 1.0, 12});
  GraphicsFlush();
  const std::vector<Rgba> direct = ReadBack();
  Graphics_Clear(0xFF000000u, 1.0f, 0, 7);
  const double model = Number("d3d_model_create");
  Number("d3d_model_block", {model, 0, 0, 0, 32, 32, 10, 2, 2});
  Number("d3d_model_cylinder", {model, 36, -4, 0, 52, 52, 10, 3, 1, 1.0, 12});
  Number("d3d_model_draw", {model, 8, 8, 0, (double)texture});
  GraphicsFlush();
  const std::vector<Rgba> drawn = ReadBack();
  int differing = 0;
  for (size_t i = 0; i < direct.size(); i++) differing += direct[i] == drawn[i] ? 0 : 1;
  EXPECT_EQ(differing, 0);
  // The block's texture repeats twice across it: each texel covers 8 x 8.
  EXPECT_EQ(drawn[12 * width_ + 12], (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(drawn[12 * width_ + 20], (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(drawn[12 * width_ + 28], (Rgba{255, 0, 0, 255})) << "repeated";
  GR_Texture_Free(texture);
}

// A texture id that comes to hold another texture is recorded afresh; -1
// and a texture id each keep a recorder of their own.
TEST_F(Shapes3DPixelsTest, AReusedTextureIdIsRecordedAfresh) {
  const uint32_t red[4] = {0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u};
  const uint32_t green[4] = {0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u};
  const int32_t first = GR_Texture_CreateFromData(2, 2, red, (int32_t)sizeof red);
  GR_Draw_SetColour(0xFFFFFF);
  const double model = Number("d3d_model_create");
  Number("d3d_model_wall", {model, 0, 32, 0, 32, 32, 64, 1, 1});
  Number("d3d_model_floor", {model, 0, 0, 5, 32, 32, 5, 1, 1});
  auto drawCentre = [&](double texture) {
    Graphics_Clear(0xFF000000u, 1.0f, 0, 7);
    Number("d3d_model_draw", {model, 0, 0, 0, texture});
    GraphicsFlush();
    return ReadBack()[16 * width_ + 16];
  };
  EXPECT_EQ(drawCentre(first), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(drawCentre(-1.0), (Rgba{255, 255, 254, 255}));
  EXPECT_EQ(Model_RecorderCount((int32_t)model), 2);
  GR_Texture_Free(first);
  const int32_t second = GR_Texture_CreateFromData(2, 2, green, (int32_t)sizeof green);
  if (second != first) GTEST_SKIP() << "the freed slot was not reused";
  EXPECT_EQ(drawCentre(second), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(Model_RecorderCount((int32_t)model), 2) << "the stale recorder is gone";
  GR_Texture_Free(second);
  EXPECT_EQ(drawCentre(second), (Rgba{255, 255, 254, 255})) << "an id that names no texture draws untextured";
}

}  // namespace
