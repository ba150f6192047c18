// The frame that Pillow composes from sprite frames and the draws made of
// them, for the sprite drawing tests: the input names each frame with its
// pixels and each draw with the part it takes and where and how large it
// lands; the frames drawn on the device are compared with it pixel by pixel.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "offscreen_gl.h"
#include "python_oracle.h"
#include "graphics/texture_table.h"
#include "resources/sprite.h"
#include "sprite_fixture.h"

namespace spritecomposer {

// The clear colour is 0xAABBGGRR: red 0x20, green 0x40, blue 0x60.
inline constexpr uint32_t kBackground = 0xFF604020u;

inline const char kComposer[] = R"(
import sys
from PIL import Image
lines = open(sys.argv[1]).read().splitlines()
W, H = map(int, lines[0].split())
frames = {}
canvas = Image.new('RGBA', (W, H), (0x20, 0x40, 0x60, 255))
def rgba(word):
    v = int(word, 16)
    return ((v >> 16) & 255, (v >> 8) & 255, v & 255, v >> 24)
for line in lines[1:]:
    f = line.split()
    if f[0] == 'frame':
        # name, box size, the stored pixels' place in the box and size, pixels
        name, bw, bh, tx, ty, tw, th = f[1], *map(int, f[2:8])
        stored = Image.new('RGBA', (tw, th))
        stored.putdata([rgba(p) for p in f[8:]])
        image = Image.new('RGBA', (bw, bh), (0, 0, 0, 0))
        image.paste(stored, (tx, ty))
        frames[name] = image
        continue
    # draw NAME left top right bottom (of the part) x y xscale yscale
    name, l, t, r, b, x, y, xs, ys = f[1], *map(int, f[2:10])
    image = frames[name].crop((l, t, r, b))
    image = image.resize((image.width * abs(xs), image.height * abs(ys)), Image.NEAREST)
    if xs < 0: image = image.transpose(Image.FLIP_LEFT_RIGHT); x -= image.width
    if ys < 0: image = image.transpose(Image.FLIP_TOP_BOTTOM); y -= image.height
    layer = Image.new('RGBA', (W, H), (0, 0, 0, 0))
    layer.paste(image, (x, y))
    canvas = Image.alpha_composite(canvas, layer)
for row in range(H):
    print(' '.join('%02X%02X%02X' % canvas.getpixel((c, row))[:3] for c in range(W)))
)";

// The pixels that differ from the composed frame, "(x,y) got not wanted"
// each; empty when the frame is the composed one.
inline std::string Differences(const std::string& input, const std::vector<testsupport::Rgba>& pixels, int width,
                               int height) {
  const std::vector<std::string> expected = oracle::RunPython(kComposer, input);
  if (expected.size() != (size_t)height) return "the composer gave " + std::to_string(expected.size()) + " rows";
  std::string differences;
  for (int y = 0; y < height; ++y) {
    std::istringstream row(expected[(size_t)y]);
    for (int x = 0; x < width; ++x) {
      std::string want;
      row >> want;
      const testsupport::Rgba& p = pixels[(size_t)(y * width + x)];
      char got[8];
      std::snprintf(got, sizeof got, "%02X%02X%02X", p.r, p.g, p.b);
      if (want != got && differences.size() < 2000) {
        differences += " (" + std::to_string(x) + "," + std::to_string(y) + ") " + got + " not " + want;
      }
    }
  }
  return differences;
}

// A w x h frame: a colour per frame and pixel, a few pixels transparent.
inline std::unique_ptr<CBitmap32> Pattern(int32_t w, int32_t h, int32_t seed) {
  auto b = testsprite::Bitmap(w, h, 0);
  for (int32_t i = 0; i < w * h; ++i) {
    const uint32_t alpha = (i * 7 + seed) % 5 == 0 ? 0u : 0xFF000000u;
    b->buffer.pixels[i] = alpha | (uint32_t)((40 * seed + 60) & 255) << 16 | (uint32_t)(i * 13 & 255) << 8 |
                          (uint32_t)(200 - 30 * seed);
  }
  return b;
}

inline std::string Hex(uint32_t v) {
  char text[12];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

// Sprite `index`: three 4 x 4 frames held as bitmaps (Pattern 1 to 3),
// origin (1, 2); the composer's frames a0 to a2.
inline CSprite* OwnedSprite(int32_t index, std::ostringstream& input) {
  std::vector<std::unique_ptr<CBitmap32>> frames;
  for (int f = 0; f < 3; ++f) {
    frames.push_back(Pattern(4, 4, f + 1));
    input << "frame a" << f << " 4 4 0 0 4 4";
    for (int i = 0; i < 16; ++i) input << " " << Hex(frames.back()->buffer.pixels[i]);
    input << "\n";
  }
  CSprite* sprite = testsprite::Slot(index);
  sprite->SetFrameBitmaps(std::move(frames), false, 1, 2);
  return sprite;
}

// Two 8 x 6 frames stored trimmed on one 10 x 4 texture page: the page's
// bitmap and the items, which must outlive the sprite drawn from them.
struct TrimmedFrames {
  std::unique_ptr<CBitmap32> page;
  TPageEntry items[2];
};

// Sprite `index` drawn from the trimmed frames, origin (4, 3); the
// composer's frames b0 and b1.
inline CSprite* PackageSprite(int32_t index, TrimmedFrames& frames, std::ostringstream& input) {
  frames.page = Pattern(10, 4, 4);
  const int32_t pageId = GR_Texture_CreateFromBitmap32(frames.page.get());
  frames.items[0] = TPageEntry{0, 0, 5, 4, 2, 1, 5, 4, 8, 6, (int16_t)pageId};
  frames.items[1] = TPageEntry{5, 0, 5, 3, 0, 3, 5, 3, 8, 6, (int16_t)pageId};
  for (int f = 0; f < 2; ++f) {
    const TPageEntry& it = frames.items[f];
    input << "frame b" << f << " 8 6 " << it.targetX << " " << it.targetY << " " << it.sourceWidth << " "
          << it.sourceHeight;
    for (int y = 0; y < it.sourceHeight; ++y) {
      for (int x = 0; x < it.sourceWidth; ++x) {
        input << " " << Hex(frames.page->buffer.pixels[(it.sourceY + y) * 10 + it.sourceX + x]);
      }
    }
    input << "\n";
  }
  CSprite* sprite = testsprite::Slot(index);
  sprite->width = 8;
  sprite->height = 6;
  sprite->frameCount = 2;
  sprite->xOrigin = 4;
  sprite->yOrigin = 3;
  sprite->packageItems =
      std::make_shared<std::vector<TPageEntry*>>(std::vector<TPageEntry*>{&frames.items[0], &frames.items[1]});
  return sprite;
}

}  // namespace spritecomposer
