// The window-to-room geometry: where the application surface sits in the
// back buffer, window positions through the ports of the drawn views (the
// cameras' matrices built with GLM, the older views checked against the very
// matrices that draw them), the port found under the mouse, and the
// fallbacks without views or without a room.
#include "graphics/view_ports.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "core/run_settings.h"
#include "graphics/device.h"
#include "graphics/display_size.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/surfaces.h"
#include "run_settings_builder.h"

namespace {

// The world the geometry looks at: one room with eight view slots, the
// cameras by id and the raw device positions.
struct FakeWorld {
  bool hasRoom = true;
  int32_t roomWidth = 640, roomHeight = 480;
  bool visible[8] = {};
  int32_t surface[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  std::map<int32_t, glm::mat4> cameras;  // view-projection, GLM's column-vector form
  int32_t mouse[WINDOW_MOUSE_DEVICES][2] = {};
};
FakeWorld* s_World = nullptr;

// GLM's column-major storage of P x V is the engine's row-vector matrix.
Matrix ToMatrix(const glm::mat4& m) {
  Matrix out;
  const float* p = glm::value_ptr(m);
  for (int i = 0; i < 16; i++) out.m[i] = p[i];
  return out;
}

class ViewPortsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.KeepWindowGeometry().KeepDeviceSettings().KeepAppSurfaceState();
    savedHooks_ = GR_Window_ViewHooks();
    s_World = &world_;
    WindowViewHooks hooks;
    hooks.currentRoom = [](int32_t* w, int32_t* h, bool* views) {
      *w = s_World->roomWidth;
      *h = s_World->roomHeight;
      *views = true;
      return s_World->hasRoom;
    };
    hooks.roomView = [](int32_t i, bool* visible, int32_t* surface) {
      if (!s_World->hasRoom || i < 0 || i >= 8) return false;
      *visible = s_World->visible[i];
      *surface = s_World->surface[i];
      return true;
    };
    hooks.camera = [](int32_t id, Matrix* vp, Matrix* inverse) {
      auto found = s_World->cameras.find(id);
      if (found == s_World->cameras.end()) return false;
      *vp = ToMatrix(found->second);
      *inverse = ToMatrix(glm::inverse(found->second));
      return true;
    };
    hooks.devicePosition = [](int32_t device, int32_t* x, int32_t* y) {
      *x = s_World->mouse[device][0];
      *y = s_World->mouse[device][1];
    };
    GR_Window_InstallViewHooks(hooks);
    settings_.NoDevice();
    Window(640, 480);
    settings_.KeepAspectRatio(false).AppSurfaceSize(640, 480);
    GR_Window_SetAppSurfaceScale(true, 1.0f, 1.0f);
    GR_ViewPort_ClearAll();
    settings_.PackageV2(false);
  }

  void TearDown() override {
    GR_Window_InstallViewHooks(savedHooks_);
    s_World = nullptr;
  }

  // A window whose client area and back buffer are width x height.
  void Window(int32_t width, int32_t height) { settings_.BackBufferSize(width, height).ClientSize(width, height); }

  // View i visible and drawn through its port.
  void View(int32_t i, float px, float py, float pw, float ph, float vx, float vy, float vw, float vh, float angle = 0,
            int32_t camera = -1) {
    world_.visible[i] = true;
    GR_ViewPort_Set(i, px, py, pw, ph, vx, vy, vw, vh, angle, -1, camera);
  }

  static std::pair<int32_t, int32_t> ToRoom(int32_t x, int32_t y) {
    int32_t rx = -999, ry = -999;
    GR_Window_ToRoom(x, y, &rx, &ry);
    return {rx, ry};
  }

  FakeWorld world_;
  harness::RunSettings settings_;

 private:
  WindowViewHooks savedHooks_;
};

