// The display and window built-ins called by name, without a window: what
// they report, the display-change countdown they leave for the frame tick,
// the full-screen request with its windowed size to come back to, the
// cursor table, the visible parts of a rectangle on each screen, and the
// mouse through the views.
#include "graphics/display_builtins.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "builtin_call.h"
#include "graphics/device.h"
#include "graphics/display_modes.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/graphics_services.h"
#include "graphics/surfaces.h"
#include "graphics/view_ports.h"
#include "graphics/window_control.h"
#include "platform/game_window.h"
#include "run_settings_builder.h"
#include "script/builtin_table.h"

namespace {

using builtincall::Arg;
using builtincall::Call;

double Number(const char* name, const std::vector<Arg>& args = {}) {
  RValue result = Call(name, args);
  const double value = result.val;
  RValue_Free(&result);
  return value;
}

std::vector<DisplayModeInfo> s_Applied;

class DisplayBuiltinsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int32_t id;
    if (!Function_Find("display_get_width", &id)) {
      Display_RegisterFunctions();
      Display_RegisterSwfFunctions();
    }
    // What the built-ins change goes back after each test.
    settings_.KeepWindowGeometry()
        .KeepGraphicsOptions()
        .KeepDisplaySwitches()
        .KeepAdapters()
        .KeepWindowCaption()
        .KeepAppSurfaceState();
    settings_.AppSurfaceSize(640, 480)
        .DefaultWindowState()
        .DefaultDeviceSettings()
        .NoDevice()
        .BackBufferSize(640, 480)
        .ClientSize(640, 480);
    s_Applied.clear();
    settings_.ApplyDisplayMode([](const DisplayModeInfo& mode) {
      s_Applied.push_back(mode);
      return true;
    });
  }

  void TearDown() override { GR_Window_SetCursorShownQuery(nullptr); }

  static AdapterInfo Screen(int32_t x, int32_t y, int32_t width, int32_t height) {
    AdapterInfo adapter;
    adapter.x = x;
    adapter.y = y;
    adapter.width = width;
    adapter.height = height;
    adapter.bitsPerPixel = 32;
    adapter.refreshRate = 60;
    adapter.modes = {{width, height, 32, 60}, {800, 600, 32, 75}};
    return adapter;
  }

  harness::RunSettings settings_;
};

TEST_F(DisplayBuiltinsTest, WindowSizeWaitsTenFramesButAResetDueStaysDue) {
  struct Case {
    int32_t countdownBefore;
    double width, height;
    bool fullscreen;
    int32_t countdownAfter;
    int32_t requestedWidth;
  };
  const Case cases[] = {
      {0, 800, 600, false, 10, 800},
      {4, 800, 600, false, 10, 800},
      {1, 800, 600, false, 1, 800},    // the reset at the next frame stays
      {15, 800, 600, false, 15, 800},  // further off than ten frames: kept
      {0, 640, 480, false, 0, 640},    // the current client size: nothing scheduled
      {0, 800, 600, true, 0, 800},     // full screen: applied when it ends
      {0, 0, 600, false, 0, -1},       // no size: ignored
      {0, 800, -5, false, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " after countdown " << c.countdownBefore);
    settings_.DisplayChangeCountdown(c.countdownBefore).RequestedWindowSize(-1, -1).Fullscreen(c.fullscreen);
    Call("window_set_size", {c.width, c.height});
    EXPECT_EQ(g_WindowState.displayChangeCountdown, c.countdownAfter);
    EXPECT_EQ(g_DeviceSettings.requestedWidth, c.requestedWidth);
  }
  // The rectangle also keeps the window where the script put it.
  settings_.DisplayChangeCountdown(0).Fullscreen(false);
  Call("window_set_rectangle", {10.0, 20.0, 320.0, 200.0});
  EXPECT_EQ(g_WindowState.displayChangeCountdown, 10);
  EXPECT_EQ(g_DeviceSettings.requestedHeight, 200);
  EXPECT_EQ(g_DeviceSettings.windowResized, 1);
}

