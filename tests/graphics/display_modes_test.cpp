/*
 * Checks querying and changing the screen mode against a fake adapter and a fake applier. Each
 * test starts from one adapter with four modes, and a request has to match a listed mode before
 * the applier sees it. The applier's answer then decides whether the getters report the new mode
 * or the old one. The last test puts back the saved applier and swaps in an off-screen adapter.
 */
#include "graphics/display_modes.h"

#include <gtest/gtest.h>

#include <vector>

#include "run_settings_builder.h"

namespace {

// The applier is a plain function, so its record and its answer live at file scope and outlast a
// test unless Reset clears them.
std::vector<DisplayModeInfo> s_applied;
bool s_accept = true;

bool FakeApply(const DisplayModeInfo& mode) {
  s_applied.push_back(mode);
  return s_accept;
}

bool operator==(const DisplayModeInfo& a, const DisplayModeInfo& b) {
  return a.width == b.width && a.height == b.height && a.bitsPerPixel == b.bitsPerPixel &&
         a.refreshRate == b.refreshRate;
}

// One screen at 1920x1080, 32 bits, 60 Hz, listing a few modes; the game
// window is a fake that records the modes put on it.
class DisplayModesTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }

  void Reset() {
    AdapterInfo screen;
    screen.width = 1920;
    screen.height = 1080;
    screen.bitsPerPixel = 32;
    screen.refreshRate = 60;
    screen.modes = {{1920, 1080, 32, 60}, {1920, 1080, 32, 144}, {1280, 720, 32, 60}, {800, 600, 16, 75}};
    settings_.Adapters({screen}).ApplyDisplayMode(FakeApply);
    s_applied.clear();
    s_accept = true;
  }

  // What puts a mode on the game window without the fake.
  const DisplayModeApplier savedApply_ = g_ApplyDisplayMode;
  harness::RunSettings settings_;
};

TEST_F(DisplayModesTest, TestMatchesOnlyTheValuesAboveZero) {
  struct Case {
    int32_t width, height, frequency, depth;
    bool listed;
  };
  // All values above zero must match within one mode: -1, 600, -1, 16 compares only height and
  // depth and finds 800x600, while 1280x720 at 144 Hz fails because 144 Hz is listed only for
  // 1920x1080.
  const Case cases[] = {
      {1280, 720, 60, 32, true},   {1280, 720, 0, 0, true},   {0, 0, 144, 0, true},  {-1, 600, -1, 16, true},
      {0, 0, 0, 0, true},          {1280, 720, 144, 0, false}, {1024, 768, 0, 0, false}, {800, 600, 0, 32, false},
      {0, 0, 0, 24, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Graphics_TestDisplayMode(c.width, c.height, c.frequency, c.depth), c.listed)
        << c.width << "x" << c.height << " " << c.frequency << " Hz " << c.depth << " bits";
  }
}

TEST_F(DisplayModesTest, SetKeepsTheCurrentValuesLeftOutAndBecomesTheCurrentMode) {
  struct Case {
    const char* name;
    // The setters take frequency before depth, but DisplayModeInfo holds depth before frequency,
    // so 75, 16 in a call becomes 16, 75 in the expected mode.
    bool (*set)();
    DisplayModeInfo applied;
  };
  const Case cases[] = {
      {"mode", [] { return Graphics_SetDisplayMode(1280, 720, 0, -1); }, {1280, 720, 32, 60}},
      {"size", [] { return Graphics_SetDisplaySize(1280, 720); }, {1280, 720, 32, 60}},
      {"frequency", [] { return Graphics_SetDisplayFrequency(144); }, {1920, 1080, 32, 144}},
      {"whole mode", [] { return Graphics_SetDisplayMode(800, 600, 75, 16); }, {800, 600, 16, 75}},
  };
  for (const Case& c : cases) {
    // A successful set changes the current mode, which the next case would otherwise inherit for
    // the values it leaves out.
    Reset();
    ASSERT_TRUE(c.set()) << c.name;
    ASSERT_EQ(s_applied.size(), 1u) << c.name;
    EXPECT_TRUE(s_applied[0] == c.applied) << c.name;
    EXPECT_EQ(Graphics_GetScreenWidth(), c.applied.width) << c.name;
    EXPECT_EQ(Graphics_GetScreenHeight(), c.applied.height) << c.name;
    EXPECT_EQ(Graphics_GetDisplayFrequency(), c.applied.refreshRate) << c.name;
    EXPECT_EQ(Graphics_GetDisplayColourDepth(), c.applied.bitsPerPixel) << c.name;
  }
}

TEST_F(DisplayModesTest, AModeMissingFromTheListOrRefusedChangesNothing) {
  // 16 bits only at 800x600; 1280x720 only at 60 Hz.
  EXPECT_FALSE(Graphics_SetDisplayColourDepth(16));
  EXPECT_FALSE(Graphics_SetDisplayMode(1280, 720, 144, 0));
  EXPECT_FALSE(Graphics_SetDisplaySize(1024, 768));
  EXPECT_TRUE(s_applied.empty());
  s_accept = false;
  // This size with the current 32 bits and 60 Hz is listed, so the request reaches the applier:
  // one record, yet the current mode stays.
  EXPECT_FALSE(Graphics_SetDisplaySize(1280, 720));
  EXPECT_EQ(s_applied.size(), 1u);
  EXPECT_EQ(Graphics_GetScreenWidth(), 1920);
  EXPECT_EQ(Graphics_GetDisplayFrequency(), 60);
}

TEST_F(DisplayModesTest, HeadlessAnswersFromTheOffScreenAdapterAndChangesNothing) {
  settings_.ApplyDisplayMode(savedApply_);  // the game window's, and there is none
  Graphics_EnumerateAdapters(false, 320, 200);
  EXPECT_EQ(Graphics_GetScreenWidth(), 320);
  EXPECT_EQ(Graphics_GetScreenHeight(), 200);
  EXPECT_EQ(Graphics_GetDisplayFrequency(), 60);
  EXPECT_EQ(Graphics_GetDisplayColourDepth(), 32);
  EXPECT_TRUE(Graphics_TestDisplayMode(320, 200, 60, 32));
  // The same mode has just tested as listed, so the failure comes from applying it.
  EXPECT_FALSE(Graphics_SetDisplayMode(320, 200, 60, 32));
  // No display: the cursor is at 0, 0 and moving it is a no-op.
  Graphics_SetMousePosition(10, 20);
  EXPECT_EQ(Graphics_GetMouseX(), 0);
  EXPECT_EQ(Graphics_GetMouseY(), 0);

  // With no adapter at all, the getters answer -1.
  g_Adapters.clear();
  EXPECT_EQ(Graphics_GetDisplayFrequency(), -1);
  EXPECT_EQ(Graphics_GetDisplayColourDepth(), -1);
  EXPECT_FALSE(Graphics_SetDisplaySize(320, 200));
}

}  // namespace
