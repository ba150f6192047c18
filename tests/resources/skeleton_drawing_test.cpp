// Skeleton sprites drawn on the off-screen device: a region attachment turned
// a quarter and scaled twice and a coloured mesh; slots with blend modes,
// tints and clipping; each from a page image read out of the sprite body,
// against the frame a Python model composes by mapping each pixel centre back
// through the placement into the page (Pillow makes the page; no filtering).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/drawing_settings.h"
#include "graphics/gl/graphics_device.h"
#include "graphics/gpu_state.h"
#include "graphics/vertex_batch.h"
#include "package_writer.h"
#include "pixel_frame.h"
#include "python_oracle.h"
#include "resources/skeleton_sprite.h"

namespace {

// The page both models draw from (16 x 8 texels of distinct colours), its
// PNG printed as the models' first line.
#define SKELETON_PAGE_MODEL \
  "import io, json\n" \
  "import numpy as np\n" \
  "from PIL import Image\n" \
  "W, H = 48, 32\n" \
  "page = np.zeros((8, 16, 3), np.uint8)\n" \
  "for v in range(8):\n" \
  "    for u in range(16):\n" \
  "        page[v, u] = (16 * u + 8, 32 * v + 16, 255 - 10 * (u + v))\n" \
  "buf = io.BytesIO(); Image.fromarray(page, 'RGB').convert('RGBA').save(buf, 'PNG')\n" \
  "print(buf.getvalue().hex())\n"

const char kModel[] = SKELETON_PAGE_MODEL R"(
atlas = 'page.png\nsize: 16,8\nr\n  xy: 4, 2\n  size: 8, 4\nm\n  xy: 0, 0\n  size: 4, 8\n'
skel = dict(bones=[dict(name='root')],
            slots=[dict(name='a', bone='root', attachment='r'), dict(name='b', bone='root', attachment='m', color='8080ffff')],
            skins={'default': {'a': {'r': dict(width=16, height=8, rotation=90)},
                               'b': {'m': dict(type='mesh', uvs=[0, 1, 1, 1, 1, 0, 0, 0], triangles=[0, 1, 2, 2, 3, 0],
                                               vertices=[10, -4, 18, -4, 18, 4, 10, 4], hull=4)}}})
print(json.dumps(skel))
print(atlas.encode().hex())
X, Y = 24, 16  # the skeleton's place; y grows downwards on screen
img = np.zeros((H, W, 3))
for sy in range(H):
    for sx in range(W):
        px, py = sx + 0.5 - X, -(sy + 0.5 - Y)  # y-up around the root
        # Region: undo the quarter turn, then the image's frame (16 x 8 units
        # over the 8 x 4 texels at (4, 2), top row first).
        lx, ly = py, -px
        if -8 <= lx < 8 and -4 <= ly < 4:
            u, v = 4 + int((lx + 8) / 16 * 8), 2 + int((4 - ly) / 8 * 4)
            img[sy, sx] = page[v, u] * np.array([0x40, 0xFF, 0x80]) / 255
        # Mesh: the quad x 10..18, y -4..4 with (s, t) from its corners.
        if 10 <= px < 18 and -4 <= py < 4:
            s, t = (px - 10) / 8, (4 - py) / 8
            u, v = 0 + int(s * 4), 0 + int(t * 8)
            tint = np.array([0x80, 0x80, 0xFF]) / 255 * np.array([0x40, 0xFF, 0x80]) / 255
            img[sy, sx] = page[v, u] * np.floor(tint * 255) / 255
for sy in range(H):
    print(' '.join('%02X%02X%02X' % tuple(int(round(c)) for c in img[sy, sx]) for sx in range(W)))
)";

