// 3-D mode, the 2-D depth, the projection setters and the world-transform
// stack. The matrices are checked against GLM: its left-handed look-at and
// depth-0..1 projections, and its rotations (whose column-vector matrices lie
// in memory as the engine's row-vector ones do), computed independently of
// the engine's matrix code. A read-back checks that the orthographic
// projection puts room pixels where they belong, also turned.
#include <gtest/gtest.h>

#include <cmath>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "graphics/device_ops.h"
#include "graphics/display_size.h"
#include "graphics/drawing_settings.h"
#include "graphics/gpu_state.h"
#include "graphics/graphics_vertices.h"
#include "graphics/mode_3d.h"
#include "graphics/primitives_2d.h"
#include "graphics/draw_colour.h"
#include "offscreen_gl.h"
#include "run_settings_builder.h"

namespace {

glm::mat4 Slot(int index) { return glm::make_mat4(Graphics_MatrixSlot(index).m); }

void ExpectNear(const glm::mat4& actual, const glm::mat4& expected, const char* what) {
  for (int c = 0; c < 4; c++) {
    for (int r = 0; r < 4; r++) {
      const float tolerance = 2e-5f * std::max(1.0f, std::fabs(expected[c][r]));
      EXPECT_NEAR(actual[c][r], expected[c][r], tolerance) << what << " element [" << c << "][" << r << "]";
    }
  }
}

// The rotations of the transforms turn by -angle in GLM's sense.
glm::mat4 Turn(float degrees, glm::vec3 axis) {
  return glm::rotate(glm::mat4(1.0f), glm::radians(-degrees), glm::normalize(axis));
}

class Mode3DTest : public testsupport::OffscreenDeviceTest {
 protected:
  Mode3DTest() : OffscreenDeviceTest(32, 24) {}
  void SetUp() override {
    OffscreenDeviceTest::SetUp();
    if (IsSkipped()) return;
    // Matrices as the setters make them, without the viewport's half-pixel
    // shift.
    settings_.HalfPixelCorrection(false).DefaultProjection();
    GR_3D_TransformStackClear();
    GR_3D_TransformSetIdentity();
  }

  harness::RunSettings settings_;
};

TEST_F(Mode3DTest, ProjectionSettersMakeTheMatricesOfGlm) {
  GR_3D_SetProjectionExt(10, 20, -30, 1, 2, 3, 0, 1, 0, 60, 1.5f, 2, 5000);
  ExpectNear(Slot(kMatrixView), glm::lookAtLH(glm::vec3(10, 20, -30), glm::vec3(1, 2, 3), glm::vec3(0, 1, 0)),
             "look-at");
  ExpectNear(Slot(kMatrixProjection), glm::perspectiveLH_ZO(glm::radians(60.0f), 1.5f, 2.0f, 5000.0f), "field of view");
  EXPECT_EQ(g_ProjectionNear, 2.0f);
  EXPECT_EQ(g_ProjectionFar, 5000.0f);
  EXPECT_EQ(g_ProjectionIsOrtho, 0);
  EXPECT_EQ(g_SpriteCulling, 0);

  // x, y, w, h, angle: seen from in front of the centre, up turned by the
  // angle; orthographic with y down, or in perspective from the width away.
  struct Case {
    float x, y, w, h, angle;
  };
  for (const Case& c : {Case{0, 0, 640, 480, 0}, Case{-50, 30, 200, 100, 30}, Case{5, 7, 64, 48, -135}}) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.w << " " << c.h << " " << c.angle);
    const glm::vec3 centre(c.x + c.w / 2, c.y + c.h / 2, 0);
    const float a = glm::radians(c.angle);
    const glm::vec3 up(-std::sin(a), std::cos(a), 0);
    GR_3D_SetProjectionOrtho(c.x, c.y, c.w, c.h, c.angle);
    ExpectNear(Slot(kMatrixView), glm::lookAtLH(centre - glm::vec3(0, 0, 16000), centre, up), "orthographic view");
    ExpectNear(Slot(kMatrixProjection), glm::orthoLH_ZO(-c.w / 2, c.w / 2, c.h / 2, -c.h / 2, 1.0f, 32000.0f),
               "orthographic");
    EXPECT_EQ(g_ProjectionIsOrtho, 1);
    EXPECT_EQ(g_SpriteCulling, 1);
    GR_3D_SetProjectionPerspective(c.x, c.y, c.w, c.h, c.angle);
    ExpectNear(Slot(kMatrixView), glm::lookAtLH(centre - glm::vec3(0, 0, c.w), centre, up), "perspective view");
    const float half = c.h / c.w / 2;
    ExpectNear(Slot(kMatrixProjection), glm::frustumLH_ZO(-0.5f, 0.5f, -half, half, 1.0f, 32000.0f), "perspective");
    EXPECT_EQ(g_ProjectionIsOrtho, 0);
    EXPECT_EQ(g_SpriteCulling, 0);
    EXPECT_EQ(g_ProjectionNear, 1.0f);
    EXPECT_EQ(g_ProjectionFar, 32000.0f);
  }
}

