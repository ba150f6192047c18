// The 2-D shapes drawn on the off-screen device against pictures a numpy
// model makes from the same calls in its own words: where each shape lies
// (one pixel right and down for all but the filled rectangle's near edge),
// its polygon for circles, ellipses and rounded corners, and the colour at
// each pixel centre interpolated across its triangles. A pixel is covered
// when its centre (i + 0.5, j + 0.5) lies inside; a centre exactly on an
// edge belongs to the shape when the edge is a left or top one. A line lights
// in each column (row, for a steep line) the pixel whose centre lies within
// half a pixel of it. Pixels within a hair of an edge, and line ends, are
// not compared: there the tie rules are the rasteriser's.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/draw_colour.h"
#include "graphics/graphics_vertices.h"
#include "graphics/primitives_2d.h"
#include "graphics/vertex_batch.h"
#include "offscreen_gl.h"
#include "python_oracle.h"
#include "run_settings_builder.h"

namespace {

// Checks the 2-D drawing calls pixel by pixel against pictures worked out apart from them. A test
// pairs a text line for this Python script with the drawing call it stands for; ExpectShapes sends
// the lines in one run, then draws, flushes and reads back one shape at a time. The script answers
// one line per shape in input order, with a word for each pixel, row by row from the top. The
// composite shapes, the circle precision and the draw colour are compared with fixed values
// instead. Draw colour, alpha and circle precision are shared state that carries over from one
// call to the next.
const char* const kShapeModel = R"(
import sys, math, numpy as np
lines = open(sys.argv[1]).read().splitlines()
W, H = map(int, lines[0].split())
ys, xs = np.mgrid[0:H, 0:W]
CX, CY = xs + 0.5, ys + 0.5
# The tie rule: centres exactly on an edge fall to the top and left edges,
# as if the centres sat a little right of and below where they are.
TIE = 1.0 / 128
SX, SY = CX + TIE, CY + TIE
HAIR = 0.004

def rgb(c):
    return np.array([c & 255, (c >> 8) & 255, (c >> 16) & 255], float)

class Picture:
    def __init__(self):
        self.colour = np.zeros((H, W, 3))
        self.lit = np.zeros((H, W), bool)
        self.unsure = np.zeros((H, W), bool)
        self.sure = np.zeros((H, W), bool)
        self.near = np.zeros((H, W), bool)

    def triangle(self, p, colours):
        (x0, y0), (x1, y1), (x2, y2) = p
        area = (x1 - x0) * (y2 - y0) - (y1 - y0) * (x2 - x0)
        if area == 0:
            return
        d = []
        for (ax, ay), (bx, by) in ((p[0], p[1]), (p[1], p[2]), (p[2], p[0])):
            d.append(np.sign(area) * ((bx - ax) * (SY - ay) - (by - ay) * (SX - ax)) / math.hypot(bx - ax, by - ay))
        d = np.array(d)
        inside = np.all(d > 0, axis=0)
        # Centres a hair from the triangle's edges are only sure when another
        # triangle holds them well inside.
        self.sure |= np.all(d > HAIR, axis=0)
        self.near |= np.all(d > -HAIR, axis=0)
        # Barycentric weights at the true centres give the colour.
        w1 = ((CX - x0) * (y2 - y0) - (CY - y0) * (x2 - x0)) / area
        w2 = ((x1 - x0) * (CY - y0) - (y1 - y0) * (CX - x0)) / area
        w0 = 1 - w1 - w2
        c = w0[..., None] * rgb(colours[0]) + w1[..., None] * rgb(colours[1]) + w2[..., None] * rgb(colours[2])
        self.colour[inside] = c[inside]
        self.lit |= inside

    def line(self, a, b, colour):
        (ax, ay), (bx, by) = a, b
        steep = abs(by - ay) > abs(bx - ax)
        u, v, su, sv = (CY, CX, SY, SX) if steep else (CX, CY, SX, SY)
        (au, av), (bu, bv) = ((ay, ax), (by, bx)) if steep else ((ax, ay), (bx, by))
        if au == bu:
            return
        lv = av + (bv - av) * (su - au) / (bu - au)
        dist = np.abs(sv - lv)
        lo, hi = min(au, bu), max(au, bu)
        along = (u > lo) & (u < hi)
        ends = (np.abs(u - lo) < 0.6) | (np.abs(u - hi) < 0.6)
        on = along & (dist < 0.5)
        self.colour[on] = rgb(colour)
        self.lit |= on
        self.unsure |= (along & (np.abs(dist - 0.5) < HAIR)) | (ends & (dist < 1.0))

