// Surfaces on the off-screen device: their ids, sizes and the application
// surface, and the surface-target stack kept in step with the device's:
// what a set saves and a reset restores, the ninth nested set, freeing a
// target, the frame end and the end of the texture table.
#include "graphics/surfaces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "graphics/device_textures.h"
#include "graphics/display_size.h"
#include "graphics/frame.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/texture_table.h"
#include "graphics/view_area.h"
#include "run_harness.h"
#include "surface_device_test.h"

namespace {

// CountOf looks for this text in the captured reports, so it must match the report word for word;
// a change of wording there fails the count of one in the nested-set test.
constexpr const char* kStackFull =
    "surface stack is full - ensure surface_reset_target() is called for each surface_set_target().";

// The back buffer is 32 x 16, a size no test here gives a surface, so a viewport left over from a
// surface cannot pass for the screen's own.
class SurfacesTest : public SurfaceDeviceTest {
 protected:
  SurfacesTest() : SurfaceDeviceTest(32, 16) {}

  // A copy, not a reference: a snapshot taken before a set still holds the old numbers after the
  // set has overwritten g_Viewport.
  static std::array<int32_t, 4> Viewport() { return {g_Viewport[0], g_Viewport[1], g_Viewport[2], g_Viewport[3]}; }
  // The five values stand in the order GR_View_Set takes them: x, y, width, height, angle.
  static std::array<float, 5> View() {
    const float* v = g_Projection.view;
    return {v[0], v[1], v[2], v[3], v[4]};
  }
};

TEST_F(SurfacesTest, IdsAreNeverGivenOutTwice) {
  const int32_t a = GR_Surface_Create(8, 8, -1);
  const int32_t b = GR_Surface_Create(8, 8, -1);
  ASSERT_GE(a, 0);
  EXPECT_GT(b, a);
  GR_Surface_Free(a, false);
  EXPECT_FALSE(GR_Surface_Exists(a));
  const int32_t c = GR_Surface_Create(8, 8, -1);
  EXPECT_GT(c, b);
  // Not after every surface went either, nor after a creation that failed.
  GR_Surface_FreeAll();
  // The failed creation answers -1 but still uses up a number. If c is 2, it took 3, so the next
  // surface must come out above c + 1 = 3.
  EXPECT_EQ(GR_Surface_Create(0, 8, -1), -1);
  EXPECT_GT(GR_Surface_Create(8, 8, -1), c + 1);
}

TEST_F(SurfacesTest, ASurfaceHasItsSizeAndATargetTextureOfThatSize) {
  const int32_t id = GR_Surface_Create(300, 200, -1);
  ASSERT_GE(id, 0);
  EXPECT_EQ(GR_Surface_GetWidth(id), 300);
  EXPECT_EQ(GR_Surface_GetHeight(id), 200);
  // Surface ids and texture ids are separate numbers, so the native texture is reached in two
  // steps, through the surface's texture id.
  const CTexture* texture = GR_Texture_GetNative(GR_Surface_GetTexture(id));
  ASSERT_NE(texture, nullptr);
  EXPECT_TRUE(texture->renderTarget);
  EXPECT_EQ(texture->width, 300);
  EXPECT_EQ(texture->height, 200);
  EXPECT_NE(texture->depthRenderbuffer, 0u);
  // Resizing makes the texture again under the same id.
  ASSERT_TRUE(GR_Surface_Resize(id, 40, 30));
  EXPECT_EQ(GR_Surface_GetWidth(id), 40);
  // The texture is looked up afresh, because the pointer taken above belongs to the texture from
  // before the resize.
  EXPECT_EQ(GR_Texture_GetNative(GR_Surface_GetTexture(id))->height, 30);
  // A size the device cannot make takes the surface away.
  EXPECT_FALSE(GR_Surface_Resize(id, -5, 30));
  EXPECT_FALSE(GR_Surface_Exists(id));
  // One id that was valid until the failed resize and one that was never given out must answer
  // alike.
  for (int32_t missing : {id, 12345}) {
    EXPECT_EQ(GR_Surface_GetWidth(missing), -1);
    EXPECT_EQ(GR_Surface_GetTexture(missing), -1);
    // With -1 as third argument Create picks a new id; an id that names no surface is refused, so
    // a removed surface cannot be brought back under its old number.
    EXPECT_EQ(GR_Surface_Create(8, 8, missing), -1);
  }
}

TEST_F(SurfacesTest, TheApplicationSurfaceMirrorsItsSizeAndIsFreedOnlyByForce) {
  settings_.AppSurface(GR_Surface_Create(64, 48, -1));
  ASSERT_GE(g_AppSurface, 0);
  ASSERT_TRUE(GR_Surface_Resize(g_AppSurface, 80, 60));
  EXPECT_EQ(g_AppSurfaceWidth, 80);
  EXPECT_EQ(GR_Surface_GetHeight(g_AppSurface), 60);
  // The second argument is the force flag. Without it the application surface stays, though the
  // same call removes an ordinary surface.
  GR_Surface_Free(g_AppSurface, false);
  EXPECT_TRUE(GR_Surface_Exists(g_AppSurface));
  // A failed creation leaves it without texture and 1 x 1.
  EXPECT_FALSE(GR_Surface_Resize(g_AppSurface, 0, 60));
  // An ordinary surface is removed when its resize fails; the application surface keeps its id, so
  // code holding g_AppSurface still finds a record with a usable size.
  EXPECT_EQ(GR_Surface_GetWidth(g_AppSurface), 1);
  EXPECT_EQ(GR_Surface_GetHeight(g_AppSurface), 1);

  settings_.AppSurface(GR_Surface_Create(8, 8, -1));
  // The id is kept in a local so that the check below asks about the freed surface whatever
  // g_AppSurface holds by then.
  const int32_t app = g_AppSurface;
  GR_Surface_Free(app, true);
  EXPECT_FALSE(GR_Surface_Exists(app));
  settings_.AppSurface(GR_Surface_Create(8, 8, -1));
  // Freeing all surfaces needs no force flag: it takes the application surface too and clears the
  // global id.
  GR_Surface_FreeAll();
  EXPECT_EQ(g_AppSurface, APP_SURFACE_NONE);
}

TEST_F(SurfacesTest, AResetRestoresWhatTheSetSaved) {
  // Viewport and view differ from what SetUp chose, the view even turned by 30, so a reset that
  // merely went back to defaults would fail.
  GR_Device_SetViewport(2, 3, 20, 10);
  GR_View_Set(5, 6, 40, 20, 30);
  settings_.SpriteCulling(true);
  const std::array<int32_t, 4> viewport = Viewport();
  const std::array<float, 5> view = View();
  const int32_t id = GR_Surface_Create(300, 200, -1);

  ASSERT_TRUE(GR_Surface_SetTarget(0, id));
  // A set covers the whole surface and uses a view in its pixels without a turn, whatever was
  // active before.
  EXPECT_EQ(Viewport(), (std::array<int32_t, 4>{0, 0, 300, 200}));
  EXPECT_EQ(View(), (std::array<float, 5>{0, 0, 300, 200, 0}));
  EXPECT_EQ(g_RenderTargets[0], id);
  EXPECT_EQ(GR_Surface_StackDepth(), 1);
  EXPECT_NE(DrawFramebuffer(), g_GraphicsDevice.backBufferFramebuffer);
  // Culling is switched over while the surface is the target; otherwise it would read 1 after the
  // reset even if nothing had been restored.
  settings_.SpriteCulling(false);

  ASSERT_TRUE(GR_Surface_ResetTarget());
  EXPECT_EQ(Viewport(), viewport);
  EXPECT_EQ(View(), view);
  EXPECT_EQ(g_SpriteCulling, 1);
  EXPECT_EQ(g_RenderTargets[0], -1);
  EXPECT_EQ(GR_Surface_StackDepth(), 0);
  EXPECT_EQ(DrawFramebuffer(), g_GraphicsDevice.backBufferFramebuffer);
  // Nothing left to reset.
  EXPECT_FALSE(GR_Surface_ResetTarget());
}

// A refused set must not save anything either: an entry left behind would make a later reset
// restore a state that no successful set belongs to.
TEST_F(SurfacesTest, SetsThatCannotBeMadeChangeNothing) {
  const int32_t id = GR_Surface_Create(8, 8, -1);
  const std::array<int32_t, 4> viewport = Viewport();
  for (int32_t slot : {-1, 4}) EXPECT_FALSE(GR_Surface_SetTarget(slot, id)) << slot;
  // Ids only rise and id is the newest, so id + 1 names no surface.
  EXPECT_FALSE(GR_Surface_SetTarget(0, id + 1));
  EXPECT_EQ(GR_Surface_StackDepth(), 0);
  EXPECT_EQ(Viewport(), viewport);
  EXPECT_EQ(g_RenderTargets[0], -1);
}

// The ninth nested set is refused with the report, and leaves neither stack
// deeper: eight resets then bring back the first state, and a ninth finds
// nothing to reset.
TEST_F(SurfacesTest, TheNinthNestedSetIsRefusedAndTheStacksStayInStep) {
  harness::ErrorCapture errors;
  const std::array<int32_t, 4> viewport = Viewport();
  const std::array<float, 5> view = View();
  std::array<int32_t, 9> ids;
  // Each surface has its own size, so the viewport alone tells which one is the target: ids[0] is
  // 10 x 5, ids[7] is 17 x 12.
  for (int i = 0; i < 9; i++) ids[i] = GR_Surface_Create(10 + i, 5 + i, -1);
  for (int i = 0; i < 8; i++) ASSERT_TRUE(GR_Surface_SetTarget(0, ids[i])) << i;
  // Eight sets fit without a report, which pins the one counted below on the ninth.
  EXPECT_EQ(CountOf(errors.Reports(), kStackFull), 0u);

  EXPECT_FALSE(GR_Surface_SetTarget(0, ids[8]));
  EXPECT_EQ(CountOf(errors.Reports(), kStackFull), 1u);
  EXPECT_EQ(GR_Surface_StackDepth(), 8);
  // Still drawing into the eighth.
  EXPECT_EQ(g_RenderTargets[0], ids[7]);
  // 10 + 7 by 5 + 7. Had the refused set gone halfway, 18 x 13 would stand here.
  EXPECT_EQ(Viewport(), (std::array<int32_t, 4>{0, 0, 17, 12}));

  // Undoing set i uncovers surface i - 1: the first pass, i = 7, returns to ids[6] with 16 x 11.
  // The loop ends at 1 because the eighth reset leads back to the screen and is checked on its
  // own.
  for (int i = 7; i >= 1; i--) {
    ASSERT_TRUE(GR_Surface_ResetTarget()) << i;
    EXPECT_EQ(g_RenderTargets[0], ids[i - 1]) << i;
    EXPECT_EQ(Viewport(), (std::array<int32_t, 4>{0, 0, 10 + i - 1, 5 + i - 1})) << i;
  }
  ASSERT_TRUE(GR_Surface_ResetTarget());
  EXPECT_EQ(Viewport(), viewport);
  EXPECT_EQ(View(), view);
  EXPECT_EQ(g_RenderTargets[0], -1);
  EXPECT_EQ(GR_Surface_StackDepth(), 0);
  EXPECT_FALSE(GR_Surface_ResetTarget());
  EXPECT_EQ(DrawFramebuffer(), g_GraphicsDevice.backBufferFramebuffer);
}

TEST_F(SurfacesTest, FreeingTheCurrentTargetResetsItFirst) {
  harness::ErrorCapture errors;
  const std::array<int32_t, 4> viewport = Viewport();
  const int32_t id = GR_Surface_Create(12, 6, -1);
  ASSERT_TRUE(GR_Surface_SetTarget(0, id));
  // The surface is still the target here, and the test makes no reset itself; the free has to take
  // the entry off the stack, or the depth would stay at 1.
  GR_Surface_Free(id, false);
  EXPECT_FALSE(GR_Surface_Exists(id));
  EXPECT_EQ(GR_Surface_StackDepth(), 0);
  EXPECT_EQ(Viewport(), viewport);
  EXPECT_EQ(DrawFramebuffer(), g_GraphicsDevice.backBufferFramebuffer);
  EXPECT_EQ(errors.Reports(), "");
}

TEST_F(SurfacesTest, FurtherSlotsAddTargetsWithoutAStackEntry) {
  int drawBuffers = 1;
  Gl().GetIntegerv(gl::kMaxDrawBuffers, &drawBuffers);
  if (drawBuffers < 2) GTEST_SKIP() << "one render target at a time on this context";
  harness::RunSettings device;
  // A builder local to this test raises the limit, held to 4 even where the context offers more,
  // such as 8.
  device.MaxRenderTargets(std::min(drawBuffers, 4));
  const int32_t main = GR_Surface_Create(8, 8, -1);
  const int32_t second = GR_Surface_Create(8, 8, -1);
  ASSERT_TRUE(GR_Surface_SetTarget(0, main));
  ASSERT_TRUE(GR_Surface_SetTarget(1, second));
  // Only slot 0 makes a stack entry, so the single reset below must empty slot 1 as well.
  EXPECT_EQ(GR_Surface_StackDepth(), 1);
  EXPECT_EQ(g_RenderTargets[1], second);
  ASSERT_TRUE(GR_Surface_ResetTarget());
  EXPECT_EQ(g_RenderTargets[0], -1);
  EXPECT_EQ(g_RenderTargets[1], -1);
}

TEST_F(SurfacesTest, AFrameEndEmptiesBothStacks) {
  const int32_t id = GR_Surface_Create(8, 8, -1);
  ASSERT_TRUE(GR_Surface_SetTarget(0, id));
  // Setting the same surface again still adds an entry, so the frame end has two to drop, not one.
  ASSERT_TRUE(GR_Surface_SetTarget(0, id));
  Graphics_EndFrame();
  EXPECT_EQ(GR_Surface_StackDepth(), 0);
  EXPECT_EQ(g_RenderTargets[0], -1);
  EXPECT_EQ(DrawFramebuffer(), g_GraphicsDevice.backBufferFramebuffer);
  Graphics_StartFrame();
  // The next frame starts balanced: one set, one reset.
  ASSERT_TRUE(GR_Surface_SetTarget(0, id));
  EXPECT_TRUE(GR_Surface_ResetTarget());
  EXPECT_FALSE(GR_Surface_ResetTarget());
}

TEST_F(SurfacesTest, TheEndOfTheTextureTableTakesTheSurfacesWithIt) {
  const int32_t id = GR_Surface_Create(8, 8, -1);
  ASSERT_TRUE(GR_Surface_SetTarget(0, id));
  // The surface is now current target and application surface at once, so one call has to undo
  // both roles. TearDown calls GR_Texture_FreeAll again, which must therefore work on an emptied
  // table.
  settings_.AppSurface(id);
  GR_Texture_FreeAll();
  EXPECT_FALSE(GR_Surface_Exists(id));
  EXPECT_EQ(g_AppSurface, APP_SURFACE_NONE);
  EXPECT_EQ(GR_Surface_StackDepth(), 0);
  EXPECT_EQ(DrawFramebuffer(), g_GraphicsDevice.backBufferFramebuffer);
}

TEST_F(SurfacesTest, WithoutADeviceSurfacesAreMadeButNotDrawnInto) {
  harness::RunSettings withoutDevice;
  // The builder is local, so its settings end with the test body, before TearDown frees the
  // textures and takes the device down.
  withoutDevice.KeepDevice().DeviceGl(nullptr);
  const int32_t id = GR_Surface_Create(8, 8, -1);
  EXPECT_TRUE(GR_Surface_Exists(id));
  EXPECT_FALSE(GR_Surface_SetTarget(0, id));
  // The refused set put nothing on the stack, so there is nothing to reset.
  EXPECT_FALSE(GR_Surface_ResetTarget());
  EXPECT_EQ(GR_Surface_ToBitmap(id, 0, 0, 8, 8), nullptr);
}

}  // namespace