TEST_F(DisplayBuiltinsTest, FullScreenKeepsTheWindowedSizeToComeBackTo) {
  Call("window_set_fullscreen", {1.0});
  EXPECT_EQ(Number("window_get_fullscreen"), 1);
  EXPECT_EQ(g_WindowState.displayChangeCountdown, 1);
  EXPECT_EQ(g_WindowState.restoreWidth, 640);
  EXPECT_EQ(g_WindowState.restoreHeight, 480);
  // In full screen the back buffer takes the screen's size; asking again
  // changes nothing, the restore size included.
  settings_.DisplayChangeCountdown(0).BackBufferSize(1920, 1080);
  Call("window_set_fullscreen", {1.0});
  EXPECT_EQ(g_WindowState.displayChangeCountdown, 0);
  EXPECT_EQ(g_WindowState.restoreWidth, 640);
  // Leaving: the next reset gives the window its old size back.
  Call("window_set_fullscreen", {0.0});
  EXPECT_EQ(Number("window_get_fullscreen"), 0);
  EXPECT_EQ(g_WindowState.displayChangeCountdown, 1);
  EXPECT_EQ(g_DeviceSettings.requestedWidth, 640);
  EXPECT_EQ(g_DeviceSettings.requestedHeight, 480);
}

TEST_F(DisplayBuiltinsTest, CaptionColourAndSwitchesReportWhatWasStored) {
  Call("window_set_caption", {std::string("Héllo ☃")});
  RValue caption = Call("window_get_caption");
  ASSERT_EQ(caption.Kind(), KIND_STRING);
  EXPECT_STREQ(caption.str->text, "Héllo ☃");
  RValue_Free(&caption);
  EXPECT_STREQ(g_WindowCaption, "Héllo ☃");  // message boxes take it as their title
  Call("window_set_caption", {std::string("")});
  EXPECT_STREQ(GR_Window_GetCaption(), "");

  // The colour's top byte is always dropped; color and colour are one routine.
  Call("window_set_colour", {(double)0x7F123456});
  EXPECT_EQ(Number("window_get_color"), 0x123456);
  EXPECT_EQ(g_WindowState.colour, 0xFF123456u);

  // Style switches of other systems answer 0 whatever was asked.
  for (const char* name : {"showborder", "showicons", "stayontop", "sizeable"}) {
    Call(("window_set_" + std::string(name)).c_str(), {1.0});
    EXPECT_EQ(Number(("window_get_" + std::string(name)).c_str()), 0) << name;
  }
  EXPECT_EQ(Number("window_get_visible"), 1);
  Call("window_set_visible", {0.0});
  EXPECT_EQ(Number("window_get_visible"), 1);

  Call("draw_enable_drawevent", {0.0});
  EXPECT_EQ(g_DisplaySwitches.drawEventEnabled, 0);
  Call("draw_enable_drawevent", {1.0});
  EXPECT_EQ(g_DisplaySwitches.drawEventEnabled, 1);

  // The smoothing level is clamped to 0..1.
  const double levels[][2] = {{2.0, 1.0}, {-1.0, 0.0}, {0.25, 0.25}};
  for (const auto& level : levels) {
    Call("draw_set_swf_aa_level", {level[0]});
    EXPECT_FLOAT_EQ(Number("draw_get_swf_aa_level"), level[1]);
  }
  Call("window_set_min_width", {200.0});
  Call("window_set_max_height", {-3.0});
  EXPECT_EQ(g_WindowState.minWidth, 200);
  EXPECT_EQ(g_WindowState.maxHeight, -3);
}

