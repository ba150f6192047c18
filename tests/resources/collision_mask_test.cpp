// Collision masks: the bit-packed layout of the package (numpy's packbits of
// the mask rows), masks built from bitmaps by kind, tolerance and box mode,
// and the per-pixel tests against a brute-force model in numpy that places
// every pixel of the overlap the way the tests are meant to, in single
// precision.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/package_image.h"
#include "package_view.h"
#include "package_writer.h"
#include "python_oracle.h"
#include "resources/sprite.h"
#include "resources/sprite_table.h"
#include "sprite_fixture.h"

namespace {

using testsprite::Bitmap;

// Shared fixture: sprites are built straight from mask literals, so a test states its pixels as 0s
// and 1s, while the package tests load theirs through Sprite_Load. Both routes fill the one global
// sprite table, which is why a test that loops over cases at index 0 also resets the table itself
// and doesn't wait for TearDown.
class CollisionMaskTest : public ::testing::Test {
 protected:
  // Empties the global table after each test, including one that stopped at an ASSERT, so no
  // sprite carries over into the next.
  void TearDown() override { Sprite_Reset(); }

  // A sprite at index whose frames are the masks (1: opaque pixel), w x h each.
  static CSprite* FromMasks(int32_t index, int32_t w, int32_t h, const std::vector<std::vector<uint8_t>>& masks,
                            bool precise = true, int32_t xo = 0, int32_t yo = 0) {
    // Each mask is read row by row, pixel (x, y) at y * w + x, and must hold no more than w * h
    // entries, since its length alone bounds the writes into the bitmap.
    std::vector<std::unique_ptr<CBitmap32>> frames;
    for (const auto& mask : masks) {
      auto b = Bitmap(w, h, 0);
      // Both pixel values share the colour 336699 and differ only in the alpha byte, so a mask
      // taken from these frames can only have come from alpha.
      for (size_t i = 0; i < mask.size(); ++i) b->buffer.pixels[i] = mask[i] ? 0xFF336699u : 0x00336699u;
      frames.push_back(std::move(b));
    }
    CSprite* s = testsprite::Slot(index);
    // Ownership of the bitmaps passes to the sprite here. With precise false no masks are built
    // and masksBuilt stays false, which the tests of maskless sprites rely on.
    s->SetFrameBitmaps(std::move(frames), precise, xo, yo);
    return s;
  }
  // Writes a mask as text in row order, any non-zero byte as '1', so a failed comparison prints
  // readable pixels and the same text can be fed to the Python model.
  static std::string Bits(const std::vector<uint8_t>& mask) {
    std::string text;
    for (uint8_t v : mask) text += v ? '1' : '0';
    return text;
  }
};

// numpy's packbits over each mask's rows gives the bytes the package holds;
// the reader unpacks them to the same pixels, and the writer packs them the
// same way.
TEST_F(CollisionMaskTest, StoredMasksAreRowsPackedAsNumpyPacksThem) {
  // packbits with axis=1 starts a new byte at each row, puts the leftmost pixel in the highest bit
  // and fills the last byte with zeros. A 10 x 3 mask thus takes 2 bytes a row and 6 in all.
  // Widths of 1 to 20 cover rows of one, two and three bytes, both full and partly filled.
  const char* program = R"(
import numpy as np
rng = np.random.default_rng(7)
for case in range(24):
    w, h, n = int(rng.integers(1, 21)), int(rng.integers(1, 6)), int(rng.integers(1, 4))
    masks = rng.integers(0, 2, size=(n, h, w), dtype=np.uint8)
    packed = b''.join(np.packbits(m, axis=1).tobytes() for m in masks)
    print(w, h, n, ''.join(map(str, masks.flatten())), packed.hex())
)";
  for (const std::string& line : oracle::RunPython(program, "")) {
    std::istringstream in(line);
    int32_t w, h, n;
    std::string bits, hex;
    ASSERT_TRUE(in >> w >> h >> n >> bits >> hex) << line;
    SCOPED_TRACE(line);
    std::vector<uint8_t> packed(hex.size() / 2);
    // Two hex digits make one byte, so byte i comes from characters 2i and 2i + 1.
    for (size_t i = 0; i < packed.size(); ++i) packed[i] = (uint8_t)std::stoul(hex.substr(2 * i, 2), nullptr, 16);

    // A record whose stored masks are numpy's bytes.
    tools::GamePackageBuilder b(15);
    tools::Chunk& c = b.add_chunk("SPRT");
    c.u32(1);
    // The list has one entry, which points 8 bytes into the chunk: just past the count and this
    // reference, where the record begins with its name.
    c.self_ref(8);
    c.string_ref("spr_packed");
    // The name reference and these thirteen values take 4 + 52 = 56 bytes, so the frame count that
    // follows is at record + 56.
    for (int32_t v : {w, h, 0, w - 1, h - 1, 0, 1, 0, 1, 0, 1, 0, 0}) c.i32(v);
    c.u32((uint32_t)n);
    // The frames are zero references, one for each mask. They come before the mask count, which
    // therefore moves to record + 60 + 4n here.
    for (int32_t f = 0; f < n; ++f) c.u32(0);
    c.u32((uint32_t)n);
    c.bytes(packed.data(), packed.size());
    std::vector<uint8_t> image = b.build();
    const pkgview::ChunkInfo sprt = pkgview::locate(image, "SPRT");
    std::string error;
    // The loader gets the chunk's own bytes and also the whole image, because references inside
    // the record count from the start of the image and not of the chunk.
    ASSERT_TRUE(Sprite_Load(image.data() + sprt.data, sprt.size, PackageImage{image.data(), image.size(), 15},
                            &error))
        << error;
    CSprite* s = Sprite_Get(0);
    EXPECT_FALSE(s->masksBuilt);  // unpacked on first use
    s->UnpackMasks();
    ASSERT_TRUE(s->masksBuilt);
    ASSERT_EQ(s->masks.size(), (size_t)n);
    std::string unpacked;
    // Joined frame after frame, the masks give the same order as numpy's flatten over (n, h, w).
    for (const auto& mask : s->masks) unpacked += Bits(mask);
    EXPECT_EQ(unpacked, bits);

    // The writer's bytes for the same masks.
    tools::GamePackageBuilder wb(15);
    tools::SpriteDef d;
    d.name = "spr_written";
    d.width = w;
    d.height = h;
    for (int32_t f = 0; f < n; ++f) {
      std::vector<uint8_t> mask;
      // Pixel i of frame f is at f * w * h + i in the text: for 3 x 2 masks, pixel 4 of frame 1 is
      // character 10.
      for (int32_t i = 0; i < w * h; ++i) mask.push_back(bits[(size_t)(f * w * h + i)] == '1');
      d.masks.push_back(mask);
    }
    wb.add_sprite(d);
    std::vector<uint8_t> written = wb.build();
    const pkgview::ChunkInfo wsprt = pkgview::locate(written, "SPRT");
    // The word after the sprite count is the record's position from the start of the image, so the
    // offsets below add to it directly and not to the chunk's start.
    const uint32_t record = pkgview::u32(written, wsprt.data + 4);
    // This sprite has no frames, so no references stand between the two counts: the frame count is
    // at 56, the mask count at 60 and the first mask byte at 64.
    ASSERT_EQ(pkgview::u32(written, record + 60), (uint32_t)n);
    EXPECT_EQ(std::vector<uint8_t>(written.begin() + record + 64, written.begin() + record + 64 + packed.size()),
              packed);
    // The next case loads its own sprite and reads it back at index 0, so this one has to go
    // first.
    Sprite_Reset();
  }
}

