// The drawing device on an off-screen OpenGL context: the back buffer made at
// start-up, the frame bracket, the viewport counted from the top, resets to a
// new size or sample count, and what is left without a device. Skipped on a
// machine without OpenGL.
#include "graphics/device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "graphics/display_modes.h"
#include "graphics/display_size.h"
#include "graphics/frame_services.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/graphics_startup.h"
#include "graphics/view_area.h"
#include "graphics/window_control.h"
#include "run_harness.h"
#include "run_settings_builder.h"

namespace {

constexpr unsigned int kViewportQuery = 0x0BA2;
constexpr unsigned int kDrawFramebufferBinding = 0x8CA6;
constexpr uint32_t kRed = 0xFF0000FFu;  // RGBA bytes read as a little-endian word

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    // The device's start and resets set these; the test's end puts them back.
    settings_.KeepDisplaySize().KeepDeviceSettings().KeepViewport();
    ASSERT_TRUE(GR_Device_Start(nullptr, 64, 48, 0));
    if (!Graphics_HasDevice()) GTEST_SKIP() << "no OpenGL on this machine";
  }
  void TearDown() override { GR_Device_End(); }

  const GlFunctions& Gl() const { return *g_GraphicsDevice.gl; }

  void ClearTo(float r, float g, float b) {
    Gl().ClearColor(r, g, b, 1.0f);
    Gl().Clear(gl::kColorBufferBit);
  }

  // The finished frame, one RGBA word a pixel, rows from the top.
  std::vector<uint32_t> ReadBack() {
    const int32_t width = g_GraphicsDevice.backBufferWidth;
    const int32_t height = g_GraphicsDevice.backBufferHeight;
    // The back buffer stores its rows from the top.
    std::vector<uint32_t> topDown((size_t)width * height);
    Gl().BindFramebuffer(gl::kReadFramebuffer, Graphics_ResolveBackBuffer());
    Gl().PixelStorei(gl::kPackAlignment, 1);
    Gl().ReadPixels(0, 0, width, height, gl::kRgba, gl::kUnsignedByte, topDown.data());
    return topDown;
  }

  // Clears a whole frame to red and checks that every pixel of the back
  // buffer's size came back red.
  void ExpectWholeFrameClears() {
    ASSERT_TRUE(Start_Frame());
    ClearTo(1, 0, 0);
    ASSERT_TRUE(End_Frame(true));
    const std::vector<uint32_t> pixels = ReadBack();
    size_t red = 0;
    for (uint32_t p : pixels) red += p == kRed ? 1 : 0;
    EXPECT_EQ(red, pixels.size());
  }

  std::vector<int> GlViewport() {
    std::vector<int> viewport(4);
    Gl().GetIntegerv(kViewportQuery, viewport.data());
    return viewport;
  }

  harness::RunSettings settings_;
};

TEST_F(DeviceTest, StartUpMakesABackBufferOfTheWindowSizeAndAimsTheViewAtIt) {
  EXPECT_EQ(g_GraphicsDevice.backBufferWidth, 64);
  EXPECT_EQ(g_GraphicsDevice.backBufferHeight, 48);
  EXPECT_NE(g_GraphicsDevice.backBufferFramebuffer, 0u);
  EXPECT_EQ(g_DisplayWidth, 64);
  EXPECT_EQ(g_DisplayHeight, 48);
  EXPECT_EQ(std::vector<int32_t>(g_Viewport, g_Viewport + 4), (std::vector<int32_t>{0, 0, 64, 48}));
  EXPECT_EQ(GlViewport(), (std::vector<int>{0, 0, 64, 48}));
  EXPECT_EQ(std::vector<int32_t>(g_ViewArea, g_ViewArea + 4), (std::vector<int32_t>{0, 0, 64, 48}));
  // Off-screen there is one adapter, of the back buffer's size.
  ASSERT_EQ(g_Adapters.size(), 1u);
  EXPECT_EQ(g_Adapters[0].width, 64);
  EXPECT_EQ(g_Adapters[0].height, 48);
  EXPECT_EQ(Graphics_GetDisplayColourDepth(), 32);
  EXPECT_TRUE(Graphics_TestDisplayMode(64, 48, 0, 32));
  EXPECT_FALSE(Graphics_TestDisplayMode(65, 0, 0, 0));
}