TEST_F(DisplayBuiltinsTest, CursorValuesChooseTheirSlotWhileTheCursorIsShown) {
  GR_Window_SetCursorShownQuery([] { return true; });
  Call("window_set_cursor", {-20.0});
  EXPECT_EQ(GameWindow_GetCursor(), WindowCursor::Help);
  EXPECT_EQ(Number("window_get_cursor"), -20);
  // Outside 0..-22 the value is kept and the cursor stays.
  Call("window_set_cursor", {5.0});
  EXPECT_EQ(Number("window_get_cursor"), 5);
  EXPECT_EQ(GameWindow_GetCursor(), WindowCursor::Help);
  const std::pair<int32_t, WindowCursor> table[] = {
      {0, WindowCursor::Arrow}, {-1, WindowCursor::None},   {-5, WindowCursor::None},    {-12, WindowCursor::Hand},
      {-21, WindowCursor::Hand}, {-17, WindowCursor::No},   {-22, WindowCursor::SizeAll}, {-4, WindowCursor::IBeam}};
  for (const auto& [value, cursor] : table) {
    Call("window_set_cursor", {(double)value});
    EXPECT_EQ(GameWindow_GetCursor(), cursor) << value;
  }
  // With the game's cursor hidden the value is kept but nothing is shown.
  GR_Window_SetCursorShownQuery([] { return false; });
  Call("window_set_cursor", {-3.0});
  EXPECT_EQ(Number("window_get_cursor"), -3);
  EXPECT_EQ(GameWindow_GetCursor(), WindowCursor::IBeam);
  GR_Window_SetCursorShownQuery([] { return true; });
  Call("window_set_cursor", {0.0});
}

TEST_F(DisplayBuiltinsTest, DisplaySettersAskTheScreenAndScheduleResets) {
  settings_.Adapters({Screen(0, 0, 1024, 768)});
  EXPECT_EQ(Number("display_get_width"), 1024);
  EXPECT_EQ(Number("display_get_frequency"), 60);
  EXPECT_EQ(Number("display_test_all", {800.0, 600.0, 75.0, 32.0}), 1);
  EXPECT_EQ(Number("display_test_all", {800.0, 600.0, 60.0, 32.0}), 0);
  EXPECT_TRUE(s_Applied.empty());
  // 0 x 0 hands the screen's own mode over.
  EXPECT_EQ(Number("display_set_size", {0.0, 0.0}), 1);
  ASSERT_EQ(s_Applied.size(), 1u);
  EXPECT_EQ(s_Applied[0].width, 1024);
  EXPECT_EQ(s_Applied[0].height, 768);
  EXPECT_EQ(Number("display_set_size", {123.0, 45.0}), 0);
  EXPECT_EQ(s_Applied.size(), 1u);

  // Multisampling 3 is none; the vertical synchronisation follows the second
  // argument when there is one.
  settings_.VSync(true);
  Call("display_reset", {4.0, 0.0});
  EXPECT_EQ(g_DeviceSettings.multiSampleType, 4);
  EXPECT_EQ(g_DeviceSettings.vsync, 0);
  EXPECT_EQ(g_WindowState.displayChangeCountdown, 1);
  Call("display_reset", {3.0});
  EXPECT_EQ(g_DeviceSettings.multiSampleType, 0);
  EXPECT_EQ(g_DeviceSettings.vsync, 0);
  Call("display_reset", {(double)0x108, 1.0});  // the low byte: 8
  EXPECT_EQ(g_DeviceSettings.multiSampleType, 8);
  EXPECT_EQ(g_DeviceSettings.vsync, 1);

  // Vertex buffer methods: 0 one buffer, 1 several, 2 none, others nothing.
  const std::pair<double, double> methods[] = {{1, 1}, {2, 2}, {5, 2}, {0, 0}, {-1, 0}};
  for (const auto& [method, reported] : methods) {
    EXPECT_EQ(Number("display_set_windows_vertex_buffer_method", {method}), 0);
    EXPECT_EQ(Number("display_get_windows_vertex_buffer_method"), reported) << method;
  }
  settings_.DisplayChangeCountdown(0);
  Call("display_set_windows_alternate_sync", {1.0});
  EXPECT_EQ(Number("display_get_windows_alternate_sync"), 1);
  EXPECT_EQ(g_WindowState.displayChangeCountdown, 1);
}