TEST_F(Mode3DTest, TheOrthographicProjectionMapsTheRectangleOntoTheViewport) {
  GR_3D_SetProjectionOrtho(0, 0, 640, 480, 0);
  const glm::mat4 toClip = Slot(kMatrixProjection) * Slot(kMatrixView) * Slot(kMatrixWorld);
  const glm::vec4 topLeft = toClip * glm::vec4(0, 0, 0, 1);
  const glm::vec4 bottomRight = toClip * glm::vec4(640, 480, 0, 1);
  EXPECT_NEAR(topLeft.x / topLeft.w, -1.0f, 1e-5f);
  EXPECT_NEAR(topLeft.y / topLeft.w, 1.0f, 1e-5f);
  EXPECT_NEAR(bottomRight.x / bottomRight.w, 1.0f, 1e-5f);
  EXPECT_NEAR(bottomRight.y / bottomRight.w, -1.0f, 1e-5f);
  // The 2-D depths stay inside the depth range (the ends of the clamp touch
  // the near and far planes).
  for (float z : {-15990.0f, 0.0f, 15990.0f}) {
    const glm::vec4 p = toClip * glm::vec4(320, 240, z, 1);
    EXPECT_GT(p.z / p.w, 0.0f) << z;
    EXPECT_LT(p.z / p.w, 1.0f) << z;
  }
}

TEST_F(Mode3DTest, SettingTheViewAloneKeepsTheProjectionAndCulling) {
  GR_3D_SetProjectionOrtho(0, 0, 320, 240, 0);
  const glm::mat4 projection = Slot(kMatrixProjection);
  GR_3D_SetProjection(0, 0, -100, 0, 0, 0, 0, 1, 0);
  ExpectNear(Slot(kMatrixProjection), projection, "projection");
  ExpectNear(Slot(kMatrixView), glm::lookAtLH(glm::vec3(0, 0, -100), glm::vec3(0), glm::vec3(0, 1, 0)), "view");
  EXPECT_EQ(g_SpriteCulling, 1);
  EXPECT_EQ(g_ProjectionIsOrtho, 1);
}

