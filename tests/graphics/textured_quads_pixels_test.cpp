// Page items drawn on the off-screen device (plain, scaled, turned, part of an
// image, stored at half size, tiled across the view, and a texture tiled over
// a region) against an image composed in numpy from the same textures and
// the same draw commands: the model places every image where its command
// says, in its own words, and samples the texture at each pixel centre with
// point filtering. Pixels within a hair of an image edge or of a texel edge
// are not compared: there the tie rules are the rasteriser's.
#include <gtest/gtest.h>

#include <cstdio>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/drawing_settings.h"
#include "graphics/graphics_vertices.h"
#include "graphics/texture_table.h"
#include "graphics/textured_quads.h"
#include "graphics/vertex_batch.h"
#include "graphics/view_area.h"
#include "offscreen_gl.h"
#include "python_oracle.h"

namespace {

const char* const kFrameModel = R"(
import sys, math, numpy as np
lines = open(sys.argv[1]).read().splitlines()
W, H = map(int, lines[0].split()[1:])
textures = {}
quads = []  # texture, top-left, top-right, bottom-left, (u left, v top, u right, v bottom)

def at(x, y, dx, dy, angle):
    # A positive angle turns counter-clockwise on the y-down screen.
    s, c = math.sin(angle), math.cos(angle)
    return (x + dx * c + dy * s, y - dx * s + dy * c)

def image(t, x, y, left, top, right, bottom, angle, uv):
    quads.append((t, at(x, y, left, top, angle), at(x, y, right, top, angle), at(x, y, left, bottom, angle), uv))

for line in lines[1:]:
    f = line.split()
    if f[0] == 'texture':
        t, w, h = map(int, f[1:4])
        textures[t] = np.array([int(v, 16) for v in f[4:]], dtype=np.int64).reshape(h, w)
        continue
    kind, t, a = f[0], int(f[1]), list(map(float, f[2:]))
    th_, tw_ = textures[t].shape
    if kind == 'tiletex':
        xo, yo, x, y, xs, ys, htile, vtile, rl, rt, rw, rh = a
        A, B = int(tw_ * xs), int(th_ * ys)
        # Cells on the tiling's grid that meet the region, or the one cell.
        cols = [j for j in range(int(rl) - 2 * A, int(rl + rw) + A) if (j - round(x)) % A == 0 and j + A > rl
                and j < rl + rw] if htile else [round(x)]
        rows = [k for k in range(int(rt) - 2 * B, int(rt + rh) + B) if (k - round(y)) % B == 0 and k + B > rt
                and k < rt + rh] if vtile else [round(y)]
        for j in cols:
            for k in rows:
                image(t, j, k, -xs * xo, -ys * yo, -xs * xo + tw_ * xs, -ys * yo + th_ * ys, 0, (0, 0, 1, 1))
        continue
    sx, sy, sw, sh, tx, ty, tw, th = a[:8]
    rest = a[8:]
    whole = (sx / tw_, sy / th_, (sx + sw) / tw_, (sy + sh) / th_)
    if kind == 'simple':
        x, y = rest
        image(t, x, y, tx, ty, tx + tw, ty + th, 0, whole)
    elif kind == 'draw':
        xo, yo, x, y, xs, ys, angle = rest
        image(t, x, y, (tx - xo) * xs, (ty - yo) * ys, (tx - xo + tw) * xs, (ty - yo + th) * ys, angle, whole)
    elif kind == 'part':
        # The part of the image's box that the page holds pixels for.
        left, top, w, h, x, y, xs, ys = rest
        L, R, T, Bm = max(left, tx), min(left + w, tx + tw), max(top, ty), min(top + h, ty + th)
        if R <= L or Bm <= T:
            continue
        kx, ky = sw / tw, sh / th
        uv = ((sx + (L - tx) * kx) / tw_, (sy + (T - ty) * ky) / th_, (sx + (R - tx) * kx) / tw_,
              (sy + (Bm - ty) * ky) / th_)
        image(t, x + (L - left) * xs, y + (T - top) * ys, 0, 0, (R - L) * xs, (Bm - T) * ys, 0, uv)
    elif kind == 'tileitem':
        bw, bh, x, y, xs, ys, htile, vtile, vl, vt, vr, vb = rest
        px, py = bw * xs, bh * ys
        # Every cell of the grid through (x, y) that meets the view.
        ks = range(math.floor((vl - x) / px) - 1, math.ceil((vr - x) / px) + 1) if htile else [0]
        ls = range(math.floor((vt - y) / py) - 1, math.ceil((vb - y) / py) + 1) if vtile else [0]
        for k in ks:
            for l in ls:
                cx, cy = x + k * px, y + l * py
                if htile and (cx + px <= vl or cx >= vr): continue
                if vtile and (cy + py <= vt or cy >= vb): continue
                image(t, cx, cy, tx * xs, ty * ys, (tx + tw) * xs, (ty + th) * ys, 0, whole)

ys_, xs_ = np.mgrid[0:H, 0:W]
px, py = xs_ + 0.5, ys_ + 0.5
frame = np.zeros((H, W), dtype=np.int64)
unsure = np.zeros((H, W), bool)
for t, o, r, b, uv in quads:
    o, r, b = np.array(o), np.array(r), np.array(b)
    e1, e2 = r - o, b - o
    det = e1[0] * e2[1] - e1[1] * e2[0]
    if abs(det) < 1e-9: continue
    dx, dy = px - o[0], py - o[1]
    s = (dx * e2[1] - dy * e2[0]) / det
    q = (e1[0] * dy - e1[1] * dx) / det
    # Distances in pixels from the four edges.
    ds = np.minimum(s, 1 - s) * abs(det) / np.hypot(*e2)
    dq = np.minimum(q, 1 - q) * abs(det) / np.hypot(*e1)
    inside = (ds > 0.02) & (dq > 0.02)
    near = (ds > -0.02) & (dq > -0.02) & ~inside
    tex = textures[t]
    th_, tw_ = tex.shape
    u = (uv[0] + s * (uv[2] - uv[0])) * tw_
    v = (uv[1] + q * (uv[3] - uv[1])) * th_
    edge = (np.abs(u - np.round(u)) < 0.02) | (np.abs(v - np.round(v)) < 0.02)
    tu = np.clip(np.floor(u).astype(np.int64), 0, tw_ - 1)
    tv = np.clip(np.floor(v).astype(np.int64), 0, th_ - 1)
    frame = np.where(inside, tex[tv, tu] & 0xFFFFFF, frame)
    unsure = np.where(inside, edge, unsure | near)
for row in range(H):
    print(' '.join('??????' if unsure[row, c] else '%06X' % frame[row, c] for c in range(W)))
)";

