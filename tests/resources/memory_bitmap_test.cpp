// In-memory bitmaps: the row pitch of each pixel format, the block Lock
// makes, the loader's copies, and the conversions into CBitmap32 (opaque
// from any format, alpha kept on the 32-bit path, the colour key and the
// edge smoothing only when asked) and back.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/byte_reader.h"
#include "core/memory_manager.h"
#include "graphics/bitmap32.h"
#include "resources/memory_bitmap.h"

namespace {

// The part byte is dropped, not rounded up: 17 one-bit pixels give 17 / 8 = 2 bytes and 5 four-bit
// pixels give 2. Ten 24-bit pixels give 30, with no padding to a multiple of four. Format 99 is
// none of the named ones and is expected to measure like 32 bits.
TEST(MemoryBitmap, PitchFollowsTheFormatWithoutPadding) {
  struct Case {
    int32_t format, width, pitch;
  };
  const Case cases[] = {{kBitmapFormat1, 17, 2},  {kBitmapFormat4, 5, 2},   {kBitmapFormat8, 5, 5},
                        {kBitmapFormat15, 5, 10}, {kBitmapFormat16, 5, 10}, {kBitmapFormat24, 10, 30},
                        {kBitmapFormat32, 5, 20}, {99, 5, 20}};
  for (const Case& c : cases) {
    TBitmap bitmap;
    bitmap.SetWidth(c.width);
    bitmap.SetFormat(c.format);
    EXPECT_EQ(bitmap.GetPitch(), c.pitch) << "format " << c.format << " width " << c.width;
  }
}

TEST(MemoryBitmap, EverySetterCountsAChange) {
  TBitmap bitmap;
  // The count starts at -1, so the 3 expected at the end stands for four counted changes out of
  // the five calls below.
  EXPECT_EQ(bitmap.GetChangeCount(), -1);
  bitmap.SetFormat(kBitmapFormat24);
  bitmap.SetWidth(2);
  bitmap.SetHeight(2);
  bitmap.Lock(0, nullptr, nullptr);
  bitmap.FreePixels();
  EXPECT_EQ(bitmap.GetChangeCount(), 3);
}

TEST(MemoryBitmap, LockMakesAClearedBlockWithOnlyThePixelOffset) {
  TBitmap bitmap;
  bitmap.SetWidth(3);
  bitmap.SetHeight(2);
  uint8_t* row = nullptr;
  int32_t pitch = 0;
  uint8_t* pixels = bitmap.Lock(1, &row, &pitch);
  ASSERT_NE(pixels, nullptr);
  // 52 bytes of header plus two rows of 3 * 4 = 12 bytes: 52 + 24 = 76. Row 1 therefore starts 12
  // bytes after the pixels.
  EXPECT_EQ(bitmap.GetBlockSize(), 76u);
  EXPECT_EQ(pixels, bitmap.GetBlock() + 52);
  EXPECT_EQ(pitch, 12);
  EXPECT_EQ(row, pixels + 12);
  std::vector<uint8_t> header(bitmap.GetBlock(), bitmap.GetBlock() + 52);
  EXPECT_EQ(ReadU32(header.data() + 8), 52u);
  // The offset 52 fits in the low byte, so clearing that byte alone lets the whole header be
  // compared with zeros.
  header[8] = 0;
  EXPECT_EQ(header, std::vector<uint8_t>(52, 0)) << "only the pixel offset is set";
  EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 24), std::vector<uint8_t>(24, 0));
  // A second lock keeps the block.
  EXPECT_EQ(bitmap.Lock(0, nullptr, nullptr), pixels);
}

