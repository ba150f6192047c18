// Fitting the window the package asks for to the screen, and the runner's
// own icon.
#include <gtest/gtest.h>

#include "input/input_lifecycle.h"

namespace {

struct FitCase {
  const char* what;
  int32_t width, height;
  uint32_t flags;
  int32_t frame;
  int32_t fittedWidth, fittedHeight;
};

// A 1024 x 768 screen.
const FitCase kFitCases[] = {
    {"fits as asked", 800, 600, 0, 30, 800, 600},
    {"too wide: width only", 2000, 500, 0, 30, 1024, 500},
    {"too wide, keep aspect: height by the same factor", 2000, 500, WINDOW_OPTION_KEEP_ASPECT, 30, 1024, 256},
    {"too tall: to the screen less the frame", 640, 900, 0, 30, 640, 738},
    {"too tall, keep aspect", 640, 900, WINDOW_OPTION_KEEP_ASPECT, 30, 524, 738},
    {"borderless windows take no frame", 640, 900, WINDOW_OPTION_BORDERLESS, 30, 640, 768},
    {"just fits the frame", 640, 738, 0, 30, 640, 738},
    // 1024/3000 in single precision times 1000 is 341.333..; then the height
    // fits and nothing more changes.
    {"both sides, keep aspect", 3000, 1000, WINDOW_OPTION_KEEP_ASPECT, 30, 1024, 341},
    // Width first (height 1536), then the height shrinks the width again.
    {"both sides in turn, keep aspect", 2048, 3072, WINDOW_OPTION_KEEP_ASPECT, 30, 492, 738},
};

TEST(WindowFitTest, ARequestedSizeShrinksToTheScreen) {
  for (const FitCase& c : kFitCases) {
    int32_t w = c.width, h = c.height;
    MainWindow_FitToScreen(&w, &h, 1024, 768, c.frame, c.flags);
    EXPECT_EQ(w, c.fittedWidth) << c.what;
    EXPECT_EQ(h, c.fittedHeight) << c.what;
  }
}

TEST(WindowFitTest, TheIconIsAnOpaqueTileWithTransparentCorners) {
  const std::vector<uint8_t> icon = MainWindow_IconPixels(32);
  ASSERT_EQ(icon.size(), 32u * 32u * 4u);
  auto alpha = [&](int x, int y) { return icon[(y * 32 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(31, 31), 0);
  EXPECT_EQ(alpha(16, 2), 0xFF);
  // The middle is the light triangle, the left edge the dark tile.
  EXPECT_GT(icon[(16 * 32 + 14) * 4], 0xC0);
  EXPECT_LT(icon[(16 * 32 + 3) * 4], 0x40);
}

}  // namespace