TEST_F(ViewPortsTest, ApplicationSurfaceIsLetterboxedOnlyWhenKeepingAspectAndInUse) {
  struct Case {
    int32_t backWidth, backHeight, surfaceWidth, surfaceHeight;
    bool keepAspect, inUse;
    int32_t left, top, right, bottom;
  };
  const Case cases[] = {
      // Stretched: the whole back buffer.
      {800, 480, 640, 480, false, true, 0, 0, 800, 480},
      {800, 480, 640, 480, true, false, 0, 0, 800, 480},
      // Wider than the surface: bars left and right, half the spare width each.
      {800, 480, 640, 480, true, true, 80, 0, 720, 480},
      {1000, 300, 320, 240, true, true, 300, 0, 700, 300},
      // Taller: bars above and below.
      {640, 600, 640, 480, true, true, 0, 60, 640, 540},
      {301, 500, 300, 200, true, true, 0, 149, 301, 349},
      // The same proportions: no bars.
      {1280, 960, 640, 480, true, true, 0, 0, 1280, 960},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.backWidth << "x" << c.backHeight << " of " << c.surfaceWidth << "x"
                                      << c.surfaceHeight);
    settings_.BackBufferSize(c.backWidth, c.backHeight)
        .AppSurfaceSize(c.surfaceWidth, c.surfaceHeight)
        .KeepAspectRatio(c.keepAspect);
    GR_Window_SetAppSurfaceScale(c.inUse, 1.0f, 1.0f);
    int32_t l, t, r, b;
    GR_Window_GetAppSurfaceRect(&l, &t, &r, &b);
    EXPECT_EQ(l, c.left);
    EXPECT_EQ(t, c.top);
    EXPECT_EQ(r, c.right);
    EXPECT_EQ(b, c.bottom);
  }
}

// Newer packages: a window position goes onto the port, into clip space and
// back through the camera. The expected room position is the clip-space point
// taken through GLM's inverse of the camera's view-projection.
TEST_F(ViewPortsTest, NewerPackagesConvertThroughTheCameraInverse) {
  settings_.PackageV2(true);
  struct Case {
    float viewX, viewY, viewW, viewH, angle;
    float portX, portY, portW, portH;
    int32_t windowW, windowH, surfaceW, surfaceH;
    bool keepAspect;
    float scale;
  };
  const Case cases[] = {
      {0, 0, 640, 480, 0, 0, 0, 640, 480, 640, 480, 640, 480, false, 1.0f},
      {200, 100, 320, 240, 0, 0, 0, 640, 480, 640, 480, 640, 480, false, 1.0f},
      {50, 40, 160, 120, 30, 100, 50, 320, 240, 640, 480, 640, 480, false, 1.0f},
      // Letterboxed window and a surface twice the size of the views' box.
      {-300, 20, 400, 300, -75, 0, 0, 400, 300, 1000, 600, 800, 600, true, 2.0f},
  };
  const int32_t probes[][2] = {{0, 0}, {17, 33}, {320, 240}, {599, 401}, {211, 5}};
  for (const Case& c : cases) {
    Window(c.windowW, c.windowH);
    settings_.AppSurfaceSize(c.surfaceW, c.surfaceH).KeepAspectRatio(c.keepAspect);
    GR_Window_SetAppSurfaceScale(true, c.scale, c.scale);
    // A 2-D camera: a look-at from in front of the view's centre, its up
    // turned by the angle, and an orthographic projection of the view's size.
    const glm::vec3 centre(c.viewX + c.viewW / 2, c.viewY + c.viewH / 2, 0);
    const float a = glm::radians(-c.angle);
    const glm::mat4 camera =
        glm::orthoLH_ZO(-c.viewW / 2, c.viewW / 2, -c.viewH / 2, c.viewH / 2, 1.0f, 32000.0f) *
        glm::lookAtLH(centre - glm::vec3(0, 0, 16000), centre, glm::vec3(std::sin(a), std::cos(a), 0));
    world_.cameras[7] = camera;
    View(0, c.portX, c.portY, c.portW, c.portH, c.viewX, c.viewY, c.viewW, c.viewH, c.angle, 7);
    int32_t left, top, right, bottom;
    GR_Window_GetAppSurfaceRect(&left, &top, &right, &bottom);
    for (const auto& probe : probes) {
      SCOPED_TRACE(::testing::Message() << "view at " << c.viewX << "," << c.viewY << " angle " << c.angle
                                        << ", window " << probe[0] << "," << probe[1]);
      const float perX = (float)c.surfaceW / (float)(c.windowW - 2 * left) / c.scale;
      const float perY = (float)c.surfaceH / (float)(c.windowH - 2 * top) / c.scale;
      const int32_t px = (int32_t)(perX * (float)(probe[0] - left)) - (int32_t)c.portX;
      const int32_t py = (int32_t)(perY * (float)(probe[1] - top)) - (int32_t)c.portY;
      const glm::vec4 room =
          glm::inverse(camera) * glm::vec4(px / c.portW * 2 - 1, py / c.portH * 2 - 1, 0.0f, 1.0f);
      int32_t rx = 0, ry = 0;
      ASSERT_TRUE(GR_ViewPort_WindowToRoom(0, probe[0], probe[1], &rx, &ry));
      EXPECT_NEAR(rx, std::trunc(room.x), 1);
      EXPECT_NEAR(ry, std::trunc(room.y), 1);
      // And back onto the surface through the camera: the port pixel again.
      int32_t sx = 0, sy = 0;
      GR_ViewPort_RoomToPort(0, (float)rx, (float)ry, &sx, &sy);
      const glm::vec4 clip = camera * glm::vec4(rx, ry, 0, 1);
      EXPECT_EQ(sx, (int32_t)((clip.x / clip.w * 0.5f + 0.5f) * c.portW + c.portX));
      EXPECT_EQ(sy, (int32_t)((clip.y / clip.w * 0.5f + 0.5f) * c.portH + c.portY));
    }
  }
}

