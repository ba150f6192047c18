// The view set-up of a frame: the application surface's scales from the
// union of the visible view ports (never infinite), the older views' following
// of an instance, and the GUI's transform.
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/surfaces.h"
#include "run_settings_builder.h"
#include "world/camera.h"
#include "world/gui_view.h"
#include "world/room_drawing.h"
#include "world/room_services.h"

namespace {

class RoomViewsTest : public testing::Test {
 protected:
  void SetUp() override {
    savedHooks_ = Camera_Hooks();
    room_.viewsEnabled = 1;
    settings_.CurrentRoom(&room_).KeepAppSurfaceState().AppSurfaceSize(1280, 480);
  }
  void TearDown() override {
    Camera_SetHooks(savedHooks_);
    RoomDrawing_ResetRunState();
  }
  void Port(int i, int x, int y, int w, int h) {
    CRoomView& v = room_.views[i];
    v.visible = 1;
    v.xport = x, v.yport = y, v.wport = w, v.hport = h;
  }

  CRoom room_;
  CameraHooks savedHooks_;
  harness::RunSettings settings_;
};

TEST_F(RoomViewsTest, TheScalesMapTheSurfaceOntoTheUnionOfTheVisiblePorts) {
  struct Case {
    const char* what;
    int ports[2][4];
    int visible;
    float scaleX, scaleY;
  } cases[] = {
      {"two ports side by side", {{0, 0, 320, 240}, {320, 0, 320, 240}}, 2, 2.0f, 2.0f},
      {"one port", {{10, 20, 640, 240}, {0, 0, 0, 0}}, 1, 2.0f, 2.0f},
      // A port of no extent would give an infinite scale.
      {"ports of no width", {{5, 0, 0, 240}, {5, 0, 0, 120}}, 2, 1.0f, 2.0f},
      {"ports of no height", {{0, 7, 640, 0}, {0, 0, 0, 0}}, 1, 2.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (CRoomView& v : room_.views) v.visible = 0;
    for (int i = 0; i < c.visible; i++) Port(i, c.ports[i][0], c.ports[i][1], c.ports[i][2], c.ports[i][3]);
    Room_PrepareViews();
    EXPECT_TRUE(std::isfinite(g_AppSurfaceScaleX) && std::isfinite(g_AppSurfaceScaleY));
    EXPECT_EQ(g_AppSurfaceScaleX, c.scaleX);
    EXPECT_EQ(g_AppSurfaceScaleY, c.scaleY);
  }
}

float s_TargetX = 0.0f, s_TargetY = 0.0f;
bool TargetAt(int32_t target, float* x, float* y) {
  if (target != 3) return false;
  *x = s_TargetX;
  *y = s_TargetY;
  return true;
}

// An older view follows its object: centred when twice the border reaches
// past the view, else kept the border away from the edges; inside the room;
// at most its speed a frame. A view whose object has no instance stays.
TEST_F(RoomViewsTest, OlderViewsFollowTheirObjectWithinBordersRoomAndSpeed) {
  CameraHooks hooks;
  hooks.targetPosition = TargetAt;
  Camera_SetHooks(hooks);
  room_.width = 1000;
  room_.height = 500;
  struct Case {
    const char* what;
    float viewX, targetX;
    int border, speed, object;
    float wantX;
  } cases[] = {
      {"centred: border 200, width 300", 0, 400, 200, -1, 3, 250},
      {"centred, stopped at the room's right edge", 0, 950, 200, -1, 3, 700},
      {"centred, stopped at the left edge", 300, 20, 200, -1, 3, 0},
      {"pushed by the left border", 300, 320, 32, -1, 3, 288},
      {"pushed by the right border", 0, 290, 32, -1, 3, 22},
      {"inside the borders: stays", 100, 200, 32, -1, 3, 100},
      {"at most the speed", 0, 400, 200, 15, 3, 15},
      {"no instance of the object", 100, 400, 200, -1, 9, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CRoomView& v = room_.views[0];
    v = CRoomView();
    v.visible = 1;
    v.xview = c.viewX;
    v.wview = 300;
    v.hview = 500;
    v.hborder = c.border;
    v.hspeed = c.speed;
    v.object = c.object;
    s_TargetX = c.targetX;
    s_TargetY = 10;
    Room_PrepareViews();
    EXPECT_EQ(v.xview, c.wantX);
    EXPECT_EQ(v.yview, 0.0f);
  }
}

// The GUI's transform maps a GUI point to the window pixel where it shows,
// and the window-to-GUI matrix brings that pixel back to the point; the view
// area is the part of the GUI the window shows.
TEST(GuiViewTest, TheGuiTransformAndItsInverseMeetAtTheWindowPixel) {
  struct Case {
    const char* what;
    float guiW, guiH;
    bool maximised;
    float mScaleX, mScaleY;
    double offsetX, offsetY;
    float placement[4];
    int32_t area[4];
  } cases[] = {
      {"following the window", -1, -1, false, 1, 1, kGuiOffsetUnset, kGuiOffsetUnset, {0, 0, 800, 600},
       {0, 0, 800, 600}},
      {"a GUI of half the window", 400, 300, false, 1, 1, kGuiOffsetUnset, kGuiOffsetUnset, {0, 0, 800, 600},
       {0, 0, 400, 300}},
      {"a GUI over a letterbox", 320, 240, false, 1, 1, kGuiOffsetUnset, kGuiOffsetUnset, {100, 0, 700, 600},
       {-54, 0, 374, 240}},
      {"maximised, scaled and moved", -1, -1, true, 2, 4, 10.0, kGuiOffsetUnset, {0, 0, 800, 600},
       {-5, 0, 395, 150}},
  };
  // Building the matrices changes the view: it goes back whole.
  harness::RunSettings settings;
  settings.KeepGuiView();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings.GuiSize(c.guiW, c.guiH).GuiMaximised(c.maximised, c.mScaleX, c.mScaleY).GuiOffset(c.offsetX, c.offsetY);
    int32_t area[4];
    GUI_BuildMatrices(800, 600, c.placement, area);
    for (int i = 0; i < 4; i++) EXPECT_EQ(area[i], c.area[i]) << i;
    for (float gx : {0.0f, 13.0f, 200.0f}) {
      const float gy = gx / 2.0f;
      const Matrix& m = g_GuiView.world;
      const float wx = gx * m.At(0, 0) + gy * m.At(1, 0) + m.At(3, 0) + 400.0f;
      const float wy = gx * m.At(0, 1) + gy * m.At(1, 1) + m.At(3, 1) + 300.0f;
      const Matrix& inv = g_WindowToGuiMatrix;
      EXPECT_NEAR(wx * inv.At(0, 0) + wy * inv.At(1, 0) + inv.At(3, 0), gx, 1e-3);
      EXPECT_NEAR(wx * inv.At(0, 1) + wy * inv.At(1, 1) + inv.At(3, 1), gy, 1e-3);
    }
  }
}

}  // namespace