    def point(self, x, y, colour):
        dx, dy = SX - x, SY - y
        on = (np.abs(dx) < 0.5) & (np.abs(dy) < 0.5)
        self.colour[on] = rgb(colour)
        self.lit |= on
        self.unsure |= ((np.abs(np.abs(dx) - 0.5) < HAIR) & (np.abs(dy) < 0.5 + HAIR)) | \
                       ((np.abs(np.abs(dy) - 0.5) < HAIR) & (np.abs(dx) < 0.5 + HAIR))

    def polygon(self, centre, points, centre_colour, edge_colour):
        for k in range(len(points) - 1):
            self.triangle([centre, points[k], points[k + 1]], [centre_colour, edge_colour, edge_colour])

    def show(self):
        self.unsure |= self.near & ~self.sure
        out = []
        for j in range(H):
            for i in range(W):
                if self.unsure[j, i]:
                    out.append('?')
                elif self.lit[j, i]:
                    r, g, b = np.clip(np.round(self.colour[j, i]), 0, 255).astype(int)
                    out.append('%02x%02x%02x' % (r, g, b))
                else:
                    out.append('.')
        print(' '.join(out))

def ring(cx, cy, rx, ry, n, start=0, stop=None):
    stop = n if stop is None else stop
    pi = float(np.float32(math.pi))
    return [(cx + math.cos(2 * pi * i / n) * rx, cy + math.sin(2 * pi * i / n) * ry) for i in range(start, stop + 1)]

for line in lines[1:]:
    f = line.split()
    kind, a = f[0], [float(v) for v in f[1:]]
    pic = Picture()
    if kind == 'rectangle':
        x1, x2 = sorted(a[0:3:2]); y1, y2 = sorted(a[1:4:2]); outline, c = a[4], int(a[5])
        box = (CX > x1) & (CX < x2 + 1) & (CY > y1) & (CY < y2 + 1)
        if outline:
            # The outermost pixels of the filled rectangle, corners included.
            box &= (CX < x1 + 1) | (CX > x2) | (CY < y1 + 1) | (CY > y2)
        pic.lit, pic.colour[box] = box, rgb(c)
    elif kind == 'triangle':
        p = [(a[0] + 1, a[1] + 1), (a[2] + 1, a[3] + 1), (a[4] + 1, a[5] + 1)]
        pic.triangle(p, [int(v) for v in a[6:9]])
    elif kind == 'rectangle_colour':
        x1, x2 = sorted((a[0], a[2] + 1)); y1, y2 = sorted((a[1], a[3] + 1))
        c = [int(v) for v in a[4:8]]
        tl, tr, br, bl = (x1, y1), (x2, y1), (x2, y2), (x1, y2)
        pic.triangle([tl, tr, br], [c[0], c[1], c[2]])
        pic.triangle([tl, br, bl], [c[0], c[2], c[3]])
    elif kind == 'ellipse':
        x1, y1, x2, y2 = a[0] + 1, a[1] + 1, a[2] + 1, a[3] + 1
        outline, n, cc, ce = a[4], int(a[5]), int(a[6]), int(a[7])
        cx, cy = (x1 + x2) / 2, (y1 + y2) / 2
        pts = ring(cx, cy, abs(x2 - x1) / 2, abs(y2 - y1) / 2, n)
        if outline:
            for k in range(n):
                pic.line(pts[k], pts[k + 1], ce)
        else:
            pic.polygon((cx, cy), pts, cc, ce)
    elif kind == 'roundrect':
        x1, x2 = sorted(a[0:3:2]); y1, y2 = sorted(a[1:4:2])
        # The far edges off whole numbers, then one pixel right and down.
        x2 += 0.01 if x2 == int(x2) else 0
        y2 += 0.01 if y2 == int(y2) else 0
        x1, y1, x2, y2 = x1 + 1, y1 + 1, x2 + 1, y2 + 1
        w, h = x2 - x1, y2 - y1
        rx, ry = min(a[4], w) / 2, min(a[5], h) / 2
        n, cc, ce = int(a[6]), int(a[7]), int(a[8])
        q = n // 4
        cx, cy = (x1 + x2) / 2, (y1 + y2) / 2
        # The bottom-right, bottom-left, top-left and top-right quarters.
        centres = [(cx + w / 2 - rx, cy + h / 2 - ry), (cx - w / 2 + rx, cy + h / 2 - ry),
                   (cx - w / 2 + rx, cy - h / 2 + ry), (cx + w / 2 - rx, cy - h / 2 + ry)]
        pts = []
        for k, (ax, ay) in enumerate(centres):
            pts += ring(ax, ay, rx, ry, n, k * q, (k + 1) * q)
        pic.polygon((cx, cy), pts + [pts[0]], cc, ce)
    elif kind == 'line_width':
        x1, y1, x2, y2, width, c1, c2 = a[0] + 1, a[1] + 1, a[2] + 1, a[3] + 1, a[4], int(a[5]), int(a[6])
        L = math.hypot(x2 - x1, y2 - y1)
        nx, ny = -(y2 - y1) / L * width / 2, (x2 - x1) / L * width / 2
        p = [(x1 + nx, y1 + ny), (x2 + nx, y2 + ny), (x2 - nx, y2 - ny), (x1 - nx, y1 - ny)]
        pic.triangle([p[0], p[1], p[2]], [c1, c2, c2])
        pic.triangle([p[0], p[2], p[3]], [c1, c2, c1])
    elif kind == 'line':
        pic.line((a[0] + 1, a[1] + 1), (a[2] + 1, a[3] + 1), int(a[4]))
    elif kind == 'point':
        pic.point(a[0] + 1, a[1] + 1, int(a[2]))
    pic.show()
)";