// Older packages convert through the view rectangle and angle. A room point
// drawn through the matrices of that view (the drawing's own view set-up)
// lands on a window pixel; that pixel converts back to the point.
TEST_F(ViewPortsTest, OlderPackagesConvertBackWhatTheViewDraws) {
  struct Case {
    float viewX, viewY, viewW, viewH, angle, portX, portY, portW, portH;
  };
  const Case cases[] = {
      {0, 0, 640, 480, 0, 0, 0, 640, 480},       {100, 60, 320, 240, 0, 0, 0, 640, 480},
      {100, 60, 320, 240, 30, 0, 0, 640, 480},   {-50, 900, 200, 150, -120, 200, 100, 400, 300},
      {10, 20, 640, 480, 90, 0, 0, 640, 480},
  };
  for (const Case& c : cases) {
    View(0, c.portX, c.portY, c.portW, c.portH, c.viewX, c.viewY, c.viewW, c.viewH, c.angle);
    Matrix view, projection;
    View_BuildMatrices(c.viewX, c.viewY, c.viewW, c.viewH, c.angle, ProjectionState{}, &view, &projection);
    const glm::mat4 toClip = glm::make_mat4(projection.m) * glm::make_mat4(view.m);
    const float points[][2] = {{c.viewX + c.viewW / 2, c.viewY + c.viewH / 2},
                               {c.viewX + c.viewW / 4, c.viewY + c.viewH / 3},
                               {c.viewX + c.viewW * 0.9f, c.viewY + c.viewH * 0.2f}};
    for (const auto& p : points) {
      SCOPED_TRACE(::testing::Message() << "angle " << c.angle << ", room " << p[0] << "," << p[1]);
      const glm::vec4 clip = toClip * glm::vec4(p[0], p[1], 0, 1);
      // Clip y grows upwards, window rows downwards.
      const float wx = c.portX + (clip.x / clip.w * 0.5f + 0.5f) * c.portW;
      const float wy = c.portY + (0.5f - clip.y / clip.w * 0.5f) * c.portH;
      int32_t rx = 0, ry = 0;
      ASSERT_TRUE(GR_ViewPort_WindowToRoom(0, (int32_t)std::lround(wx), (int32_t)std::lround(wy), &rx, &ry));
      const float roomPerPixel = c.viewW / c.portW;
      EXPECT_NEAR(rx, p[0], 1.5f * roomPerPixel + 1);
      EXPECT_NEAR(ry, p[1], 1.5f * roomPerPixel + 1);
      // The port position of the point is the window pixel it was drawn at.
      int32_t sx = 0, sy = 0;
      GR_ViewPort_RoomToPort(0, p[0], p[1], &sx, &sy);
      EXPECT_NEAR(sx, wx, 1);
      EXPECT_NEAR(sy, wy, 1);
    }
  }
}

