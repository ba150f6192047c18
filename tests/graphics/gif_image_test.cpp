// GIF decoding: the first image onto the logical screen, as the Python image
// library reads it, with graphics-control transparency, a first image
// smaller than the screen, local colour maps and interlacing; damaged files
// give null.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "graphics/image_files.h"
#include "image_oracle.h"
#include "python_oracle.h"

namespace {

// Writes GIF files by hand and prints each with the library's reading of its
// first frame. Where the first image does not cover the screen the library
// paints the background colour; the decoder leaves those pixels transparent
// 0, so the reference does too.
const char* const kGifCases = R"PY(
import io, struct, random
import numpy as np
from PIL import Image
random.seed(11)

def lzw(indices):
    # Code size 8 (9-bit codes), a clear code every 250 literals so that the
    # code width never grows.
    codes = []
    for i in range(0, len(indices), 250):
        codes.append(256)
        codes.extend(indices[i:i + 250])
    codes.append(257)
    bits = nbits = 0
    out = bytearray()
    for c in codes:
        bits |= c << nbits
        nbits += 9
        while nbits >= 8:
            out.append(bits & 255)
            bits >>= 8
            nbits -= 8
    if nbits:
        out.append(bits & 255)
    blocks = b''.join(bytes([len(out[i:i + 255])]) + bytes(out[i:i + 255]) for i in range(0, len(out), 255))
    return b'\x08' + blocks + b'\x00'

def table(colours):
    size = 1
    while (1 << size) < len(colours):
        size += 1
    padded = colours + [(0, 0, 0)] * ((1 << size) - len(colours))
    return size - 1, b''.join(bytes(c) for c in padded)

def gif(w, h, frames, global_colours=None):
    flags, gt = 0, b''
    if global_colours:
        bits, gt = table(global_colours)
        flags = 0x80 | 0x70 | bits
    out = b'GIF89a' + struct.pack('<HHBBB', w, h, flags, 0, 0) + gt
    for f in frames:
        for fl, idx in f.get('gce', []):
            out += b'\x21\xf9\x04' + bytes([fl]) + b'\0\0' + bytes([idx]) + b'\0'
        lf, lt = 0, b''
        if f.get('local'):
            bits, lt = table(f['local'])
            lf = 0x80 | bits
        if f.get('interlace'):
            lf |= 0x40
        out += b'\x2c' + struct.pack('<HHHHB', f['x'], f['y'], f['w'], f['h'], lf) + lt
        rows = [f['pix'][r * f['w']:(r + 1) * f['w']] for r in range(f['h'])]
        if f.get('interlace'):
            order = [r for start, step in ((0, 8), (4, 8), (2, 4), (1, 2)) for r in range(start, f['h'], step)]
            rows = [rows[r] for r in order]
        out += lzw([v for r in rows for v in r])
    return out + b'\x3b'

def colours(n):
    return [tuple(random.randint(0, 255) for _ in range(3)) for _ in range(n)]

def pixels(w, h, n):
    return [random.randrange(n) for _ in range(w * h)]

def reference(data, frame):
    im = Image.open(io.BytesIO(data))
    rgba = np.array(im.convert('RGBA'))
    out = np.zeros_like(rgba)
    y0, x0 = frame['y'], frame['x']
    y1, x1 = min(rgba.shape[0], y0 + frame['h']), min(rgba.shape[1], x0 + frame['w'])
    out[y0:y1, x0:x1] = rgba[y0:y1, x0:x1]
    return out[..., [2, 1, 0, 3]].tobytes()

g = colours(16)
cases = [
    ('covering_transparent_0', 9, 7, [dict(x=0, y=0, w=9, h=7, pix=pixels(9, 7, 16), gce=[(1, 0)])], g),
    ('transparent_flag_clear', 9, 7, [dict(x=0, y=0, w=9, h=7, pix=pixels(9, 7, 16), gce=[(0, 3)])], g),
    ('later_control_replaces', 9, 7, [dict(x=0, y=0, w=9, h=7, pix=pixels(9, 7, 16), gce=[(1, 2), (1, 5)])], g),
    ('smaller_first_frame', 12, 10, [dict(x=3, y=2, w=5, h=4, pix=pixels(5, 4, 16), gce=[(1, 1)])], g),
    ('local_map_only', 6, 5, [dict(x=0, y=0, w=6, h=5, pix=pixels(6, 5, 8), local=colours(8))], None),
    ('local_map_over_global', 6, 5, [dict(x=1, y=1, w=4, h=3, pix=pixels(4, 3, 4), local=colours(4))], g),
    ('interlaced', 7, 19, [dict(x=0, y=0, w=7, h=19, pix=pixels(7, 19, 16), interlace=True)], g),
    ('large_screen', 300, 40, [dict(x=0, y=0, w=300, h=40, pix=pixels(300, 40, 256))], colours(256)),
    ('second_frame_unused', 8, 8, [dict(x=0, y=0, w=8, h=8, pix=pixels(8, 8, 16)),
                                   dict(x=0, y=0, w=8, h=8, pix=pixels(8, 8, 16))], g),
]
for name, w, h, frames, global_colours in cases:
    data = gif(w, h, frames, global_colours)
    print(name, w, h, data.hex(), reference(data, frames[0]).hex())
)PY";