// One draw call and how the model names it.
struct Shape {
  // The kind of shape and then its numbers, parted by spaces. It must stay on one line, since the
  // script takes a line as a shape, and its numbers must agree by hand with the arguments in draw.
  std::string model;
  // A plain function pointer, so the lambdas given here cannot capture anything; their coordinates
  // are written out as constants.
  void (*draw)();
};

// Red sits in the lowest byte and blue in the third, the order in which the script's rgb() takes a
// colour apart.
constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kWhite = 0xFFFFFF, kGrey = 0x808080;

// Puts a space before each value, so the result can be joined straight onto the shape's text. The
// precision matters for colours: with the stream's default of 6 digits, white (16777215) would be
// written as 1.67772e+07, which the script would read as 16777200, a slightly different colour.
// With 17 digits the whole number is written out.
std::string Words(std::initializer_list<double> values) {
  std::ostringstream out;
  out.precision(17);
  for (double v : values) out << " " << v;
  return out.str();
}

class Primitives2DPixelsTest : public testsupport::OffscreenDeviceTest {
 protected:
  // At 64 by 48 the shapes below fit inside the frame even after their shift of one pixel right
  // and down.
  Primitives2DPixelsTest() : OffscreenDeviceTest(64, 48) {}
  void SetUp() override {
    OffscreenDeviceTest::SetUp();
    // A skip in the base SetUp ends that function but not this one, so without this check the
    // drawing calls below would still run.
    if (IsSkipped()) return;
    testgraphics::SetPixelCamera(width_, height_);
    // Opaque white is what the model lines assume for calls that take no colour, such as
    // GR_Draw_Rectangle. The circle precision is not set here, so a test that needs a certain one
    // must set it or rely on the one in force.
    GR_Draw_SetAlpha(1.0f);
    GR_Draw_SetColour(kWhite);
  }