TEST(MemoryBitmap, TheLoaderHandsOutCopiesOfItsOneImage) {
  const uint32_t pixels[] = {0x11223344u, 0x55667788u, 0x99AABBCCu, 0xDDEEFF00u, 0x01020304u, 0x05060708u};
  const BitmapLoader loader(pixels, 3, 2);
  ASSERT_EQ(loader.GetImageCount(), 1);
  EXPECT_EQ(loader.GetBitmap(1), nullptr);
  EXPECT_EQ(loader.GetBitmap(-1), nullptr);
  // The caller owns each bitmap handed out, hence the smart pointers; the two must not share a
  // block.
  std::unique_ptr<TBitmap> a(loader.GetBitmap(0)), b(loader.GetBitmap(0));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a->GetBlock(), b->GetBlock());
  EXPECT_EQ(a->GetWidth(), 3);
  EXPECT_EQ(a->GetHeight(), 2);
  EXPECT_EQ(a->GetFormat(), kBitmapFormat32);
  EXPECT_EQ(a->GetPitch(), 12);
  // Unlike a block made by Lock, this one has its info header filled in: it starts at byte 12 and
  // is 40 bytes long, so it ends at 52 where the pixels begin. Width, height, the plane count of 1
  // and the 32 bits per pixel follow its size field.
  const uint8_t* block = a->GetBlock();
  EXPECT_EQ(ReadU32(block + 8), 52u);
  EXPECT_EQ(ReadU32(block + 12), 40u);
  EXPECT_EQ(ReadU32(block + 16), 3u);
  EXPECT_EQ(ReadU32(block + 20), 2u);
  EXPECT_EQ(ReadU16(block + 24), 1u);
  EXPECT_EQ(ReadU16(block + 26), 32u);
  EXPECT_EQ(std::memcmp(block + 52, pixels, sizeof(pixels)), 0);

  EXPECT_EQ(BitmapLoader(pixels, 0, 2).GetImageCount(), 0);
  EXPECT_EQ(BitmapLoader(nullptr, 3, 2).GetImageCount(), 0);
  // 65536 * 65536 pixels of 4 bytes are 16 GiB, and the pixel count alone wraps to 0 in 32 bits.
  // The array holds only six pixels, so the size must be refused before anything is copied.
  EXPECT_EQ(BitmapLoader(pixels, 1 << 16, 1 << 16).GetImageCount(), 0) << "past 2 GiB";
}

TEST(MemoryBitmap, AttachRefusesABlockTheHeaderDoesNotFit) {
  const uint32_t pixels[] = {1, 2, 3, 4};
  std::unique_ptr<TBitmap> good(TBitmap_FromPixels32(pixels, 2, 2));
  ASSERT_NE(good, nullptr);
  // Makes a block of the given size from the good one; the smaller of the two sizes keeps the copy
  // inside both.
  auto copy = [&](uint32_t size) {
    auto* block = static_cast<uint8_t*>(MM_Alloc(size));
    std::memcpy(block, good->GetBlock(), std::min(size, good->GetBlockSize()));
    return block;
  };
  TBitmap shortBlock;
  // The good block is 52 + 2 * 2 * 4 = 68 bytes; at 67 the last pixel is cut off.
  EXPECT_FALSE(shortBlock.Attach(copy(good->GetBlockSize() - 1), good->GetBlockSize() - 1));
  EXPECT_EQ(shortBlock.GetBlock(), nullptr);
  TBitmap noHeader;
  // Twenty bytes end right after the width field, before the height.
  EXPECT_FALSE(noHeader.Attach(copy(20), 20));
  TBitmap whole;
  EXPECT_TRUE(whole.Attach(copy(good->GetBlockSize()), good->GetBlockSize()));
  // No setter was called on this bitmap, so the width can only come from the block's header.
  EXPECT_EQ(whole.GetWidth(), 2);
}

// Fills a bitmap of the format row by row with the given bytes.
std::unique_ptr<TBitmap> Rows(int32_t format, int32_t w, int32_t h, const std::vector<uint8_t>& bytes) {
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetFormat(format);
  bitmap->SetWidth(w);
  bitmap->SetHeight(h);
  // Lock sizes the block from the format, width and height, so all three are set before it.
  uint8_t* pixels = bitmap->Lock(0, nullptr, nullptr);
  // Extra bytes are cut to what the rows hold, so a case cannot write past the block.
  std::memcpy(pixels, bytes.data(), std::min<size_t>(bytes.size(), (size_t)bitmap->GetPitch() * h));
  return bitmap;
}

std::vector<uint32_t> PixelsOf(CBitmap32& b) {
  return std::vector<uint32_t>(b.GetBuffer()->pixels, b.GetBuffer()->pixels + (size_t)b.width * b.height);
}

