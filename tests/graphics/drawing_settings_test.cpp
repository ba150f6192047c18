// The drawing settings: which render and sampler states each setter asks the
// GPU state cache for, the flags kept for reading back, and the
// re-application after the device is made or reset.
#include "graphics/drawing_settings.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "graphics/device.h"
#include "graphics/display_size.h"
#include "graphics/frame_services.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/gpu_state.h"
#include "graphics/graphics_startup.h"
#include "run_settings_builder.h"

namespace {

// Calls the drawing setters and reads back what they leave in the shared g_RenderStates: render
// states, sampler states per stage, and the flags in its drawing member. The first fixture resets
// that cache around each test and its tests start no device. The second starts one, skips where
// OpenGL is missing, and looks at what creation and a reset put back. Float states such as the fog
// distances sit in the cache as raw 32-bit words, so FloatState reinterprets the bits instead of
// converting the number.
float FloatState(int index) { return std::bit_cast<float>(g_RenderStates.GetRenderState(index)); }

// The cache is global, so it is reset on both sides of a test. TearDown runs while settings_ still
// exists; the projection and mode go back afterwards, when the fixture object is destroyed.
class DrawingSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_RenderStates.Reset();
    settings_.DefaultProjection();
  }
  void TearDown() override { g_RenderStates.Reset(); }

  harness::RunSettings settings_;
};

// Modes 7 and -1 lie outside the named ones and must give the same factors as mode 0.
TEST_F(DrawingSettingsTest, BlendModesAskForTheSameFactorsForColourAndAlpha) {
  struct Case {
    int32_t mode;
    uint32_t source, destination;
  };
  // 1 zero, 2 one, 4 inverse source colour, 5 source alpha, 6 inverse source alpha.
  const Case cases[] = {{0, 5, 6}, {1, 5, 2}, {2, 5, 4}, {3, 1, 4}, {7, 5, 6}, {-1, 5, 6}};
  for (const Case& c : cases) {
    GR_Draw_SetBlendMode(3);  // something else first, so every case changes states
    GR_Draw_SetBlendMode(c.mode);
    EXPECT_EQ(g_RenderStates.GetRenderState(kRenderSrcBlend), c.source) << "mode " << c.mode;
    EXPECT_EQ(g_RenderStates.GetRenderState(kRenderDestBlend), c.destination) << "mode " << c.mode;
    EXPECT_EQ(g_RenderStates.GetRenderState(kRenderSrcBlendAlpha), c.source) << "mode " << c.mode;
    EXPECT_EQ(g_RenderStates.GetRenderState(kRenderDestBlendAlpha), c.destination) << "mode " << c.mode;
  }
  // The separate-alpha switch is the caller's.
  g_RenderStates.SetRenderState(kRenderSepAlphaEnable, 1);
  GR_Draw_SetBlendModeExt(3, 4);
  // The switch was put to 1 by hand, so a blend setter that cleared it would show here as 0.
  EXPECT_EQ(g_RenderStates.GetRenderState(kRenderSepAlphaEnable), 1u);
}

TEST_F(DrawingSettingsTest, SmallSettersMapTheirArgumentToOneState) {
  // The four arguments stand for the bits 1, 2, 4 and 8, and any non-zero value counts as one bit:
  // (1, 0, 7, 0) gives 1 + 4 = 5, and (0, 1, 0, 1) gives 2 + 8 = 10.
  GR_Draw_SetColourWriteEnable(1, 0, 7, 0);
  EXPECT_EQ(g_RenderStates.GetRenderState(kRenderColorWriteEnable), 5u);
  GR_Draw_SetColourWriteEnable(0, 1, 0, 1);
  EXPECT_EQ(g_RenderStates.GetRenderState(kRenderColorWriteEnable), 10u);
  GR_3D_SetCulling(true);
  EXPECT_EQ(g_RenderStates.GetRenderState(kRenderCullMode), 2u);
  GR_3D_SetCulling(false);
  EXPECT_EQ(g_RenderStates.GetRenderState(kRenderCullMode), 0u);
  // Neither value is the bool itself: off asks for 1 and on for 2, so passing the argument
  // straight through would fail both checks.
  GR_3D_SetShading(false);
  EXPECT_EQ(g_RenderStates.GetRenderState(kRenderShadeMode), 1u);
  GR_3D_SetShading(true);
  EXPECT_EQ(g_RenderStates.GetRenderState(kRenderShadeMode), 2u);
  // Only the low byte of the switches counts.
  GR_3D_SetLighting(0x101);
  EXPECT_EQ(g_RenderStates.GetRenderState(kRenderLighting), 1u);
  GR_3D_SetZWriteEnable(0x100);
  EXPECT_EQ(g_RenderStates.GetRenderState(kRenderZWriteEnable), 0u);
  GR_Draw_SetAlphaTestRef(40);
  EXPECT_EQ(GR_Draw_GetAlphaTestRef(), 40u);
  GR_3D_SetPerspective(0);
  EXPECT_EQ(g_Use3DPerspective, 0);
}