TEST_F(DisplayBuiltinsTest, VisibleRectsGiveEachScreensShareAndWorkArea) {
  settings_.Adapters({Screen(0, 0, 1920, 1080), Screen(1920, 0, 1280, 1024)});
  RValue rects = Call("window_get_visible_rects", {100.0, 200.0, 700.0, 500.0});
  ASSERT_EQ(rects.Kind(), KIND_ARRAY);
  std::vector<double> values;
  for (int32_t i = 0; RefArray_ElementAt(&rects, i) != nullptr && i < 64; i++) {
    values.push_back(RefArray_ElementAt(&rects, i)->val);
  }
  RValue_Free(&rects);
  const std::vector<double> expected = {100, 200, 700, 500, 0,    0, 1920, 1080,
                                        0,   0,   0,   0,   1920, 0, 3200, 1024};
  EXPECT_EQ(values, expected);
  // Across both screens each gets its own part.
  EXPECT_EQ(GR_Window_GetVisibleRects(1800, 1000, 2000, 1100),
            (std::vector<double>{1800, 1000, 1920, 1080, 0, 0, 1920, 1080, 1920, 1000, 2000, 1024, 1920, 0, 3200,
                                 1024}));
  // A panel along the top of the first screen: its work area starts below
  // it, and a rectangle under the panel only is not visible there.
  AdapterInfo panelled = Screen(0, 0, 1920, 1080);
  panelled.workX = 0;
  panelled.workY = 40;
  panelled.workWidth = 1920;
  panelled.workHeight = 1040;
  settings_.Adapters({panelled, Screen(1920, 0, 1280, 1024)});
  EXPECT_EQ(GR_Window_GetVisibleRects(10, 0, 20, 30),
            (std::vector<double>{0, 0, 0, 0, 0, 40, 1920, 1080, 0, 0, 0, 0, 1920, 0, 3200, 1024}));
  EXPECT_EQ(GR_Window_GetVisibleRects(10, 0, 20, 50),
            (std::vector<double>{10, 40, 20, 50, 0, 40, 1920, 1080, 0, 0, 0, 0, 1920, 0, 3200, 1024}));
  settings_.Adapters({});
  EXPECT_TRUE(GR_Window_GetVisibleRects(0, 0, 10, 10).empty());
}

TEST_F(DisplayBuiltinsTest, MouseBuiltinsGoThroughTheViews) {
  const WindowViewHooks saved = GR_Window_ViewHooks();
  WindowViewHooks hooks;
  hooks.currentRoom = [](int32_t* w, int32_t* h, bool* views) {
    *w = 1280;
    *h = 960;
    *views = true;
    return true;
  };
  hooks.roomView = [](int32_t i, bool* visible, int32_t* surface) {
    *visible = i == 0;
    *surface = -1;
    return true;
  };
  hooks.devicePosition = [](int32_t device, int32_t* x, int32_t* y) {
    *x = device == 0 ? 320 : 0;
    *y = device == 0 ? 100 : 0;
  };
  GR_Window_InstallViewHooks(hooks);
  GR_Window_SetAppSurfaceScale(false, 1.0f, 1.0f);
  GR_ViewPort_ClearAll();
  // Without a visible view the room size over the window scales.
  EXPECT_EQ(Number("window_views_mouse_get_x"), 640);
  EXPECT_EQ(Number("window_views_mouse_get_y"), 200);
  GR_ViewPort_Set(0, 0, 0, 640, 480, 100, 50, 320, 240, 0, -1, -1);
  EXPECT_EQ(Number("window_views_mouse_get_x"), 260);
  EXPECT_EQ(Number("window_view_mouse_get_y", {0.0}), 100);
  EXPECT_EQ(Number("window_view_mouse_get_x", {3.0}), 0);
  EXPECT_EQ(Number("window_mouse_get_x"), 320);
  EXPECT_EQ(Number("window_mouse_get_y"), 100);
  GR_Window_InstallViewHooks(saved);
}

}  // namespace
