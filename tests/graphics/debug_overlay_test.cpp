// The debug overlay: timing bars recorded on a clock driven by hand (nesting,
// the 1024-bar limit, ends without an open bar), the frame rates and their
// statistics with the exit report (none before a frame is counted), the
// clicks that open the panel and close it, and the overlay drawn on the
// off-screen device against a numpy picture of the same bars, ticks,
// outlined text and panel.
#include "graphics/debug_overlay.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/console.h"
#include "graphics/frame_services.h"
#include "graphics/graphics_services.h"
#include "graphics/texture_table.h"
#include "graphics/vertex_batch.h"
#include "graphics/view_ports.h"
#include "offscreen_gl.h"
#include "python_oracle.h"
#include "run_settings_builder.h"
#include "string_console.h"

namespace {

int64_t s_Now = 0;
int64_t HandClock() { return s_Now; }
void NoSleep(int64_t) {}

// The overlay's state and hooks as a test leaves them.
class OverlayState {
 public:
  OverlayState() {
    Timing_SetTimeSource(HandClock, NoSleep);
    s_Now = 0;
    settings_.DefaultFrameTiming();
  }
  ~OverlayState() {
    Timing_SetTimeSource(nullptr, nullptr);
    DebugOverlay_InstallHooks(DebugOverlayHooks{});
    DebugOverlay_SetFont(OverlayFont{});
  }

 private:
  harness::RunSettings settings_;
};

TEST(TimingBars, NestedBarsCloseInnermostFirstAndExtraOnesAreDropped) {
  OverlayState state;
  s_Now = 100;
  TimingBar_Begin(0xFF0000FF, "A");  // starts the frame: "Total" first
  s_Now = 150;
  TimingBar_Begin(0xFF00FF00, "B");
  s_Now = 180;
  TimingBar_End();
  s_Now = 300;
  TimingBar_End();
  const FrameTiming& t = g_FrameTiming;
  ASSERT_EQ(t.barCount, 3);
  EXPECT_STREQ(t.bars[0].label, "Total");
  EXPECT_EQ(t.bars[0].colour, 0xFF000080u);
  EXPECT_EQ(t.frameStart, 100);
  EXPECT_EQ(t.bars[1].start, 100);
  EXPECT_EQ(t.bars[1].end, 300);
  EXPECT_EQ(t.bars[2].start, 150);
  EXPECT_EQ(t.bars[2].end, 180);
  EXPECT_EQ(t.depth, 1);  // "Total" is still open

  // The frame's 1024th bar is the last one kept; an end without an open bar
  // does nothing.
  TimingBar_StartFrame();
  for (int i = 0; i < 2000; i++) TimingBar_Begin(0xFFFFFFFF, "many");
  EXPECT_EQ(t.barCount, TIMING_BAR_LIMIT);
  EXPECT_EQ(t.depth, TIMING_BAR_LIMIT);
  for (int i = 0; i < 3000; i++) TimingBar_End();
  EXPECT_EQ(t.depth, 0);
  EXPECT_EQ(t.barCount, TIMING_BAR_LIMIT);
}

TEST(TimingBars, FrameRatesAndTheirStatisticsAfterTheFirstHundredFrames) {
  OverlayState state;
  testsupport::StringConsole console;
  harness::RunSettings settings;
  settings.DebugConsole(&console).FrameEndPresentTime(5000);
  // A frame of 15 ms (plus 5 ms presenting): 50 frames a second.
  auto frame = [](int64_t length) {
    TimingBar_StartFrame();
    s_Now += length;
    DebugOverlay_Draw();
  };
  for (int i = 0; i < 101; i++) frame(15000);
  EXPECT_EQ(g_FrameTiming.fps, 50);
  EXPECT_NEAR(g_FrameTiming.fpsReal, 66.6667f, 0.001f);
  EXPECT_FALSE(g_FrameTiming.active);
  // After 101 frames nothing is counted yet.
  EXPECT_EQ(g_FrameTiming.minimumFps, 2147483647);
  EXPECT_EQ(g_FrameTiming.maximumFps, -2147483647 - 1);
  EXPECT_EQ(g_FrameTiming.averageFps, 30);
  // With no frame counted the exit report has no rates to give: it prints
  // nothing (a run that never started a game ends without a table).
  DebugOverlay_ReportFrameRates();
  EXPECT_EQ(console.text, "");

  frame(15000);  // 50
  frame(5000);   // 100
  frame(35000);  // 25
  EXPECT_EQ(g_FrameTiming.minimumFps, 25);
  EXPECT_EQ(g_FrameTiming.maximumFps, 100);
  // Halved toward each new figure: (30 + 50) / 2, then with 100, then with 25.
  EXPECT_EQ(g_FrameTiming.averageFps, 47);
  DebugOverlay_ReportFrameRates();
  const std::string dashes(63, '-');
  EXPECT_EQ(console.text, dashes + "\nminFPS, maxFPS, avgFPS\n25, 100, 47\n" + dashes + "\n");
  // A frame measured at no time at all does not divide by zero.
  settings.FrameEndPresentTime(0);
  frame(0);
  EXPECT_EQ(g_FrameTiming.fps, 1000000);
}

// Presses at cell centres of the 10 x 10 grid over a 640 x 480 window.
struct Presses {
  int32_t switches = 0;
  bool pending = false;
  int32_t x = 0, y = 0;
};
Presses* s_Presses = nullptr;

class OverlayClicksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.KeepDevice().BackBufferSize(640, 480);
    s_Presses = &presses_;
    DebugOverlayHooks hooks;
    hooks.switches = &presses_.switches;
    hooks.pressed = [](int32_t* x, int32_t* y) {
      *x = s_Presses->x;
      *y = s_Presses->y;
      const bool pressed = s_Presses->pending;
      s_Presses->pending = false;
      return pressed;
    };
    DebugOverlay_InstallHooks(hooks);
  }
  void TearDown() override { s_Presses = nullptr; }

  // A frame in which the mouse goes down at (x, y), or a frame without.
  void Press(int32_t x, int32_t y) {
    presses_.pending = true;
    presses_.x = x;
    presses_.y = y;
    DebugOverlay_Draw();
  }
  void Cell(int32_t cx, int32_t cy) { Press(cx * 64 + 32, cy * 48 + 24); }

  OverlayState state_;
  Presses presses_;
  harness::RunSettings settings_;
};