TEST_F(DeviceTest, AFrameDrawsIntoTheBackBufferAndIsReadBack) {
  ASSERT_TRUE(Start_Frame());
  EXPECT_EQ(g_GraphicsDevice.sceneDepth, 1);
  int bound = -1;
  Gl().GetIntegerv(kDrawFramebufferBinding, &bound);
  EXPECT_EQ((unsigned int)bound, g_GraphicsDevice.backBufferFramebuffer);
  ClearTo(0, 0, 1);
  ASSERT_TRUE(End_Frame(true));
  EXPECT_EQ(g_GraphicsDevice.sceneDepth, 0);
  const std::vector<uint32_t> pixels = ReadBack();
  EXPECT_EQ(pixels.front(), 0xFFFF0000u);
  EXPECT_EQ(pixels.back(), 0xFFFF0000u);
}

TEST_F(DeviceTest, TheViewportIsCountedFromTheTopOfTheBackBuffer) {
  GR_Device_SetViewport(4, 6, 20, 10);
  EXPECT_EQ(std::vector<int32_t>(g_Viewport, g_Viewport + 4), (std::vector<int32_t>{4, 6, 20, 10}));
  const std::vector<int> viewport = GlViewport();
  // Fill just the viewport's pixels and find them in the frame read from the
  // top.
  ASSERT_TRUE(Start_Frame());
  ClearTo(0, 0, 0);
  Gl().Enable(gl::kScissorTest);
  Gl().Scissor(viewport[0], viewport[1], viewport[2], viewport[3]);
  ClearTo(1, 0, 0);
  Gl().Disable(gl::kScissorTest);
  ASSERT_TRUE(End_Frame(false));
  const std::vector<uint32_t> pixels = ReadBack();
  auto at = [&](int x, int y) { return pixels[(size_t)y * 64 + x] == kRed; };
  EXPECT_TRUE(at(4, 6));
  EXPECT_TRUE(at(23, 15));
  EXPECT_FALSE(at(3, 6));
  EXPECT_FALSE(at(4, 5));
  EXPECT_FALSE(at(24, 15));
  EXPECT_FALSE(at(23, 16));
}

TEST_F(DeviceTest, ResetRebuildsTheBackBufferAtTheRequestedSizeAndKeepsItAfterwards) {
  settings_.RequestedWindowSize(40, 30);
  // The base size is the one the reset will give.
  EXPECT_EQ(GR_Window_GetBaseWidth(), 40);
  EXPECT_EQ(GR_Window_GetBaseHeight(), 30);
  ASSERT_TRUE(GR_Device_Reset());
  EXPECT_EQ(g_GraphicsDevice.backBufferWidth, 40);
  EXPECT_EQ(g_GraphicsDevice.backBufferHeight, 30);
  EXPECT_EQ(g_DeviceSettings.requestedWidth, -1);
  EXPECT_EQ(g_DisplayWidth, 40);
  EXPECT_EQ(g_DisplayHeight, 30);
  EXPECT_EQ(GlViewport(), (std::vector<int>{0, 0, 40, 30}));
  ExpectWholeFrameClears();

  // Without a request the size stays.
  EXPECT_EQ(GR_Window_GetBaseWidth(), 40);
  EXPECT_EQ(GR_Window_GetBaseHeight(), 30);
  ASSERT_TRUE(GR_Device_Reset());
  EXPECT_EQ(g_GraphicsDevice.backBufferWidth, 40);
  EXPECT_EQ(g_GraphicsDevice.backBufferHeight, 30);
  ExpectWholeFrameClears();
}