using ArgList = std::vector<double>;

struct Command {
  std::string kind;
  int texture;  // 0 the page, 1 the small tile
  ArgList args;
};

class TexturedQuadPixelsTest : public testsupport::OffscreenDeviceTest {
 protected:
  TexturedQuadPixelsTest() : OffscreenDeviceTest(96, 64) {}
};

// 0xAARRGGBB words.
std::vector<uint32_t> PagePixels() {
  std::vector<uint32_t> pixels(32 * 32);
  for (int y = 0; y < 32; y++) {
    for (int x = 0; x < 32; x++) {
      pixels[y * 32 + x] = 0xFF000000u | (uint32_t)(x * 8 + 4) << 16 | (uint32_t)(y * 8 + 4) << 8 |
                           (uint32_t)(((x * 3 + y * 5) % 16) * 16 + 8);
    }
  }
  return pixels;
}

std::vector<uint32_t> TilePixels() {
  std::vector<uint32_t> pixels(4 * 4);
  for (int i = 0; i < 16; i++) pixels[i] = ((i / 4 + i % 4) % 2) ? 0xFFF0C020u : 0xFF2040E0u;
  return pixels;
}

TPageEntry Item(const ArgList& a, int32_t page) {
  return {(int16_t)a[0], (int16_t)a[1], (int16_t)a[2], (int16_t)a[3], (int16_t)a[4], (int16_t)a[5],
          (int16_t)a[6], (int16_t)a[7], 0, 0, (int16_t)page};
}