// Blend modes, tints and clipping: over a background region filling the
// frame, an additive slot at half alpha, a multiply and a screen slot, an
// attachment whose own colour and slot colour tint it, a slot with a dark
// colour (two-colour tint), a region clipped by a
// triangle up to its end slot and a region after the end slot, unclipped.
// The model composes each slot's pixels with the blend equations in floats.
const char kBlendModel[] = SKELETON_PAGE_MODEL R"(
atlas = 'page.png\nsize: 16,8\nr\n  xy: 4, 2\n  size: 8, 4\nm\n  xy: 0, 0\n  size: 4, 8\n'
R = dict(x0=4, y0=2, w=8, h=4); M = dict(x0=0, y0=0, w=4, h=8)
def reg(region, cx, cy, w, h, **more):
    d = dict(path=region, x=cx, y=cy, width=w, height=h); d.update(more); return d
clip = [32, 2, 46, 2, 46, 13]
slots = [('bg', 'r', reg('r', 24, 16, 48, 32), {}),
         ('add', 'm', reg('m', 6, 16, 8, 16), dict(blend='additive', color='ffffff80')),
         ('mul', 'm', reg('m', 16, 16, 8, 16), dict(blend='multiply')),
         ('scr', 'm', reg('m', 26, 16, 8, 16), dict(blend='screen')),
         ('tint', 'r', reg('r', 38, 24, 16, 8, color='ff8000ff'), dict(color='80ffffff')),
         ('dk', 'm', reg('m', 8, 28, 8, 8), dict(dark='c04020')),
         ('clip', 'c', dict(type='clipping', end='clipped', vertexCount=3, vertices=clip), {}),
         ('clipped', 'r', reg('r', 39, 8, 16, 12), {}),
         ('after', 'm', reg('m', 44, 8, 4, 8), {})]
skel = dict(bones=[dict(name='root')],
            slots=[dict(name=n, bone='root', attachment=k, **extra) for n, k, a, extra in slots],
            skins={'default': {n: {k: a} for n, k, a, extra in slots}})
print(json.dumps(skel))
print(atlas.encode().hex())
q = lambda v: np.floor(np.asarray(v, float) * 255 + 1e-4) / 255  # vertex colours are bytes
def texel(region, a, px, py):
    lx, ly = px - (a['x'] - a['width'] / 2), (a['y'] + a['height'] / 2) - py
    if not (0 <= lx < a['width'] and 0 <= ly < a['height']): return None
    u = region['x0'] + int(lx / a['width'] * region['w']); v = region['y0'] + int(ly / a['height'] * region['h'])
    return page[v, u] / 255.0
def inside_clip(px, py):
    (ax, ay), (bx, by), (cx, cy) = (clip[0], clip[1]), (clip[2], clip[3]), (clip[4], clip[5])
    cross = lambda x0, y0, x1, y1, x, y: (x1 - x0) * (y - y0) - (y1 - y0) * (x - x0)
    return cross(ax, ay, bx, by, px, py) >= 0 and cross(bx, by, cx, cy, px, py) >= 0 and cross(cx, cy, ax, ay, px, py) >= 0
img = np.zeros((H, W, 3))
for sy in range(H):
    for sx in range(W):
        px, py = sx + 0.5, 31.5 - sy  # the skeleton at the frame's bottom left, y up
        dst = np.zeros(3)
        for n, k, a, extra in slots:
            if a.get('type') == 'clipping': continue
            t = texel(R if a['path'] == 'r' else M, a, px, py)
            if t is None: continue
            if n == 'clipped' and not inside_clip(px, py): continue
            slot = extra.get('color', 'ffffffff'); att = a.get('color', 'ffffffff')
            col = [int(slot[i:i+2], 16) / 255 * int(att[i:i+2], 16) / 255 for i in (0, 2, 4, 6)]
            rgb, alpha = t * q(col[:3]), q(col[3])
            mode = extra.get('blend', 'normal')
            if 'dark' in extra:  # two colours: the dark one where the texel is dark
                dark = np.array([int(extra['dark'][i:i+2], 16) / 255 for i in (0, 2, 4)])
                rgb = rgb + dark * (1 - t)
            if mode == 'additive': dst = dst + rgb * alpha
            elif mode == 'multiply': dst = rgb * dst + dst * (1 - alpha)
            elif mode == 'screen': dst = rgb + dst * (1 - rgb)
            else: dst = rgb * alpha + dst * (1 - alpha)
            dst = np.clip(dst, 0, 1)
        img[sy, sx] = dst * 255