TEST_F(ViewPortsTest, PortsThatCannotConvertLeaveTheOutputs) {
  int32_t x = 11, y = 22;
  EXPECT_FALSE(GR_ViewPort_WindowToRoom(0, 5, 5, &x, &y));  // not set
  GR_ViewPort_Set(1, 0, 0, 0, 480, 0, 0, 640, 480, 0, -1, -1);
  EXPECT_FALSE(GR_ViewPort_WindowToRoom(1, 5, 5, &x, &y));  // no port width
  EXPECT_FALSE(GR_ViewPort_WindowToRoom(32, 5, 5, &x, &y));
  EXPECT_FALSE(GR_ViewPort_WindowToRoom(-1, 5, 5, &x, &y));
  EXPECT_EQ(x, 11);
  EXPECT_EQ(y, 22);
  GR_ViewPort_Set(40, 0, 0, 10, 10, 0, 0, 10, 10, 0, -1, -1);  // ignored, no overrun
  // Room to port through a refusing port: the rounded position, halves to even.
  GR_ViewPort_RoomToPort(0, 2.5f, 3.5f, &x, &y);
  EXPECT_EQ(x, 2);
  EXPECT_EQ(y, 4);
  // A newer package's port without a camera gives the position on the port.
  settings_.PackageV2(true);
  View(2, 100, 50, 200, 200, 0, 0, 400, 400, 0, 99);
  ASSERT_TRUE(GR_ViewPort_WindowToRoom(2, 150, 60, &x, &y));
  EXPECT_EQ(x, 50);
  EXPECT_EQ(y, 10);
}

TEST_F(ViewPortsTest, TheTopmostCandidatePortTakesTheMouse) {
  // Two overlapping views: the left half and the whole window.
  View(0, 0, 0, 640, 480, 0, 0, 640, 480);
  View(3, 0, 0, 320, 480, 1000, 0, 320, 480);
  EXPECT_EQ(GR_ViewPort_FindAt(100, 100), 3);
  EXPECT_EQ(ToRoom(100, 100), std::make_pair(1100, 100));
  EXPECT_EQ(GR_ViewPort_FindAt(500, 100), 0);
  EXPECT_EQ(ToRoom(500, 100), std::make_pair(500, 100));

  // A view drawn into a surface never takes the mouse; nor an invisible one.
  world_.surface[3] = 5;
  EXPECT_EQ(GR_ViewPort_FindAt(100, 100), 0);
  world_.surface[3] = -1;
  world_.visible[3] = false;
  EXPECT_EQ(GR_ViewPort_FindAt(100, 100), 0);
  world_.visible[3] = true;
  // Ports beyond the room's eight views are never candidates.
  GR_ViewPort_Set(12, 0, 0, 640, 480, 5000, 0, 640, 480, 0, -1, -1);
  EXPECT_EQ(GR_ViewPort_FindAt(100, 100), 3);
  // Without a room nothing is found.
  world_.hasRoom = false;
  EXPECT_EQ(GR_ViewPort_FindAt(100, 100), -1);
}

TEST_F(ViewPortsTest, OutsideEveryPortTheLowestCandidateConverts) {
  View(2, 320, 0, 320, 240, 100, 100, 320, 240);
  View(5, 0, 240, 320, 240, 2000, 0, 320, 240);
  EXPECT_EQ(GR_ViewPort_FindAt(50, 50), -1);
  // Through port 2, the last candidate tried: left of its port, so left of
  // its view.
  EXPECT_EQ(ToRoom(50, 50), std::make_pair(100 + 50 - 320, 100 + 50));
}