TEST_F(DrawingSettingsTest, HiddenSurfacesTestDepthOnlyIn3DMode) {
  // Outside 3-D mode the wish is remembered in the flag while the depth test stays off. The setter
  // is called again after the mode change so that it works the state out anew.
  GR_3D_SetHidden(1);
  EXPECT_EQ(g_RenderStates.drawing.hidden, 1);
  EXPECT_EQ(g_RenderStates.GetRenderState(kRenderZTestEnable), 0u);
  settings_.Mode3D(true);
  GR_3D_SetHidden(1);
  EXPECT_EQ(g_RenderStates.GetRenderState(kRenderZTestEnable), 1u);
  GR_3D_SetHidden(0x100);
  EXPECT_EQ(g_RenderStates.drawing.hidden, 0);
  EXPECT_EQ(g_RenderStates.GetRenderState(kRenderZTestEnable), 0u);
}

TEST_F(DrawingSettingsTest, AlphaTestNeedsADevice) {
  // The checks below mean something only without a device, so one left over from another test has
  // to stop this test here.
  ASSERT_FALSE(Graphics_HasDevice());
  GR_Draw_SetAlphaTest(1);
  EXPECT_FALSE(GR_Draw_GetAlphaTest());
  EXPECT_EQ(g_RenderStates.GetRenderState(kRenderAlphaTestEnable), 0u);
  EXPECT_FALSE(GR_Draw_ApplySettings());
}

TEST_F(DrawingSettingsTest, FogKeepsTheLow16BitsOfItsDistancesAndTheColourAsADeviceColour) {
  settings_.OrthographicProjection(false);
  // Both distances are cut to signed 16 bits: 70000 - 65536 = 4464, and 65535 reads as -1. The
  // colour has its red and blue bytes swapped and its alpha filled, so 0x00112233 becomes
  // 0xFF332211.
  GR_Draw_SetFog(true, 0x00112233u, 70000, 65535);
  const GpuDrawingSettings& settings = g_RenderStates.drawing;
  EXPECT_EQ(settings.fog, 1);
  EXPECT_EQ(settings.fogColour, 0xFF332211u);
  EXPECT_EQ(settings.fogStart, 4464.0f);
  EXPECT_EQ(settings.fogEnd, -1.0f);
  EXPECT_EQ(g_RenderStates.GetRenderState(kRenderFogEnable), 1u);
  EXPECT_EQ(g_RenderStates.GetRenderState(kRenderFogTableMode), 3u);
  EXPECT_EQ(g_RenderStates.GetRenderState(kRenderFogColor), 0xFF332211u);
  EXPECT_EQ(FloatState(kRenderFogStart), 4464.0f);
  EXPECT_EQ(FloatState(kRenderFogEnd), -1.0f);

  // Off: the device stops fogging, the values stay for the next time.
  GR_Draw_SetFog(false, 0x0000FFu, 5, 6);
  EXPECT_EQ(g_RenderStates.GetRenderState(kRenderFogEnable), 0u);
  // The new colour reaches the kept settings but not the render state, which still holds the one
  // from the first call.
  EXPECT_EQ(g_RenderStates.GetRenderState(kRenderFogColor), 0xFF332211u);
  EXPECT_EQ(settings.fogColour, 0xFFFF0000u);
  EXPECT_EQ(settings.fogStart, 5.0f);
}

