// JPEG decoding: grey, colour and four-component images match the Python
// image library's reading (the same JPEG library decodes both), and damaged
// data gives null or, where the library can read past it, the image so far,
// never a crash or a read past the data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "graphics/image_files.h"
#include "image_oracle.h"
#include "python_oracle.h"

namespace {

// Writes JPEG files through the library and prints each with its reading as
// opaque blue, green, red; a four-component file is ink, read as its colour.
const char* const kJpegCases = R"PY(
import io
import numpy as np
from PIL import Image
rng = np.random.default_rng(5)
W, H = 37, 23
y, x = np.mgrid[0:H, 0:W]
def plane(a, b):
    return np.clip(a * x + b * y + rng.integers(0, 40, (H, W)), 0, 255).astype(np.uint8)
rgb = np.dstack([plane(6, 1), plane(1, 9), plane(3, 4)])
cases = [
    ('grey', Image.fromarray(plane(5, 5), 'L'), {}),
    ('colour_420', Image.fromarray(rgb, 'RGB'), {}),
    ('colour_444', Image.fromarray(rgb, 'RGB'), {'subsampling': 0}),
    ('colour_progressive', Image.fromarray(rgb, 'RGB'), {'progressive': True}),
    ('colour_restarts', Image.fromarray(rgb, 'RGB'), {'restart_marker_blocks': 1}),
    ('ink', Image.fromarray(np.dstack([rgb, plane(2, 2)]), 'CMYK'), {}),
]
for name, im, options in cases:
    out = io.BytesIO()
    im.save(out, 'JPEG', quality=90, **options)
    data = out.getvalue()
    back = np.array(Image.open(io.BytesIO(data)).convert('RGB'))
    bgra = np.dstack([back[..., 2], back[..., 1], back[..., 0], np.full((H, W), 255, np.uint8)])
    print(name, W, H, data.hex(), bgra.tobytes().hex())
)PY";

std::vector<image_oracle::Case> Cases() {
  static const std::vector<image_oracle::Case> cases = image_oracle::ReadCases(oracle::RunPythonText(kJpegCases));
  return cases;
}

TEST(JpegDecode, GreyColourAndInkMatchTheLibraryReading) {
  const std::vector<image_oracle::Case> cases = Cases();
  ASSERT_EQ(cases.size(), 6u);
  for (const image_oracle::Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t width = 0, height = 0;
    uint32_t* pixels = JPEG_Decode(c.file.data(), (int32_t)c.file.size(), &width, &height);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(image_oracle::Hex(pixels, (size_t)width * height), image_oracle::Hex(c.pixels));
    MM_Free(pixels);
  }
}

TEST(JpegDecode, DataEndingInsideTheImageKeepsTheRowsSoFar) {
  // The memory source ends the data with an end-of-image marker: the rows
  // decoded before the cut are those of the whole file, the rest is filled
  // in by the library, and nothing past the data is read.
  const std::vector<image_oracle::Case> cases = Cases();
  ASSERT_FALSE(cases.empty());
  const image_oracle::Case& grey = cases[0];
  int32_t width = 0, height = 0;
  uint32_t* whole = JPEG_Decode(grey.file.data(), (int32_t)grey.file.size(), &width, &height);
  ASSERT_NE(whole, nullptr);
  const size_t cut = grey.file.size() * 3 / 4;
  std::vector<uint8_t> shortened(grey.file.begin(), grey.file.begin() + cut);
  int32_t cutWidth = 0, cutHeight = 0;
  uint32_t* partial = JPEG_Decode(shortened.data(), (int32_t)shortened.size(), &cutWidth, &cutHeight);
  ASSERT_NE(partial, nullptr);
  EXPECT_EQ(cutWidth, width);
  EXPECT_EQ(cutHeight, height);
  // The first 8-row band is complete in the first three quarters of the data.
  EXPECT_EQ(image_oracle::Hex(partial, (size_t)width * 8), image_oracle::Hex(whole, (size_t)width * 8));
  MM_Free(partial);
  MM_Free(whole);
}

TEST(JpegDecode, DamagedDataGivesNullOrAnImageWithoutCrashing) {
  const std::vector<image_oracle::Case> cases = Cases();
  ASSERT_EQ(cases.size(), 6u);
  const std::vector<uint8_t>& good = cases[1].file;
  struct Damaged {
    std::string name;
    std::vector<uint8_t> bytes;
    bool mayDecode;  // the library reads past the damage to an image
  };
  std::vector<Damaged> damaged;
  // Cut inside the markers before the image data: null. Cut inside the data:
  // the image so far.
  size_t scan = 0;
  for (size_t i = 0; i + 1 < good.size(); ++i)
    if (good[i] == 0xFF && good[i + 1] == 0xDA) scan = i;
  ASSERT_GT(scan, 0u);
  for (size_t length : {0ul, 1ul, 2ul, 3ul, 20ul, 100ul, scan - 10, scan + 5})
    damaged.push_back({"cut at " + std::to_string(length), {good.begin(), good.begin() + length}, false});
  for (size_t length = scan + 20; length < good.size(); length += 97)
    damaged.push_back({"cut in the data at " + std::to_string(length), {good.begin(), good.begin() + length}, true});
  damaged.push_back({"garbage", std::vector<uint8_t>(500, 0x3C), false});
  std::vector<uint8_t> scrambled = good;
  for (size_t i = scan + 20; i < good.size() - 2; i += 3) scrambled[i] ^= 0xA5;
  damaged.push_back({"data scrambled", scrambled, true});
  // A marker segment whose length reaches far past the data: the skip stops
  // at the end, where no image follows.
  damaged.push_back({"segment past the end", {0xFF, 0xD8, 0xFF, 0xE1, 0x7F, 0xFF, 1, 2, 3}, false});
  // Tables without an image, once and twice.
  damaged.push_back({"tables only", {0xFF, 0xD8, 0xFF, 0xD9}, false});
  damaged.push_back({"tables only twice", {0xFF, 0xD8, 0xFF, 0xD9, 0xFF, 0xD8, 0xFF, 0xD9}, false});
  // The frame header's size made 60000 x 60000 (beyond 16384 a side), and
  // 0 high.
  size_t frame = 0;
  for (size_t i = 0; i + 1 < good.size(); ++i)
    if (good[i] == 0xFF && (good[i + 1] == 0xC0 || good[i + 1] == 0xC2)) frame = i;
  ASSERT_GT(frame, 0u);
  std::vector<uint8_t> huge = good;
  huge[frame + 5] = huge[frame + 7] = 0xEA;
  huge[frame + 6] = huge[frame + 8] = 0x60;
  damaged.push_back({"60000 x 60000", huge, false});
  std::vector<uint8_t> flat = good;
  flat[frame + 5] = flat[frame + 6] = 0;
  damaged.push_back({"0 high", flat, false});
  for (const Damaged& d : damaged) {
    SCOPED_TRACE(d.name);
    int32_t width = -7, height = -7;
    uint32_t* pixels = JPEG_Decode(d.bytes.data(), (int32_t)d.bytes.size(), &width, &height);
    if (!d.mayDecode) {
      EXPECT_EQ(pixels, nullptr);
      EXPECT_EQ(width, -7);
    } else if (pixels) {
      EXPECT_EQ(width, cases[1].width);
      EXPECT_EQ(height, cases[1].height);
    }
    MM_Free(pixels);
  }
  int32_t width = 0, height = 0;
  EXPECT_EQ(JPEG_Decode(nullptr, 10, &width, &height), nullptr);
  EXPECT_EQ(JPEG_Decode(good.data(), 0, &width, &height), nullptr);
}

}  // namespace
