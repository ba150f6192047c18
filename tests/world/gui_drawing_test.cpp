// The GUI layer on the off-screen device: drawing in the Draw GUI space
// follows display_set_gui_size, shown virtual keys are drawn where the GUI
// size puts them, and the GUI queries answer from the back buffer until a
// size is set. Frames are composed by Python.
#include <gtest/gtest.h>

#include "gui_state.h"

#include <sstream>
#include <string>
#include <vector>

#include "graphics/gl/graphics_device.h"
#include "graphics/primitives_2d.h"
#include "input/input_frame.h"
#include "input/input_services.h"
#include "input/input_state.h"
#include "input/virtual_keys.h"
#include "pixel_frame.h"
#include "python_oracle.h"
#include "run_harness.h"
#include "script/builtin_table.h"
#include "script/function_registry.h"
#include "world/gui_builtins.h"
#include "world/gui_view.h"
#include "world/room_drawing.h"
#include "world/virtual_key_drawing.h"

namespace {

// Input: "frame W H", then "rect x0 y0 x1 y1" (pixels x0..x1-1, y0..y1-1
// white). Prints the rows of the frame, black elsewhere.
const char kRectFrameModel[] = R"(
import sys
lines = open(sys.argv[1]).read().splitlines()
W, H = map(int, lines[0].split()[1:])
frame = [['000000'] * W for _ in range(H)]
for line in lines[1:]:
    x0, y0, x1, y1 = map(int, line.split()[1:])
    for y in range(max(0, y0), min(H, y1)):
        for x in range(max(0, x0), min(W, x1)):
            frame[y][x] = 'FFFFFF'
for row in frame: print(' '.join(row))
)";

class GuiDrawing : public testsupport::PixelDrawingTest {
 protected:
  GuiDrawing() : PixelDrawingTest(64, 48) {}
  harness::ErrorCapture capture_;

  void SetUp() override {
    PixelDrawingTest::SetUp();
    if (IsSkipped()) return;
    GUI_RegisterDisplayFunctions();
    GUI_RegisterDeviceToGuiFunctions();
    VirtualKey_RegisterFunctions();
  }
  void TearDown() override {
    harness::ResetGuiView();
    Input_ResetRunState();
    PixelDrawingTest::TearDown();
  }

  static double Call(const char* name, std::vector<double> args = {}) {
    int32_t id = -1;
    EXPECT_TRUE(Function_Find(name, &id)) << name;
    std::vector<RValue> values;
    for (double a : args) values.push_back(RValue_MakeReal(a));
    RValue result = RValue_MakeReal(0);
    if (id >= 0) Builtin_Invoke(&g_BuiltinFunctions[id], result, nullptr, nullptr, (int)values.size(), values.data());
    return result.val;
  }

  int Differences(const std::vector<std::vector<int>>& rects, std::string* report) {
    std::ostringstream in;
    in << "frame " << width_ << " " << height_ << "\n";
    for (const auto& r : rects) in << "rect " << r[0] << " " << r[1] << " " << r[2] << " " << r[3] << "\n";
    const std::vector<std::string> want = oracle::RunPython(kRectFrameModel, in.str());
    return testsupport::FrameDifferences(ReadBack(), width_, want, 2, report);
  }
};

// A 32 x 24 GUI over a 64 x 48 back buffer: GUI pixels 4..11 x 4..9 cover
// window pixels 8..23 x 8..19.
TEST_F(GuiDrawing, GuiDrawingFollowsTheGuiSize) {
  if (IsSkipped()) return;
  EXPECT_EQ(Call("display_get_gui_width"), 64);
  EXPECT_EQ(Call("display_get_gui_height"), 48);
  Call("display_set_gui_size", {32, 24});
  EXPECT_EQ(Call("display_get_gui_width"), 32);
  EXPECT_EQ(Call("display_get_gui_height"), 24);
  GUI_SetProjection();
  GR_Draw_RectangleColour(4, 4, 11, 9, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, false);
  GraphicsFlush();
  std::string report;
  EXPECT_EQ(Differences({{8, 8, 24, 20}}, &report), 0) << report;
  // Maximised again, the GUI follows the back buffer.
  Call("display_set_gui_maximise", {2});
  EXPECT_EQ(Call("display_get_gui_width"), 64);
  EXPECT_EQ(g_GuiView.maximisedScaleX, 2.0f);
  EXPECT_EQ(g_GuiView.maximisedScaleY, 1.0f);
  EXPECT_EQ(g_GuiView.offsetX, kGuiOffsetUnset);
}

// Shown virtual keys are drawn white over the frame at their GUI rectangle;
// a key not shown is not drawn.
TEST_F(GuiDrawing, ShownVirtualKeysAreDrawnAtTheirGuiRectangle) {
  if (IsSkipped()) return;
  Call("display_set_gui_size", {32, 24});
  const double shown = Call("virtual_key_add", {4, 4, 8, 6, 'A'});
  Call("virtual_key_add", {20, 10, 4, 4, 'B'});
  Call("virtual_key_show", {shown});
  Input_DrawVirtualKeys();
  GraphicsFlush();
  std::string report;
  EXPECT_EQ(Differences({{8, 8, 24, 20}}, &report), 0) << report;
}

// The pointer's window position through the window-to-GUI matrix: identity
// keeps it, a matrix that halves turns 5 into 2; devices past 9 answer 0.
TEST_F(GuiDrawing, PointerPositionsMapToTheGui) {
  if (IsSkipped()) return;
  IO_PointerMessage(10, 20);
  IO_Update();
  Matrix::BuildIdentity(g_GuiView.windowToGui);
  EXPECT_EQ(Call("device_mouse_x_to_gui", {0}), 10);
  EXPECT_EQ(Call("device_mouse_y_to_gui", {0}), 20);
  EXPECT_EQ(Call("device_mouse_x_to_gui", {10}), 0);
  g_GuiView.windowToGui.At(0, 0) = 0.5f;
  IO_PointerMessage(5, 20);
  IO_Update();
  EXPECT_EQ(Call("device_mouse_x_to_gui", {0}), 2);
}

}  // namespace