TEST_F(DrawingSettingsTest, AnOrthographicProjectionTakesFogDistancesAsFractionsOfItsDepth) {
  struct Case {
    int32_t start, end;
    float fogStart, fogEnd;
  };
  // With near 1 and far 32000 a distance d becomes (d - 1) / 31999, so 1 gives 0, 32000 gives 1
  // and 3200 gives 3199 / 31999. Nothing is clamped: 0 and -100 come out slightly negative.
  const Case cases[] = {
      {1, 32000, 0.0f, 1.0f},
      {3200, 16000, (float)(3199.0 / 31999.0), (float)(15999.0 / 31999.0)},
      {0, -100, (float)(-1.0 / 31999.0), (float)(-101.0 / 31999.0)},
  };
  // The expected fractions are worked out from exactly this projection, so a different default
  // must stop the test before the loop.
  ASSERT_EQ(g_ProjectionIsOrtho, 1);
  ASSERT_EQ(g_ProjectionNear, 1.0f);
  ASSERT_EQ(g_ProjectionFar, 32000.0f);
  for (const Case& c : cases) {
    GR_Draw_SetFog(true, 0, c.start, c.end);
    EXPECT_EQ(FloatState(kRenderFogStart), c.fogStart) << c.start;
    EXPECT_EQ(FloatState(kRenderFogEnd), c.fogEnd) << c.end;
  }
  // A projection change asks for the range again.
  settings_.OrthographicProjection(false);
  // The distances of the last case, 0 and -100, are still kept in the settings. With the
  // projection no longer orthographic they now go out unscaled.
  GR_Draw_UpdateFogRange();
  EXPECT_EQ(FloatState(kRenderFogStart), 0.0f);
  EXPECT_EQ(FloatState(kRenderFogEnd), -100.0f);
}

TEST_F(DrawingSettingsTest, TextureFilteringAndRepeatSetEveryStageOrOneOfTheEight) {
  GR_Texture_SetInterpolation(false);
  GR_Texture_SetRepeat(true);
  for (int stage = 0; stage < kSamplerStages; stage++) {
    EXPECT_EQ(g_RenderStates.GetSamplerState(stage, kSamplerMagFilter), 0u) << stage;
    EXPECT_EQ(g_RenderStates.GetSamplerState(stage, kSamplerMinFilter), 0u) << stage;
    // The address states run opposite to the flag: repeat on asks for 0, repeat off for 1.
    EXPECT_EQ(g_RenderStates.GetSamplerState(stage, kSamplerAddressU), 0u) << stage;
    EXPECT_EQ(g_RenderStates.GetSamplerState(stage, kSamplerAddressV), 0u) << stage;
    EXPECT_EQ(g_RenderStates.drawing.interpolation[stage], 0) << stage;
    EXPECT_EQ(g_RenderStates.drawing.repeat[stage], 1) << stage;
  }
  EXPECT_FALSE(GR_Texture_GetInterpolation());
  EXPECT_TRUE(GR_Texture_GetRepeat());

  GR_Texture_SetInterpolationExt(3, true);
  GR_Texture_SetRepeatExt(3, false);
  EXPECT_EQ(g_RenderStates.GetSamplerState(3, kSamplerMagFilter), 1u);
  EXPECT_EQ(g_RenderStates.GetSamplerState(3, kSamplerMinFilter), 1u);
  EXPECT_EQ(g_RenderStates.GetSamplerState(3, kSamplerAddressU), 1u);
  EXPECT_EQ(g_RenderStates.GetSamplerState(3, kSamplerAddressV), 1u);
  // The neighbours of stage 3 keep what the calls for all stages gave them.
  EXPECT_EQ(g_RenderStates.GetSamplerState(2, kSamplerMagFilter), 0u);
  EXPECT_EQ(g_RenderStates.GetSamplerState(4, kSamplerAddressU), 0u);
  // Stage 0 answers for the whole.
  EXPECT_FALSE(GR_Texture_GetInterpolation());
  EXPECT_TRUE(GR_Texture_GetRepeat());

  // Stages outside 0..7 change nothing.
  g_RenderStates.Flush();
  // The flush just before leaves nothing dirty, so AnyDirty below can report only what the
  // out-of-range calls asked for.
  const GpuDrawingSettings before = g_RenderStates.drawing;
  for (int32_t stage : {8, -1, 1000}) {
    GR_Texture_SetRepeatExt(stage, false);
    GR_Texture_SetInterpolationExt(stage, true);
  }
  EXPECT_FALSE(g_RenderStates.AnyDirty());
  // Comparing the whole struct byte for byte also catches an index that ran past one array into a
  // neighbouring field.
  EXPECT_EQ(std::memcmp(&before, &g_RenderStates.drawing, sizeof before), 0);
}

TEST_F(DrawingSettingsTest, ACacheResetPutsTheSettingsBack) {
  // Each setting is first moved away from its default, otherwise the checks after the reset would
  // pass without it doing anything.
  GR_Texture_SetRepeat(true);
  GR_Texture_SetInterpolation(false);
  GR_Draw_SetFog(true, 0x123456u, 10, 20);
  GR_3D_SetHidden(0);
  g_RenderStates.Reset();
  const GpuDrawingSettings& settings = g_RenderStates.drawing;
  EXPECT_EQ(settings.hidden, 1);
  EXPECT_EQ(settings.fog, 0);
  EXPECT_EQ(settings.fogColour, 0u);
  EXPECT_EQ(settings.fogStart, 0.0f);
  EXPECT_EQ(settings.fogEnd, 1.0f);
  for (int stage = 0; stage < kSamplerStages; stage++) {
    EXPECT_EQ(settings.interpolation[stage], 1);
    EXPECT_EQ(settings.repeat[stage], 0);
  }
}