// Package masks are unpacked when a test first needs them; rebuilding the
// masks of a package sprite frees them, and the next test unpacks them again.
TEST_F(CollisionMaskTest, PackageMasksUnpackOnFirstUseAndAgainAfterARebuild) {
  tools::GamePackageBuilder b(15);
  tools::TexturePageItemDef item;
  item.name = "spr_dot_0";
  item.source_width = item.source_height = 3;
  b.add_texture_page_item(item);
  tools::SpriteDef d;
  d.name = "spr_dot";
  d.width = d.height = 3;
  d.precise = true;
  d.frames = {"spr_dot_0"};
  // The one set pixel is entry 4 of a 3 x 3 mask, which is (1, 1).
  d.masks = {{0, 0, 0, 0, 1, 0, 0, 0, 0}};
  b.add_sprite(d);
  std::vector<uint8_t> image = b.build();
  const pkgview::ChunkInfo sprt = pkgview::locate(image, "SPRT");
  std::string error;
  ASSERT_TRUE(Sprite_Load(image.data() + sprt.data, sprt.size, PackageImage{image.data(), image.size(), 15}, &error));
  CSprite* s = Sprite_Get(0);
  EXPECT_FALSE(s->masksBuilt);
  // With the sprite at (10, 10) and no scale or turn, room point (11, 11) is local (1, 1), the set
  // pixel. The call itself triggers the unpacking that the next line checks.
  EXPECT_TRUE(s->CollisionPoint(0, 10, 10, 1, 1, 0, 11, 11));
  EXPECT_TRUE(s->masksBuilt);
  EXPECT_FALSE(s->CollisionPoint(0, 10, 10, 1, 1, 0, 10, 11));
  const int32_t box[4] = {0, 0, 2, 2};
  // The arguments ask for a filled 3 x 3 rectangle, but the masks of a package sprite are only
  // dropped. The last point test proves it: (10, 11) is local (0, 1), which a rectangle would
  // cover and the package's dot doesn't.
  s->BuildCollisionMasks(true, BBoxMode_FullImage, box, MaskKind_Rectangle, 0);
  EXPECT_FALSE(s->masksBuilt);
  EXPECT_FALSE(s->CollisionPoint(0, 10, 10, 1, 1, 0, 10, 11));
  EXPECT_TRUE(s->masksBuilt);
}

