// The colour, blend and pixel built-ins: colours made and taken apart
// against a Python model of the HSV conversions, the run's order, the alpha
// test's settings, single pixels read through the view, and screenshots
// saved as opaque PNG files that the Python image library and pngcheck read.
#include "graphics/colour_builtins.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "builtin_call.h"
#include "graphics/display_size.h"
#include "graphics/drawing_settings.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/primitives_2d.h"
#include "graphics/surfaces.h"
#include "graphics/vertex_batch.h"
#include "python_oracle.h"
#include "save_area_fixture.h"
#include "surface_device_test.h"

namespace {

using builtincall::Number;

// One name stands for the whole run, so whichever test comes first registers it and later ones in
// the same process leave it alone.
void EnsureRegistered() {
  int32_t id;
  if (!Function_Find("make_colour_hsv", &id)) GR_RegisterColourFunctions();
}

// The conversions written from their definitions: the fractions and angles
// in single precision, as the runtime keeps them (an exact half such as the
// saturation 42.5 of 0x0A0B0C comes out below it there), the bytes from them
// in double precision. One output line per input line.
const char kHsvModel[] = R"(
import sys
from numpy import float32 as f32
def byte(x):
    return max(0, min(255, int(float(x) * 255 + 0.5)))
def to_rgb(h, s, v):
    h, s, v = h & 255, s & 255, v & 255
    S, V = f32(s / 255), f32(v / 255)
    if S == 0:
        r = g = b = V
    else:
        H = f32(h * 360 / 255)
        if H == 360: H = f32(0)
        H = H / f32(60)
        i = int(H); f = H - f32(i)
        one = f32(1)
        p, q, t = V * (one - S), V * (one - S * f), V * (one - S * (one - f))
        r, g, b = [(V, t, p), (q, V, p), (p, V, t), (p, q, V), (t, p, V), (V, p, q)][i]
    return byte(r) | byte(g) << 8 | byte(b) << 16
def to_hsv(c):
    r, g, b = f32((c & 255) / 255), f32((c >> 8 & 255) / 255), f32((c >> 16 & 255) / 255)
    V = max(r, g, b); d = V - min(r, g, b)
    S = d / V if V else f32(0)
    H = f32(0)
    if S != 0:
        if r == V: H = (g - b) * f32(60) / d
        elif g == V: H = (b - r) * f32(60) / d + f32(120)
        else: H = (r - g) * f32(60) / d + f32(240)
        if H < 0: H += f32(360)
    return max(0, min(255, int(float(H) * 255 / 360 + 0.5))), byte(S), byte(V)
for line in open(sys.argv[1]):
    f = line.split()
    if f[0] == 'rgb':
        print(to_rgb(*map(int, f[1:4])))
    else:
        print(*to_hsv(int(f[1])))
)";