for sy in range(H):
    print(' '.join('%02X%02X%02X' % tuple(int(round(c)) for c in img[sy, sx]) for sx in range(W)))
)";

// A premultiplied page ("pma: true"), half its texels at half alpha: a
// region over the whole frame, one at half alpha in a normal slot, one in an
// additive slot and one with a dark colour, composed with the premultiplied
// blend equations.
const char kPremultipliedModel[] = R"(
import io, json
import numpy as np
from PIL import Image
W, H = 48, 32
page = np.zeros((8, 16, 4), np.uint8)
for v in range(8):
    for u in range(16):
        a = 255 if (u + v) % 2 == 0 else 128
        page[v, u] = [c * a // 255 for c in (16 * u + 8, 32 * v + 16, 255 - 10 * (u + v))] + [a]
buf = io.BytesIO(); Image.fromarray(page, 'RGBA').save(buf, 'PNG')
print(buf.getvalue().hex())
atlas = 'page.png\nsize: 16,8\npma: true\nr\n  xy: 4, 2\n  size: 8, 4\nm\n  xy: 0, 0\n  size: 4, 8\n'
R = dict(x0=4, y0=2, w=8, h=4); M = dict(x0=0, y0=0, w=4, h=8)
slots = [('bg', dict(path='r', x=24, y=16, width=48, height=32), {}),
         ('half', dict(path='m', x=12, y=16, width=8, height=16), dict(color='ffffff80')),
         ('glow', dict(path='m', x=32, y=16, width=8, height=16), dict(color='ffffff80', blend='additive')),
         ('shade', dict(path='m', x=44, y=16, width=8, height=16), dict(color='ffffffc0', dark='c04020'))]
skel = dict(bones=[dict(name='root')],
            slots=[dict(name=n, bone='root', attachment='a', **extra) for n, a, extra in slots],
            skins={'default': {n: {'a': a} for n, a, extra in slots}})
print(json.dumps(skel))
print(atlas.encode().hex())
img = np.zeros((H, W, 3))
for sy in range(H):
    for sx in range(W):
        px, py = sx + 0.5, 31.5 - sy
        dst = np.zeros(3)
        for n, a, extra in slots:
            region = R if a['path'] == 'r' else M
            lx, ly = px - (a['x'] - a['width'] / 2), (a['y'] + a['height'] / 2) - py
            if not (0 <= lx < a['width'] and 0 <= ly < a['height']): continue
            t = page[region['y0'] + int(ly / a['height'] * region['h']), region['x0'] + int(lx / a['width'] * region['w'])] / 255.0
            alpha = np.floor(int(extra.get('color', 'ffffffff')[6:], 16) + 1e-4) / 255
            src = t[:3] * alpha  # the vertex colour is premultiplied too
            if 'dark' in extra:  # the dark colour fills what the texel leaves, times the alpha
                dark = np.array([int(extra['dark'][i:i+2], 16) / 255 for i in (0, 2, 4)])
                src = src + dark * (t[3] - t[:3]) * alpha
            if extra.get('blend') == 'additive': dst = dst + src
            else: dst = src + dst * (1 - t[3] * alpha)
            dst = np.clip(dst, 0, 1)
        img[sy, sx] = dst * 255
for sy in range(H):
    print(' '.join('%02X%02X%02X' % tuple(int(round(c)) for c in img[sy, sx]) for sx in range(W)))
)";

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back((uint8_t)std::stoul(hex.substr(i, 2), nullptr, 16));
  return out;
}

class SkeletonDrawingTest : public testsupport::PixelDrawingTest {
 protected:
  SkeletonDrawingTest() : PixelDrawingTest(48, 32) {}
};