// The settings on a device made and reset by the start-up code.
class AppliedSettingsTest : public ::testing::Test {
 protected:
  // The skip and the assertion return from this helper alone, not from the test that called it,
  // which is why the tests ask IsSkipped() straight after.
  void Start(uint32_t flags) {
    ASSERT_TRUE(GR_Device_Start(nullptr, 32, 24, flags));
    if (!Graphics_HasDevice()) GTEST_SKIP() << "no OpenGL on this machine";
  }
  void SetUp() override { settings_.KeepProjection(); }
  void TearDown() override {
    // This also runs after a skipped test and after one that has already ended its device, so
    // GR_Device_End must accept being called with none.
    GR_Device_End();
    g_RenderStates.Reset();
  }

  harness::RunSettings settings_;
};

TEST_F(AppliedSettingsTest, DeviceCreationAppliesTheGamesTextureFilteringAndSendsEveryState) {
  // The cache's own default is interpolation on, so the pass with the flag off is the one that
  // shows the start-up flag being applied.
  for (const bool interpolate : {true, false}) {
    Start(interpolate ? kDeviceFlagInterpolate : 0);
    if (IsSkipped()) return;
    EXPECT_EQ(g_TextureInterpolation, interpolate ? 1 : 0);
    for (int stage = 0; stage < kSamplerStages; stage++) {
      EXPECT_EQ(g_RenderStates.GetSamplerState(stage, kSamplerMagFilter), interpolate ? 1u : 0u) << stage;
      EXPECT_EQ(g_RenderStates.drawing.interpolation[stage], interpolate ? 1 : 0) << stage;
      // The repeat flags say off after the reset, and so do the states now.
      EXPECT_EQ(g_RenderStates.GetSamplerState(stage, kSamplerAddressU), 1u) << stage;
    }
    EXPECT_EQ(g_RenderStates.GetRenderState(kRenderBlendEnable), 1u);
    EXPECT_EQ(g_RenderStates.GetRenderState(kRenderZTestEnable), 0u);
    // Clean masks mean that the states were not merely asked for during creation but also sent to
    // the device.
    EXPECT_EQ(g_RenderStates.RenderDirtyMask(), 0u);
    EXPECT_FALSE(g_RenderStates.AnyDirty());
    GR_Device_End();
  }
}

TEST_F(AppliedSettingsTest, AResetSendsTheSettingsAgainUnchanged) {
  Start(0);
  if (IsSkipped()) return;
  GR_Draw_SetAlphaTest(0x101);
  EXPECT_TRUE(GR_Draw_GetAlphaTest());
  settings_.OrthographicProjection(false);
  // 70000 wraps to 4464 as above, while 900 fits and stays. The reset must send these converted
  // values as they are; converting the colour a second time would swap its bytes back.
  GR_Draw_SetFog(true, 0x00204080u, 70000, 900);
  GR_Texture_SetRepeat(true);
  settings_.Mode3D(true);
  GraphicsFlush();

  ASSERT_TRUE(GR_Device_Reset());
  EXPECT_TRUE(GR_Draw_GetAlphaTest());
  const GpuDrawingSettings& settings = g_RenderStates.drawing;
  EXPECT_EQ(settings.fog, 1);
  EXPECT_EQ(settings.fogColour, 0xFF804020u);
  EXPECT_EQ(g_RenderStates.GetRenderState(kRenderFogColor), 0xFF804020u);
  EXPECT_EQ(g_RenderStates.GetRenderState(kRenderFogEnable), 1u);
  EXPECT_EQ(FloatState(kRenderFogStart), 4464.0f);
  EXPECT_EQ(FloatState(kRenderFogEnd), 900.0f);
  EXPECT_EQ(g_RenderStates.GetSamplerState(0, kSamplerAddressU), 0u);
  // 3-D mode with the hidden-surface flag set: depth testing comes back on.
  EXPECT_EQ(g_RenderStates.GetRenderState(kRenderZTestEnable), 1u);
  // The reset has to send what it applies again, not leave it waiting for the next flush.
  EXPECT_FALSE(g_RenderStates.AnyDirty());
}

}  // namespace