TEST(MemoryBitmap, EveryFormatConvertsToOpaquePixels) {
  struct Case {
    const char* what;
    int32_t format, w;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> expected;
  };
  // Expected values by hand: 0xA0 is 1010 0000, read from the high bit, so pixels 0 and 2 are
  // white; the ninth lies past the one-byte row and comes out black. 0x1F gives the nibbles 1 and
  // F, each repeated to 0x11 and 0xFF. The 16-bit values are stored low byte first: 0x7C00 is full
  // red in 15 bits, 0x07E0 full green in 16.
  const std::vector<Case> cases = {
      {"1 bit, the last pixel past the rounded-down pitch", kBitmapFormat1, 9, {0xA0},
       {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000,
        0xFF000000}},
      {"4 bits as grey", kBitmapFormat4, 2, {0x1F}, {0xFF111111, 0xFFFFFFFF}},
      {"8 bits as grey", kBitmapFormat8, 2, {0x00, 0x80}, {0xFF000000, 0xFF808080}},
      {"15 bits", kBitmapFormat15, 2, {0x00, 0x7C, 0xFF, 0x7F}, {0xFFFF0000, 0xFFFFFFFF}},
      {"16 bits", kBitmapFormat16, 2, {0xE0, 0x07, 0x1F, 0x00}, {0xFF00FF00, 0xFF0000FF}},
      {"24 bits, blue green red", kBitmapFormat24, 2, {1, 2, 3, 4, 5, 6}, {0xFF030201, 0xFF060504}},
      {"32 bits lose their alpha", kBitmapFormat32, 2, {1, 2, 3, 0, 4, 5, 6, 0x80}, {0xFF030201, 0xFF060504}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto bitmap = Rows(c.format, c.w, 1, c.bytes);
    CBitmap32 out;
    Bitmap32_FromTBitmap(&out, bitmap.get(), false, false);
    ASSERT_TRUE(out.valid);
    EXPECT_EQ(out.width, c.w);
    EXPECT_EQ(PixelsOf(out), c.expected);
  }
}

TEST(MemoryBitmap, TheThirtyTwoBitPathKeepsAlpha) {
  // The second pixel has alpha 0 yet must keep its colour 0x445566.
  const uint32_t pixels[] = {0x80112233u, 0x00445566u};
  std::unique_ptr<TBitmap> bitmap(TBitmap_FromPixels32(pixels, 2, 1));
  CBitmap32 out;
  Bitmap32_From32BitTBitmap(&out, bitmap.get(), false, false);
  EXPECT_EQ(PixelsOf(out), (std::vector<uint32_t>{0x80112233u, 0x00445566u}));
  // And back again.
  std::unique_ptr<TBitmap> back(Bitmap32_ToTBitmap32(&out));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::memcmp(back->GetBlock() + 52, pixels, sizeof(pixels)), 0);
  CBitmap32 empty;
  EXPECT_EQ(Bitmap32_ToTBitmap32(&empty), nullptr);
}

// The colour key and the smoothing are CBitmap32's own steps; here only
// whether each runs: the key with removeBack, the smoothing only with both.
TEST(MemoryBitmap, TheColourKeyAndSmoothingRunOnlyWhenAsked) {
  // 3 x 3: the bottom-left colour is the key, found again in the centre.
  const uint32_t key = 0xFF00FF00u, other = 0xFF102030u;
  // Rows run from the top, so index 6 is the bottom-left pixel and index 4 the centre. Every alpha
  // is 0xFF, so both conversion paths should give the same pixels and one model serves for both.
  const uint32_t pixels[] = {other, other, other, other, key, other, key, other, other};
  std::unique_ptr<TBitmap> bitmap(TBitmap_FromPixels32(pixels, 3, 3));
  // Builds the answer with CBitmap32's own steps in the order the conversion must use, key before
  // smoothing. Smoothing asked for without the key changes nothing.
  auto expected = [&](bool removeBack, bool smooth) {
    CBitmap32 model;
    model.ConstructFilled(3, 3, 0);
    std::memcpy(model.GetBuffer()->pixels, pixels, sizeof(pixels));
    if (removeBack) model.ApplyColourKey();
    if (removeBack && smooth) model.SmoothEdges();
    return PixelsOf(model);
  };
  for (bool keep32 : {false, true}) {
    for (bool removeBack : {false, true}) {
      for (bool smooth : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "keep32 " << keep32 << " removeBack " << removeBack << " smooth "
                                          << smooth);
        CBitmap32 out;
        if (keep32) {
          Bitmap32_From32BitTBitmap(&out, bitmap.get(), removeBack, smooth);
        } else {
          Bitmap32_FromTBitmap(&out, bitmap.get(), removeBack, smooth);
        }
        EXPECT_EQ(PixelsOf(out), expected(removeBack, smooth));
      }
    }
  }
  // Guards the loop above: if the key or the smoothing left these pixels unchanged, the
  // comparisons would pass without proving that either step ran.
  EXPECT_NE(expected(true, false), expected(false, false));
  EXPECT_NE(expected(true, true), expected(true, false));
}

TEST(MemoryBitmap, RowsThatDoNotFitTheBlockGiveAnEmptyBitmap) {
  auto bitmap = Rows(kBitmapFormat32, 2, 2, std::vector<uint8_t>(16, 0xFF));
  // Three rows of 8 bytes need 24, but the block holds 16.
  bitmap->SetHeight(3);  // the block stays as it was made
  CBitmap32 out;
  // The target starts with a 1 x 1 bitmap, so a refusal that merely returned and left the old
  // contents would be noticed.
  out.ConstructFilled(1, 1, 0);
  Bitmap32_FromTBitmap(&out, bitmap.get(), true, true);
  EXPECT_FALSE(out.valid);
  Bitmap32_FromTBitmap(&out, nullptr, false, false);
  EXPECT_FALSE(out.valid);
}

}  // namespace