  // Draws each shape on a black frame and compares it with the model's
  // picture: '?' not compared, '.' black, else the colour within 4 levels.
  void ExpectShapes(const std::vector<Shape>& shapes) {
    // The first line gives the picture's size; the script sizes its pixel grid from it, so the
    // words it prints match the device's pixels one for one.
    std::string input = std::to_string(width_) + " " + std::to_string(height_) + "\n";
    for (const Shape& s : shapes) input += s.model + "\n";
    const std::vector<std::string> expected = oracle::RunPython(kShapeModel, input);
    // Stops here on a mismatch, because the loop below indexes expected by shape number.
    ASSERT_EQ(expected.size(), shapes.size());
    for (size_t s = 0; s < shapes.size(); s++) {
      SCOPED_TRACE(shapes[s].model);
      // A new frame for each shape keeps the one before out of the comparison.
      Graphics_Clear(0xFF000000u, 1.0f, 0, 7);
      shapes[s].draw();
      // The shapes are gathered in the vertex batch, so they must be flushed before the frame is
      // read back.
      GraphicsFlush();
      const std::vector<testsupport::Rgba> pixels = ReadBack();
      std::istringstream words(expected[s]);
      std::string want;
      std::string differences;
      int compared = 0;
      // Pixel i lies at column i % width_ and row i / width_. The loop also ends if the script's
      // line runs out of words; the count of compared pixels then shows whether enough were seen.
      for (int i = 0; i < width_ * height_ && words >> want; i++) {
        if (want == "?") continue;
        compared++;
        const testsupport::Rgba& p = pixels[i];
        // The zeros stand for a '.' word, so unlit pixels go through the same comparison as
        // coloured ones and a stray pixel outside the shape is reported.
        int r = 0, g = 0, b = 0;
        if (want != ".") std::sscanf(want.c_str(), "%2x%2x%2x", &r, &g, &b);
        if (std::abs(p.r - r) > 4 || std::abs(p.g - g) > 4 || std::abs(p.b - b) > 4) {
          char text[64];
          std::snprintf(text, sizeof text, " (%d,%d) %02x%02x%02x want %s", i % width_, i / width_, p.r, p.g, p.b,
                        want.c_str());
          differences += text;
        }
      }
      // Keeps a picture that is mostly '?' or cut short from passing unnoticed: of 3072 pixels,
      // more than 1536 must have been compared.
      EXPECT_GT(compared, width_ * height_ / 2);
      EXPECT_EQ(differences, "");
    }
  }
};

// Corners 10 and 20 give 11 pixels a side, since the model takes centres between 10 and 21. The
// outline is the outer ring of that block, 121 - 81 = 40 pixels. The third and fourth calls pass
// their corners in reverse and must give the same box as sorted ones. The coloured rectangle takes
// its colours clockwise from the top left, and the model splits it along the diagonal from top
// left to bottom right, which decides how the colours blend inside.
TEST_F(Primitives2DPixelsTest, RectanglesCoverTheirCornersInclusive) {
  ExpectShapes({
      {"rectangle 10 10 20 20 0" + Words({kWhite}), [] { GR_Draw_Rectangle(10, 10, 20, 20, false); }},
      {"rectangle 10 10 20 20 1" + Words({kWhite}), [] { GR_Draw_Rectangle(10, 10, 20, 20, true); }},
      {"rectangle 40 30 3 5 0" + Words({kWhite}), [] { GR_Draw_Rectangle(40, 30, 3, 5, false); }},
      {"rectangle 50 2 60 40 1" + Words({kWhite}), [] { GR_Draw_Rectangle(60, 40, 50, 2, true); }},
      {"rectangle_colour 4 6 50 40" + Words({kRed, kGreen, kBlue, kWhite}),
       [] { GR_Draw_RectangleColour(4, 6, 50, 40, kRed, kGreen, kBlue, kWhite, false); }},
  });
}

// The model adds 1 to both coordinates, yet a point at (5, 5) lights pixel (5, 5): moved to (6,
// 6), it is exactly half a pixel from the centre at 5.5, and the tie rule gives it that pixel. The
// point at (30.7, 12.2) moves to (31.7, 13.2) and lights pixel (31, 13). The model's line takes a
// single colour, so GR_Draw_LineColour is given the same colour for both ends.
TEST_F(Primitives2DPixelsTest, TrianglesLinesAndPointsSitOnePixelOn) {
  ExpectShapes({
      {"triangle 3.3 2.2 50.7 9.6 20.1 44.4" + Words({kRed, kGreen, kBlue}),
       [] { GR_Draw_TriangleColour(3.3f, 2.2f, 50.7f, 9.6f, 20.1f, 44.4f, kRed, kGreen, kBlue, false); }},
      {"triangle 60 2 40 30 62 45" + Words({kWhite, kWhite, kWhite}),
       [] { GR_Draw_Triangle(60, 2, 40, 30, 62, 45, false); }},
      {"point 5 5" + Words({kWhite}), [] { GR_Draw_Point(5, 5); }},
      {"point 30.7 12.2" + Words({kGreen}), [] { GR_Draw_PointColour(30.7f, 12.2f, kGreen); }},
      {"line 2 5 60 5" + Words({kWhite}), [] { GR_Draw_Line(2, 5, 60, 5); }},
      {"line 3 40 55 10" + Words({kWhite}), [] { GR_Draw_Line(3, 40, 55, 10); }},
      {"line 30.2 2.3 36.1 44.8" + Words({kRed}), [] { GR_Draw_LineColour(30.2f, 2.3f, 36.1f, 44.8f, kRed, kRed); }},
      {"line_width 5 8 55 35 6" + Words({kRed, kBlue}),
       [] { GR_Draw_LineWidthColour(5, 8, 55, 35, 6, kRed, kBlue); }},
  });
}