TEST_F(OverlayClicksTest, ACornerSequenceOpensThePanelAndCloseHidesPanelAndMenu) {
  const int32_t panel[][2] = {{0, 0}, {9, 0}, {9, 9}, {0, 9}, {0, 0}, {4, 4}, {4, 4}};
  // A wrong press on the way starts the sequence again.
  for (int i = 0; i < 3; i++) Cell(panel[i][0], panel[i][1]);
  Cell(5, 5);
  for (int i = 0; i < 6; i++) Cell(panel[i][0], panel[i][1]);
  EXPECT_EQ(presses_.switches, 0);
  Cell(panel[6][0], panel[6][1]);
  EXPECT_EQ(presses_.switches, OVERLAY_PANEL);
  // Frames without a press change nothing.
  DebugOverlay_Draw();
  EXPECT_EQ(presses_.switches, OVERLAY_PANEL);

  const int32_t menu[][2] = {{0, 0}, {4, 0}, {9, 0}, {4, 0}, {0, 0}, {4, 4}, {4, 9}, {4, 4}};
  for (const auto& cell : menu) Cell(cell[0], cell[1]);
  EXPECT_EQ(presses_.switches, OVERLAY_PANEL | OVERLAY_MENU);
  // The menu's two lines flip the frame rate and the audio read-out.
  Press(40, 15);
  EXPECT_EQ(presses_.switches, OVERLAY_PANEL | OVERLAY_MENU | OVERLAY_FRAME_RATE);
  Press(40, 35);
  EXPECT_EQ(presses_.switches, OVERLAY_PANEL | OVERLAY_MENU | OVERLAY_FRAME_RATE | OVERLAY_AUDIO_VOICES);
  Press(40, 15);
  EXPECT_EQ(presses_.switches, OVERLAY_PANEL | OVERLAY_MENU | OVERLAY_AUDIO_VOICES);
  // CLOSE hides the panel and the menu at once.
  Press(640 - 50, 90);
  EXPECT_EQ(presses_.switches, OVERLAY_AUDIO_VOICES);
}