TEST_F(CollisionMaskTest, SpritesWithoutMasksAreSolidOverTheirFrame) {
  CSprite* loose = FromMasks(0, 4, 4, {std::vector<uint8_t>(16, 0)}, /*precise=*/false);
  ASSERT_FALSE(loose->masksBuilt);
  const int32_t box[4] = {0, 0, 3, 3};
  // The point is far outside the 4 x 4 frame and still hits: with no masks, the point and
  // rectangle tests answer true without looking at the position. The caller is left to have
  // checked the bounding box.
  EXPECT_TRUE(loose->CollisionPoint(0, 0, 0, 1, 1, 0, 100, 100));
  EXPECT_TRUE(loose->CollisionRectangle(0, box, 0, 0, 1, 1, 0, box));
  // Masks that exist but have no set pixel are the opposite case: built, and hit by nothing, even
  // by the solid sprite further down.
  CSprite* empty = FromMasks(1, 4, 4, {std::vector<uint8_t>(16, 0)});
  ASSERT_TRUE(empty->masksBuilt);
  EXPECT_FALSE(empty->CollisionRectangle(0, box, 0, 0, 1, 1, 0, box));
  CSprite* dot = FromMasks(2, 4, 4, {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}});
  // The loose sprite counts as solid wherever its frame lies.
  EXPECT_TRUE(PreciseCollision(loose, 0, box, 0, 0, 1, 1, 0, dot, 0, box, 0, 0, 1, 1, 0));
  EXPECT_TRUE(PreciseCollision(dot, 0, box, 0, 0, 1, 1, 0, loose, 0, box, 0, 0, 1, 1, 0));
  EXPECT_FALSE(PreciseCollision(empty, 0, box, 0, 0, 1, 1, 0, loose, 0, box, 0, 0, 1, 1, 0));
  // A null second sprite gives no collision, although the boxes overlap on the dot.
  EXPECT_FALSE(PreciseCollision(dot, 0, box, 0, 0, 1, 1, 0, nullptr, 0, box, 0, 0, 1, 1, 0));
}

// The sprite-against-sprite test cuts toward zero, the point test rounds
// down: a frame scaled by 2 with its origin at 0 puts room offset -1 at
// local -0.5, pixel 0 for the one and outside for the other.
TEST_F(CollisionMaskTest, PreciseCutsTowardZeroWhereThePointTestRoundsDown) {
  CSprite* full = FromMasks(0, 2, 2, {{1, 1, 1, 1}});
  CSprite* other = FromMasks(1, 1, 1, {{1}});
  // Both sprites use this box, so the overlap is the single room pixel (9, 9), one to the left of
  // and above the origin of the scaled frame, and the answer hangs on that pixel alone.
  const int32_t box[4] = {9, 9, 9, 9};
  EXPECT_TRUE(PreciseCollision(full, 0, box, 10, 10, 2, 2, 0, other, 0, box, 9, 9, 1, 1, 0));
  EXPECT_FALSE(full->CollisionPoint(0, 10, 10, 2, 2, 0, 9, 9));
  EXPECT_TRUE(full->CollisionPoint(0, 10, 10, 2, 2, 0, 10, 10));
}

TEST_F(CollisionMaskTest, ALevelLineIsTestedAsARectangleOnePixelHigh) {
  // The set pixel is entry 14 of a 5 x 3 mask: column 4, row 2.
  CSprite* s = FromMasks(0, 5, 3, {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}});
  const int32_t box[4] = {0, 0, 4, 2};
  EXPECT_TRUE(s->CollisionLine(0, box, 0, 0, 1, 1, 0, -5, 2, 20, 2));
  EXPECT_FALSE(s->CollisionLine(0, box, 0, 0, 1, 1, 0, -5, 1, 20, 1));
  // An upright line goes the same way, as a rectangle one pixel wide: column 4 from -3 to 9 passes
  // over row 2.
  EXPECT_TRUE(s->CollisionLine(0, box, 0, 0, 1, 1, 0, 4, -3, 4, 9));
}

