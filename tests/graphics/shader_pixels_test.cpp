// What script shaders draw, read back from an off-screen device and
// compared with a numpy model that shades each pixel centre: the vertex
// colours interpolated across the triangle, times the shader's tint. Pixels
// whose centre lies within a hair of an edge are not compared.
#include <gtest/gtest.h>

#include <sstream>

#include "graphics/device_buffers.h"
#include "graphics/device_textures.h"
#include "graphics/drawing_settings.h"
#include "graphics/gpu_state.h"
#include "graphics/graphics_vertices.h"
#include "graphics/vertex_batch.h"
#include "python_oracle.h"
#include "shader_device.h"

namespace {

// Input is the size, the tint, then 18 numbers per line for each triangle. The sign of the area
// turns the edge distances positive on the inside, so either winding works. Output is one word per
// pixel, row by row: r,g,b,a for a centre more than 0.01 inside, ? for one within 0.01 of the
// outline, a dot elsewhere. A later triangle may overwrite a ?, but its own ? never replaces a
// colour. Values are rounded half up: green 255 under a tint of 0.5 is 127.5, printed as 128.
const char* const kShadingModel = R"(
import sys, numpy as np
lines = open(sys.argv[1]).read().splitlines()
w, h = map(int, lines[0].split())
tint = np.array(lines[1].split(), dtype=np.float64)
ys, xs = np.mgrid[0:h, 0:w]
px, py = xs + 0.5, ys + 0.5
out = np.full((h, w), '.', dtype=object)
for line in lines[2:]:
    v = np.array(line.split(), dtype=np.float64).reshape(3, 6)  # x y r g b a
    p = v[:, :2]
    area = (p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - (p[1][1] - p[0][1]) * (p[2][0] - p[0][0])
    d, bary = [], []
    for k in range(3):
        a, b = p[k], p[(k + 1) % 3]
        e = (b[0] - a[0]) * (py - a[1]) - (b[1] - a[1]) * (px - a[0])
        d.append(np.sign(area) * e / np.hypot(*(b - a)))
        bary.append(e / area)
    d = np.array(d)
    inside, grown = np.all(d > 0.01, axis=0), np.all(d > -0.01, axis=0)
    # The weight of vertex k is the sub-area opposite to it.
    weights = [bary[1], bary[2], bary[0]]
    colour = sum(weights[k][..., None] * v[k, 2:] for k in range(3)) * tint
    for j in range(h):
        for i in range(w):
            if inside[j, i]:
                out[j, i] = ','.join(str(int(np.clip(np.floor(c + 0.5), 0, 255))) for c in colour[j, i])
            elif grown[j, i] and out[j, i] == '.':
                out[j, i] = '?'
print(' '.join(out.flatten()))
)";

// Position in pixels of the target, colour packed as 0xAARRGGBB.
struct Corner {
  float x, y;
  uint32_t argb;
};

class ShaderPixelsTest : public shaderdevice::ShaderDeviceTest {
 protected:
  // The quad's two triangles as the model reads them.
  std::string ModelInput(const Corner (&tris)[6], const float tint[4]) {
    std::ostringstream in;
    in << width_ << " " << height_ << "\n" << tint[0] << " " << tint[1] << " " << tint[2] << " " << tint[3] << "\n";
    for (int t = 0; t < 2; t++) {
      for (int k = 0; k < 3; k++) {
        // The model takes r g b a, so the packed colour is taken apart: 0xFFFF0000 becomes 255 0 0
        // 255.
        const Corner& c = tris[3 * t + k];
        in << c.x << " " << c.y << " " << ((c.argb >> 16) & 255) << " " << ((c.argb >> 8) & 255) << " "
           << (c.argb & 255) << " " << (c.argb >> 24) << (t == 1 && k == 2 ? "" : " ");
      }
      in << (t == 0 ? "\n" : "");
    }
    return in.str() + "\n";
  }

