// The health-bar action on the off-screen device: the back and bar colours
// come from the palette by index (a back index of 0 draws no back), the bar
// filled to the health from the left. The palette is written out here from
// its table of colours, apart from the code.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "game/action_builtins.h"
#include "graphics/drawing_settings.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/graphics_vertices.h"
#include "offscreen_gl.h"
#include "run_harness.h"
#include "script/builtin_table.h"

namespace {

// The clear colour, 0xAABBGGRR: red 0x20, green 0x40, blue 0x60.
constexpr uint32_t kBackground = 0xFF604020u;

// Script colours (0xBBGGRR) by index.
const std::map<int, uint32_t> kBack = {{1, 0x000000},  {2, 0x808080},  {3, 0xC0C0C0},  {4, 0xFFFFFF},
                                       {5, 0x000080},  {6, 0x008000},  {7, 0x008080},  {8, 0x800000},
                                       {9, 0x800080},  {10, 0x808000}, {11, 0x0000FF}, {12, 0x00FF00},
                                       {13, 0x00FFFF}, {14, 0xFF0000}, {15, 0xFF00FF}, {16, 0xFFFF00}};
// The half-way colour of each bar index.
const std::map<int, uint32_t> kHalfBar = {{0, 0x00FFFF},  {1, 0x808080},  {2, 0x000000},  {5, 0xFFFFFF},
                                          {7, 0x008000},  {12, 0x0000FF}, {17, 0xFFFF00}, {40, 0x000000}};

class ActionHealthBarTest : public testsupport::OffscreenDeviceTest {
 protected:
  ActionHealthBarTest() : OffscreenDeviceTest(40, 12) {}
  void SetUp() override {
    OffscreenDeviceTest::SetUp();
    if (IsSkipped()) return;
    testgraphics::SetPixelCamera(width_, height_);
    settings_.ViewArea(0, 0, width_, height_).Health(50.0);
    int32_t id;
    if (!Function_Find("action_draw_health", &id)) Action_RegisterFunctions();
  }
  void DrawHealth(int back, int bar) {
    int32_t id = -1;
    ASSERT_TRUE(Function_Find("action_draw_health", &id));
    RValue args[6] = {RValue_MakeReal(2), RValue_MakeReal(2), RValue_MakeReal(37), RValue_MakeReal(9),
                      RValue_MakeReal(back), RValue_MakeReal(bar)};
    RValue result = RValue_MakeReal(0.0);
    Builtin_Invoke(&g_BuiltinFunctions[id], result, nullptr, nullptr, 6, args);
  }
  static uint32_t Script(const testsupport::Rgba& p) { return (uint32_t)p.r | (uint32_t)p.g << 8 | (uint32_t)p.b << 16; }

  harness::ErrorCapture errors_;
  harness::RunSettings settings_;
};

TEST_F(ActionHealthBarTest, BackAndBarColoursComeFromThePalette) {
  const std::vector<std::pair<int, int>> cases = {{0, 0}, {6, 12}, {16, 1}, {4, 7}, {11, 5}, {30, 40}, {1, 17}, {3, 2}};
  for (const auto& [back, bar] : cases) {
    SCOPED_TRACE("back " + std::to_string(back) + " bar " + std::to_string(bar));
    Graphics_Clear(kBackground, 1.0f, 0, 1);
    DrawHealth(back, bar);
    GraphicsFlush();
    const std::vector<testsupport::Rgba> pixels = ReadBack();
    // Half the health: the left part holds the bar, the right part the back.
    const testsupport::Rgba left = pixels[(size_t)(5 * width_ + 8)];
    const testsupport::Rgba right = pixels[(size_t)(5 * width_ + 30)];
    EXPECT_EQ(Script(left), kHalfBar.at(bar));
    if (back >= 1) {
      EXPECT_EQ(Script(right), kBack.count(back) ? kBack.at(back) : 0x000000u);
    } else {
      EXPECT_EQ(Script(right), 0x604020u) << "no back is drawn";
    }
  }
  EXPECT_TRUE(errors_.Empty()) << errors_.Reports();
}

}  // namespace