// ---- The overlay on the off-screen device ----

constexpr int kWidth = 128;
constexpr int kHeight = 104;

// The test font: every glyph a solid block of the fully white texture.
// Letters and punctuation 3 x 5, the space 2 x 4, digits without a glyph.
OverlayFont TestFont(int32_t texture) {
  OverlayFont font;
  font.texture = texture;
  for (int c = 33; c < 127; c++) {
    font.glyphs[c][0] = (uint8_t)(4 * (c % 32));
    font.glyphs[c][1] = (uint8_t)(8 * (c / 32));
    font.glyphs[c][2] = 3;
    font.glyphs[c][3] = 5;
  }
  font.glyphs[(unsigned char)' '][2] = 2;
  font.glyphs[(unsigned char)' '][3] = 4;
  for (int c = '0'; c <= '9'; c++) font.glyphs[c][2] = font.glyphs[c][3] = 0;
  return font;
}

const char* const kOverlayModel = R"py(
import sys, numpy as np
W, H = 128, 104
img = np.zeros((H, W, 3))
img[:, :] = (64, 128, 255)      # the clear colour
unsure = np.zeros((H, W), bool)
ys, xs = np.mgrid[0:H, 0:W]
cx, cy = xs + 0.5, ys + 0.5

def rect(x0, y0, x1, y1, rgb, alpha=1.0):
    inside = (cx > x0) & (cx < x1) & (cy > y0) & (cy < y1)
    img[inside] = np.array(rgb) * alpha + img[inside] * (1 - alpha)
    for e in (x0, x1):
        unsure[(np.abs(cx - e) < 0.05) & (cy > y0) & (cy < y1)] = True

# Glyph advances: letters and punctuation 3, space 2, digits 0, tabs to the
# next multiple of 64, anything else 6.
def glyph(c):
    if c == ' ': return (2, 0)
    if c.isdigit(): return (0, 0)
    if 33 <= ord(c) < 127: return (3, 5)
    return (6, 0)

def width(s):
    return sum(glyph(c)[0] for c in s)

def text(x, y, s, rgb):
    pen = int(x)
    for c in s:
        if c == '\t':
            pen = int((pen + 63) / 64) * 64
            continue
        w, h = glyph(c)
        if h and c != ' ':
            rect(pen, int(y), pen + w, int(y) + h, rgb)
        pen += w

def outlined(x, y, s):
    for dx, dy in ((-1, -1), (1, -1), (-1, 1), (1, 1)):
        text(x + dx, y + dy, s, (0, 0, 0))
    text(x, y, s, (255, 255, 255))

# Timing bars across W for 66666.664 microseconds: Total, A, then B inside A.
S = 66666.664
for start, end, rgb in ((0, 26041.666, (128, 0, 0)), (5208.333, 20833.333, (0, 255, 0)),
                        (10416.666, 15625.0, (255, 0, 0))):
    rect(start / S * W, 10, end / S * W, 20, rgb)
# The ticks: too thin to place exactly, so their columns are left out.
for q in range(5):
    unsure[7:22, max(q * 32 - 1, 0):min(q * 32 + 1, W)] = True
outlined(0, 0, "50fps\t\t(3)(4)")
# The panel over all of it, three quarters black.
rect(0, 0, W, 100, (0, 0, 0), 192 / 255)
line = "Kavo Games Runner v1.0(999)[r32908] "
text((W + 1 - width(line)) * 0.5, 40, line, (255, 255, 255))
game = "Game : Demo v2.5"
text((W + 1 - width(game)) * 0.5, 54, game, (255, 255, 255))
text(W - 80, 80, "CLOSE", (255, 255, 255))
text(10, 10, "FPS : ON", (255, 255, 255))
text(10, 30, "AUDIO : OFF", (255, 255, 255))
out = np.round(img).astype(int)
for j in range(H):
    print(" ".join("-" if unsure[j, i] else "%d,%d,%d" % tuple(out[j, i]) for i in range(W)))
)py";