TEST(ColourBuiltinsTest, HsvConversionsFollowTheModel) {
  EnsureRegistered();
  // Hues 42 and 43 fall on either side of 60 degrees (59.3 and 60.7), 127 and 128 on either side
  // of 180. Hue 255 is a full turn and counts as 0. Values outside a byte keep their low eight
  // bits, so {-1, 256, 511} is {255, 0, 255}, which is white because its saturation is 0.
  const int triples[][3] = {{0, 0, 255},    {85, 255, 255}, {300, 255, 255}, {170, 255, 128}, {0, 255, 255},
                            {42, 200, 100}, {43, 200, 100}, {127, 128, 64},  {128, 1, 250},   {213, 255, 255},
                            {255, 255, 255}, {254, 90, 30}, {-1, 256, 511},  {21, 255, 1},    {200, 0, 0}};
  // Greys and black have no saturation and so take hue 0; black would also divide by zero without
  // its own case. In 0xFF00FF red is the largest and blue exceeds green, so the hue starts at -60,
  // becomes 300 degrees and reads as 213.
  const int colours[] = {0x0000FF, 0x00FF00, 0xFF0000, 0x808080, 0x000000, 0xFFFFFF, 0x123456, 0xFF00FF,
                         0x01FE7F, 0x7F0001, 0x00FFFF, 0x0A0B0C, 0x00007F, 0x400080};
  std::ostringstream input;
  for (const auto& t : triples) input << "rgb " << t[0] << " " << t[1] << " " << t[2] << "\n";
  for (int c : colours) input << "hsv " << c << "\n";
  const std::vector<std::string> expected = oracle::RunPython(kHsvModel, input.str());
  // Stops here if the script gave too few lines, since the loops below index the answers by
  // position: first the triples, then the colours, in the order they were written.
  ASSERT_EQ(expected.size(), std::size(triples) + std::size(colours));

  size_t line = 0;
  for (const auto& t : triples) {
    SCOPED_TRACE("hsv " + std::to_string(t[0]) + " " + std::to_string(t[1]) + " " + std::to_string(t[2]));
    const std::vector<builtincall::Arg> args = {(double)t[0], (double)t[1], (double)t[2]};
    EXPECT_EQ(std::to_string((long)Number("make_colour_hsv", args)), expected[line]);
    // Both spellings have to give the same result.
    EXPECT_EQ(Number("make_color_hsv", args), Number("make_colour_hsv", args));
    line++;
  }
  for (int c : colours) {
    SCOPED_TRACE("colour " + std::to_string(c));
    const std::string got = std::to_string((int)Number("colour_get_hue", {(double)c})) + " " +
                            std::to_string((int)Number("colour_get_saturation", {(double)c})) + " " +
                            std::to_string((int)Number("color_get_value", {(double)c}));
    EXPECT_EQ(got, expected[line++]);
  }
  // The examples the conversions are known by.
  EXPECT_EQ(Number("make_colour_hsv", {85.0, 255.0, 255.0}), 0x00FF00);
  EXPECT_EQ(Number("make_colour_hsv", {0.0, 0.0, 255.0}), 0xFFFFFF);
  // 300 keeps its low eight bits, 300 - 256 = 44, and is not clamped to 255.
  EXPECT_EQ(Number("make_colour_hsv", {300.0, 255.0, 255.0}), Number("make_colour_hsv", {44.0, 255.0, 255.0}));
}

// Components are added without masking, so a green of 300 adds 300 * 256 and carries into blue.
// The negative cases fit division that drops the fraction: -300 / 256 gives -1, where an
// arithmetic shift would give -2, and -196611 / 65536 gives -3 rather than -4.
TEST(ColourBuiltinsTest, ComponentsSpillAndKeepTheirSignAndMergesRoundHalvesToEven) {
  EnsureRegistered();
  // In the merges each component is mixed by itself. Halfway from 0 to 255 is 127.5, which goes to
  // the even 128. A quarter of the way from 0x0000FF to 0xFF0000 leaves red at 191.25, so 0xBF,
  // and brings blue to 63.75, so 0x40.
  const struct {
    const char* name;
    std::vector<builtincall::Arg> args;
    double expected;
  } cases[] = {
      {"make_colour_rgb", {255.0, 0.0, 0.0}, 255},
      {"make_colour_rgb", {256.0, 0.0, 0.0}, 256},
      {"make_color", {0.0, 300.0, 1.0}, 300 * 256 + 65536},
      {"make_colour", {-1.0, 0.0, 0.0}, -1},
      // Past 32 bits the sum wraps as the processor's integers do.
      {"make_color_rgb", {0.0, 0.0, 65536.0}, 0},
      {"colour_get_red", {(double)0x123456}, 0x56},
      {"color_get_green", {(double)0x123456}, 0x34},
      {"colour_get_blue", {(double)0x123456}, 0x12},
      {"colour_get_red", {-1.0}, -1},
      {"colour_get_green", {-300.0}, -1},
      {"color_get_blue", {-65537.0 * 3}, -3},
      {"merge_colour", {0.0, (double)0xFFFFFF, 0.5}, 0x808080},
      {"merge_color", {(double)0x0000FF, (double)0xFF0000, 0.25}, 0x4000BF},
      {"merge_colour", {(double)0x102030, (double)0x102030, 0.7}, 0x102030},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Number(c.name, c.args), c.expected);
  }
}

