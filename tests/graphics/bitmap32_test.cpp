// 32-bit bitmaps: the constructors (copy, region, filled, gradients, the two
// stream forms), the colour-key and smoothing steps, and the pixel
// operations.
#include "graphics/bitmap32.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/colour.h"
#include "core/memory_manager.h"
#include "core/memory_stream.h"

namespace {

// Copies width x height pixels out, so a result can still be compared after the bitmap is rebuilt.
// An empty bitmap has size 0 and a null pointer, which gives an empty vector.
std::vector<uint32_t> Pixels(const CBitmap32& b) {
  return std::vector<uint32_t>(b.buffer.pixels, b.buffer.pixels + (size_t)b.width * b.height);
}

// A w x h bitmap holding the given pixels, row by row.
void Fill(CBitmap32& b, int32_t w, int32_t h, const std::vector<uint32_t>& pixels) {
  // Only the storage matters here, since the fill colour is overwritten below. Sizes under 1 are
  // raised to 1, so w and h must be at least 1 for the count to match.
  b.ConstructFilled(w, h, 0);
  // A wrong count returns from this helper before the copy can run past the buffer; the calling
  // test still goes on.
  ASSERT_EQ(pixels.size(), (size_t)w * h);
  std::copy(pixels.begin(), pixels.end(), b.GetBuffer()->pixels);
}

// Empty means that all five fields are reset together, so a leftover size or pointer counts as a
// failure too.
void ExpectEmpty(const CBitmap32& b) {
  EXPECT_EQ(b.valid, 0);
  EXPECT_EQ(b.width, 0);
  EXPECT_EQ(b.height, 0);
  EXPECT_EQ(b.buffer.byteSize, 0);
  EXPECT_EQ(b.buffer.pixels, nullptr);
}

TEST(Bitmap32, FilledIsOpaqueAndAtLeastOnePixel) {
  CBitmap32 b;
  b.ConstructFilled(3, 2, 0x0000FF);  // script red
  EXPECT_EQ(b.valid, 1);
  EXPECT_EQ(b.GetWidth(), 3);
  EXPECT_EQ(b.GetHeight(), 2);
  EXPECT_EQ(b.GetBuffer()->byteSize, 24);
  // Script colours hold red in the low byte and pixels hold it in bits 16 to 23, so 0x0000FF
  // becomes 0xFFFF0000 with full alpha.
  EXPECT_EQ(Pixels(b), std::vector<uint32_t>(6, 0xFFFF0000u));
  for (int32_t size : {0, -5}) {
    b.ConstructFilled(size, size, 0x123456);
    EXPECT_EQ(b.width, 1);
    EXPECT_EQ(b.height, 1);
    // The outer bytes swap: 0x12 goes to the low byte, 0x56 to the red place, and 0x34 stays.
    EXPECT_EQ(Pixels(b), std::vector<uint32_t>{0xFF563412u});
  }
}

TEST(Bitmap32, RegionMustLieInsideTheSource) {
  CBitmap32 source;
  Fill(source, 3, 2, {1, 2, 3, 4, 5, 6});
  const struct {
    int32_t x, y, w, h;
    std::vector<uint32_t> want;  // empty: an empty bitmap
  } cases[] = {
      {0, 0, 3, 2, {1, 2, 3, 4, 5, 6}},
      {1, 0, 2, 2, {2, 3, 5, 6}},
      {2, 1, 1, 1, {6}},
      {0, 0, 4, 2, {}},
      {0, 0, 3, 3, {}},
      {1, 0, 3, 1, {}},
      {-1, 0, 1, 1, {}},
      {0, -1, 1, 1, {}},
      {0, 0, 0, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
    CBitmap32 region;
    // A region that reaches outside is refused, not clipped: x 1 with width 3 ends at 4 in a
    // source 3 wide and gives an empty bitmap. Columns 1 and 2 of both rows give 2, 3, 5, 6.
    region.ConstructRegion(&source, c.x, c.y, c.w, c.h);
    if (c.want.empty()) {
      ExpectEmpty(region);
    } else {
      EXPECT_EQ(region.width, c.w);
      EXPECT_EQ(Pixels(region), c.want);
    }
  }
  CBitmap32 empty, region;
  region.ConstructRegion(&empty, 0, 0, 0, 0);
  ExpectEmpty(region);
  region.ConstructRegion(nullptr, 0, 0, 1, 1);
  ExpectEmpty(region);
}

TEST(Bitmap32, CopyAndAssignReplaceTheContent) {
  CBitmap32 source, copy, empty;
  Fill(source, 2, 2, {1, 2, 3, 4});
  // The larger old content shows that the copy takes over the source's size as well as its pixels.
  copy.ConstructFilled(5, 5, 0);
  copy.ConstructCopy(&source);
  EXPECT_EQ(copy.width, 2);
  EXPECT_EQ(Pixels(copy), Pixels(source));
  // The copy has storage of its own, so changing or freeing one bitmap leaves the other alone.
  EXPECT_NE(copy.buffer.pixels, source.buffer.pixels);
  copy.Assign(&empty);
  ExpectEmpty(copy);
  copy.Assign(&source);
  EXPECT_EQ(Pixels(copy), Pixels(source));
  copy.ConstructCopy(nullptr);
  ExpectEmpty(copy);
}

TEST(Bitmap32, StretchTakesTheNearestPixelTowardTheTopLeft) {
  CBitmap32 b;
  Fill(b, 2, 1, {1, 2});
  // Source column is x * old width / new width, rounded down: 0, 0, 1, 1 here. From 3 to 2 it is 0
  // and 1, so the last row and column drop out.
  b.Stretch(4, 1);
  EXPECT_EQ(Pixels(b), (std::vector<uint32_t>{1, 1, 2, 2}));
  EXPECT_EQ(b.buffer.byteSize, 16);
  Fill(b, 3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  b.Stretch(2, 2);
  EXPECT_EQ(Pixels(b), (std::vector<uint32_t>{1, 2, 4, 5}));
  // An unchanged pointer shows that a stretch to the same size does not reallocate.
  const uint32_t* before = b.buffer.pixels;
  b.Stretch(2, 2);  // the same size: nothing
  EXPECT_EQ(b.buffer.pixels, before);
  // A size of 0 is refused and leaves the bitmap as it was, unlike the filled constructor, which
  // raises it to 1.
  b.Stretch(0, 5);
  EXPECT_EQ(b.width, 2);
  CBitmap32 empty;
  empty.Stretch(4, 4);
  ExpectEmpty(empty);
}

TEST(Bitmap32, ColourKeyClearsTheKeyAndBorrowsNeighbourColours) {
  // K is the key (the bottom-left pixel), also found inside the image.
  const uint32_t K = 0xFF112233u, A = 0xFFA0A0A0u, B = 0xFFB0B0B0u, C = 0xFFC0C0C0u, D = 0xFFD0D0D0u;
  CBitmap32 b;
  Fill(b, 4, 3, {K, A, K, K,  //
                 B, K, K, K,  //
                 K, C, K, D});
  b.ApplyColourKey();
  // Lower-case names are the same colours with alpha 0, which is what a keyed pixel ends up with.
  // The one at column 3, row 1 has only keyed pixels to the left and above and no right neighbour,
  // so it takes d from below.
  const uint32_t a = A & 0xFFFFFF, bb = B & 0xFFFFFF, c = C & 0xFFFFFF, d = D & 0xFFFFFF, k = K & 0xFFFFFF;
  // Left first, then right, above, below; keyed pixels never lend their
  // colour, and one without an opaque neighbour keeps the key's.
  EXPECT_EQ(Pixels(b), (std::vector<uint32_t>{a, A, a, k,  //
                                              B, bb, k, d,   //
                                              c, C, c, D}));
}

TEST(Bitmap32, SmoothingTakesAlphaAroundTransparentPixels) {
  CBitmap32 b;
  Fill(b, 3, 3, std::vector<uint32_t>(9, 0xFF808080u));
  b.GetBuffer()->pixels[4] = 0x00808080u;
  b.SmoothEdges();
  // Each of the eight neighbours, diagonals included, loses 0x20 once to the transparent centre:
  // 0xFF - 0x20 = 0xDF.
  std::vector<uint32_t> want(9, 0xDF808080u);
  want[4] = 0x00808080u;
  EXPECT_EQ(Pixels(b), want);
  // A pixel next to two transparent ones loses twice; one that reaches 0
  // takes from the pixels after it; one left below 0x20 keeps what it has.
  Fill(b, 6, 1, {0x00000000u, 0x20000000u, 0xFF000000u, 0x00000000u, 0x30000000u, 0x00000000u});
  // The pass works in place from left to right. Pixel 0 takes pixel 1 down to 0, so pixel 1 then
  // takes from pixel 2 (0xFF to 0xDF), and pixel 3 takes again (0xBF). Pixel 4 drops from 0x30 to
  // 0x10, too little for pixel 5 to take.
  b.SmoothEdges();
  EXPECT_EQ(Pixels(b),
            (std::vector<uint32_t>{0x00000000u, 0x00000000u, 0xBF000000u, 0x00000000u, 0x10000000u, 0x00000000u}));
}

TEST(Bitmap32, AlphaFromIntensityOverTheOverlap) {
  CBitmap32 b, mask;
  Fill(b, 3, 1, {0xFF102030u, 0x40102030u, 0xFF102030u});
  Fill(mask, 2, 2, {0x00303030u, 0xFFFFFFFFu, 0, 0});
  b.SetAlphaFromIntensity(&mask);
  // The lower of the old alpha and the mask's mean colour wins: 0x30 replaces 0xFF, but 0xFF does
  // not raise 0x40. The third pixel lies beyond the mask and keeps its alpha.
  EXPECT_EQ(Pixels(b), (std::vector<uint32_t>{0x30102030u, 0x40102030u, 0xFF102030u}));
  Fill(mask, 1, 1, {0x00010203u});  // (1 + 2 + 3) / 3 = 2
  b.SetAlphaFromIntensity(&mask);
  EXPECT_EQ(b.buffer.pixels[0], 0x02102030u);
  b.SetAlphaFromIntensity(nullptr);
  EXPECT_EQ(b.buffer.pixels[0], 0x02102030u);
}

TEST(Bitmap32, OpaqueBounds) {
  CBitmap32 b;
  const struct {
    std::vector<int32_t> opaque;  // pixel indices of a 10 x 10 bitmap
    // Left, top, right, bottom, all inclusive. Pixels 23, 47 and 61 are (3, 2), (7, 4) and (1, 6),
    // hence 1, 2, 7, 6. With nothing opaque, left and top stay at 9 and right and bottom at 0, so
    // left exceeds right.
    int32_t want[4];
  } cases[] = {
      {{}, {9, 9, 0, 0}},
      {{0}, {0, 0, 0, 0}},
      {{99}, {9, 9, 9, 9}},
      {{23, 47, 61}, {1, 2, 7, 6}},
  };
  for (const auto& c : cases) {
    b.ConstructFilled(10, 10, 0);
    // White with alpha 0 must not count, while black with alpha 1 below must: only alpha decides.
    for (int32_t i = 0; i < 100; ++i) b.buffer.pixels[i] = 0x00FFFFFFu;
    for (int32_t i : c.opaque) b.buffer.pixels[i] = 0x01000000u;
    int32_t* bounds = b.GetOpaqueBounds();
    EXPECT_EQ(std::vector<int32_t>(bounds, bounds + 4), std::vector<int32_t>(c.want, c.want + 4));
    // The caller owns the returned array and frees it with MM_Free, also for an empty bitmap.
    MM_Free(bounds);
  }
  CBitmap32 empty;
  int32_t* bounds = empty.GetOpaqueBounds();
  EXPECT_EQ(std::vector<int32_t>(bounds, bounds + 4), (std::vector<int32_t>{0, 0, 0, 0}));
  MM_Free(bounds);
}

TEST(Bitmap32, GradientsByKind) {
  const uint32_t c1 = 0x000000, c2 = 0x0000FF;  // black to script red
  // The expected pixel for a blend from black to script red, with v already rounded to nearest:
  // half of 255 is 127.5 and gives 128.
  const auto red = [](int v) { return 0xFF000000u | (uint32_t)v << 16; };
  CBitmap32 b;
  // Horizontal across 2: c1 and the half-way blend, never c2.
  b.ConstructGradient(2, 1, c1, c2, 0);
  EXPECT_EQ(Pixels(b), (std::vector<uint32_t>{red(0), red(128)}));
  b.ConstructGradient(1, 4, c1, c2, 1);
  // The blend is y / height, so row 3 of 4 gets 0.75 x 255 = 191.25, rounded to 191.
  EXPECT_EQ(Pixels(b), (std::vector<uint32_t>{red(0), red(64), red(128), red(191)}));
  // Rectangle on 5 x 5 (f = 2.5): border c1, rings toward c2.
  b.ConstructGradient(5, 5, c1, c2, 2);
  EXPECT_EQ(b.buffer.pixels[0], red(0));
  EXPECT_EQ(b.buffer.pixels[6], red(102));  // 255 x 1 / 2.5
  EXPECT_EQ(b.buffer.pixels[12], red(204));
  b.ConstructGradient(4, 1, c1, c2, 4);  // min(x, 3 - x) / 2
  EXPECT_EQ(Pixels(b), (std::vector<uint32_t>{red(0), red(128), red(128), red(0)}));
  b.ConstructGradient(1, 3, c1, c2, 5);  // min(y, 2 - y) / 1.5
  EXPECT_EQ(Pixels(b), (std::vector<uint32_t>{red(0), red(170), red(0)}));
  b.ConstructGradient(1, 1, 0x00FF00, c2, 3);
  EXPECT_EQ(Pixels(b), std::vector<uint32_t>{0xFF00FF00u});
  b.ConstructGradient(2, 2, c1, c2, 6);
  EXPECT_EQ(Pixels(b), std::vector<uint32_t>(4, 0xFF000000u));
  b.ConstructGradient(0, -3, c1, c2, 0);
  EXPECT_EQ(b.width, 1);
  EXPECT_EQ(b.height, 1);
}

TEST(Bitmap32, EllipseGradientEqualsPaintingEveryStep) {
  // The ellipse painted step by step, each step over the last.
  const uint32_t c1 = 0x203040, c2 = 0xF0E0D0;
  const struct {
    int32_t w, h;
  } sizes[] = {{1, 1}, {2, 2}, {2, 7}, {7, 5}, {16, 9}, {30, 31}, {64, 3}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h);
    // Starting from c1 everywhere leaves c1 in the corners that no ellipse covers.
    std::vector<uint32_t> want((size_t)s.w * s.h, 0xFF000000u | Colour_ToVertex(c1, 0xFF));
    const double f = std::min(s.w, s.h) * 0.5;
    // Each step insets the ellipse by one pixel per side. Because i stays below f, both radii stay
    // above 0 and the blend i / f never reaches c2: for 7 x 5, f is 2.5 and the last blend is 0.8.
    for (int32_t i = 0; i < f; ++i)
      for (int32_t y = i; y <= s.h - 1 - i; ++y)
        for (int32_t x = i; x <= s.w - 1 - i; ++x) {
          // Distances run from the pixel's top-left corner, not its centre, so at width 2 dx is -1
          // and 0 and the result is not symmetric.
          const double dx = x - s.w / 2.0, dy = y - s.h / 2.0, rx = (s.w - 2.0 * i) / 2.0, ry = (s.h - 2.0 * i) / 2.0;
          if (dx * dx / (rx * rx) + dy * dy / (ry * ry) <= 1.0)
            want[(size_t)y * s.w + x] = Colour_ToVertex(Colour_Lerp(c1, c2, i / f), 0xFF);
        }
    CBitmap32 b;
    b.ConstructGradient(s.w, s.h, c1, c2, 3);
    EXPECT_EQ(Pixels(b), want);
  }
}

// The 540 form: tag, valid flag, sizes, then the pixels as a compressed
// block; the 800 form: tag, sizes, then a length-prefixed block.
CStream* Stream540(bool valid, int32_t w, int32_t h, std::vector<uint32_t> pixels) {
  auto* s = new CStream(0);
  s->WriteInteger(540);
  s->WriteBoolean(valid);
  s->WriteInteger(w);
  s->WriteInteger(h);
  CStream block(0);
  // The vector owns these pixels and frees them, so the stream is marked as only borrowing them.
  block.m_borrowed = true;
  block.Attach(pixels.data(), (int32_t)(pixels.size() * 4));
  ZCompressStream(s, &block);
  // Rewound so that the reader meets the tag first. The caller deletes the stream.
  s->SetPosition(0);
  return s;
}

CStream* Stream800(int32_t w, int32_t h, const std::vector<uint32_t>& pixels) {
  auto* s = new CStream(0);
  s->WriteInteger(800);
  s->WriteInteger(w);
  s->WriteInteger(h);
  // The length comes from the pixels given, not from w x h, which lets a case claim a size its
  // block does not have.
  s->WriteInteger((int32_t)(pixels.size() * 4));
  s->WriteBuffer(pixels.data(), (int32_t)(pixels.size() * 4));
  s->SetPosition(0);
  return s;
}

TEST(Bitmap32, StreamForms) {
  const std::vector<uint32_t> six = {1, 2, 3, 0xFF000004u, 5, 0x80000006u};
  const struct {
    const char* name;
    CStream* stream;
    bool wantValid;
  } cases[] = {
      {"540", Stream540(true, 3, 2, six), true},
      {"800", Stream800(2, 3, six), true},
      {"540 not valid", Stream540(false, 3, 2, six), false},
      // The sizes claim more pixels than the block holds.
      {"540 short block", Stream540(true, 3, 3, six), false},
      {"800 short block", Stream800(4, 2, six), false},
      // 65536 x 16384 x 4 is 0 in 32 bits.
      {"800 size past 32 bits", Stream800(65536, 16384, six), false},
      {"800 negative size", Stream800(-2, -3, six), false},
      {"800 no pixels", Stream800(0, 5, {}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CBitmap32 b;
    // Existing content shows that a refused stream empties the bitmap instead of leaving the old
    // picture. The -2 x -3 case multiplies to the right count of 6, so the signs must be checked
    // on their own.
    b.ConstructFilled(1, 1, 0);
    b.ConstructFromStream(c.stream);
    if (c.wantValid) {
      EXPECT_EQ(b.valid, 1);
      EXPECT_EQ(Pixels(b), six);
    } else {
      ExpectEmpty(b);
    }
    delete c.stream;
  }
  // Another tag, a damaged compressed block, no stream.
  CStream other(0);
  other.WriteInteger(541);
  other.SetPosition(0);
  CBitmap32 b;
  b.ConstructFromStream(&other);
  ExpectEmpty(b);
  CStream* damaged = Stream540(true, 3, 2, six);
  // Flipping every bit of two bytes is certain to change them, and the tag, flag and sizes in
  // front stay valid, so only the decompression can fail.
  damaged->GetMemory()[26] ^= 0xFF;
  damaged->GetMemory()[27] ^= 0xFF;
  b.ConstructFromStream(damaged);
  ExpectEmpty(b);
  delete damaged;
  b.ConstructFromStream(nullptr);
  ExpectEmpty(b);
}

}  // namespace
