/*
 * Pins the CRC and MurmurHash3 functions to fixed values, and the CRC also to zlib. The engine's
 * CRC leaves out the final inversion of the usual CRC-32, so its results are the complement of the
 * commonly quoted ones. The fixture runs CRC32_Init before each test body, and the compile-time
 * CRC is held to the same answers as the run-time one.
 */
#include "core/hash.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

class HashTest : public ::testing::Test {
 protected:
  void SetUp() override { CRC32_Init(); }
};

TEST_F(HashTest, CrcOfNullAndEmptyTextIsTheStartValue) {
  EXPECT_EQ(CRC32_String(nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(CRC32_String(""), 0xFFFFFFFFu);
  EXPECT_EQ(CRC32_Buffer("", 0), 0xFFFFFFFFu);
}

TEST_F(HashTest, CrcIsTheComplementOfTheUsualCrc) {
  EXPECT_EQ(CRC32_String("abc"), 0xCADBBE3Du);
  // 0xCBF43926 is the standard CRC-32 check value for these nine digits, so the expected result is
  // 0x340BC6D9.
  EXPECT_EQ(CRC32_String("123456789"), ~0xCBF43926u);
}

// The engine's CRC equals zlib's crc32 with its final inversion undone.
TEST_F(HashTest, CrcMatchesZlibOverManyBuffers) {
  std::vector<std::vector<uint8_t>> buffers;
  buffers.push_back({});
  buffers.push_back({0x00});
  buffers.push_back({0xFF, 0xFF, 0xFF, 0xFF});
  std::string fox = "The quick brown fox jumps over the lazy dog";
  buffers.emplace_back(fox.begin(), fox.end());
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  buffers.push_back(all);
  // The odd length leaves a remainder for any implementation that consumes several bytes per step.
  std::vector<uint8_t> big(100003);
  uint32_t x = 12345;
  for (auto& b : big) {
    x = x * 1103515245u + 12345u;
    // Bits 23 to 30 are used because the low bits of this kind of generator repeat in short
    // cycles. The fixed start value gives the same data on each run.
    b = static_cast<uint8_t>(x >> 23);
  }
  buffers.push_back(big);

  for (const auto& b : buffers) {
    uLong z = crc32(0L, Z_NULL, 0);
    z = crc32(z, b.data(), static_cast<uInt>(b.size()));
    EXPECT_EQ(CRC32_Buffer(b.data(), b.size()), static_cast<uint32_t>(z) ^ 0xFFFFFFFFu) << "length " << b.size();
  }
}

TEST_F(HashTest, CrcOfTextAndBufferAgree) {
  const char* texts[] = {"a", "global.score", "x_1234567890_y", "\xC3\xA9t\xC3\xA9"};
  for (const char* t : texts) EXPECT_EQ(CRC32_String(t), CRC32_Buffer(t, std::strlen(t))) << t;
}

// The compile-time form gives the run-time one's hash, high bytes included.
TEST_F(HashTest, CrcOfATextKnownAtCompileTimeIsTheRunTimeCrc) {
  // Being constexpr, the array fails to build if CRC32_StringConstant cannot be evaluated by the
  // compiler. Entries are matched to texts by index, so both lists must keep the same order.
  static constexpr uint32_t kConstant[] = {CRC32_StringConstant(""), CRC32_StringConstant("a"),
                                           CRC32_StringConstant("[[Prototype]]"),
                                           CRC32_StringConstant("\xC3\xA9t\xC3\xA9\xFF")};
  const char* texts[] = {"", "a", "[[Prototype]]", "\xC3\xA9t\xC3\xA9\xFF"};
  for (size_t i = 0; i < std::size(texts); ++i) EXPECT_EQ(kConstant[i], CRC32_String(texts[i])) << texts[i];
}

// Published MurmurHash3_x86_32 vectors.
TEST_F(HashTest, MurmurMatchesPublishedVectors) {
  struct Case {
    const char* text;
    uint32_t seed;
    uint32_t expected;
  };
  // The hash consumes four-byte blocks and then a tail of up to three bytes. The texts "a" to
  // "aaaa" under one seed cover each tail length and one exact block.
  const Case cases[] = {
      {"", 0, 0x00000000u},
      {"", 1, 0x514E28B7u},
      {"", 0xFFFFFFFFu, 0x81F16F39u},
      {"abc", 0, 0xB3DD93FAu},
      {"Hello, world!", 1234, 0xFAF6CDB3u},
      {"The quick brown fox jumps over the lazy dog", 0, 0x2E4FF723u},
      {"aaaa", 0x9747B28Cu, 0x5A97808Au},
      {"aaa", 0x9747B28Cu, 0x283E0130u},
      {"aa", 0x9747B28Cu, 0x5D211726u},
      {"a", 0x9747B28Cu, 0x7FA09EA6u},
      {"abcd", 0x9747B28Cu, 0xF0478627u},
      {"Hello, world!", 0x9747B28Cu, 0x24884CBAu},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MurmurHash3(c.text, std::strlen(c.text), c.seed), c.expected) << '"' << c.text << "\" seed " << c.seed;
}

TEST_F(HashTest, MurmurOfBytesWithTheTopBitSet) {
  // Tail bytes are read unsigned.
  const uint8_t bytes[] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(MurmurHash3(bytes, 4, 0), 0x76293B50u);
  const uint8_t zeros[] = {0, 0, 0, 0};
  EXPECT_EQ(MurmurHash3(zeros, 4, 0), 0x2362F9DEu);
}

TEST_F(HashTest, MurmurStringUsesSeedZero) {
  // Empty text with seed zero hashes to 0, and null is treated the same way, so a result of 0 does
  // not tell the two apart.
  EXPECT_EQ(MurmurHash3_String(""), 0u);
  EXPECT_EQ(MurmurHash3_String(nullptr), 0u);
  EXPECT_EQ(MurmurHash3_String("abc"), 0xB3DD93FAu);
}

}  // namespace
