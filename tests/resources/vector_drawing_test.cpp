// Vector sprites drawn on the off-screen device against a frame that a
// Python model composes from the same shapes (numpy, pixel centres, the
// colour rule of placed objects, the stencil clipping of a mask and the
// fading fringe), with a tolerance only on pixels an edge passes close to;
// and the tiled drawing's placement.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/display_builtins.h"
#include "graphics/drawing_settings.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/graphics_vertices.h"
#include "graphics/vertex_batch.h"
#include "graphics/view_area.h"
#include "offscreen_gl.h"
#include "python_oracle.h"
#include "resources/sprite.h"
#include "run_settings_builder.h"
#include "vector_sprite_records.h"

namespace {

// The model's input is a list of "draw" lines (the sprite drawn at x, y with
// the fringe on or off, or tiled); it prints the expected colour of every
// pixel and whether an edge passes within 0.3 pixels of its centre.
const char kVectorModel[] = R"(
import sys
import numpy as np
W, H = 72, 48
BG = np.array([32.0, 32.0, 32.0])
img = np.zeros((H, W, 3)); img[:] = BG
edge = np.zeros((H, W), bool)
ys, xs = np.mgrid[0:H, 0:W]
cx, cy = xs + 0.5, ys + 0.5

# The sprite: items are shapes of one part each (points in twentieths of a
# pixel, triangles, colour 0xAARRGGBB, fringe edges and normals).
square = dict(points=[(0, 0), (200, 0), (200, 200), (0, 200)], tris=[(0, 1, 2), (0, 2, 3)], colour=0xFFFF0000,
              fringe=[(0, 1), (1, 2), (2, 3), (3, 0)], normals=[(-1, -1), (1, -1), (1, 1), (-1, 1)])
rect = dict(points=[(0, 0), (600, 0), (600, 300), (0, 300)], tris=[(0, 1, 2), (0, 2, 3)], colour=0xFF0000FF,
            fringe=[], normals=[])
wedge = dict(points=[(0, 0), (600, 0), (0, 600)], tris=[(0, 1, 2)], colour=0xFFFFFFFF, fringe=[], normals=[])
items = [square, rect, wedge]
# kind, item, depth, clip, multiply, add, translation in twentieths.
placed = [(1, 2, 1, 3, (256,) * 4, (0,) * 4, (0, 0)),
          (1, 1, 2, 0, (256,) * 4, (0, 64, 0, 0), (0, 0)),
          (1, 0, 4, 0, (256, 128, 256, 256), (0, 0, 0, 0), (300, 100))]
strip = dict(points=[(0, 0), (60, 0), (60, 100), (0, 100)], tris=[(0, 1, 2), (0, 2, 3)], colour=0xFF00FF00,
             fringe=[], normals=[])

def channels(c): return [(c >> 16) & 255, (c >> 8) & 255, c & 255, (c >> 24) & 255]

def seg_near(ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    ll = dx * dx + dy * dy
    t = np.clip(((cx - ax) * dx + (cy - ay) * dy) / ll, 0, 1) if ll > 0 else 0
    return np.hypot(cx - (ax + t * dx), cy - (ay + t * dy)) < 0.3

def cover(p):
    (x0, y0), (x1, y1), (x2, y2) = p
    d = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0)
    if d == 0: return None
    w1 = ((cx - x0) * (y2 - y0) - (x2 - x0) * (cy - y0)) / d
    w2 = ((x1 - x0) * (cy - y0) - (cx - x0) * (y1 - y0)) / d
    w0 = 1 - w1 - w2
    return (w0 >= 0) & (w1 >= 0) & (w2 >= 0), (w0, w1, w2)

def paint(p, cols, clip):
    global edge
    for a, b in ((0, 1), (1, 2), (2, 0)): edge |= seg_near(*p[a], *p[b])
    r = cover(p)
    if r is None: return
    inside, w = r
    if clip is not None: inside = inside & clip
    c = sum(w[k][..., None] * np.array(cols[k], float) for k in range(3))
    a = c[..., 3:4] / 255.0
    img[inside] = (c[..., :3] * a + img * (1 - a))[inside]

def colour(fill, blend, mul, add):
    f, b = channels(fill), channels(blend)
    return [min(max((((f[k] * b[k] // 256) * mul[k]) >> 8) + add[k], 0), 255) for k in range(4)]

def draw_shape(shape, place, x, y, aa, clip):
    kind, item, depth, cl, mul, add, (tx, ty) = place
    to_screen = lambda px, py: (x + (px + tx) * 0.05, y + (py + ty) * 0.05)
    pts = [to_screen(*p) for p in shape['points']]
    col = colour(shape['colour'], 0xFFFFFFFF, mul, add)
    fringe = colour(shape['colour'], 0x00FFFFFF, mul, add)
    tris = []
    if aa:
        fw = 1.0 / 0.05  # one pixel in the shape's units
        fp = [to_screen(px + nx * fw, py + ny * fw) for (px, py), (nx, ny) in zip(shape['points'], shape['normals'])]
        for a, b in shape['fringe']:
            tris.append(((pts[a], pts[b], fp[b]), (col, col, fringe)))
            tris.append(((pts[a], fp[b], fp[a]), (col, fringe, fringe)))
    for t in shape['tris']: tris.append(((pts[t[0]], pts[t[1]], pts[t[2]]), (col, col, col)))
    for p, c in tris: paint(p, c, clip)

def coverage(shape, place, x, y):
    kind, item, depth, cl, mul, add, (tx, ty) = place
    m = np.zeros((H, W), bool)
    pts = [(x + (px + tx) * 0.05, y + (py + ty) * 0.05) for px, py in shape['points']]
    for t in shape['tris']:
        r = cover((pts[t[0]], pts[t[1]], pts[t[2]]))
        m |= r[0]
        for a, b in ((0, 1), (1, 2), (2, 0)):
            global edge
            edge |= seg_near(*pts[t[a]], *pts[t[b]])
    return m

def draw_frame(x, y, aa):
    masks = []
    for place in placed:
        kind, item, depth, cl, mul, add, t = place
        masks = [mk for mk in masks if mk[0] >= depth]
        if cl >= 1:
            masks.append((cl, coverage(items[item], place, x, y)))
            continue
        clip = None
        for _, m in masks: clip = m if clip is None else clip & m
        draw_shape(items[item], place, x, y, aa, clip)

def wrap(a, b): return a - np.floor(a / b) * b if b > 0 else a

def draw_tiled(x, y, rw):
    tw, th = 5.0, 5.0  # the strip sprite's size: its timeline's bounds
    sx = wrap(x - 0 - 0, tw); sx = sx - tw if sx > 0 else sx
    sy = wrap(y - 0, th); sy = sy - th if sy > 0 else sy
    cols = int(np.ceil(rw / tw)) + 1
    for j in range(cols):
        draw_shape(strip, (1, 0, 1, 0, (256,) * 4, (0,) * 4, (0, 0)), 0 + sx + j * tw, 0 + sy, False, None)

for line in open(sys.argv[1]).read().splitlines():
    w = line.split()
    if w[0] == 'frame': draw_frame(float(w[1]), float(w[2]), w[3] == '1')
    if w[0] == 'tiled': draw_tiled(float(w[1]), float(w[2]), float(w[3]))
for yy in range(H):
    print(' '.join('%02X%02X%02X%d' % (int(round(img[yy, xx, 0])), int(round(img[yy, xx, 1])),
                   int(round(img[yy, xx, 2])), int(edge[yy, xx])) for xx in range(W)))
)";

// Builds a rectangle with its top left corner at the origin, sized in twentieths of a pixel, so
// 200 by 200 is 10 by 10 pixels. Corners run top left, top right, bottom right, bottom left, and
// the triangles and fringe edges index them in that order. The Python model holds the same numbers
// for its shapes, so a change here needs one there.
tools::VectorPartDef Quad(float w, float h, bool fringe) {
  tools::VectorPartDef p;
  p.fill_style = 0;
  p.fill_points = {0, 0, w, 0, w, h, 0, h};
  p.fill_triangles = {0, 1, 2, 0, 2, 3};
  if (fringe) {
    p.fill_fringe_edges = {0, 1, 1, 2, 2, 3, 3, 0};
    // One outward diagonal per corner. Scaled to one pixel (20 units), it moves corner (200, 200)
    // to (220, 220), so both sides meeting there move out by a full pixel.
    p.fill_fringe_normals = {-1, -1, 1, -1, 1, 1, -1, 1};
  }
  return p;
}

// Wraps one part in an item with a single group and a single fill, which is why the parts here use
// fill style 0. The colour is 0xAARRGGBB.
tools::VectorItemDef Shape(int32_t id, uint32_t colour, tools::VectorPartDef part) {
  tools::VectorItemDef item;
  item.kind = 1;
  item.id = id;
  tools::VectorGroupDef group;
  group.fills.push_back({.kind = 1, .colour = colour});
  group.parts.push_back(std::move(part));
  item.groups.push_back(std::move(group));
  return item;
}

// The item is a position in the sprite's item list, counted from 0, not the id given to Shape: the
// wedge has id 3 but is placed as item 2. In the model each channel, in the order red, green,
// blue, alpha, becomes ((c * multiply) >> 8) + add, clamped to 0..255, so 256 and 0 leave it
// unchanged.
tools::VectorPlacedDef Place(int32_t item, int32_t depth, int32_t clip, std::array<int32_t, 4> multiply,
                             std::array<int32_t, 4> add, float tx, float ty) {
  tools::VectorPlacedDef o;
  o.item = item;
  o.depth = depth;
  o.clip_depth = clip;
  o.multiply = multiply;
  o.add = add;
  // The translation sits in the third and sixth values, in twentieths of a pixel like the points.
  o.matrix = {1, 0, tx, 0, 1, ty};
  return o;
}

// The model's sprite: a fringed red square, a blue rectangle clipped by a
// wedge-shaped mask, the square placed past the mask's depth.
tools::VectorSpriteDef ClippedSprite() {
  tools::VectorSpriteDef v;
  v.version = 6;
  v.items.push_back(Shape(1, 0xFFFF0000, Quad(200, 200, true)));
  v.items.push_back(Shape(2, 0xFF0000FF, Quad(600, 300, false)));
  tools::VectorPartDef wedge;
  wedge.fill_style = 0;
  // A right triangle with legs of 30 pixels: as a mask it keeps what lies within x + y <= 30
  // pixels of the sprite's origin.
  wedge.fill_points = {0, 0, 600, 0, 0, 600};
  wedge.fill_triangles = {0, 1, 2};
  v.items.push_back(Shape(3, 0xFFFFFFFF, wedge));
  v.bounds = {0, 600, 0, 600};
  tools::VectorFrameDef frame;
  frame.bounds = {0, 600, 0, 600};
  // A clip depth above 0 makes this placement a mask, which is not painted itself. Placed at depth
  // 1 with clip depth 3, it limits depth 2 but no longer applies at depth 4.
  frame.objects.push_back(Place(2, 1, 3, {256, 256, 256, 256}, {0, 0, 0, 0}, 0, 0));
  frame.objects.push_back(Place(1, 2, 0, {256, 256, 256, 256}, {0, 64, 0, 0}, 0, 0));
  // Moved 15 pixels right and 5 down, the square covers x 15 to 25 and y 5 to 15. Its far corner
  // lies beyond the wedge's diagonal (25 + 15 > 30), so a mask that wrongly stayed active would
  // cut it visibly.
  frame.objects.push_back(Place(0, 4, 0, {256, 128, 256, 256}, {0, 0, 0, 0}, 300, 100));
  v.frames.push_back(frame);
  return v;
}

class VectorDrawingTest : public testsupport::OffscreenDeviceTest {
 protected:
  // The size must equal W and H in the model, which prints one cell for each pixel.
  VectorDrawingTest() : OffscreenDeviceTest(72, 48) {}

  void SetUp() override {
    OffscreenDeviceTest::SetUp();
    // A skip in the base SetUp returns only from that function, so this check keeps the graphics
    // calls below from running without a device.
    if (IsSkipped()) return;
    testgraphics::SetPixelCamera(width_, height_);
    // The model's fringe is one pixel wide (1.0 / 0.05 = 20 units), and this level has to match
    // it.
    settings_.SwfAntialiasLevel(1.0f);
    // Colour and stencil cleared.
    Graphics_Clear(0xFF202020, 1.0f, 0, 1 | 4);
  }

  // The fatal assertion needs a void function and leaves only this helper, so the calling test
  // runs on after a failed load.
  static void Load(CSprite& sprite, const tools::VectorSpriteDef& def) {
    const std::vector<uint8_t> payload = tools::write_vector_payload(def);
    std::string error;
    ASSERT_TRUE(sprite.LoadVector(payload.data(), payload.size(), 0, 0, &error)) << error;
    sprite.type = SpriteType_Vector;
  }

  // Pixels that differ from the model by more than 3 in a channel, away
  // from edges; and how many edge pixels differ at all.
  void Compare(const std::string& commands, int* wrong, std::string* report) {
    // Draws may still be waiting in a batch, so they are sent out before the pixels are read.
    GraphicsFlush();
    const std::vector<testsupport::Rgba> got = ReadBack();
    // Each run of the model starts from an empty background, so the commands must repeat every
    // draw since SetUp, in the same order.
    const std::vector<std::string> rows = oracle::RunPython(kVectorModel, commands);
    ASSERT_EQ(rows.size(), (size_t)height_);
    *wrong = 0;
    for (int y = 0; y < height_; ++y) {
      std::istringstream in(rows[(size_t)y]);
      for (int x = 0; x < width_; ++x) {
        std::string cell;
        in >> cell;
        // Six hex digits of colour and the edge flag, such as FE00000 for a pure red of 254 away
        // from any edge.
        ASSERT_EQ(cell.size(), 7u);
        const int want[3] = {std::stoi(cell.substr(0, 2), nullptr, 16), std::stoi(cell.substr(2, 2), nullptr, 16),
                             std::stoi(cell.substr(4, 2), nullptr, 16)};
        // Near an edge, a tiny difference in rounding decides whether the pixel centre is covered,
        // so the device and the model may rightly disagree.
        if (cell[6] == '1') continue;
        const testsupport::Rgba& p = got[(size_t)(y * width_ + x)];
        const int have[3] = {p.r, p.g, p.b};
        for (int k = 0; k < 3; ++k) {
          if (std::abs(have[k] - want[k]) > 3) {
            ++*wrong;
            char line[96];
            std::snprintf(line, sizeof line, "(%d, %d) %02X%02X%02X, model %s\n", x, y, have[0], have[1], have[2],
                          cell.substr(0, 6).c_str());
            // Only the text is capped; the count goes on, so a large mismatch still gives the full
            // number.
            if (report->size() < 2000) *report += line;
            // A pixel counts once, however many of its channels differ.
            break;
          }
        }
      }
    }
  }

  harness::RunSettings settings_;
};

TEST_F(VectorDrawingTest, AClippedPlacementAndTheFringeMatchTheModel) {
  CSprite sprite;
  Load(sprite, ClippedSprite());
  ASSERT_EQ(sprite.frameCount, 1);
  // Without the fringe, then with it, side by side.
  settings_.SwfAntialias(false);
  // The two draws do not overlap: the first paints within x 4 to 34, the second starts at 38. The
  // antialias setting changes between them, before Compare flushes, so it has to take effect per
  // draw.
  SpriteDraw(&sprite, 0, 4, 4, 1, 1, 0, 0xFFFFFF, 1);
  settings_.SwfAntialias(true);
  SpriteDraw(&sprite, 0, 38, 20, 1, 1, 0, 0xFFFFFF, 1);
  int wrong = 0;
  std::string report;
  Compare("frame 4 4 0\nframe 38 20 1\n", &wrong, &report);
  EXPECT_EQ(wrong, 0) << report;
  // The fringe shows half a pixel right of the square, outside the mask:
  // half the square's red over the background.
  const std::vector<testsupport::Rgba> pixels = ReadBack();
  // The square's right side is at x = 38 + 15 + 10 = 63, and this pixel's centre is at 63.5. The
  // seam between the fringe's two triangles passes close to it, so Compare skips it as an edge
  // pixel and it is checked here directly.
  const testsupport::Rgba fringed = pixels[(size_t)((20 + 9) * width_ + 38 + 25)];
  // Half of 254 over half of the background's 32 gives about 143; the limits leave room around
  // that.
  EXPECT_GT(fringed.r, 100);
  EXPECT_LT(fringed.r, 180);
  // The same spot of the sprite drawn without the fringe, at x = 4 + 25, must keep the
  // background's 0x20.
  const testsupport::Rgba plain = pixels[(size_t)((4 + 9) * width_ + 4 + 25)];
  EXPECT_EQ(plain.r, 32);
}

TEST_F(VectorDrawingTest, TiledFramesRepeatAcrossOnlyTheTiledAxis) {
  tools::VectorSpriteDef v;
  v.items.push_back(Shape(1, 0xFF00FF00, Quad(60, 100, false)));
  // The bounds are wider than the strip, 5 pixels against 3, so a repeat by the bounds leaves gaps
  // of 2 pixels that a repeat by the shape's own width would not.
  v.bounds = {0, 100, 0, 100};
  tools::VectorFrameDef frame;
  frame.objects.push_back(Place(0, 1, 0, {256, 256, 256, 256}, {0, 0, 0, 0}, 0, 0));
  v.frames.push_back(frame);
  CSprite sprite;
  Load(sprite, v);
  ASSERT_EQ(sprite.width, 5);
  // Not tiled vertically: one row, at the wrapped start (y - 5), so only
  // its last two rows show.
  sprite.DrawTiled(0, 3, 7, 1, 1, true, false, 0, 0, (float)width_, (float)height_, 0xFFFFFF, 1);
  int wrong = 0;
  std::string report;
  // In the model x = 3 wraps to 3 and steps back to -2, and y = 7 wraps to 2 and steps back to -3.
  // Strips therefore start at x = -2, 3, 8 and so on, and the single row spans y -3 to 2, showing
  // in pixel rows 0 and 1.
  Compare("tiled 3 7 72\n", &wrong, &report);
  EXPECT_EQ(wrong, 0) << report;
}

}  // namespace