// A sprite body from the model's first three lines (page PNG, skeleton JSON,
// atlas text) for a 16 x 8 page, loaded into `sprite`.
void LoadModelSprite(const std::vector<std::string>& lines, CSkeletonSprite* sprite) {
  const std::vector<uint8_t> png = FromHex(lines[0]);
  std::string json = lines[1];
  const std::vector<uint8_t> atlasBytes = FromHex(lines[2]);
  std::string atlas(atlasBytes.begin(), atlasBytes.end());
  std::vector<uint8_t> body;
  auto word = [&](uint32_t v) {
    for (int i = 0; i < 4; i++) body.push_back((uint8_t)(v >> (8 * i)));
  };
  word((uint32_t)json.size()), word((uint32_t)atlas.size()), word((uint32_t)png.size()), word(16), word(8);
  tools::scramble_skeleton_text(reinterpret_cast<uint8_t*>(json.data()), json.size());
  tools::scramble_skeleton_text(reinterpret_cast<uint8_t*>(atlas.data()), atlas.size());
  body.insert(body.end(), json.begin(), json.end());
  body.insert(body.end(), atlas.begin(), atlas.end());
  body.insert(body.end(), png.begin(), png.end());
  std::string error;
  ASSERT_TRUE(sprite->LoadFromPackage(body.data(), body.size(), &error)) << error;
  ASSERT_GE(sprite->atlas->pages[0].texture, 0);
}

TEST_F(SkeletonDrawingTest, RegionAndMeshMatchTheModel) {
  const std::vector<std::string> lines = oracle::Lines(oracle::RunPythonText(kModel));
  ASSERT_EQ(lines.size(), 3u + (size_t)height_);
  CSkeletonSprite sprite;
  LoadModelSprite(lines, &sprite);
  if (HasFatalFailure()) return;
  CSkeletonInstance state(&sprite);
  state.Pose(0, 24, 16, 1, 1, 0, nullptr);
  state.DrawAttachments(0x80FF40, 1.0f);  // script colour 0xBBGGRR: red 0x40, green 0xFF, blue 0x80
  GraphicsFlush();
  std::string report;
  const std::vector<std::string> want(lines.begin() + 3, lines.end());
  EXPECT_EQ(testsupport::FrameDifferences(ReadBack(), width_, want, 2, &report), 0) << report;
}

TEST_F(SkeletonDrawingTest, BlendModesTintsAndClippingMatchTheModel) {
  const std::vector<std::string> lines = oracle::Lines(oracle::RunPythonText(kBlendModel));
  ASSERT_EQ(lines.size(), 3u + (size_t)height_);
  CSkeletonSprite sprite;
  LoadModelSprite(lines, &sprite);
  if (HasFatalFailure()) return;
  CSkeletonInstance state(&sprite);
  state.Pose(0, 0, 32, 1, 1, 0, nullptr);
  GR_Draw_SetBlendMode(0);
  state.DrawAttachments(0xFFFFFF, 1.0f);
  GraphicsFlush();
  std::string report;
  const std::vector<std::string> want(lines.begin() + 3, lines.end());
  EXPECT_EQ(testsupport::FrameDifferences(ReadBack(), width_, want, 2, &report), 0) << report;
  // The script's blend factors are back after the skeleton.
  EXPECT_EQ(g_RenderStates.GetRenderState(kRenderSrcBlend), 5u);
  EXPECT_EQ(g_RenderStates.GetRenderState(kRenderDestBlend), 6u);
}

TEST_F(SkeletonDrawingTest, PremultipliedPagesBlendAsPremultiplied) {
  const std::vector<std::string> lines = oracle::Lines(oracle::RunPythonText(kPremultipliedModel));
  ASSERT_EQ(lines.size(), 3u + (size_t)height_);
  CSkeletonSprite sprite;
  LoadModelSprite(lines, &sprite);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(sprite.atlas->pages[0].pma);
  CSkeletonInstance state(&sprite);
  state.Pose(0, 0, 32, 1, 1, 0, nullptr);
  state.DrawAttachments(0xFFFFFF, 1.0f);
  GraphicsFlush();
  std::string report;
  const std::vector<std::string> want(lines.begin() + 3, lines.end());
  EXPECT_EQ(testsupport::FrameDifferences(ReadBack(), width_, want, 2, &report), 0) << report;
}

}  // namespace