// The model takes the box around the ellipse, so a circle at (26, 26) with radius 14 becomes 12 12
// 40 40. The number after the outline flag is the count of points on the ring, followed by the
// centre and edge colours. The first circle sets no precision and needs 24 to be in force already;
// the last entry sets 24 again, which leaves it so for what runs next.
TEST_F(Primitives2DPixelsTest, CirclesAndEllipsesFollowThePrecision) {
  ExpectShapes({
      {"ellipse 12 12 40 40 0 24" + Words({kWhite, kWhite}), [] { GR_Draw_Circle(26, 26, 14, false); }},
      {"ellipse 13.5 3.5 54.5 44.5 0 64" + Words({kRed, kBlue}),
       [] {
         GR_Draw_SetCirclePrecision(64);
         GR_Draw_CircleColour(34, 24, 20.5f, kRed, kBlue, false);
       }},
      {"ellipse 3 5 60 30 0 4" + Words({kGreen, kGreen}),
       [] {
         // 2 is raised to the least precision, 4, so the ellipse becomes a diamond of four points,
         // as the 4 in the model line says.
         GR_Draw_SetCirclePrecision(2);
         GR_Draw_SetColour(kGreen);
         GR_Draw_Ellipse(3, 5, 60, 30, false);
       }},
      {"ellipse 6 4 58 44 0 28" + Words({kWhite, kRed}),
       [] {
         // 30 is taken down to 28, the count in the model line. The corners are passed in reverse,
         // which must not change the shape.
         GR_Draw_SetCirclePrecision(30);
         GR_Draw_EllipseColour(58, 44, 6, 4, kWhite, kRed, false);
       }},
      {"ellipse 10 2 52 44 1 24" + Words({kWhite, kGreen}),
       [] {
         GR_Draw_SetCirclePrecision(24);
         GR_Draw_CircleColour(31, 23, 21, kWhite, kGreen, true);
       }},
  });
}

// The two corner sizes are full widths and heights, not radii: 20 and 12 give radii of 10 and 6.
// In the second shape the width of 100 is cut to the rectangle's own, about 20, so its short sides
// are round from end to end, while the height of 16 stays. Both model lines count on a circle
// precision of 24, which the calls do not set.
TEST_F(Primitives2DPixelsTest, RoundedRectanglesLimitTheirCorners) {
  ExpectShapes({
      {"roundrect 4 4 60 40 20 12 24" + Words({kWhite, kBlue}),
       [] { GR_Draw_RoundRectColour(4, 4, 60, 40, 20, 12, kWhite, kBlue, false); }},
      // Corners wider than the rectangle are limited to it.
      {"roundrect 10 6 30 42 100 16 24" + Words({kWhite, kWhite}),
       [] { GR_Draw_RoundRect(30, 42, 10, 6, 100, 16, false); }},
  });
}