// A colour written with its alpha byte (above the int32 range) keeps its
// blue, green and red bytes, where it is set and where it is taken apart.
TEST(ColourBuiltinsTest, AColourWithItsAlphaByteKeepsItsComponents) {
  EnsureRegistered();
  // The drawing colour outlives a test, so it is kept here and put back below before the other
  // checks.
  const double before = Number("draw_get_colour", {});
  // 0xFF123456 is 4279383126, beyond the largest int32, and converting such a double straight to
  // int32 is undefined in C++.
  Number("draw_set_colour", {(double)0xFF123456u});
  EXPECT_EQ(Number("draw_get_colour", {}), 0x123456);
  Number("draw_set_color", {(double)0xFF654321u});
  EXPECT_EQ(Number("draw_get_color", {}), 0x654321);
  Number("draw_set_colour", {before});
  const struct {
    const char* name;
    double expected;
  } parts[] = {{"colour_get_red", 0x56},  {"color_get_red", 0x56},   {"colour_get_green", 0x34},
               {"color_get_green", 0x34}, {"colour_get_blue", 0x12}, {"color_get_blue", 0x12}};
  for (const auto& part : parts) {
    SCOPED_TRACE(part.name);
    EXPECT_EQ(Number(part.name, {(double)0xFF123456u}), part.expected);
  }
  // The value is the largest of the three colour bytes, 0x80 or 128; an alpha byte counted by
  // mistake would give 255.
  EXPECT_EQ(Number("colour_get_value", {(double)0xFF808080u}), 128);
  // The alpha bytes of both colours are dropped, so the merge comes out as it does for plain black
  // and white.
  EXPECT_EQ(Number("merge_colour", {(double)0xFF000000u, (double)0xFFFFFFFFu, 0.5}), 0x808080);
}

// Pins the order of the names as well as the argument count beside each one, so a function added,
// moved or given another argument has to change this list too.
TEST(ColourBuiltinsTest, TheRunHoldsItsNamesInOrder) {
  builtincall::ExpectRun(GR_RegisterColourFunctions,
                         {{"screen_save", 1},
                          {"screen_save_part", 5},
                          {"draw_getpixel", 2},
                          {"draw_getpixel_ext", 2},
                          {"draw_set_color", 1},
                          {"draw_set_colour", 1},
                          {"draw_set_alpha", 1},
                          {"draw_get_color", 0},
                          {"draw_get_colour", 0},
                          {"draw_get_alpha", 0},
                          {"make_color", 3},
                          {"make_colour", 3},
                          {"make_color_rgb", 3},
                          {"make_colour_rgb", 3},
                          {"make_color_hsv", 3},
                          {"make_colour_hsv", 3},
                          {"color_get_red", 1},
                          {"colour_get_red", 1},
                          {"color_get_green", 1},
                          {"colour_get_green", 1},
                          {"color_get_blue", 1},
                          {"colour_get_blue", 1},
                          {"color_get_hue", 1},
                          {"colour_get_hue", 1},
                          {"color_get_saturation", 1},
                          {"colour_get_saturation", 1},
                          {"color_get_value", 1},
                          {"colour_get_value", 1},
                          {"merge_color", 3},
                          {"merge_colour", 3},
                          {"draw_set_blend_mode", 1},
                          {"draw_set_blend_mode_ext", 2},
                          {"draw_set_color_write_enable", 4},
                          {"draw_set_colour_write_enable", 4},
                          {"draw_set_alpha_test", 1},
                          {"draw_set_alpha_test_ref_value", 1},
                          {"draw_get_alpha_test", 0},
                          {"draw_get_alpha_test_ref_value", 0}});
}