TEST_F(ViewPortsTest, LetterboxBarLeftOfTheSurfaceIsLeftOfTheView) {
  Window(800, 480);
  settings_.KeepAspectRatio(true);
  View(0, 0, 0, 640, 480, 0, 0, 640, 480);
  // The bar is 80 pixels wide; the window's x 40 is 40 pixels left of the
  // surface, 0.8 surface pixels each.
  const auto [x, y] = ToRoom(40, 100);
  EXPECT_LT(x, 0);
  EXPECT_EQ(x, (int32_t)(640.0f / 640.0f * -40.0f));
  EXPECT_EQ(ToRoom(80, 100).first, 0);
  EXPECT_EQ(ToRoom(719, 100).first, 639);
}

TEST_F(ViewPortsTest, WithoutCandidatesTheRoomSizeScalesTheWindow) {
  world_.roomWidth = 1280;
  world_.roomHeight = 240;
  EXPECT_EQ(ToRoom(320, 240), std::make_pair(640, 120));
  // A port that is set but belongs to an invisible view does not count.
  GR_ViewPort_Set(0, 0, 0, 640, 480, 5000, 5000, 640, 480, 0, -1, -1);
  EXPECT_EQ(ToRoom(320, 240), std::make_pair(640, 120));
  // Without a room the window position is the room position.
  world_.hasRoom = false;
  EXPECT_EQ(ToRoom(321, 17), std::make_pair(321, 17));
}

// Positions at the ends of the 32-bit range, with bars beside and above the
// surface, keep their side of the window: nothing wraps around.
TEST_F(ViewPortsTest, PositionsAtTheEndsOfTheRangeKeepTheirSide) {
  settings_.KeepAspectRatio(true);
  struct Case {
    int32_t width, height;  // a bar of 80 left and right, or 60 above and below
    int32_t x, y;
    bool xNegative, yNegative;
  };
  const Case cases[] = {
      {800, 480, INT32_MIN, 0, true, false},
      {640, 600, 0, INT32_MIN, false, true},
      {800, 480, INT32_MAX, 0, false, false},
      {640, 600, INT32_MIN + 1, INT32_MAX - 1000, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " at " << c.x << ", " << c.y);
    Window(c.width, c.height);
    const auto [x, y] = ToRoom(c.x, c.y);
    EXPECT_EQ(x < 0, c.xNegative) << x;
    EXPECT_EQ(y < 0, c.yNegative) << y;
  }
}

TEST_F(ViewPortsTest, DevicePositionsGoThroughTheViews) {
  View(0, 0, 0, 640, 480, 1000, 2000, 320, 240);
  world_.mouse[0][0] = 100;
  world_.mouse[0][1] = 60;
  world_.mouse[9][0] = 640;
  world_.mouse[9][1] = 480;
  EXPECT_EQ(GR_Window_DeviceMouseX(0), 1050);
  EXPECT_EQ(GR_Window_DeviceMouseY(0), 2030);
  EXPECT_EQ(GR_Window_DeviceMouseX(9), 1320);
  EXPECT_EQ(GR_Window_DeviceMouseX(10), 0);
  EXPECT_EQ(GR_Window_DeviceMouseY(-1), 0);
  EXPECT_EQ(GR_Window_GetMouseX(), 100);
  EXPECT_EQ(GR_Window_GetMouseY(), 60);
  // Through one port alone, even where another view lies on top; 0 when the
  // port refuses.
  View(1, 0, 0, 640, 480, 0, 0, 640, 480);
  EXPECT_EQ(GR_Window_DeviceMouseX(0), 100);
  EXPECT_EQ(GR_ViewPort_MouseX(0), 1050);
  EXPECT_EQ(GR_ViewPort_MouseY(0), 2030);
  EXPECT_EQ(GR_ViewPort_MouseX(6), 0);
  // Without a room the raw position.
  world_.hasRoom = false;
  EXPECT_EQ(GR_Window_DeviceMouseX(0), 100);
  EXPECT_EQ(GR_Window_DeviceMouseY(0), 60);
}

}  // namespace
