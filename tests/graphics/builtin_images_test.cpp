/*
 * Tests a table of built-in images held as one block of bytes: its directory, the lookups by
 * index, the check whether an address lies in the block, and the image formats themselves. The
 * fixture installs the table before each test and clears it afterwards, because the Common_
 * lookups answer from whichever table was set last. Offsets are recomputed from the stored sizes,
 * DDS headers and PNG chunks are parsed by hand, and checksums pin the bytes. A last test, outside
 * the fixture, compares the stored PNG with a new run of the encoder.
 */
#include "graphics/builtin_images.h"
#include "graphics/builtin_images_png.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Little-endian, as the table and DDS headers are. The top byte is widened first, since shifting a
// promoted int by 24 would reach its sign bit from 0x80 up.
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }
// PNG stores its numbers most significant byte first: 00 00 00 0D is 13.
uint32_t U32BE(const uint8_t* p) { return ((uint32_t)p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

class BuiltinImagesTest : public testing::Test {
 protected:
  void SetUp() override { Common_SetBuiltinImages(BuiltinImages_Table()); }
  void TearDown() override { Common_SetBuiltinImages(nullptr); }
};

TEST_F(BuiltinImagesTest, TableLayoutPlacesEachImageAfterTheRoundedPrevious) {
  const uint8_t* table = BuiltinImages_Table();
  ASSERT_EQ(U32(table), (uint32_t)BUILTIN_IMAGE_COUNT);
  uint32_t expected = BUILTIN_IMAGE_FIRST_OFFSET;
  for (int32_t i = 0; i < BUILTIN_IMAGE_COUNT; ++i) {
    // After the 4-byte count each image has 8 bytes: its size, then its offset from the table's
    // start.
    const uint32_t size = U32(table + 4 + 8 * i);
    EXPECT_EQ(U32(table + 8 + 8 * i), expected) << i;
    EXPECT_EQ(Common_GetBuiltinImage(i), table + expected) << i;
    EXPECT_EQ(Common_GetBuiltinImageSize(i), size) << i;
    EXPECT_EQ(size, i < 15 ? BUILTIN_IMAGE_SHAPE_SIZE : i == 15 ? BUILTIN_IMAGE_LARGE_SIZE : size) << i;
    // Rounds up to a multiple of 128: 4224 is 33 x 128 and stays, while 4225 would become 4352.
    expected += (size + 127) / 128 * 128;
  }
}

TEST_F(BuiltinImagesTest, IndexesOutsideTheTableGiveNothing) {
  // At 8 bytes an entry, 1 << 30 scales to 2^33, which wraps to 0 in 32 bits, so the range check
  // has to come before the scaling.
  for (int32_t index : {BUILTIN_IMAGE_COUNT, -1, 1 << 30}) {
    EXPECT_EQ(Common_GetBuiltinImage(index), nullptr) << index;
    EXPECT_EQ(Common_GetBuiltinImageSize(index), 0u) << index;
    EXPECT_EQ(Common_CreateBuiltinImageTexture(index), nullptr) << index;
  }
  Common_SetBuiltinImages(nullptr);
  EXPECT_EQ(Common_GetBuiltinImage(0), nullptr);
  EXPECT_FALSE(Common_IsInBuiltinImages(BuiltinImages_Table() + 0x100));
}

TEST_F(BuiltinImagesTest, SpanRunsToTheEndOfTheLastImage) {
  const uint8_t* table = BuiltinImages_Table();
  // The span stops at the last image's own size, with no rounding after it.
  const uint32_t total = (uint32_t)(Common_GetBuiltinImage(16) - table) + Common_GetBuiltinImageSize(16);
  EXPECT_TRUE(Common_IsInBuiltinImages(Common_GetBuiltinImage(0)));
  EXPECT_TRUE(Common_IsInBuiltinImages(table));
  EXPECT_TRUE(Common_IsInBuiltinImages(table + total - 1));
  EXPECT_FALSE(Common_IsInBuiltinImages(table + total));
  EXPECT_FALSE(Common_IsInBuiltinImages(table - 1));
  EXPECT_FALSE(Common_IsInBuiltinImages(table + (1u << 24)));
  EXPECT_FALSE(Common_IsInBuiltinImages(nullptr));
  // Every byte of every image is inside the span, the last image's included.
  for (int32_t i = 0; i < BUILTIN_IMAGE_COUNT; ++i) {
    EXPECT_TRUE(Common_IsInBuiltinImages(Common_GetBuiltinImage(i))) << i;
    EXPECT_TRUE(Common_IsInBuiltinImages(Common_GetBuiltinImage(i) + Common_GetBuiltinImageSize(i) - 1)) << i;
  }
}

TEST_F(BuiltinImagesTest, TexturesAreDxt5DdsOfTheirSizes) {
  for (int32_t i = 0; i <= 15; ++i) {
    const uint8_t* dds = Common_GetBuiltinImage(i);
    const uint32_t width = i < 15 ? 64 : 256, height = i < 15 ? 64 : 128;
    EXPECT_EQ(std::memcmp(dds, "DDS ", 4), 0) << i;
    EXPECT_EQ(U32(dds + 4), 124u) << i;
    EXPECT_EQ(U32(dds + 12), height) << i;
    EXPECT_EQ(U32(dds + 16), width) << i;
    EXPECT_EQ(std::memcmp(dds + 84, "DXT5", 4), 0) << i;
    // 128 header bytes plus the texels: 4224 for 64 x 64 and 32896 for 256 x 128.
    EXPECT_EQ(128 + width * height, Common_GetBuiltinImageSize(i)) << i;  // one byte per texel in DXT5
  }
  // Shapes differ: a full square block against the empty corner of a disk.
  const uint8_t* disk = Common_GetBuiltinImage(2) + 128;
  const uint8_t* square = Common_GetBuiltinImage(3) + 128;
  EXPECT_EQ(disk[0], 0) << "corner of the disk is transparent";
  EXPECT_EQ(square[0], 255) << "corner of the square is opaque";
}

TEST_F(BuiltinImagesTest, LastImageIsAValidPng) {
  const uint8_t* png = Common_GetBuiltinImage(16);
  const uint32_t size = Common_GetBuiltinImageSize(16);
  // The signature, a 25-byte IHDR chunk, and 12 bytes of framing each for IDAT and IEND.
  ASSERT_GT(size, 8u + 25 + 12 + 12);
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  ASSERT_EQ(std::memcmp(png, kSignature, 8), 0);
  // Walk the chunks, checking every CRC, and inflate the image data.
  std::vector<uint8_t> idat;
  uint32_t width = 0, height = 0;
  bool ended = false;
  for (uint32_t at = 8; at + 12 <= size && !ended;) {
    const uint32_t length = U32BE(png + at);
    // Checked before the CRC and the copy below, which both read as far as this length says.
    ASSERT_LE(at + 12 + length, size);
    const uint8_t* type = png + at + 4;
    // A chunk's CRC covers its type and data but not its length field, hence 4 + length.
    EXPECT_EQ(crc32(0, type, 4 + length), U32BE(type + 4 + length));
    if (!std::memcmp(type, "IHDR", 4)) {
      width = U32BE(type + 4);
      height = U32BE(type + 8);
    } else if (!std::memcmp(type, "IDAT", 4)) {
      // Several IDAT chunks form one zlib stream, so they are joined before inflating.
      idat.insert(idat.end(), type + 4, type + 4 + length);
    } else if (!std::memcmp(type, "IEND", 4)) {
      ended = true;
    }
    at += 12 + length;
  }
  EXPECT_TRUE(ended);
  ASSERT_GT(width, 0u);
  // Each row is one filter byte plus four bytes a pixel.
  std::vector<uint8_t> raw((width * 4 + 1) * height);
  uLongf rawSize = raw.size();
  ASSERT_EQ(uncompress(raw.data(), &rawSize, idat.data(), idat.size()), Z_OK);
  EXPECT_EQ(rawSize, raw.size());
}

// The images' bytes as they have always been: a change of any picture, of
// the encoder or of the layout shows here.
TEST_F(BuiltinImagesTest, ImagesKeepTheirBytes) {
  static const uint32_t kCrc[BUILTIN_IMAGE_COUNT] = {
      369663067u,  3929561289u, 358359818u,  497403882u,  4225768956u, 1824116735u,
      2271273105u, 118521615u,  1457372832u, 1989344531u, 2164412908u, 2296338743u,
      2755026578u, 193411661u,  4159448882u, 955099199u,  4017265930u};
  for (int32_t i = 0; i < BUILTIN_IMAGE_COUNT; ++i) {
    EXPECT_EQ(crc32(0, Common_GetBuiltinImage(i), Common_GetBuiltinImageSize(i)), kCrc[i]) << i;
  }
  const uint8_t* table = BuiltinImages_Table();
  const uint32_t total = (uint32_t)(Common_GetBuiltinImage(16) - table) + Common_GetBuiltinImageSize(16);
  // Unlike the sums above, this one also covers the directory and the padding between images.
  EXPECT_EQ(crc32(0, table, total), 2547161996u);
}

// The table carries a stored copy of the encoder's PNG; when the two part,
// the failure gives the array to store instead.
TEST(BuiltinImagesPngTest, StoredPngIsWhatTheEncoderMakes) {
  const std::vector<uint8_t> encoded = BuiltinImages_EncodePng();
  const std::vector<uint8_t> stored(kBuiltinImagePng, kBuiltinImagePng + sizeof kBuiltinImagePng);
  if (encoded != stored) {
    std::string array;
    char item[8];
    for (size_t i = 0; i < encoded.size(); ++i) {
      std::snprintf(item, sizeof item, "0x%02x,", encoded[i]);
      array += (i % 12 == 0 ? "\n    " : " ") + std::string(item);
    }
    ADD_FAILURE() << "the stored PNG differs from the encoder's; it should read:" << array;
  }
}

}  // namespace