// ---- masks built by kind ----

// The tolerance compares the alpha byte in place (0xAA000000 against the
// tolerance as given), and is kept that way and pinned here: any tolerance 0..255 lets every pixel of non-zero alpha count, and a
// negative one (taken unsigned) lets none, with the automatic box 0, 0, 0, 0.
TEST_F(CollisionMaskTest, TheToleranceIsComparedWithTheUnshiftedAlpha) {
  // In a 4 x 3 frame, entries 5 and 10 are (1, 1) and (2, 2), which gives the automatic box 1, 1,
  // 2, 2.
  const std::vector<uint8_t> dots = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  const int32_t none[4] = {0, 0, 0, 0};
  struct Case {
    int32_t tolerance;
    std::string bits;
    std::vector<int32_t> box;
  } cases[] = {{0, "000001000010", {1, 1, 2, 2}},
               {200, "000001000010", {1, 1, 2, 2}},
               {255, "000001000010", {1, 1, 2, 2}},
               {-1, "000000000000", {0, 0, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tolerance);
    CSprite* s = FromMasks(0, 4, 3, {dots});
    // The pixels' alpha is 1: the lowest there is.
    for (int i = 0; i < 12; ++i) {
      // An alpha of 1 left in place is 0x01000000, or 16777216, which is above 255. Compared as a
      // plain 1 it would already fail at tolerance 200, so the cases tell the two readings apart.
      // Taken unsigned, -1 is 0xFFFFFFFF, which no alpha exceeds.
      if (dots[(size_t)i]) s->bitmaps[0]->buffer.pixels[i] = 0x01FFFFFFu;
    }
    s->BuildCollisionMasks(true, BBoxMode_Automatic, none, MaskKind_Precise, c.tolerance);
    ASSERT_TRUE(s->masksBuilt);
    EXPECT_EQ(Bits(s->masks[0]), c.bits);
    EXPECT_EQ(std::vector<int32_t>(s->bbox, s->bbox + 4), c.box);
    Sprite_Reset();
  }
}

// Masks that are not separate add the first frame's mask to each later
// frame's own: frame 2 gets frames 0 and 2, not the union of all frames.
// This is kept as it is and pinned here.
TEST_F(CollisionMaskTest, SharedMasksAddOnlyTheFirstFrame) {
  std::vector<std::vector<uint8_t>> frames = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  CSprite* s = FromMasks(0, 4, 1, frames);
  const int32_t none[4] = {0, 0, 0, 0};
  // Frame 2 becomes 0010 plus 1000, so 1010. A running union would give 1110, and that is the
  // difference the third expectation holds on to.
  s->BuildCollisionMasks(false, BBoxMode_FullImage, none, MaskKind_Precise, 0);
  ASSERT_EQ(s->masks.size(), 3u);
  EXPECT_EQ(Bits(s->masks[0]), "1000");
  EXPECT_EQ(Bits(s->masks[1]), "1100");
  EXPECT_EQ(Bits(s->masks[2]), "1010");
  // The rebuild reads the bitmaps again and not the earlier masks, so the pixel borrowed from
  // frame 0 is gone.
  s->BuildCollisionMasks(true, BBoxMode_FullImage, none, MaskKind_Precise, 0);
  EXPECT_EQ(Bits(s->masks[2]), "0010");
  // Frames past the masks wrap: frame 5 tests mask 2.
  const int32_t box[4] = {0, 0, 3, 0}, right[4] = {2, 0, 3, 0};
  EXPECT_TRUE(s->CollisionPoint(5, 0, 0, 1, 1, 0, 2, 0));
  // Negative frames wrap upward: -1 is mask 2 of three, whose only pixel is at x = 2.
  EXPECT_TRUE(s->CollisionPoint(-1, 0, 0, 1, 1, 0, 2, 0));
  // Frame -2 is mask 1, 0100, with nothing in columns 2 and 3. Had it wrapped to mask 2, the
  // rectangle would hit.
  EXPECT_FALSE(s->CollisionRectangle(-2, box, 0, 0, 1, 1, 0, right));
}

TEST_F(CollisionMaskTest, ShapeKindsFillTheBox) {
  struct Case {
    const char* what;
    int32_t kind, mode;
    std::vector<int32_t> manual;
    std::vector<std::string> rows;
  } cases[] = {
      {"rectangle, manual box clamped", MaskKind_Rectangle, BBoxMode_Manual, {1, -3, 3, 1},
       {".###..", ".###..", "......", "......", "......"}},
      // Centre (2, 2) by integer halving, radii 2.5.
      {"ellipse", MaskKind_Ellipse, BBoxMode_FullImage, {}, {".###..", "#####.", "#####.", "#####.", ".###.."}},
      {"diamond", MaskKind_Diamond, BBoxMode_FullImage, {}, {"..#...", ".###..", "#####.", ".###..", "..#..."}},
      // One pixel wide: cx = left, rx = 0.5; the rows within ry of the centre.
      {"thin ellipse", MaskKind_Ellipse, BBoxMode_Manual, {2, 1, 2, 3}, {"......", "..#...", "..#...", "..#...", "......"}},
      {"unknown kind", 7, BBoxMode_FullImage, {}, {"......", "......", "......", "......", "......"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The frame is opaque all over, so any clear pixel in the result comes from the shape or the
    // box and not from the alpha.
    CSprite* s = FromMasks(0, 6, 5, {std::vector<uint8_t>(30, 1)});
    const int32_t none[4] = {0, 0, 0, 0};
    s->BuildCollisionMasks(true, c.mode, c.manual.empty() ? none : c.manual.data(), c.kind, 0);
    std::string rows;
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 6; ++x) rows += s->masks[0][(size_t)(y * 6 + x)] ? '#' : '.';
      // rows has just grown to (y + 1) * 6 characters, so the substring from y * 6 is exactly the
      // row added last.
      EXPECT_EQ(rows.substr((size_t)y * 6), c.rows[(size_t)y]) << "row " << y;
    }
    Sprite_Reset();
  }
}

// In automatic mode the owned items shrink to the opaque pixels of their frames.
TEST_F(CollisionMaskTest, AutomaticBoxesTrimTheOwnedItems) {
  std::vector<uint8_t> frame(30, 0);
  // The opaque pixels are (2, 1) and (4, 3). They span columns 2 to 4 and rows 1 to 3, so the item
  // shrinks to 3 x 3 at (2, 1), in source and target alike.
  frame[1 * 6 + 2] = frame[3 * 6 + 4] = 1;
  CSprite* s = FromMasks(0, 6, 5, {frame, std::vector<uint8_t>(30, 0)});
  const int32_t none[4] = {0, 0, 0, 0};
  s->BuildCollisionMasks(true, BBoxMode_Automatic, none, MaskKind_Precise, 0);
  const TPageEntry& a = s->ownItems[0];
  EXPECT_EQ((std::vector<int>{a.sourceX, a.sourceY, a.targetX, a.targetY, a.sourceWidth, a.sourceHeight,
                              a.targetWidth, a.targetHeight}),
            (std::vector<int>{2, 1, 2, 1, 3, 3, 3, 3}));
  // A frame with no opaque pixel doesn't shrink to nothing: its item keeps one pixel at (0, 0).
  const TPageEntry& b = s->ownItems[1];
  EXPECT_EQ((std::vector<int>{b.targetX, b.targetY, b.targetWidth, b.targetHeight}), (std::vector<int>{0, 0, 1, 1}));
}

// ---- the per-pixel tests against the model ----

const char kModel[] = R"(
import sys, math, numpy as np
np.seterr(all='ignore')
f32 = np.float32
sprites = {}
INT_MIN = -2**31

def whole(v, rounding):
    # What the conversion to int32 gives: out of range and NaN give INT_MIN.
    v = np.asarray(v, dtype=np.float64)
    ok = np.isfinite(v) & (v > -2147483649.0) & (v < 2147483648.0)
    return np.where(ok, rounding(np.where(ok, v, 0)), INT_MIN).astype(np.int64)

def turn(angle):
    a = f32(-f32(angle)) * f32(math.pi) / f32(180)
    return f32(math.sin(float(a))), f32(math.cos(float(a)))

def solid(sp, frame, lx, ly):
    w, h, xo, yo, masks = sp
    inside = (lx >= 0) & (ly >= 0) & (lx < w) & (ly < h)
    if masks is None:
        return inside
    m = masks[frame % len(masks)]
    return inside & m[np.clip(ly, 0, h - 1), np.clip(lx, 0, w - 1)]

def shape_local(sp, dx, dy, xs, ys, angle):
    s, c = turn(angle)
    lx = whole((dx * c + dy * s) / f32(xs) + f32(sp[2]), np.floor)
    ly = whole((dy * c - dx * s) / f32(ys) + f32(sp[3]), np.floor)
    return lx, ly

def grid(box, rect):
    l, t, r, b = max(box[0], rect[0]), max(box[1], rect[1]), min(box[2], rect[2]), min(box[3], rect[3])
    if r < l or b < t:
        return None, None
    return np.meshgrid(np.arange(l, r + 1), np.arange(t, b + 1))

def area_test(sp, frame, box, x, y, xs, ys, angle, rect, ellipse):
    if sp[4] is None: return True
    px, py = grid(box, rect)
    if px is None: return False
    keep = np.ones(px.shape, bool)
    if ellipse:
        cx, rx = f32(int((rect[0] + rect[2]) / 2)), f32(int((rect[2] - rect[0]) / 2))
        cy, ry = f32(int((rect[1] + rect[3]) / 2)), f32(int((rect[3] - rect[1]) / 2))
        ex, ey = (px.astype(f32) - cx) / rx, (py.astype(f32) - cy) / ry
        keep = ~(ex * ex + ey * ey > f32(1))
    if xs == 1 and ys == 1 and abs(f32(angle)) < f32(0.0001):
        lx, ly = sp[2] + px - x, sp[3] + py - y
    else:
        lx, ly = shape_local(sp, (px - x).astype(f32), (py - y).astype(f32), xs, ys, angle)
    return bool(np.any(keep & solid(sp, frame, lx, ly)))

def point_test(sp, frame, x, y, xs, ys, angle, px, py):
    if sp[4] is None: return True
    if abs(f32(angle)) < f32(0.0001):
        lx = whole(f32(px - x) / f32(xs) + f32(sp[2]), np.floor)
        ly = whole(f32(py - y) / f32(ys) + f32(sp[3]), np.floor)
    else:
        lx, ly = shape_local(sp, f32(px - x), f32(py - y), xs, ys, angle)
    return bool(solid(sp, frame, lx, ly))

def line_test(sp, frame, box, x, y, xs, ys, angle, x1, y1, x2, y2):
    if x1 == x2 or y1 == y2:
        return area_test(sp, frame, box, x, y, xs, ys, angle, [x1, min(y1, y2), x2, max(y1, y2)], False)
    if sp[4] is None: return True
    if abs(x2 - x1) < abs(y2 - y1):
        py = np.arange(max(box[1], min(y1, y2)), min(box[3], max(y1, y2)) + 1).astype(f32)
        px = f32(x1) + ((py - f32(y1)) * f32(x2 - x1)) / f32(y2 - y1)
    else:
        px = np.arange(max(box[0], x1), min(box[2], x2) + 1).astype(f32)
        py = f32(y1) + ((px - f32(x1)) * f32(y2 - y1)) / f32(x2 - x1)
    lx, ly = shape_local(sp, px - f32(x), py - f32(y), xs, ys, angle)
    return bool(np.any(solid(sp, frame, lx, ly)))

def precise_local(sp, mode, px, py, X, Y, xs, ys, angle):
    if mode == 0:
        return sp[2] + px - X, sp[3] + py - Y
    ix, iy = f32(1) / f32(xs), f32(1) / f32(ys)
    dx, dy = (px - X).astype(f32), (py - Y).astype(f32)
    if mode == 1:
        return whole(dx * ix + f32(sp[2]), np.trunc), whole(dy * iy + f32(sp[3]), np.trunc)
    s, c = turn(angle)
    return whole((dy * s + dx * c) * ix + f32(sp[2]), np.trunc), whole((dy * c - dx * s) * iy + f32(sp[3]), np.trunc)

def precise(a, fa, boxa, xa, ya, xsa, ysa, anga, b, fb, boxb, xb, yb, xsb, ysb, angb):
    px, py = grid(boxa, boxb)
    if px is None: return False
    mode = 2
    if anga == 0 and angb == 0:
        mode = 0 if xsa == 1 and ysa == 1 and xsb == 1 and ysb == 1 else 1
    la = precise_local(a, mode, px, py, xa, ya, xsa, ysa, anga)
    lb = precise_local(b, mode, px, py, xb, yb, xsb, ysb, angb)
    return bool(np.any(solid(a, fa, *la) & solid(b, fb, *lb)))

for line in open(sys.argv[1]):
    f = line.split()
    if f[0] == 's':
        i, w, h, xo, yo, n = map(int, f[1:7])
        masks = None if n == 0 else [np.array([c == '1' for c in bits]).reshape(h, w) for bits in f[7:]]
        sprites[i] = (w, h, xo, yo, masks)
        continue
    v = [float(t) for t in f[1:]]
    iv = [int(t) for t in v]
    if f[0] == 'P':
        r = precise(sprites[iv[0]], iv[1], iv[2:6], iv[6], iv[7], v[8], v[9], v[10],
                    sprites[iv[11]], iv[12], iv[13:17], iv[17], iv[18], v[19], v[20], v[21])
    elif f[0] == 'pt':
        r = point_test(sprites[iv[0]], iv[1], iv[2], iv[3], v[4], v[5], v[6], iv[7], iv[8])
    elif f[0] in ('rc', 'el'):
        r = area_test(sprites[iv[0]], iv[1], iv[2:6], iv[6], iv[7], v[8], v[9], v[10], iv[11:15], f[0] == 'el')
    else:
        r = line_test(sprites[iv[0]], iv[1], iv[2:6], iv[6], iv[7], v[8], v[9], v[10], iv[11], iv[12], iv[13], iv[14])
    print(1 if r else 0)
)";

