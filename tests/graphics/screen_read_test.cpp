// Reading a rectangle of the screen: it is clipped to the view area's size,
// and nothing is made when less than a pixel is left.
#include "graphics/screen_read.h"

#include <gtest/gtest.h>

#include "core/memory_manager.h"
#include "graphics/view_area.h"
#include "run_settings_builder.h"

namespace {

TEST(ScreenRead, RectangleIsClippedToTheViewArea) {
  harness::RunSettings settings;
  settings.KeepViewAreaState();
  GR_ViewArea_Set(0, 0, 640, 480, 0);
  const struct {
    int32_t x, y, width, height;
    int32_t wantWidth, wantHeight;  // 0: nothing made
  } cases[] = {
      {0, 0, 640, 480, 640, 480}, {-20, -10, 100, 50, 100, 50}, {630, 470, 50, 50, 10, 10},
      {640, 0, 10, 10, 0, 0},     {700, 0, 10, 10, 0, 0},       {0, 480, 10, 10, 0, 0},
      {10, 10, 0, 5, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " " << c.width << "x" << c.height);
    int32_t width = -1;
    int32_t height = -1;
    uint8_t* bitmap = GR_Screen_ToBitmap(c.x, c.y, c.width, c.height, &width, &height);
    if (c.wantWidth == 0) {
      EXPECT_EQ(bitmap, nullptr);
      continue;
    }
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(width, c.wantWidth);
    EXPECT_EQ(height, c.wantHeight);
    MM_Free(bitmap);
  }
}

}  // namespace