// The composite shapes, read at chosen pixels: the arrow's head and shaft,
// the button's light and dark bevels and its face, the health bar's colour
// between its end colours and the part of its box it fills.
TEST_F(Primitives2DPixelsTest, ArrowButtonAndHealthBar) {
  // Packs a pixel with red lowest, so it compares directly with the colour constants; the alpha is
  // left out.
  auto at = [&](const std::vector<testsupport::Rgba>& pixels, int x, int y) {
    const testsupport::Rgba& p = pixels[y * width_ + x];
    return (uint32_t)p.r | (uint32_t)p.g << 8 | (uint32_t)p.b << 16;
  };
  // A grey frame, so that black borders show.
  auto frame = [&](auto draw) {
    // Unlike Shape::draw, the callable here may capture, which the health bar loop needs to pass
    // its values.
    Graphics_Clear(0xFF404040u, 1.0f, 0, 7);
    draw();
    GraphicsFlush();
    return ReadBack();
  };
  // The clear colour without its alpha; its three equal bytes read the same in either byte order.
  constexpr uint32_t kFrame = 0x404040;
  GR_Draw_SetColour(kWhite);
  std::vector<testsupport::Rgba> pixels = frame([] { GR_Draw_Arrow(4, 20, 50, 20, 12); });
  EXPECT_EQ(at(pixels, 20, 20), kWhite) << "shaft";
  EXPECT_EQ(at(pixels, 44, 22), kWhite) << "head below the shaft";
  EXPECT_EQ(at(pixels, 44, 19), kWhite) << "head above the shaft";
  // This pixel is in the same row as the lit head pixel at (44, 22) but far behind it, so it tells
  // the thin shaft from the wider head.
  EXPECT_EQ(at(pixels, 20, 22), kFrame);
  EXPECT_EQ(at(pixels, 44, 24), kFrame) << "the head is as long as its size";
  pixels = frame([] { GR_Draw_Arrow(4, 20, 4, 20, 12); });
  EXPECT_EQ(at(pixels, 5, 20), kFrame) << "a zero-length arrow draws nothing";

  // The bevels are triangles (one pixel on) around a face two pixels in.
  GR_Draw_SetColour(kBlue);
  // The face takes the current draw colour, so blue is set first to tell it from the white and
  // grey bevels. With the button pressed, the two bevel colours change places.
  pixels = frame([] { GR_Draw_Button(10, 10, 50, 40, true); });
  EXPECT_EQ(at(pixels, 20, 11), kWhite) << "raised: light top bevel";
  EXPECT_EQ(at(pixels, 50, 30), kGrey) << "raised: dark right bevel";
  EXPECT_EQ(at(pixels, 30, 40), kGrey) << "raised: dark bottom bevel";
  EXPECT_EQ(at(pixels, 30, 25), kBlue) << "face";
  EXPECT_EQ(at(pixels, 12, 12), kBlue) << "face";
  pixels = frame([] { GR_Draw_Button(10, 10, 50, 40, false); });
  EXPECT_EQ(at(pixels, 20, 11), kGrey) << "pressed";
  EXPECT_EQ(at(pixels, 50, 30), kWhite) << "pressed";

  // One health bar and two pixels to look at. The amount is a percentage, and the colour runs from
  // minimum to middle over the first 50 and from middle to maximum over the rest. For 30, the
  // green part is 30 / 50 of 255 = 153, or 0x99, giving 0x0099FF; for 25 it is 127.5, rounded to
  // 0x80.
  struct Bar {
    float amount;
    int32_t direction;
    // Both columns come first, then both rows: in the first entry the filled pixel is (12, 20) and
    // the empty one (40, 20). The box is 44 pixels wide, so 25 percent fills about 11 of them, up
    // to x = 21, which lies between the two.
    int filledX, emptyX, filledY, emptyY;
    uint32_t colour;
  };
  // Minimum red, middle yellow, maximum green.
  const Bar bars[] = {
      {25, 0, 12, 40, 20, 20, 0x0080FF},   // from the left, orange
      {75, 1, 50, 14, 20, 20, 0x00FF80},   // from the right, between yellow and green
      {50, 2, 30, 30, 12, 36, 0x00FFFF},   // from the top, yellow
      {100, 3, 30, 30, 12, 36, 0x00FF00},  // from the bottom, all green
      {30, 7, 12, 40, 20, 20, 0x0099FF},   // any other direction fills from the left
      {250, 0, 52, 52, 36, 36, 0x00FF00},  // more than full is full
  };
  for (const Bar& bar : bars) {
    SCOPED_TRACE(testing::Message() << bar.amount << " " << bar.direction);
    pixels = frame([&] {
      GR_Draw_Healthbar(10, 10, 54, 38, bar.amount, kBlue, kRed, 0x00FFFF, kGreen, bar.direction, true, true);
    });
    EXPECT_EQ(at(pixels, bar.filledX, bar.filledY), bar.colour);
    // A full bar has no empty part, and the empty pixel given for those entries lies inside the
    // fill.
    if (bar.amount < 100) {
      EXPECT_EQ(at(pixels, bar.emptyX, bar.emptyY), kBlue) << "back";
    }
    // The border frames the box from just outside.
    EXPECT_EQ(at(pixels, 30, 9), 0u) << "border";
    EXPECT_EQ(at(pixels, 55, 20), 0u) << "border";
  }
  // The last two arguments turn on the back and the border, in that order. At amount 0 nothing is
  // filled, so what remains is the work of these two alone.
  pixels = frame([] { GR_Draw_Healthbar(10, 10, 54, 38, 0, kBlue, kRed, 0x00FFFF, kGreen, 0, true, false); });
  EXPECT_EQ(at(pixels, 12, 20), kBlue) << "empty: the back alone";
  EXPECT_EQ(at(pixels, 30, 9), kFrame) << "no border";
  pixels = frame([] { GR_Draw_Healthbar(10, 10, 54, 38, 0, kBlue, kRed, 0x00FFFF, kGreen, 0, false, false); });
  EXPECT_EQ(at(pixels, 12, 20), kFrame) << "empty, without back or border: nothing";
}