// The C++ answers are collected first, each with its question as a line of text. Then the model
// runs once over the sprite lines and all questions, printing one 1 or 0 for each question and
// nothing for a sprite, so the answers pair up by position. A question's fields must stay in the
// order in which the model's reading loop takes them apart.
TEST_F(CollisionMaskTest, TheTestsAgreeWithABruteForceModel) {
  // The seed is fixed, so a failing question comes back on the next run.
  std::mt19937 rng(20261215);
  // Both ends are included, so an index range must stop at the last entry and not at the count.
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // The value 1 is listed three times, and 0 likewise among the angles, to send more questions
  // down the unscaled and unturned branches.
  const float scales[] = {1, 1, 1, 2, 0.5f, -1, 1.5f, -0.75f, 3};
  // The last angle lies below the 0.0001 under which the point and area tests count a sprite as
  // unturned, but it isn't 0, so the sprite-against-sprite test takes its turned branch. It pins
  // that the two kinds of test draw this line differently.
  const float angles[] = {0, 0, 0, 30, 90, 180, 200.5f, -45, 0.00005f};
  // Both tables have nine entries, hence 0 to 8. A change in a table's length must be made here
  // too.
  auto scale = [&] { return scales[pick(0, 8)]; };
  auto angle = [&] { return angles[pick(0, 8)]; };

  // Sprites of random size and origin with random masks; the last has no
  // masks (not precise).
  std::ostringstream input;
  const int kSprites = 6;
  std::vector<CSprite*> sprites;
  for (int i = 0; i < kSprites; ++i) {
    // Origins from -4 to 14 on sides of 1 to 12 also put the origin outside the frame.
    const int32_t w = pick(1, 12), h = pick(1, 12), frames = pick(1, 3), xo = pick(-4, 14), yo = pick(-4, 14);
    std::vector<std::vector<uint8_t>> masks;
    for (int f = 0; f < frames; ++f) {
      std::vector<uint8_t> m((size_t)(w * h));
      const int density = pick(1, 9);
      // Each pixel is set with a chance of density in ten: density 3 accepts the draws 0, 1 and 2,
      // so about 30% of the pixels are set.
      for (uint8_t& v : m) v = pick(0, 9) < density;
      masks.push_back(m);
    }
    const bool precise = i + 1 < kSprites;
    sprites.push_back(FromMasks(i, w, h, masks, precise, xo, yo));
    // A frame count of 0 tells the model that the sprite has no masks, and it then expects no bit
    // strings on the line.
    input << "s " << i << " " << w << " " << h << " " << xo << " " << yo << " " << (precise ? frames : 0);
    if (precise) {
      for (const auto& m : masks) input << " " << Bits(m);
    }
    input << "\n";
  }

  struct Asked {
    std::string line;
    bool answer;
  };
  std::vector<Asked> asked;
  // Makes an inclusive box near (x, y) that is at least one pixel in size, since the extents added
  // are never negative: x = 10 with draws of -6 and 8 gives columns 4 to 12. It isn't derived from
  // the sprite's frame, so the tests also have to clip to boxes that cut the frame or miss it.
  auto box = [&](int32_t x, int32_t y) {
    const int32_t l = x + pick(-16, 4), t = y + pick(-16, 4);
    return std::vector<int32_t>{l, t, l + pick(0, 20), t + pick(0, 20)};
  };
  // Puts the space before each number, so a list can follow any field directly.
  auto fmt = [](std::ostringstream& o, const std::vector<int32_t>& v) {
    for (int32_t x : v) o << " " << x;
  };
  for (int k = 0; k < 500; ++k) {
    // Frames from -3 to 5 go past both ends of sprites that have one to three masks, so wrapping
    // is tested throughout.
    const int32_t sa = pick(0, kSprites - 1), sb = pick(0, kSprites - 1), fa = pick(-3, 5), fb = pick(-3, 5);
    // The second sprite stays within 12 pixels of the first on each axis, otherwise few pairs
    // would overlap.
    const int32_t xa = pick(-20, 20), ya = pick(-20, 20), xb = xa + pick(-12, 12), yb = ya + pick(-12, 12);
    const float xsa = scale(), ysa = scale(), aa = angle(), xsb = scale(), ysb = scale(), ab = angle();
    const std::vector<int32_t> ba = box(xa, ya), bb = box(xb, yb);
    std::ostringstream q;
    q << "P " << sa << " " << fa;
    fmt(q, ba);
    // Scales and angles go through the stream's default six significant digits. The table values
    // need four at most, so the model reads back the same floats; a value with more digits would
    // reach it rounded.
    q << " " << xa << " " << ya << " " << xsa << " " << ysa << " " << aa << " " << sb << " " << fb;
    fmt(q, bb);
    q << " " << xb << " " << yb << " " << xsb << " " << ysb << " " << ab;
    asked.push_back({q.str(), PreciseCollision(sprites[(size_t)sa], fa, ba.data(), xa, ya, xsa, ysa, aa,
                                               sprites[(size_t)sb], fb, bb.data(), xb, yb, xsb, ysb, ab)});

    CSprite* s = sprites[(size_t)sa];
    const int32_t px = xa + pick(-12, 12), py = ya + pick(-12, 12);
    std::ostringstream p;
    p << "pt " << sa << " " << fa << " " << xa << " " << ya << " " << xsa << " " << ysa << " " << aa << " " << px
      << " " << py;
    asked.push_back({p.str(), s->CollisionPoint(fa, xa, ya, xsa, ysa, aa, px, py)});

    for (const char* kind : {"rc", "el"}) {
      // Extents of 0 or 1 are drawn too, and halving makes such an ellipse radius 0. For columns 4
      // to 5 the model's centre is 4: column 4 gives 0 / 0, a NaN that doesn't compare above 1 and
      // is kept, while column 5 gives infinity and is dropped. CollisionEllipse has to agree on
      // these.
      const std::vector<int32_t> rect = box(xa + pick(-6, 6), ya + pick(-6, 6));
      std::ostringstream r;
      r << kind << " " << sa << " " << fa;
      fmt(r, ba);
      r << " " << xa << " " << ya << " " << xsa << " " << ysa << " " << aa;
      fmt(r, rect);
      const bool hit = kind[0] == 'r' ? s->CollisionRectangle(fa, ba.data(), xa, ya, xsa, ysa, aa, rect.data())
                                      : s->CollisionEllipse(fa, ba.data(), xa, ya, xsa, ysa, aa, rect.data());
      asked.push_back({r.str(), hit});
    }

    int32_t x1 = xa + pick(-20, 20), y1 = ya + pick(-20, 20), x2 = xa + pick(-20, 20), y2 = ya + pick(-20, 20);
    // About one line in six is made level, a case that random ends would seldom produce and that
    // goes through the rectangle test.
    if (pick(0, 5) == 0) y2 = y1;
    // The ends are put in order from left to right, because the model walks the columns from x1 up
    // to x2 and takes x1 as the left side of a level line's rectangle. Swapping y along with x
    // keeps it the same line; y may still run upward.
    if (x1 > x2) std::swap(x1, x2), std::swap(y1, y2);
    std::ostringstream l;
    l << "ln " << sa << " " << fa;
    fmt(l, ba);
    l << " " << xa << " " << ya << " " << xsa << " " << ysa << " " << aa << " " << x1 << " " << y1 << " " << x2 << " "
      << y2;
    asked.push_back({l.str(), s->CollisionLine(fa, ba.data(), xa, ya, xsa, ysa, aa, x1, y1, x2, y2)});
  }
  // The sprite lines are already in the text, and must come before the questions, since the model
  // looks up a sprite by index as soon as it reads a question.
  for (const Asked& a : asked) input << a.line << "\n";
  const std::vector<std::string> expected = oracle::RunPython(kModel, input.str());
  // This has to stop the test on a mismatch, because the loop below indexes both lists together.
  // It also catches a model run that ended early.
  ASSERT_EQ(expected.size(), asked.size());
  int hits = 0;
  for (size_t i = 0; i < asked.size(); ++i) {
    EXPECT_EQ(asked[i].answer ? "1" : "0", expected[i]) << asked[i].line;
    hits += asked[i].answer;
  }
  // Enough of both answers to mean something.
  EXPECT_GT(hits, (int)asked.size() / 8);
  // Five questions in each of 500 rounds make 2500, so hits must lie between 313 and 2186. An
  // input change that made nearly all answers alike would fail here even with the model in full
  // agreement.
  EXPECT_LT(hits, (int)asked.size() * 7 / 8);
}

}  // namespace
