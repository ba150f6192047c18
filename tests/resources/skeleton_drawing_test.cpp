// Skeleton sprites drawn on the off-screen device: a region attachment turned
// a quarter and scaled twice and a coloured mesh, from a page image read out
// of the sprite body, against the frame a Python model composes by mapping
// each pixel centre back through the placement into the page (Pillow makes
// the page; no filtering).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/gl/graphics_device.h"
#include "graphics/vertex_batch.h"
#include "package_writer.h"
#include "pixel_frame.h"
#include "python_oracle.h"
#include "resources/skeleton_sprite.h"

namespace {

const char kModel[] = R"(
import io, json
import numpy as np
from PIL import Image
W, H = 48, 32
page = np.zeros((8, 16, 3), np.uint8)
for v in range(8):
    for u in range(16):
        page[v, u] = (16 * u + 8, 32 * v + 16, 255 - 10 * (u + v))
buf = io.BytesIO(); Image.fromarray(page, 'RGB').convert('RGBA').save(buf, 'PNG')
print(buf.getvalue().hex())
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

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back((uint8_t)std::stoul(hex.substr(i, 2), nullptr, 16));
  return out;
}

class SkeletonDrawingTest : public testsupport::PixelDrawingTest {
 protected:
  SkeletonDrawingTest() : PixelDrawingTest(48, 32) {}
};

TEST_F(SkeletonDrawingTest, RegionAndMeshMatchTheModel) {
  const std::vector<std::string> lines = oracle::Lines(oracle::RunPythonText(kModel));
  ASSERT_EQ(lines.size(), 3u + (size_t)height_);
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
  CSkeletonSprite sprite;
  std::string error;
  ASSERT_TRUE(sprite.LoadFromPackage(body.data(), body.size(), &error)) << error;
  ASSERT_GE(sprite.atlas->pages[0].texture, 0);
  CSkeletonInstance state(&sprite);
  state.Pose(0, 24, 16, 1, 1, 0, nullptr);
  state.DrawAttachments(0x80FF40, 1.0f);  // script colour 0xBBGGRR: red 0x40, green 0xFF, blue 0x80
  GraphicsFlush();
  std::string report;
  const std::vector<std::string> want(lines.begin() + 3, lines.end());
  EXPECT_EQ(testsupport::FrameDifferences(ReadBack(), width_, want, 2, &report), 0) << report;
}

}  // namespace