// Gives each test a 24 x 12 target, the registered functions and an open save area. The pixel
// positions and colours the tests expect rest on this size and on the picture DrawHalves paints.
class ColourDeviceTest : public SurfaceDeviceTest {
 protected:
  ColourDeviceTest() : SurfaceDeviceTest(24, 12) {}
  void SetUp() override {
    SurfaceDeviceTest::SetUp();
    // A skipped base set-up ends here, before the save area is opened. TearDown still runs after a
    // skip, so it makes the same check before closing the area.
    if (IsSkipped()) return;
    EnsureRegistered();
    area_.Open();
  }
  void TearDown() override {
    if (!IsSkipped()) area_.Close();
    SurfaceDeviceTest::TearDown();
  }

  // Left half (12 columns) red, right half blue, row 5 of the left half
  // green; alpha 0x40, 0xC0 and 0x80, each cleared within its viewport.
  void DrawHalves() {
    // Order matters: the green row lies inside the red half and must be cleared after it.
    const struct {
      int32_t x, y, w, h;
      uint32_t colour;  // 0xAABBGGRR
    } parts[] = {{0, 0, 12, 12, 0x400000FFu}, {12, 0, 12, 12, 0xC0FF0000u}, {0, 5, 12, 1, 0x8000FF00u}};
    for (const auto& p : parts) {
      GR_Device_SetViewport(p.x, p.y, p.w, p.h);
      Graphics_Clear(p.colour, 1.0f, 0, 1);
    }
    // Back to the full target, or whatever follows would still be confined to the one-row viewport
    // of the last part.
    GR_Device_SetViewport(0, 0, width_, height_);
  }

  SaveAreaScope area_;
};

// Reads the PNG with Pillow: "mode width height", then each row as RRGGBBAA
// words.
const char kPngReader[] = R"(
import sys
from PIL import Image
image = Image.open(sys.stdin.readline().strip())
print(image.mode, image.width, image.height)
for y in range(image.height):
    print(' '.join('%02X%02X%02X%02X' % image.getpixel((x, y)) for x in range(image.width)))
)";

// The path travels as the script's input, not as an argument. The first string returned is the
// header, so image row y is at index y + 1.
std::vector<std::string> ReadPng(const std::string& path) { return oracle::RunPython(kPngReader, path + "\n"); }

// A missing pngcheck fails the test instead of skipping it, so the check cannot drop out
// unnoticed. The tool's output is discarded and only its exit status counts.
bool PngCheckPasses(const std::string& path) {
  if (!oracle::Installed("pngcheck")) {
    ADD_FAILURE() << "pngcheck is not installed";
    return false;
  }
  return std::system(("pngcheck -q '" + path + "' >/dev/null").c_str()) == 0;
}