TEST_F(TexturedQuadPixelsTest, PageItemsLandWhereTheModelPutsThem) {
  const std::vector<uint32_t> page = PagePixels();
  const std::vector<uint32_t> tile = TilePixels();
  const int32_t ids[2] = {GR_Texture_CreateFromData(32, 32, page.data(), (int32_t)(page.size() * 4)),
                          GR_Texture_CreateFromData(4, 4, tile.data(), (int32_t)(tile.size() * 4))};
  for (int32_t id : ids) {
    ASSERT_NE(GR_Texture_GetEntry(id), nullptr);
    ASSERT_NE(GR_Texture_GetEntry(id)->texture, nullptr);
  }
  constexpr double kPi = std::numbers::pi;
  // Items: source x, y, width, height on the page, then target x, y, width,
  // height in the image's box.
  const ArgList a = {0, 0, 8, 8, 2, 1, 8, 8};
  const ArgList b = {8, 0, 16, 8, 0, 0, 16, 8};
  const ArgList c = {0, 8, 16, 16, 0, 0, 16, 16};
  const ArgList half = {16, 16, 8, 8, 0, 0, 16, 16};  // stored at half size
  auto with = [](ArgList item, const ArgList& more) {
    item.insert(item.end(), more.begin(), more.end());
    return item;
  };
  const std::vector<Command> commands = {
      {"tileitem", 0, with(a, {12, 10, 3, 44, 1, 1, 1, 0, 0, 0, 96, 64})},
      {"simple", 0, with(a, {2, 2})},
      {"draw", 0, with(b, {0, 0, 20, 2, 2, 1, 0})},
      {"draw", 0, with(c, {8, 8, 64, 12, 1, 1, kPi / 2})},
      {"draw", 0, with(c, {8, 8, 84, 12, 1, 1, kPi / 6})},
      {"part", 0, with(c, {4, 4, 8, 6, 20, 20, 1, 1})},
      {"part", 0, with(a, {0, 0, 20, 20, 40, 20, 2, 2})},
      {"draw", 0, with(half, {0, 0, 2, 24, 1, 1, 0})},
      {"tiletex", 1, {0, 0, 61, 55, 1, 1, 1, 1, 60, 54, 30, 9}},
  };

  std::ostringstream input;
  input << "frame " << width_ << " " << height_ << "\n";
  for (int t = 0; t < 2; t++) {
    const std::vector<uint32_t>& pixels = t == 0 ? page : tile;
    input << "texture " << t << (t == 0 ? " 32 32" : " 4 4");
    for (uint32_t p : pixels) input << " " << std::hex << p << std::dec;
    input << "\n";
  }
  for (const Command& command : commands) {
    input << command.kind << " " << command.texture;
    for (double v : command.args) input << " " << v;
    input << "\n";
  }
  const std::vector<std::string> expected = oracle::RunPython(kFrameModel, input.str());
  ASSERT_EQ(expected.size(), (size_t)height_);

  testgraphics::SetPixelDrawing(width_, height_);
  Graphics_Clear(0xFF000000u, 1.0f, 0, 1);
  for (const Command& command : commands) {
    const ArgList& v = command.args;
    const int32_t id = ids[command.texture];
    TPageEntry item = command.kind == "tiletex" ? TPageEntry{} : Item(v, id);
    bool drawn = false;
    if (command.kind == "simple") {
      drawn = GR_TPageEntry_DrawSimple(&item, v[8], v[9]);
    } else if (command.kind == "draw") {
      drawn = GR_TPageEntry_Draw(&item, v[8], v[9], v[10], v[11], v[12], v[13], v[14], 0xFFFFFF, 1);
    } else if (command.kind == "part") {
      drawn = GR_TPageEntry_DrawPart(&item, v[8], v[9], v[10], v[11], v[12], v[13], v[14], v[15], 0, 0xFFFFFF, 1);
    } else if (command.kind == "tileitem") {
      item.boundingWidth = (int16_t)v[8];
      item.boundingHeight = (int16_t)v[9];
      drawn = GR_TPageEntry_DrawTiled(&item, 0, 0, v[10], v[11], v[12], v[13], v[14] != 0, v[15] != 0, 0, 0, 0, 0,
                                      0xFFFFFF, 1);
    } else if (command.kind == "tiletex") {
      drawn = GR_Texture_DrawTiled(id, v[0], v[1], v[2], v[3], v[4], v[5], v[6] != 0, v[7] != 0, v[8], v[9], v[10],
                                   v[11], 0xFFFFFF, 1);
    }
    EXPECT_TRUE(drawn) << command.kind;
  }
  GraphicsFlush();

  const std::vector<testsupport::Rgba> pixels = ReadBack();
  int compared = 0;
  std::string differences;
  for (int y = 0; y < height_; y++) {
    std::istringstream row(expected[y]);
    for (int x = 0; x < width_; x++) {
      std::string want;
      row >> want;
      if (want == "??????") continue;
      compared++;
      const testsupport::Rgba& p = pixels[y * width_ + x];
      char got[8];
      std::snprintf(got, sizeof got, "%02X%02X%02X", p.r, p.g, p.b);
      if (want != got && differences.size() < 2000) {
        differences += " (" + std::to_string(x) + "," + std::to_string(y) + ") " + got + " not " + want;
      }
    }
  }
  EXPECT_EQ(differences, "");
  // Nearly every pixel is compared: the unsure ones lie along edges only.
  EXPECT_GT(compared, width_ * height_ * 3 / 4);
}

}  // namespace