// The size the game wants is the base size until a request is made; a reset
// that meets the request makes it the size wanted from then on.
TEST_F(DeviceTest, AMetRequestBecomesTheWantedSize) {
  harness::RunSettings settings;
  settings.NoWindowSizeChange().WantedBackBuffer(48, 40);
  EXPECT_EQ(GR_Window_GetBaseWidth(), 48);
  EXPECT_EQ(GR_Window_GetBaseHeight(), 40);
  GR_Window_SetSize(40, 30);
  EXPECT_EQ(GR_Window_GetBaseWidth(), 40);
  ASSERT_TRUE(GR_Device_Reset());
  EXPECT_EQ(g_GraphicsDevice.backBufferWidth, 40);
  EXPECT_EQ(g_DeviceSettings.requestedWidth, -1);
  EXPECT_EQ(GR_Window_GetBaseWidth(), 40);
  EXPECT_EQ(GR_Window_GetBaseHeight(), 30);
  // A reset without a request keeps the back buffer as it is.
  settings.WantedBackBuffer(56, 44);
  ASSERT_TRUE(GR_Device_Reset());
  EXPECT_EQ(g_GraphicsDevice.backBufferWidth, 40);
  EXPECT_EQ(GR_Window_GetBaseWidth(), 56);
}

TEST_F(DeviceTest, MultisampledBackBufferResolvesAtItsOwnSize) {
  if ((g_DeviceSettings.multiSampleSupport & (1u << 4)) == 0) GTEST_SKIP() << "no 4-sample frame buffers";
  Graphics_SetAntialias(4);
  ASSERT_TRUE(GR_Device_Reset());
  EXPECT_EQ(g_DeviceSettings.multiSampleType, 4);
  EXPECT_NE(Graphics_ResolveBackBuffer(), g_GraphicsDevice.backBufferFramebuffer);
  EXPECT_EQ(g_GraphicsDevice.backBufferWidth, 64);
  ExpectWholeFrameClears();
}

TEST_F(DeviceTest, WithoutADeviceTheFrameBracketAndResetDoNothing) {
  GR_Device_End();
  EXPECT_FALSE(Graphics_HasDevice());
  EXPECT_FALSE(Start_Frame());
  EXPECT_FALSE(End_Frame(true));
  EXPECT_FALSE(GR_Device_Reset());
  EXPECT_EQ(Graphics_ResolveBackBuffer(), 0u);
  // Before there is a back buffer the base size is 640 x 480.
  EXPECT_EQ(GR_Window_GetBaseWidth(), 640);
  EXPECT_EQ(GR_Window_GetBaseHeight(), 480);
}

TEST(DeviceSettings, AntialiasTakesOnlyTheCountsDevicesOffer) {
  harness::RunSettings settings;
  settings.KeepDeviceSettings();
  const struct {
    int32_t asked, kept;
  } cases[] = {{2, 2}, {4, 4}, {8, 8}, {16, 16}, {3, 0}, {0, 0}, {32, 0}, {-4, 0}};
  for (const auto& c : cases) {
    Graphics_SetAntialias(c.asked);
    EXPECT_EQ(g_DeviceSettings.multiSampleType, c.kept) << c.asked;
  }
}

TEST(DisplaySize, SetSizeClampsToTheScreenAndIgnoresTheSizeItHas) {
  AdapterInfo screen;
  screen.width = 800;
  screen.height = 600;
  harness::RunSettings settings;
  settings.Adapters({screen}).DefaultDisplaySize().KeepProjection();
  GR_Display_SetSize(1000, 500);
  EXPECT_EQ(g_DisplayWidth, 800);
  EXPECT_EQ(g_DisplayHeight, 500);
  EXPECT_EQ(g_Projection.view[2], 800.0f);
  EXPECT_EQ(g_Projection.view[3], 500.0f);
  // The same size again, or one that clamps to it, sets no view.
  settings.LastViewWidth(-5.0f);
  GR_Display_SetSize(800, 500);
  GR_Display_SetSize(4000, 500);
  EXPECT_EQ(g_Projection.view[2], -5.0f);
}

}  // namespace