TEST_F(ColourDeviceTest, ScreenshotsAreOpaqueRgbaFilesOfTheClippedRectangle) {
  DrawHalves();
  Number("screen_save", {std::string("shots/whole.png")});
  const std::string whole = area_.Folder() + "shots/whole.png";
  ASSERT_TRUE(std::filesystem::exists(whole));
  EXPECT_TRUE(PngCheckPasses(whole));
  std::vector<std::string> rows = ReadPng(whole);
  // One header line and twelve rows.
  ASSERT_EQ(rows.size(), 13u);
  EXPECT_EQ(rows[0], "RGBA 24 12");
  // Twelve pixels of eight digits with a blank between neighbours make 11 * 9 + 8 = 107
  // characters; pixel i starts at i * 9.
  std::string red(11 * 9 + 8, ' '), blue(11 * 9 + 8, ' ');
  // The expected alpha is FF although the halves were cleared with 0x40 and 0xC0: a screenshot is
  // written opaque.
  for (int i = 0; i < 12; i++) red.replace(i * 9, 8, "FF0000FF"), blue.replace(i * 9, 8, "0000FFFF");
  std::string green = red;
  for (int i = 0; i < 12; i++) green.replace(i * 9, 8, "00FF00FF");
  EXPECT_EQ(rows[1], red + " " + blue);
  // Index 6 is image row 5, the green one.
  EXPECT_EQ(rows[6], green + " " + blue);

  // x -10 and width 14 keep 4 columns from x 0; height 20 from y 8 is cut
  // back to the 4 rows left.
  Number("screen_save_part", {std::string("part.png"), -10.0, 8.0, 14.0, 20.0});
  rows = ReadPng(area_.Folder() + "part.png");
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], "RGBA 4 4");
  EXPECT_EQ(rows[1], "FF0000FF FF0000FF FF0000FF FF0000FF");
  // Across the middle, and nothing for a rectangle left empty by the clip.
  Number("screen_save_part", {std::string("middle.png"), 10.0, 0.0, 4.0, 1.0});
  rows = ReadPng(area_.Folder() + "middle.png");
  ASSERT_EQ(rows.size(), 2u);
  // Columns 10 and 11 belong to the red half, 12 and 13 to the blue.
  EXPECT_EQ(rows[1], "FF0000FF FF0000FF 0000FFFF 0000FFFF");
  // Both rectangles only touch the screen: the first starts at column 24, one past the last, and
  // the second ends at -5 + 5 = 0. Neither may leave a file behind.
  Number("screen_save_part", {std::string("none.png"), 24.0, 0.0, 5.0, 5.0});
  Number("screen_save_part", {std::string("none2.png"), -5.0, 0.0, 5.0, 5.0});
  EXPECT_FALSE(std::filesystem::exists(area_.Folder() + "none.png"));
  EXPECT_FALSE(std::filesystem::exists(area_.Folder() + "none2.png"));
}

TEST_F(ColourDeviceTest, ScreenshotNamesStayInsideTheSaveArea) {
  DrawHalves();
  // One name climbs out of the folder and the other is an absolute path; neither may be taken
  // literally.
  Number("screen_save", {std::string("../../escaped.png")});
  Number("screen_save", {std::string("/tmp/escaped_screen_save.png")});
  // Walks Root() instead of only Folder(), where the screenshots land, so a file written elsewhere
  // under the root is found too.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(area_.Root())) {
    EXPECT_NE(entry.path().filename(), "escaped.png") << entry.path();
  }
  EXPECT_FALSE(std::filesystem::exists("/tmp/escaped_screen_save.png"));
}