// The value goes down to a multiple of four, not to the nearest one: 63 gives 60 although 64 is
// closer. Values below 4, negative ones included, come out as 4, and those above 64 as 64.
TEST(Primitives2D, CirclePrecisionIsAMultipleOfFourWithinFourToSixtyFour) {
  const int32_t cases[][2] = {{30, 28}, {2, 4}, {100, 64}, {24, 24}, {-5, 4}, {63, 60}, {4, 4}, {64, 64}};
  for (const auto& c : cases) {
    GR_Draw_SetCirclePrecision(c[0]);
    EXPECT_EQ(GR_Draw_GetCirclePrecision(), c[1]) << c[0];
  }
  // Brings back the starting precision of 24 after the loop has changed it; this test has no
  // fixture to do so.
  GR_Draw_Init();
  EXPECT_EQ(GR_Draw_GetCirclePrecision(), 24);
}

// The draw colour and alpha every later drawing takes are put back.
class DrawColour : public ::testing::Test {
 protected:
  // Asked for in the constructor, before a test body can change the colour or alpha.
  DrawColour() { settings_.KeepDrawColour(); }

 private:
  harness::RunSettings settings_;
};

// The colour passed in has red lowest, while g_DrawColour holds alpha, red, green and blue from
// the top byte down, so 0x336699 is stored as 0xFF996633. An alpha of 0.5 becomes 127.5, rounded
// to 128, and reads back as 128 / 255, about 0.502, so a round trip is not exact.
TEST_F(DrawColour, AlphaRidesInTheColourAndComesBackRounded) {
  GR_Draw_SetAlpha(1.0f);
  GR_Draw_SetColour(0x336699);
  EXPECT_EQ(g_DrawColour, 0xFF996633u);
  GR_Draw_SetAlpha(0.5f);
  EXPECT_EQ(g_DrawAlpha, 128);
  EXPECT_EQ(g_DrawColour, 0x80996633u);
  EXPECT_EQ(GR_Draw_GetColour() & 0xFFFFFFu, 0x336699u);
  EXPECT_FLOAT_EQ(GR_Draw_GetAlpha(), 128.0f / 255.0f);
  GR_Draw_SetColour(0x0000FF);
  EXPECT_EQ(g_DrawColour, 0x80FF0000u) << "a new colour keeps the alpha";
  // Alphas outside 0 to 1 are limited to the nearer end. The last pair scales to 0.499, just under
  // the half that would round up to 1.
  const float alphas[][2] = {{-1, 0}, {2, 255}, {0.2f, 51}, {0.499f / 255, 0}};
  for (const auto& a : alphas) {
    GR_Draw_SetAlpha(a[0]);
    EXPECT_EQ(g_DrawAlpha, (int32_t)a[1]) << a[0];
  }
  // Just the low byte of a component is kept: 0x112 counts as 0x12, and its extra bit does not
  // spill into green.
  EXPECT_EQ(GR_Colour_MakeRGB(0x112, 0x34, 0x56), 0x563412u);
}

}  // namespace