class DebugOverlayPixelsTest : public testsupport::OffscreenDeviceTest {
 protected:
  DebugOverlayPixelsTest() : OffscreenDeviceTest(kWidth, kHeight) {}
};

TEST_F(DebugOverlayPixelsTest, BarsTicksTextAndPanelMatchTheModel) {
  OverlayState state;
  const std::vector<uint32_t> white(256 * 128, 0xFFFFFFFFu);
  const int32_t texture = GR_Texture_CreateFromData(256, 128, white.data(), 4);
  ASSERT_GE(texture, 0);
  DebugOverlay_SetFont(TestFont(texture));
  EXPECT_EQ(DebugOverlay_LineHeight(), 6);
  int32_t switches = OVERLAY_FRAME_RATE | OVERLAY_PANEL | OVERLAY_MENU;
  DebugOverlayHooks hooks;
  hooks.switches = &switches;
  hooks.game = [](const char** name, int32_t* major, int32_t* minor) {
    *name = "Demo";
    *major = 2;
    *minor = 5;
    return true;
  };
  DebugOverlay_InstallHooks(hooks);
  Graphics_Clear(0xFFFF8040, 1.0f, 0, 1);  // 0xAABBGGRR: red 64, green 128, blue 255
  // x = microseconds / 66666.664 x 128: A from 10 to 40, B from 20 to 30,
  // the frame's end at 50.
  TimingBar_StartFrame();
  s_Now = 5208;
  TimingBar_Begin(0xFF00FF00, "A");
  s_Now = 10417;
  TimingBar_Begin(0xFF0000FF, "B");
  s_Now = 15625;
  TimingBar_End();
  s_Now = 20833;
  TimingBar_End();
  s_Now = 26042;
  DebugOverlay_Draw();
  GraphicsFlush();

  const std::vector<testsupport::Rgba> pixels = ReadBack();
  const std::vector<std::string> expected = oracle::RunPython(kOverlayModel, "");
  ASSERT_EQ(expected.size(), (size_t)kHeight);
  int mismatches = 0;
  for (int y = 0; y < kHeight; y++) {
    std::istringstream row(expected[y]);
    for (int x = 0; x < kWidth; x++) {
      std::string cell;
      row >> cell;
      if (cell == "-") continue;
      int r, g, b;
      ASSERT_EQ(std::sscanf(cell.c_str(), "%d,%d,%d", &r, &g, &b), 3);
      const testsupport::Rgba& p = pixels[(size_t)y * kWidth + x];
      // Blending rounds to the nearest step or the one beside it.
      if (std::abs(p.r - r) > 1 || std::abs(p.g - g) > 1 || std::abs(p.b - b) > 1) {
        if (++mismatches <= 10) ADD_FAILURE() << "pixel " << x << "," << y << " is " << p << ", model " << cell;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  // The tick at a quarter of the width is drawn in one of its two columns.
  auto grey = [](const testsupport::Rgba& p) { return p.r == p.g && p.g == p.b && p.r >= 60; };
  const testsupport::Rgba left = pixels[14 * kWidth + 31], right = pixels[14 * kWidth + 32];
  EXPECT_TRUE(grey(left) || grey(right)) << left << " " << right;
  // The drawing state is put back: the 2-D view of the test again.
  EXPECT_FALSE(g_FrameTiming.active);
  GR_Texture_Free(texture);
}

TEST_F(DebugOverlayPixelsTest, TextAdvancesTabsToMultiplesOf64AndSkipsUnknownCharacters) {
  OverlayState state;
  DebugOverlay_SetFont(TestFont(-1));
  DebugOverlay_BeginDraw();
  EXPECT_EQ(DebugOverlay_DrawText(70, 0, 1, 1, 0xFFFFFFFF, "\t", 10), 58);
  EXPECT_EQ(DebugOverlay_DrawText(0, 0, 1, 1, 0xFFFFFFFF, "ab cd", 10), 14);
  EXPECT_EQ(DebugOverlay_DrawText(0, 0, 2, 1, 0xFFFFFFFF, "ab cd", 3), 16);
  // Characters past the glyph table advance by a fixed amount.
  EXPECT_EQ(DebugOverlay_DrawText(0, 0, 1, 1, 0xFFFFFFFF, "\xC3\xA9", 10), 12);
  EXPECT_EQ(DebugOverlay_TextWidth("ab cd", 100), 14);
  EXPECT_EQ(DebugOverlay_Printf(5, 5, 0xFF000000, 0xFFFFFFFF, "%s", "abc"), 11);
  EXPECT_EQ(DebugOverlay_Printf(5, 5, 0xFF000000, 0xFFFFFFFF, nullptr), 0);
  DebugOverlay_EndDraw();
  GraphicsFlush();
}

}  // namespace

namespace {

// A font maker that counts its calls and makes a one-pixel texture with two
// known advances.
int s_FontsMade = 0;
int32_t s_MadeIn = -1;
bool MakeCountedFont(OverlayFont* font) {
  ++s_FontsMade;
  const uint32_t white = 0xFFFFFFFFu;
  s_MadeIn = GR_Texture_CreateFromData(1, 1, &white, 4);
  font->texture = s_MadeIn;
  font->glyphs[(unsigned char)'a'][2] = 5;
  font->glyphs[(unsigned char)'b'][2] = 7;
  font->glyphs[(unsigned char)' '][3] = 9;
  return true;
}

class DebugOverlayFontTest : public testsupport::OffscreenDeviceTest {
 protected:
  DebugOverlayFontTest() : OffscreenDeviceTest(kWidth, kHeight) {}
};

// Start-up makes no font: it holds a texture slot, the textures made after
// it take the ids after that slot, and the first measure makes the font once,
// in the held slot, leaving the slot it was made in free.
TEST_F(DebugOverlayFontTest, FontIsMadeOnFirstUseInTheSlotHeldAtStartUp) {
  OverlayState state;
  DebugOverlayHooks hooks;
  hooks.makeFont = MakeCountedFont;
  DebugOverlay_InstallHooks(hooks);
  s_FontsMade = 0;

  DebugOverlay_Init();
  EXPECT_EQ(s_FontsMade, 0);
  const uint32_t white = 0xFFFFFFFFu;
  const int32_t later = GR_Texture_CreateFromData(1, 1, &white, 4);
  ASSERT_GE(later, 0);
  DebugOverlay_Init();  // a second start holds no second slot
  EXPECT_EQ(s_FontsMade, 0);

  EXPECT_EQ(DebugOverlay_TextWidth("ab", 2), 12);
  EXPECT_EQ(s_FontsMade, 1);
  const int32_t held = DebugOverlay_Font().texture;
  EXPECT_LT(held, later);
  EXPECT_TRUE(GR_Texture_Exists(held));
  EXPECT_EQ(DebugOverlay_LineHeight(), 11);
  // The slot the maker's texture first took is free again.
  EXPECT_NE(s_MadeIn, held);
  EXPECT_FALSE(GR_Texture_Exists(s_MadeIn));
  EXPECT_EQ(GR_Texture_CreateFromData(1, 1, &white, 4), s_MadeIn);

  // Made once for the process.
  DebugOverlay_Init();
  EXPECT_EQ(DebugOverlay_TextWidth("ba", 2), 12);
  EXPECT_EQ(s_FontsMade, 1);
}

// A font given outright is kept: the pending font is not made over it.
TEST_F(DebugOverlayFontTest, FontGivenBeforeFirstUseIsKept) {
  OverlayState state;
  DebugOverlayHooks hooks;
  hooks.makeFont = MakeCountedFont;
  DebugOverlay_InstallHooks(hooks);
  s_FontsMade = 0;
  DebugOverlay_Init();
  OverlayFont given;
  given.glyphs[(unsigned char)'a'][2] = 3;
  DebugOverlay_SetFont(given);
  EXPECT_EQ(DebugOverlay_TextWidth("aa", 2), 6);
  EXPECT_EQ(s_FontsMade, 0);
}

}  // namespace
