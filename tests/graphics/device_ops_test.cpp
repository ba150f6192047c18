// Clearing, reading the back buffer, the matrices and the lights, on an
// off-screen context installed as the device.
#include "graphics/device_ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "core/memory_manager.h"
#include "graphics/graphics_vertices.h"
#include "graphics/vertex_batch.h"
#include "offscreen_gl.h"
#include "python_oracle.h"
#include "run_settings_builder.h"

namespace {

using testsupport::Rgba;

// Each test clears or draws, then compares single pixels of the back buffer. Clear colours carry
// red in the lowest byte, while the vertices of DepthTestedQuad carry it in bits 16 to 23, so
// 0xFF0000FF is red to one and blue to the other.
class ClearTest : public testsupport::OffscreenDeviceTest {
 protected:
  // Reads the whole back buffer on every call, so a loop over pixels should call ReadBack once and
  // index the result.
  Rgba At(int x, int y) { return ReadBack()[y * width_ + x]; }

  // As a member this is destroyed after TearDown, so its settings go back later than those of a
  // local object in a test body.
  harness::RunSettings settings_;
};

TEST_F(ClearTest, ClearsOnlyInsideAFrameWithRedAndBlueFromTheScriptColour) {
  // The device's own fields go back before the device is taken down.
  harness::RunSettings device;
  device.SceneDepth(0);
  Graphics_Clear(0xFF0000FFu, 1.0f, 0, 1);  // red, outside a frame
  EXPECT_EQ(At(3, 3), (Rgba{0, 0, 0, 0}));
  device.SceneDepth(1);
  // The last argument picks the parts to clear: 1 is colour, 2 is depth, and 0 must leave the
  // pixels alone even inside a frame.
  Graphics_Clear(0x80FF0000u, 1.0f, 0, 0);  // no parts asked for
  EXPECT_EQ(At(3, 3), (Rgba{0, 0, 0, 0}));
  Graphics_Clear(0x80FF0000u, 1.0f, 0, 1);  // blue, half alpha
  EXPECT_EQ(At(3, 3), (Rgba{0, 0, 255, 128}));
}

TEST_F(ClearTest, ClearsTheViewportAndNoMoreThanTheScissor) {
  harness::RunSettings device;
  // The viewport covers columns 0 to 7, so x = 7 is the last pixel cleared and x = 8 the first one
  // left.
  device.Viewport(0, 0, 8, height_);
  Graphics_Clear(0xFF00FF00u, 1.0f, 0, 1);
  EXPECT_EQ(At(7, 4), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(At(8, 4), (Rgba{0, 0, 0, 0}));
  // The full viewport is put back so that only the scissor can limit the next clear.
  device.Viewport(0, 0, width_, height_);
  // The colour write mask of the render states does not hold a clear back.
  g_RenderStates.SetRenderState(kRenderColorWriteEnable, 0);
  GraphicsFlush();
  Gl().Enable(gl::kScissorTest);
  Gl().Scissor(12, 6, 4, 2);  // the back buffer's rows run from the top: the bottom two rows
  Graphics_Clear(0xFFFF0000u, 1.0f, 0, 1);
  Gl().Disable(gl::kScissorTest);
  EXPECT_EQ(At(13, 7), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(At(13, 5), (Rgba{0, 0, 0, 0}));
  // Inside the viewport but left of the scissor's columns 12 to 15, so the green of the first
  // clear must survive.
  EXPECT_EQ(At(7, 7), (Rgba{0, 255, 0, 255}));
}

// Draws a quad over the whole target at depth z with every matrix the
// identity, depth-tested with "less".
void DepthTestedQuad(float z, uint32_t argb) {
  const GraphicsMatrix slots[] = {kMatrixView, kMatrixProjection, kMatrixWorld};
  Matrix saved[3];
  Matrix identity;
  Matrix::BuildIdentity(identity);
  harness::RunSettings settings;
  // With the correction on, Graphics_SetMatrix would shift the identity projection, and would
  // shift the saved one a second time when it is put back. The setting lasts until the function
  // returns, after that restore.
  settings.HalfPixelCorrection(false);
  for (int i = 0; i < 3; i++) {
    saved[i] = Graphics_MatrixSlot(slots[i]);
    Graphics_SetMatrix(slots[i], identity);
  }
  g_RenderStates.SetRenderState(kRenderZTestEnable, 1);
  g_RenderStates.SetRenderState(kRenderZFunc, 2);
  // 16 bytes a vertex: three floats and a packed colour. The stride has to match ColourVertex,
  // through which the vertices are written.
  auto* v = static_cast<testgraphics::ColourVertex*>(Graphics_AllocVerts(kPrimitiveTriangleStrip, nullptr, 16, 4));
  const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
  for (int i = 0; i < 4; i++) v[i] = {corners[i][0], corners[i][1], z, argb};
  // The quad has to be drawn here, while the identity matrices and the depth test are still set.
  GraphicsFlush();
  g_RenderStates.SetRenderState(kRenderZTestEnable, 0);
  for (int i = 0; i < 3; i++) Graphics_SetMatrix(slots[i], saved[i]);
}

TEST_F(ClearTest, TheManualClearCoversEveryPixelAndWritesOnlyWhatItIsAsked) {
  settings_.IntelWorkaround(2);
  Graphics_Clear(0xFF00FFFFu, 0.25f, 0, 1);  // yellow, colour only
  // Collects the coordinates of every wrong pixel, so a failure shows whether an edge, a diagonal
  // or a whole area was missed.
  std::string missed;
  const std::vector<Rgba> pixels = ReadBack();
  for (int i = 0; i < width_ * height_; i++) {
    if (pixels[i] != Rgba{255, 255, 0, 255}) {
      missed += " (" + std::to_string(i % width_) + "," + std::to_string(i / width_) + ")";
    }
  }
  EXPECT_EQ(missed, "");
  // Depth only: the colour stays, and the depth 0.25 stops a quad behind it.
  Graphics_Clear(0xFFFFFFFFu, 0.25f, 0, 2);
  EXPECT_EQ(At(5, 5), (Rgba{255, 255, 0, 255}));
  // 0.5 is not less than the cleared 0.25, so this red quad is rejected; the blue one at 0.125
  // passes.
  DepthTestedQuad(0.5f, 0xFFFF0000u);
  EXPECT_EQ(At(5, 5), (Rgba{255, 255, 0, 255}));
  DepthTestedQuad(0.125f, 0xFF0000FFu);
  EXPECT_EQ(At(5, 5), (Rgba{0, 0, 255, 255}));
  // The states and matrices of the caller are back.
  EXPECT_EQ(g_RenderStates.GetRenderState(kRenderColorWriteEnable), 15u);
  // DepthTestedQuad turns this off as well, so the check also covers its own restore.
  EXPECT_EQ(g_HalfPixelCorrection, 1);
}

class ReadPixelsTest : public testsupport::OffscreenDeviceTest {
 protected:
  ReadPixelsTest() : OffscreenDeviceTest(640, 480) {}
};

TEST_F(ReadPixelsTest, ClipsToTheSourceAndGivesBgraRowsFromTheTop) {
  Graphics_Clear(0xFFFF0000u, 1.0f, 0, 1);  // blue everywhere
  Gl().Enable(gl::kScissorTest);
  Gl().Scissor(0, 0, 5, 3);  // the top-left 5 x 3: the back buffer's rows run from the top
  Graphics_Clear(0xFF0000FFu, 1.0f, 0, 1);
  Gl().Disable(gl::kScissorTest);

  // Both are in and out: the size asked for goes in, the clipped size comes back. From -10, 100
  // pixels reach to 89, which leaves 0 to 89, or 90.
  int32_t width = 100, height = 100;
  uint8_t* pixels = Graphics_ReadScreenPixels(640, 480, -10, -10, &width, &height);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(width, 90);
  EXPECT_EQ(height, 90);
  auto pixel = [&](int x, int y) {
    // Rows are packed at the clipped width, not the 100 asked for: pixel (4, 2) starts at byte (2
    // * 90 + 4) * 4 = 736.
    const uint8_t* p = pixels + ((size_t)y * width + x) * 4;
    return Rgba{p[0], p[1], p[2], p[3]};  // as bytes B, G, R, A
  };
  EXPECT_EQ(pixel(4, 2), (Rgba{0, 0, 255, 255}));  // red
  EXPECT_EQ(pixel(5, 2), (Rgba{255, 0, 0, 255}));  // blue
  EXPECT_EQ(pixel(4, 3), (Rgba{255, 0, 0, 255}));
  // The caller owns the returned pixels and gives them back with MM_Free.
  MM_Free(pixels);

  // Set again before each call, since the last one overwrote them. Column 640 is one past the
  // last, so nothing is left to read and the result is null.
  width = height = 10;
  EXPECT_EQ(Graphics_ReadScreenPixels(640, 480, 640, 0, &width, &height), nullptr);
  width = height = 50;
  pixels = Graphics_ReadScreenPixels(640, 480, 620, 470, &width, &height);
  ASSERT_NE(pixels, nullptr);
  // 640 - 620 = 20 columns and 480 - 470 = 10 rows remain of the 50 x 50.
  EXPECT_EQ(width, 20);
  EXPECT_EQ(height, 10);
  MM_Free(pixels);
}

class MatrixTest : public testsupport::OffscreenDeviceTest {
 protected:
  // Unequal sides give x and y different corrections, 1/64 and 1/32, so swapping them would show.
  MatrixTest() : OffscreenDeviceTest(64, 32) {}
};

std::string Floats(const float* values, int count) {
  std::ostringstream out;
  // Nine significant digits carry a float through text without loss. Each call writes one line,
  // which the script reads as one matrix.
  out.precision(9);
  for (int i = 0; i < count; i++) out << values[i] << (i + 1 < count ? " " : "\n");
  return out.str();
}

TEST_F(MatrixTest, ProjectionsGetTheHalfPixelCorrectionOnceAndTheProductsFollow) {
  Matrix view, projection, world;
  Vec3 axis{1.0f, 2.0f, 3.0f};
  Matrix::BuildLookAt(view, {3.0f, -2.0f, -50.0f}, {1.0f, 4.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
  Matrix::BuildPerspectiveFov(projection, 1.1f, 2.0f, 1.0f, 500.0f);
  Matrix::BuildRotation(world, axis, 33.0f);
  world.At(3, 0) = 7.0f;
  world.At(3, 2) = -4.5f;
  Graphics_SetMatrix(kMatrixView, view);
  Graphics_SetMatrix(kMatrixProjection, projection);
  Graphics_SetMatrix(kMatrixProjection, projection);  // twice: corrected once
  Graphics_SetMatrix(kMatrixWorld, world);

  float stored[3][16];
  // Relies on the view, projection and world slots being numbered 0 to 2; the named slots index
  // the same array below.
  for (int i = 0; i < 3; i++) Graphics_GetMatrix(i, stored[i]);
  const std::string input = Floats(view.m, 16) + Floats(projection.m, 16) + Floats(world.m, 16);
  // Works out the expected matrices independently. Clip space is 2 wide, so half of one of 64
  // pixels is 1/64. Vectors are rows, hence world times view times projection, and each product is
  // rounded to float before the next uses it.
  const std::vector<std::string> expected = oracle::RunPython(R"(
import sys, numpy as np
rows = [np.array(l.split(), dtype=np.float32).reshape(4, 4) for l in open(sys.argv[1]).read().splitlines()]
view, projection, world = rows
corrected = projection.astype(np.float64)
corrected[3][0] -= 1.0 / 64
corrected[3][1] += 1.0 / 32
corrected = corrected.astype(np.float32)
wv = (world.astype(np.float64) @ view).astype(np.float32)
wvp = (wv.astype(np.float64) @ corrected).astype(np.float32)
for m in (corrected, wv, wvp):
    print(' '.join('%.9g' % v for v in m.flatten()))
)", input);
  ASSERT_EQ(expected.size(), 3u);
  const float* actual[3] = {stored[kMatrixProjection], Graphics_MatrixSlot(kMatrixWorldView).m,
                            Graphics_MatrixSlot(kMatrixWorldViewProjection).m};
  for (int m = 0; m < 3; m++) {
    std::istringstream in(expected[m]);
    for (int i = 0; i < 16; i++) {
      float want = 0;
      in >> want;
      // The tolerance is relative above 1 and absolute below: 0.005 for a value of 500, 0.00001
      // for 0.2.
      EXPECT_NEAR(actual[m][i], want, 1e-5f * std::max(1.0f, std::fabs(want))) << "matrix " << m << " at " << i;
    }
  }
  // View and world take no correction, so they must come back bit for bit.
  EXPECT_EQ(std::memcmp(stored[kMatrixView], view.m, sizeof view.m), 0);
  EXPECT_EQ(std::memcmp(stored[kMatrixWorld], world.m, sizeof world.m), 0);
}

TEST_F(MatrixTest, WithoutADeviceNothingIsStored) {
  Matrix scaled;
  Matrix::BuildIdentity(scaled);
  Graphics_SetMatrix(kMatrixWorld, scaled);
  {
    // The inner scope brings the device back before the matrix is read; the 3 set meanwhile must
    // not have replaced the identity's 1.
    harness::RunSettings withoutDevice;
    withoutDevice.DeviceGl(nullptr);
    scaled.At(0, 0) = 3.0f;
    Graphics_SetMatrix(kMatrixWorld, scaled);
  }
  float stored[16];
  Graphics_GetMatrix(kMatrixWorld, stored);
  EXPECT_EQ(stored[0], 1.0f);
}

class LightTest : public testsupport::OffscreenDeviceTest {};

TEST_F(LightTest, LightsShadeLitVerticesOnlyWhileLightingIsOn) {
  testgraphics::SetPixelCamera(width_, height_);
  // A quad facing the camera (normal towards -z), grey.
  auto quad = [&]() {
    // 36 bytes a vertex: position, normal, colour and two texture coordinates.
    auto* v = static_cast<testgraphics::Vertex3d*>(Graphics_AllocVerts(kPrimitiveTriangleStrip, nullptr, 36, 4));
    const float corners[4][2] = {{0, 0}, {16, 0}, {0, 8}, {16, 8}};
    for (int i = 0; i < 4; i++) v[i] = {corners[i][0], corners[i][1], 0, 0, 0, -1, 0xFF808080u, 0, 0};
    // Flushing in each call draws the quad under the lighting state of that moment.
    GraphicsFlush();
  };
  Graphics_SetAmbientLight(0x00000040u);                          // a little red
  Graphics_DefineDirectionalLight(9, 0.0f, 0.0f, 1.0f, 0x00FF00u);  // index 1: green, along +z
  Graphics_EnableLight(1, true);
  quad();
  // Light 1 is already enabled, yet with lighting off the vertex grey comes through unchanged.
  EXPECT_EQ(ReadBack()[20], (Rgba{128, 128, 128, 255}));
  g_RenderStates.SetRenderState(kRenderLighting, 1);
  quad();
  const Rgba lit = ReadBack()[20];
  // The ambient 0x40 arrives whole; scaled by the grey it would be about 32. The green light meets
  // the quad head on, so it gives 255 * 128 / 255 = 128.
  EXPECT_NEAR(lit.r, 64, 1);
  EXPECT_NEAR(lit.g, 128, 1);
  EXPECT_EQ(lit.b, 0);
  Graphics_EnableLight(1, false);
  quad();
  // Lighting is still on, so with the light disabled the ambient red alone remains, not the vertex
  // grey.
  EXPECT_EQ(ReadBack()[20], (Rgba{64, 0, 0, 255}));
}

}  // namespace