TEST_F(Mode3DTest, WorldTransformsComposeAsGlmDoes) {
  glm::mat4 expected(1.0f);
  GR_3D_TransformSetTranslation(3, -4, 5);
  expected = glm::translate(glm::mat4(1.0f), glm::vec3(3, -4, 5));
  ExpectNear(Slot(kMatrixWorld), expected, "set translation");
  // Each Add applies its transform after what the world did already.
  GR_3D_TransformAddScaling(2, 0.5f, -1);
  expected = glm::scale(glm::mat4(1.0f), glm::vec3(2, 0.5f, -1)) * expected;
  GR_3D_TransformAddRotationX(30);
  expected = Turn(30, {1, 0, 0}) * expected;
  GR_3D_TransformAddRotationY(-75);
  expected = Turn(-75, {0, 1, 0}) * expected;
  GR_3D_TransformAddRotationZ(200);
  expected = Turn(200, {0, 0, 1}) * expected;
  GR_3D_TransformAddRotationAxis(1, 2, -2, 40);
  expected = Turn(40, {1, 2, -2}) * expected;
  GR_3D_TransformAddTranslation(-7, 8, 9);
  expected = glm::translate(glm::mat4(1.0f), glm::vec3(-7, 8, 9)) * expected;
  ExpectNear(Slot(kMatrixWorld), expected, "composed");

  float x = 11, y = -12, z = 13;
  GR_3D_TransformVertex(&x, &y, &z);
  const glm::vec4 point = expected * glm::vec4(11, -12, 13, 1);
  EXPECT_NEAR(x, point.x, 1e-3f);
  EXPECT_NEAR(y, point.y, 1e-3f);
  EXPECT_NEAR(z, point.z, 1e-3f);

  // The axis forms about the axes turn as the single-axis forms.
  const struct {
    void (*set)(float);
    glm::vec3 axis;
  } axes[] = {{GR_3D_TransformSetRotationX, {1, 0, 0}},
              {GR_3D_TransformSetRotationY, {0, 1, 0}},
              {GR_3D_TransformSetRotationZ, {0, 0, 1}}};
  for (const auto& a : axes) {
    a.set(57);
    ExpectNear(Slot(kMatrixWorld), Turn(57, a.axis), "single axis");
    GR_3D_TransformSetRotationAxis(a.axis.x, a.axis.y, a.axis.z, 57);
    ExpectNear(Slot(kMatrixWorld), Turn(57, a.axis), "about the axis");
  }
  GR_3D_TransformSetScaling(2, 3, 4);
  ExpectNear(Slot(kMatrixWorld), glm::scale(glm::mat4(1.0f), glm::vec3(2, 3, 4)), "set scaling");
  GR_3D_TransformSetIdentity();
  ExpectNear(Slot(kMatrixWorld), glm::mat4(1.0f), "identity");
}

TEST_F(Mode3DTest, TheStackHoldsFiftyOneMatrices) {
  EXPECT_TRUE(GR_3D_TransformStackEmpty());
  EXPECT_FALSE(GR_3D_TransformStackPop());
  EXPECT_FALSE(GR_3D_TransformStackTop());
  EXPECT_FALSE(GR_3D_TransformStackDiscard());
  for (int i = 0; i < kTransformStackSlots; i++) {
    GR_3D_TransformSetTranslation((float)i, 0, 0);
    EXPECT_TRUE(GR_3D_TransformStackPush()) << i;
  }
  GR_3D_TransformSetTranslation(99, 0, 0);
  EXPECT_FALSE(GR_3D_TransformStackPush());
  // The refused push kept the top: the last matrix pushed comes back first.
  EXPECT_TRUE(GR_3D_TransformStackPop());
  ExpectNear(Slot(kMatrixWorld), glm::translate(glm::mat4(1.0f), glm::vec3(50, 0, 0)), "top after overflow");

  // Top restores without removing, pop restores and removes, discard only
  // removes.
  GR_3D_TransformStackClear();
  EXPECT_TRUE(GR_3D_TransformStackEmpty());
  GR_3D_TransformSetTranslation(1, 2, 3);
  ASSERT_TRUE(GR_3D_TransformStackPush());
  GR_3D_TransformSetIdentity();
  EXPECT_TRUE(GR_3D_TransformStackTop());
  ExpectNear(Slot(kMatrixWorld), glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)), "top");
  EXPECT_FALSE(GR_3D_TransformStackEmpty());
  GR_3D_TransformSetIdentity();
  EXPECT_TRUE(GR_3D_TransformStackPop());
  ExpectNear(Slot(kMatrixWorld), glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)), "pop");
  EXPECT_TRUE(GR_3D_TransformStackEmpty());
  ASSERT_TRUE(GR_3D_TransformStackPush());
  GR_3D_TransformSetIdentity();
  EXPECT_TRUE(GR_3D_TransformStackDiscard());
  ExpectNear(Slot(kMatrixWorld), glm::mat4(1.0f), "discard leaves the world");
  EXPECT_TRUE(GR_3D_TransformStackEmpty());
}