  void Draw(const Corner (&tris)[6]) {
    // Opaque black is also what ExpectModel wants wherever the model prints a dot, so the two must
    // change together.
    Graphics_Clear(0xFF000000u, 1.0f, 0, 1);
    auto* v =
        static_cast<testgraphics::ColourVertex*>(Graphics_AllocVerts(kPrimitiveTriangleList, nullptr, 16, 6));
    // The corners go straight into the batch's memory and have to be complete before the flush
    // draws them.
    for (int i = 0; i < 6; i++) v[i] = {tris[i].x, tris[i].y, 0.5f, tris[i].argb};
    GraphicsFlush();
  }

  // Interior pixels within 2 of the model per channel; '?' pixels skipped.
  void ExpectModel(const std::string& model) {
    std::istringstream words(model);
    const std::vector<testsupport::Rgba> pixels = ReadBack();
    // The model's words and the pixels are paired by position alone, both row by row from the same
    // corner.
    for (int i = 0; i < width_ * height_; i++) {
      std::string want;
      // A failed ASSERT leaves only this helper; the calling test carries on with its next step.
      ASSERT_TRUE(bool(words >> want)) << "the model is short";
      if (want == "?") continue;
      int c[4] = {0, 0, 0, 255};
      if (want != ".") {
        ASSERT_EQ(std::sscanf(want.c_str(), "%d,%d,%d,%d", &c[0], &c[1], &c[2], &c[3]), 4);
      }
      const testsupport::Rgba got = pixels[(size_t)i];
      const int channels[4] = {got.r, got.g, got.b, got.a};
      for (int k = 0; k < 4; k++) {
        EXPECT_NEAR(channels[k], c[k], 2) << "pixel " << i % width_ << ", " << i / width_ << " channel " << k
                                          << ": " << got;
      }
    }
  }
};

// Two triangles sharing the diagonal y = x / 2. Pixel centres lie at halves, so they miss the
// diagonal and the whole-numbered outer edges by more than 0.01, and every interior pixel is
// compared.
const Corner kQuad[6] = {{2, 1, 0xFFFF0000u},  {14, 1, 0xFF00FF00u}, {14, 7, 0xFF0000FFu},
                         {2, 1, 0xFFFF0000u},  {14, 7, 0xFF0000FFu}, {2, 7, 0xFFFFFFFFu}};

TEST_F(ShaderPixelsTest, OldAndNewTextsShadeAsTheModelAndTheBuiltInDrawingComesBack) {
  const float tint[4] = {1.0f, 0.5f, 0.25f, 1.0f};
  const float none[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  const std::string tinted = oracle::RunPythonText(kShadingModel, ModelInput(kQuad, tint));
  const std::string plain = oracle::RunPythonText(kShadingModel, ModelInput(kQuad, none));
  ASSERT_FALSE(tinted.empty());
  testgraphics::SetPixelCamera(width_, height_);
  for (const char* fixture : {"tint", "tint_330"}) {
    SCOPED_TRACE(fixture);
    CShader* shader = FromFixture(fixture);
    Select(shader);
    // The uniform is set after Select because the setters act only on the current shader.
    ASSERT_TRUE(Graphics_SetUniformF(Shader_GetUniform(shader, "u_tint"), 4, tint));
    Draw(kQuad);
    ExpectModel(tinted);
    // No shader: the vertex colours as they are.
    Select(nullptr);
    // Draw clears first, so nothing of the tinted picture can pass for the plain one.
    Draw(kQuad);
    ExpectModel(plain);
  }
}

TEST_F(ShaderPixelsTest, TheDrawnTextureGoesToTheBaseSamplersStageAndOthersToTheirs) {
  // GLSL ES texts (pair 1) whose drawn texture reads stage 1.
  CShader* shader = FromFixture("stages", 1);
  ASSERT_EQ(shader->baseTextureSampler, 1);
  EXPECT_EQ(Shader_GetSampler(shader, "u_second"), 0);
  const uint32_t drawn[1] = {0xFF808080u};
  const uint32_t second[1] = {0xFFC0C0C0u};
  CTexture* drawnTexture = Graphics_CreateTextureFromPixels(drawn, 1, 1, nullptr);
  CTexture* secondTexture = Graphics_CreateTextureFromPixels(second, 1, 1, nullptr);
  testgraphics::SetPixelCamera(width_, height_);
  Select(shader);
  EXPECT_EQ(g_BaseTextureStage, 1);
  // The second texture is put on stage 0 by hand, while the batch's texture has to follow
  // g_BaseTextureStage to stage 1. If it went to stage 0 instead, it would displace this one and
  // the product below would not come out.
  Graphics_SetTexture(0, secondTexture);
  Graphics_Clear(0xFF000000u, 1.0f, 0, 1);
  auto* v = static_cast<testgraphics::TexturedVertex*>(
      Graphics_AllocVerts(kPrimitiveTriangleStrip, drawnTexture, kVertexTypeTextured, 4));
  // The strip covers the whole 16 x 8 target, so every pixel read back can be checked.
  const float corners[4][2] = {{0, 0}, {16, 0}, {0, 8}, {16, 8}};
  for (int i = 0; i < 4; i++) v[i] = {corners[i][0], corners[i][1], 0.5f, 0xFFFFFFFFu, 0.5f, 0.5f};
  GraphicsFlush();
  const std::vector<testsupport::Rgba> pixels = ReadBack();
  // 0x80 x 0xC0 / 255.
  for (const testsupport::Rgba& p : pixels) {
    // 128 x 192 / 255 is about 96, which is 0x60; either texture alone would give 0x80 or 0xC0.
    EXPECT_NEAR(p.r, 0x60, 2) << p;
    EXPECT_NEAR(p.g, 0x60, 2) << p;
    EXPECT_NEAR(p.b, 0x60, 2) << p;
  }
  Select(nullptr);
  EXPECT_EQ(g_BaseTextureStage, 0);
  // Stage 0 is emptied before the textures are freed, so it does not keep pointing at a freed one.
  Graphics_SetTexture(0, nullptr);
  Graphics_FreeTexture(drawnTexture);
  Graphics_FreeTexture(secondTexture);
}

// The alpha test of the render states holds while a script shader draws, on
// the alpha the shader gives (the tint's), with each comparison; drawn means
// the quad's interior is not the black it was cleared to.
TEST_F(ShaderPixelsTest, TheAlphaTestHoldsForScriptShaders) {
  // Each alpha is compared with the reference 128 set below, and several rows hit it exactly to
  // separate the strict comparisons from the others. The last row turns the test off with func 1,
  // which rejects even alpha 255 when the test is on.
  const struct {
    bool on;
    uint32_t func;
    int alpha;
    bool drawn;
  } cases[] = {
      {true, 5, 200, true},  {true, 5, 128, false}, {true, 5, 100, false}, {true, 7, 128, true},
      {true, 2, 100, true},  {true, 2, 200, false}, {true, 3, 128, true},  {true, 6, 128, false},
      {true, 1, 255, false}, {true, 8, 60, true},   {false, 1, 100, true},
  };
  testgraphics::SetPixelCamera(width_, height_);
  for (const char* fixture : {"tint", "tint_330"}) {
    CShader* shader = FromFixture(fixture);
    Select(shader);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(fixture) + " func " + std::to_string(c.func) + " alpha " + std::to_string(c.alpha));
      // The quad's vertices all have alpha 255, so the tint alone decides the alpha the shader
      // gives.
      const float tint[4] = {1.0f, 1.0f, 1.0f, (float)c.alpha / 255.0f};
      ASSERT_TRUE(Graphics_SetUniformF(Shader_GetUniform(shader, "u_tint"), 4, tint));
      GR_Draw_SetAlphaTest(c.on ? 1 : 0);
      GR_Draw_SetAlphaTestRef(128);
      g_RenderStates.SetRenderState(kRenderAlphaTestFunc, c.func);
      Draw(kQuad);
      const std::vector<testsupport::Rgba> pixels = ReadBack();
      // Column 8 of row 4, well inside the quad, where the interpolated colour is not black.
      const testsupport::Rgba inside = pixels[(size_t)(4 * width_ + 8)];
      EXPECT_EQ(inside.r + inside.g + inside.b > 0, c.drawn) << inside;
      // The corner pixel lies outside the quad and must keep the clear colour whatever the
      // comparison.
      EXPECT_EQ(pixels[0], (testsupport::Rgba{0, 0, 0, 255}));
    }
    Select(nullptr);
  }
}

}  // namespace