TEST_F(ColourDeviceTest, PixelsAreReadUnderRoomPositionsOfTheCurrentTarget) {
  DrawHalves();
  // Red with its alpha; the plain form drops the alpha. Positions round to
  // the nearest pixel.
  EXPECT_EQ((uint32_t)Number("draw_getpixel_ext", {3.0, 2.0}), 0x400000FFu);
  EXPECT_EQ((uint32_t)Number("draw_getpixel", {3.0, 5.0}), 0x00FF00u);
  // (3.4, 4.6) and (2.6, 5.4) both round to pixel (3, 5) in the green row, while (3.0, 4.4) below
  // rounds up to row 4, which is red.
  EXPECT_EQ((uint32_t)Number("draw_getpixel", {3.4, 4.6}), 0x00FF00u);
  EXPECT_EQ((uint32_t)Number("draw_getpixel", {2.6, 5.4}), 0x00FF00u);
  EXPECT_EQ((uint32_t)Number("draw_getpixel", {3.0, 4.4}), 0x0000FFu);
  // 11.6 rounds to column 12, the first blue one; cutting off the fraction would read red.
  EXPECT_EQ((uint32_t)Number("draw_getpixel", {11.6, 0.0}), 0xFF0000u);
  EXPECT_EQ((uint32_t)Number("draw_getpixel_ext", {20.4, 0.0}), 0xC0FF0000u);
  // Columns run from 0 to 23, so -1 and 24 lie just outside and read as 0.
  EXPECT_EQ(Number("draw_getpixel_ext", {-1.0, 0.0}), 0);
  EXPECT_EQ(Number("draw_getpixel_ext", {24.0, 0.0}), 0);

  // A view that shows the room from (100, 50): room (103, 55) is window (3, 5).
  GR_View_Set(100, 50, 24, 12, 0);
  EXPECT_EQ((uint32_t)Number("draw_getpixel", {103.0, 55.0}), 0x00FF00u);
  EXPECT_EQ((uint32_t)Number("draw_getpixel", {120.0, 50.0}), 0xFF0000u);
  // Puts the view back at the origin, because the last read of this test uses window positions
  // again.
  GR_View_Set(0, 0, 24, 12, 0);

  // With a surface as the target its pixels are read.
  const int32_t surface = GR_Surface_Create(8, 8, -1);
  // Has to succeed before the clear, which would otherwise paint over the window that is read
  // again at the end.
  ASSERT_TRUE(GR_Surface_SetTarget(0, surface));
  Graphics_Clear(0x80123456u, 1.0f, 0, 1);
  EXPECT_EQ((uint32_t)Number("draw_getpixel_ext", {2.0, 2.0}), 0x80123456u);
  // Column 9 exists in the 24-wide window but not on the 8-wide surface, so the limits must come
  // from the current target.
  EXPECT_EQ(Number("draw_getpixel_ext", {9.0, 2.0}), 0);
  ASSERT_TRUE(GR_Surface_ResetTarget());
  // The red left half is still there: clearing the surface did not touch the window.
  EXPECT_EQ((uint32_t)Number("draw_getpixel", {2.0, 2.0}), 0x0000FFu);
}

TEST_F(ColourDeviceTest, AlphaTestSettingsReadBackAsSet) {
  Number("draw_set_alpha_test", {1.0});
  Number("draw_set_alpha_test_ref_value", {100.0});
  EXPECT_EQ(Number("draw_get_alpha_test", {}), 1);
  EXPECT_EQ(Number("draw_get_alpha_test_ref_value", {}), 100);
  // Turned off again, which also keeps the test from affecting the drawing below.
  Number("draw_set_alpha_test", {0.0});
  EXPECT_EQ(Number("draw_get_alpha_test", {}), 0);
  // A write mask without red keeps the red already there.
  Graphics_Clear(0xFF0000FFu, 1.0f, 0, 1);
  Number("draw_set_colour_write_enable", {0.0, 1.0, 1.0, 1.0});
  GR_Draw_RectangleColour(0, 0, 23, 11, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000, false);
  // Flushed while the mask is still in force, so the rectangle is drawn under it before all
  // channels are enabled again.
  GraphicsFlush();
  Number("draw_set_colour_write_enable", {1.0, 1.0, 1.0, 1.0});
  // Red 255 stays from the clear and blue 255 comes from the rectangle, which together make
  // 0xFF00FF.
  EXPECT_EQ((uint32_t)Number("draw_getpixel", {4.0, 4.0}), 0xFF00FFu);
  // Additive blending adds the green drawn on top.
  Number("draw_set_blend_mode", {1.0});
  GR_Draw_RectangleColour(0, 0, 23, 11, 0x00FF00, 0x00FF00, 0x00FF00, 0x00FF00, false);
  // Drawn before the blend mode goes back to 0. The green adds to the magenta already there:
  // 0xFF00FF + 0x00FF00 = 0xFFFFFF; plain replacement would leave 0x00FF00.
  GraphicsFlush();
  Number("draw_set_blend_mode", {0.0});
  EXPECT_EQ((uint32_t)Number("draw_getpixel", {4.0, 4.0}), 0xFFFFFFu);
}

}  // namespace