TEST_F(Mode3DTest, ModeSwitchTurnsPerspectiveAndDepthTestWithIt) {
  auto depthTest = [] { return g_RenderStates.GetRenderState(kRenderZTestEnable); };
  GR_3D_SetHidden(1);
  EXPECT_EQ(depthTest(), 0u) << "no depth test outside 3-D mode";
  EXPECT_TRUE(GR_3D_SetMode(true));
  EXPECT_EQ(g_3DMode, 1);
  EXPECT_EQ(g_Use3DPerspective, 1);
  EXPECT_EQ(depthTest(), 1u);
  // A second switch on changes nothing: the settings made since stay.
  GR_3D_SetPerspective(0);
  GR_3D_SetHidden(0);
  EXPECT_TRUE(GR_3D_SetMode(true));
  EXPECT_EQ(g_Use3DPerspective, 0);
  EXPECT_EQ(depthTest(), 0u);
  GR_3D_SetHidden(1);
  EXPECT_TRUE(GR_3D_SetMode(false));
  EXPECT_EQ(g_3DMode, 0);
  EXPECT_EQ(g_Use3DPerspective, 0);
  EXPECT_EQ(depthTest(), 0u);
}

TEST_F(Mode3DTest, TwoDimensionalDepthIsClampedOrZero) {
  struct Case {
    bool mode3D, packageV2;
    float z, expected;
  };
  const Case cases[] = {
      {true, false, 20000, 16000},   {true, false, -20000, -16000}, {true, false, 123.5f, 123.5f},
      {false, true, 20000, 16000},   {false, true, -300, -300},     {false, false, 500, 0},
      {false, false, -20000, 0},
  };
  for (const Case& c : cases) {
    harness::RunSettings settings;
    settings.PackageV2(c.packageV2).Mode3D(c.mode3D).DrawDepth(77);
    GR_3D_SetDepth(c.z);
    EXPECT_EQ(g_DrawDepth, c.expected) << c.mode3D << " " << c.packageV2 << " " << c.z;
  }
}

TEST_F(Mode3DTest, ATurnedOrthographicViewDrawsTheRoomTurned) {
  settings_.HalfPixelCorrection(true);
  GR_Draw_SetColour(0xFFFFFF);
  for (float angle : {0.0f, 180.0f}) {
    SCOPED_TRACE(angle);
    Graphics_Clear(0xFF000000u, 1.0f, 0, 7);
    GR_3D_SetProjectionOrtho(0, 0, (float)width_, (float)height_, angle);
    // Pixels 2..5 x 3..4 of the room.
    GR_Draw_Rectangle(2, 3, 5, 4, false);
    GraphicsFlush();
    const std::vector<testsupport::Rgba> pixels = ReadBack();
    for (int y = 0; y < height_; y++) {
      for (int x = 0; x < width_; x++) {
        // Turned half way round, room pixel (x, y) shows at the opposite
        // corner's place.
        const int rx = angle == 0.0f ? x : width_ - 1 - x;
        const int ry = angle == 0.0f ? y : height_ - 1 - y;
        const bool inside = rx >= 2 && rx <= 5 && ry >= 3 && ry <= 4;
        EXPECT_EQ(pixels[y * width_ + x].r, inside ? 255 : 0) << x << "," << y;
      }
    }
  }
}

}  // namespace
