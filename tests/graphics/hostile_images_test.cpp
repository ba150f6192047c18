// Image files of a few dozen bytes that claim far more than their bytes can
// hold: a GIF or JPEG header giving 16384 x 16384 (or a screen of thousands
// of pixels a side around a tiny image), and a PNG whose unused chunk claims
// a length of two gigabytes. Each is refused, and (where the build can watch
// the allocator) without a block the bytes cannot justify; GIF and JPEG
// files of the same shapes whose sizes the bytes do hold still decode.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "allocation_watch.h"
#include "core/memory_manager.h"
#include "graphics/image_files.h"

namespace {

using Bytes = std::vector<uint8_t>;

void PutLe16(Bytes& out, uint32_t v) {
  out.push_back((uint8_t)v);
  out.push_back((uint8_t)(v >> 8));
}

void PutBe16(Bytes& out, uint32_t v) {
  out.push_back((uint8_t)(v >> 8));
  out.push_back((uint8_t)v);
}

void PutBe32(Bytes& out, uint32_t v) {
  PutBe16(out, v >> 16);
  PutBe16(out, v & 0xFFFF);
}

// A GIF with a two-colour map whose first image, at the screen's corner,
// holds the 4 x 2 indices 0 1 0 1 / 1 0 1 0 (clear, eight literals, end)
// whatever size the descriptors claim.
Bytes Gif(uint32_t screenW, uint32_t screenH, uint32_t imageW, uint32_t imageH) {
  Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
  PutLe16(out, screenW);
  PutLe16(out, screenH);
  out.insert(out.end(), {0x80, 0, 0, 255, 0, 0, 0, 0, 255, 0x2c, 0, 0, 0, 0});
  PutLe16(out, imageW);
  PutLe16(out, imageH);
  out.push_back(0);
  out.insert(out.end(), {8, 12, 0x00, 0x01, 0x04, 0x00, 0x10, 0x20, 0x00, 0x80, 0x00, 0x00, 0x02, 0x02, 0, 0x3b});
  return out;
}

// A baseline grey JPEG whose Huffman tables have one 1-bit code each (DC
// difference 0, end of block): every zero byte of data codes four 8 x 8
// blocks of grey 128.
Bytes Jpeg(uint32_t width, uint32_t height, size_t dataBytes) {
  Bytes out = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
  out.insert(out.end(), 64, 1);
  out.insert(out.end(), {0xFF, 0xC0, 0x00, 0x0B, 0x08});
  PutBe16(out, height);
  PutBe16(out, width);
  out.insert(out.end(), {0x01, 0x01, 0x11, 0x00});
  for (uint8_t tableClass : {0x00, 0x10}) {
    out.insert(out.end(), {0xFF, 0xC4, 0x00, 0x14, tableClass, 1});
    out.insert(out.end(), 15, 0);
    out.push_back(0x00);
  }
  out.insert(out.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
  out.insert(out.end(), dataBytes, 0);
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

Bytes PngChunk(const char* kind, const Bytes& data, uint32_t length) {
  Bytes out;
  PutBe32(out, length);
  Bytes typed(kind, kind + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  out.insert(out.end(), typed.begin(), typed.end());
  PutBe32(out, (uint32_t)crc32(0, typed.data(), (uInt)typed.size()));
  return out;
}

// A 1 x 1 PNG header, then a chunk of the kind claiming nearly 2^31 bytes
// with none of them present, then the end chunk: 57 bytes.
Bytes PngWithHugeChunk(const char* kind) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const Bytes header = {0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0};
  const Bytes ihdr = PngChunk("IHDR", header, 13);
  out.insert(out.end(), ihdr.begin(), ihdr.end());
  PutBe32(out, 0x7FFFFFFEu);
  out.insert(out.end(), kind, kind + 4);
  out.insert(out.end(), 4, 0);
  const Bytes end = PngChunk("IEND", {}, 0);
  out.insert(out.end(), end.begin(), end.end());
  return out;
}

using Decoder = std::function<uint32_t*(const Bytes&, int32_t*, int32_t*)>;

// The decode's pixels copied out (empty when it gave null) and freed.
std::vector<uint32_t> DecodeCopy(const Decoder& decode, const Bytes& file, int32_t* width, int32_t* height,
                                 size_t* largestBlock) {
  uint32_t* pixels = nullptr;
  *largestBlock = allocation_watch::LargestBlockDuring([&] { pixels = decode(file, width, height); });
  std::vector<uint32_t> out;
  if (pixels != nullptr) out.assign(pixels, pixels + (size_t)*width * (size_t)*height);
  return out;
}

const Decoder kGif = [](const Bytes& f, int32_t* w, int32_t* h) {
  return GIF_Decode(f.data(), (int32_t)f.size(), w, h);
};
const Decoder kJpeg = [](const Bytes& f, int32_t* w, int32_t* h) {
  return JPEG_Decode(f.data(), (int32_t)f.size(), w, h);
};

void FreeManaged(const Decoder& decode, const Bytes& file) {
  int32_t w = 0, h = 0;
  MM_Free(decode(file, &w, &h));
}

// No block larger than this may be asked for while a file of a few hundred
// bytes is read.
constexpr size_t kSmallBlock = 16u << 20;

TEST(HostileImages, SizesTheBytesCannotHoldAreRefusedBeforeAllocating) {
  struct Case {
    const char* what;
    const Decoder& decode;
    Bytes file;
  };
  const Case cases[] = {
      {"GIF screen and image 16384 x 16384", kGif, Gif(16384, 16384, 16384, 16384)},
      {"GIF 4096 x 4096 screen around a 4 x 2 image", kGif, Gif(4096, 4096, 4, 2)},
      {"JPEG 16384 x 16384", kJpeg, Jpeg(16384, 16384, 16)},
      {"JPEG 4096 x 4096", kJpeg, Jpeg(4096, 4096, 16)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_LT(c.file.size(), 200u);
    int32_t width = -7, height = -7;
    size_t largest = 0;
    const std::vector<uint32_t> pixels = DecodeCopy(c.decode, c.file, &width, &height, &largest);
    EXPECT_TRUE(pixels.empty()) << width << " x " << height;
    EXPECT_EQ(width, -7);
    EXPECT_LT(largest, kSmallBlock);
    if (!pixels.empty()) FreeManaged(c.decode, c.file);
  }
}

TEST(HostileImages, SizesTheBytesDoHoldStillDecode) {
  struct Case {
    const char* what;
    const Decoder& decode;
    Bytes file;
    int32_t width, height;
    uint32_t firstPixel;
  };
  const Case cases[] = {
      {"GIF 4 x 2", kGif, Gif(4, 2, 4, 2), 4, 2, 0xFFFF0000u},
      {"GIF 64 x 64 screen around a 4 x 2 image", kGif, Gif(64, 64, 4, 2), 64, 64, 0xFFFF0000u},
      // 64 blocks of two bits each: exactly the 16 bytes of data.
      {"JPEG 64 x 64", kJpeg, Jpeg(64, 64, 16), 64, 64, 0xFF808080u},
      // Data that ends early is made up by the library, within the bound.
      {"JPEG 128 x 128 from 16 bytes of data", kJpeg, Jpeg(128, 128, 16), 128, 128, 0xFF808080u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t width = 0, height = 0;
    uint32_t* pixels = c.decode(c.file, &width, &height);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(pixels[0], c.firstPixel);
    MM_Free(pixels);
  }
}

TEST(HostileImages, UnusedPngChunksClaimingHugeLengthsAreNotReadIntoMemory) {
  for (const char* kind : {"tEXt", "zTXt", "iTXt", "sPLT", "pCAL", "sCAL", "cHRM", "iCCP", "eXIf", "prVt"}) {
    SCOPED_TRACE(kind);
    const Bytes file = PngWithHugeChunk(kind);
    ASSERT_EQ(file.size(), 57u);
    int32_t width = 0, height = 0;
    const uint32_t* pixels = nullptr;
    const size_t largest = allocation_watch::LargestBlockDuring(
        [&] { pixels = PNG_Decode(file.data(), (int32_t)file.size(), &width, &height, false); });
    EXPECT_EQ(pixels, nullptr);
    EXPECT_EQ(width, -1);
    PNG_FreeDecoded();
    EXPECT_LT(largest, kSmallBlock);
    EXPECT_FALSE(PNG_GetSize(file.data(), (int32_t)file.size(), &width, &height, false));
  }
}

}  // namespace