TEST(GifDecode, FirstImageMatchesTheLibraryReading) {
  const std::vector<image_oracle::Case> cases = image_oracle::ReadCases(oracle::RunPythonText(kGifCases));
  ASSERT_EQ(cases.size(), 9u);
  for (const image_oracle::Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t width = 0, height = 0;
    uint32_t* pixels = GIF_Decode(c.file.data(), (int32_t)c.file.size(), &width, &height);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(image_oracle::Hex(pixels, (size_t)width * height), image_oracle::Hex(c.pixels));
    MM_Free(pixels);
  }
}

// A 4 x 2 screen with a global map of two colours and one covering image
// whose indices are 0 1 0 1 / 1 0 1 0 (9-bit codes: clear, eight literals,
// end), the pieces named so that the damaged forms below can replace one.
struct GifPieces {
  std::vector<uint8_t> screen = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 2, 0, 0x80, 0, 0};
  std::vector<uint8_t> map = {255, 0, 0, 0, 0, 255};
  std::vector<uint8_t> image = {0x2c, 0, 0, 0, 0, 4, 0, 2, 0, 0};
  std::vector<uint8_t> data = {8, 12, 0x00, 0x01, 0x04, 0x00, 0x10, 0x20, 0x00, 0x80, 0x00, 0x00, 0x02, 0x02, 0};
  std::vector<uint8_t> end = {0x3b};

  std::vector<uint8_t> File() const {
    std::vector<uint8_t> file;
    for (const auto* piece : {&screen, &map, &image, &data, &end}) file.insert(file.end(), piece->begin(), piece->end());
    return file;
  }
};

TEST(GifDecode, HandMadeFileDecodes) {
  const std::vector<uint8_t> file = GifPieces().File();
  int32_t width = 0, height = 0;
  uint32_t* pixels = GIF_Decode(file.data(), (int32_t)file.size(), &width, &height);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(width, 4);
  EXPECT_EQ(height, 2);
  const uint32_t red = 0xFFFF0000u, blue = 0xFF0000FFu;
  const std::vector<uint32_t> want = {red, blue, red, blue, blue, red, blue, red};
  EXPECT_EQ(std::vector<uint32_t>(pixels, pixels + 8), want);
  MM_Free(pixels);
}

TEST(GifDecode, DamagedFilesGiveNull) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
  const std::vector<uint8_t> good = GifPieces().File();
  // Cut anywhere up to the image data's last code (a file cut after its
  // image, before the trailer, is complete as far as the decoder reads).
  for (size_t length = 0; length + 3 < good.size(); ++length)
    cases.push_back({"cut at " + std::to_string(length), {good.begin(), good.begin() + length}});
  cases.push_back({"garbage", std::vector<uint8_t>(64, 0xA7)});
  GifPieces noMap;
  noMap.screen[10] = 0;
  noMap.map.clear();
  cases.push_back({"no colour map at all", noMap.File()});
  GifPieces noImage;
  noImage.image.clear();
  noImage.data.clear();
  cases.push_back({"no image", noImage.File()});
  GifPieces hugeScreen;
  hugeScreen.screen[6] = hugeScreen.screen[7] = hugeScreen.screen[8] = hugeScreen.screen[9] = 0xFF;
  cases.push_back({"65535 x 65535 screen", hugeScreen.File()});
  GifPieces hugeImage;
  hugeImage.image[5] = hugeImage.image[6] = hugeImage.image[7] = hugeImage.image[8] = 0xFF;
  cases.push_back({"65535 x 65535 first image", hugeImage.File()});
  GifPieces emptyScreen;
  emptyScreen.screen[6] = 0;
  cases.push_back({"screen 0 wide", emptyScreen.File()});
  GifPieces badCodes;
  badCodes.data = {8, 4, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  cases.push_back({"codes past the table", badCodes.File()});
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    int32_t width = -7, height = -7;
    uint32_t* pixels = GIF_Decode(bytes.data(), (int32_t)bytes.size(), &width, &height);
    EXPECT_EQ(pixels, nullptr);
    EXPECT_EQ(width, -7);
    MM_Free(pixels);
  }
  int32_t width = 0, height = 0;
  EXPECT_EQ(GIF_Decode(nullptr, 10, &width, &height), nullptr);
  EXPECT_EQ(GIF_Decode(good.data(), -1, &width, &height), nullptr);
}

TEST(GifDecode, ImageReachingPastTheScreenIsClipped) {
  // The covering image moved to (2, 1) on the 4 x 2 screen: its top-left
  // 2 x 1 corner lands at the bottom right, the rest is outside.
  GifPieces moved;
  moved.image[1] = 2;
  moved.image[3] = 1;
  const std::vector<uint8_t> file = moved.File();
  int32_t width = 0, height = 0;
  uint32_t* pixels = GIF_Decode(file.data(), (int32_t)file.size(), &width, &height);
  ASSERT_NE(pixels, nullptr);
  const std::vector<uint32_t> want = {0, 0, 0, 0, 0, 0, 0xFFFF0000u, 0xFF0000FFu};
  EXPECT_EQ(std::vector<uint32_t>(pixels, pixels + 8), want);
  MM_Free(pixels);
}

}  // namespace
