// Vector-sprite payloads read into sprites: the three format versions, the
// masks from byte runs, the box and origin rules for sprites from records
// and from files, gradient colours, bitmap fills that name a later item, and
// damaged payloads, which are refused with a reason and never read past
// their end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/package_image.h"
#include "package_view.h"
#include "package_writer.h"
#include "resources/sprite.h"
#include "resources/sprite_table.h"
#include "resources/vector_sprite.h"
#include "run_settings_builder.h"
#include "vector_sprite_records.h"

namespace {

// A shape of one part: a triangle filled and outlined, with a fill fringe
// (version 5 on) and a line fringe (version 6 on).
tools::VectorSpriteDef OneShape(int32_t version) {
  tools::VectorSpriteDef v;
  v.version = version;
  tools::VectorItemDef shape;
  shape.id = 7;
  tools::VectorGroupDef group;
  group.fills.push_back({.kind = 1, .colour = 0x80112233});
  group.line_colours.push_back(0xFF445566);
  tools::VectorPartDef p;
  p.fill_style = 0;
  p.line_style = 0;
  p.fill_points = {0, 0, 100, 0, 0, 100};
  p.fill_edges = {0, 1};
  p.fill_triangles = {0, 1, 2};
  p.line_points = {0, 0, 10, 0, 0, 10};
  p.line_triangles = {0, 1, 2};
  if (version >= 5) {
    p.fill_fringe_edges = {0, 1};
    p.fill_fringe_normals = {0, -1, 0, -1, 0, 0};
  }
  if (version >= 6) {
    p.line_fringe_edges = {1, 2};
    p.line_fringe_normals = {0, 0, 1, 1, 1, 1};
  }
  group.parts.push_back(p);
  shape.groups.push_back(group);
  v.items.push_back(shape);
  v.bounds = {-20, 200, 40, 300};
  tools::VectorFrameDef frame;
  frame.bounds = {0, 100, 0, 100};
  frame.objects.push_back({});
  v.frames = {frame, frame};
  return v;
}

bool Read(const std::vector<uint8_t>& payload, VectorData* data, std::string* error) {
  std::vector<VectorBitmapBlocks> bitmaps;
  return VectorData_Read(payload.data(), payload.size(), data, &bitmaps, error);
}

TEST(VectorPayloadTest, EachVersionReadsTheCountsItCarries) {
  for (int32_t version : {4, 5, 6}) {
    VectorData data;
    std::string error;
    ASSERT_TRUE(Read(tools::write_vector_payload(OneShape(version)), &data, &error)) << version << ": " << error;
    EXPECT_EQ(data.version, version);
    ASSERT_EQ(data.items.size(), 1u);
    const VectorShapePart& part = data.items[0].groups[0].parts[0];
    EXPECT_EQ(part.fillTriangles, (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_EQ(part.linePoints.size(), 6u);
    EXPECT_EQ(part.fillFringeEdges.size(), version >= 5 ? 2u : 0u) << version;
    EXPECT_EQ(part.lineFringeEdges.size(), version >= 6 ? 2u : 0u) << version;
    // Colours as 0xAARRGGBB; bounds in pixels.
    EXPECT_EQ(data.items[0].groups[0].fills[0].colour, 0x80112233u);
    EXPECT_EQ(data.items[0].groups[0].lineColours[0], 0xFF445566u);
    EXPECT_EQ(data.frameCount, 2);
    EXPECT_FLOAT_EQ(data.bounds[1], 10.0f);
    EXPECT_FLOAT_EQ(data.bounds[3], 15.0f);
  }
}

TEST(VectorPayloadTest, ASpriteFromAFileTakesThePayloadsBoxSizeAndMasks) {
  tools::VectorSpriteDef v = OneShape(6);
  v.width = 4;
  v.height = 3;
  // 5 solid, 3 empty, 4 solid; a second mask whose runs overflow is cut.
  v.masks = {{0x84, 0x02, 0x83}, {0xFF, 0xFF}};
  const std::vector<uint8_t> payload = tools::write_vector_payload(v);
  CSprite sprite;
  std::string error;
  ASSERT_TRUE(sprite.LoadVector(payload.data(), payload.size(), 3, 4, &error)) << error;
  EXPECT_TRUE(sprite.precise);
  EXPECT_EQ(sprite.width, 4);
  EXPECT_EQ(sprite.height, 3);
  EXPECT_EQ(sprite.frameCount, 2);
  ASSERT_EQ(sprite.masks.size(), 2u);
  EXPECT_EQ(sprite.masks[0], (std::vector<uint8_t>{1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 1}));
  EXPECT_EQ(sprite.masks[1], std::vector<uint8_t>(12, 1));
  // The box from the timeline's bounds (-1, 2, 10, 15), truncated; the
  // radius to its farthest corner from the origin (3, 4), truncated.
  EXPECT_EQ(sprite.bbox[0], -1);
  EXPECT_EQ(sprite.bbox[1], 2);
  EXPECT_EQ(sprite.bbox[2], 10);
  EXPECT_EQ(sprite.bbox[3], 15);
  EXPECT_EQ(sprite.xOrigin, 3);
  EXPECT_EQ(sprite.cullRadius, 13);  // sqrt(7 * 7 + 11 * 11) = 13.04, to (10, 15)
}

TEST(VectorPayloadTest, GradientsAndBitmapFills) {
  EXPECT_EQ(VectorGradient_Sample({{100, 0xFF102030}}, 0), 0xFF102030u);
  EXPECT_EQ(VectorGradient_Sample({{100, 0xFF102030}}, 255), 0xFF102030u);
  const std::vector<VectorGradientStop> two = {{0, 0xFF000000}, {255, 0xFFFFFFFF}};
  // t = 128 * 256 / 255 = 128: each byte (a * 128 >> 8) + (b * 128 >> 8),
  // so the alpha of two opaque stops comes out 254.
  EXPECT_EQ(VectorGradient_Sample(two, 128), 0xFE7F7F7Fu);
  EXPECT_EQ(VectorGradient_Sample(two, 300), 0xFFFFFFFFu);

  // A bitmap fill finds its bitmap only among the items before the shape.
  tools::VectorSpriteDef v;
  tools::VectorItemDef before;
  before.kind = 2;
  before.id = 5;
  before.width = before.height = 1;
  before.image = {1, 2, 3, 4};
  tools::VectorItemDef shape;
  shape.id = 6;
  tools::VectorGroupDef group;
  group.fills.push_back({.kind = 3, .bitmap_id = 5});
  group.fills.push_back({.kind = 3, .bitmap_id = 8});
  shape.groups.push_back(group);
  tools::VectorItemDef after = before;
  after.id = 8;
  v.items = {before, shape, after};
  VectorData data;
  std::string error;
  ASSERT_TRUE(Read(tools::write_vector_payload(v), &data, &error)) << error;
  EXPECT_EQ(data.items[1].groups[0].fills[0].bitmapItem, 0);
  EXPECT_EQ(data.items[1].groups[0].fills[1].bitmapItem, -1);
  int32_t w = 0, h = 0;
  std::vector<VectorBitmapBlocks> blocks;
  const std::vector<uint8_t> payload = tools::write_vector_payload(v);
  ASSERT_TRUE(VectorData_Read(payload.data(), payload.size(), &data, &blocks, &error));
  EXPECT_EQ(VectorBitmap_Decode(6, 1, 1, blocks[0], {}, &w, &h), (std::vector<uint32_t>{0x04010203u}));
}

// Package sprite records of the vector type keep the record's box and origin
// unless they are precise.
TEST(VectorPayloadTest, SpriteRecordsKeepTheirBoxUnlessPrecise) {
  harness::RunSettings settings;
  for (bool precise : {false, true}) {
    tools::GamePackageBuilder b(15);
    tools::SpriteDef d;
    d.name = "spr_vector";
    d.width = 9;
    d.height = 9;
    d.bbox_left = 1;
    d.bbox_top = 2;
    d.bbox_right = 3;
    d.bbox_bottom = 4;
    d.x_origin = 5;
    d.precise = precise;
    d.extended = true;
    d.type = SpriteType_Vector;
    d.vector_payload = tools::write_vector_payload(OneShape(5));
    b.add_sprite(d);
    const std::vector<uint8_t> image = b.build();
    const pkgview::ChunkInfo sprt = pkgview::locate(image, "SPRT");
    const PackageImage package{image.data(), image.size(), 15};
    std::string error;
    ASSERT_TRUE(Sprite_Load(image.data() + sprt.data, sprt.size, package, &error)) << error;
    const CSprite* s = Sprite_Get(0);
    EXPECT_EQ(s->type, SpriteType_Vector);
    EXPECT_EQ(s->frameCount, 2);
    EXPECT_EQ(s->bbox[0], precise ? -1 : 1) << precise;
    EXPECT_EQ(s->bbox[3], precise ? 15 : 4) << precise;
    EXPECT_EQ(s->xOrigin, 5) << precise;
    Sprite_Reset();
  }
}

// A bitmap item whose image cannot be read is a damaged part of a package;
// a vector file added at run time keeps its other items and draws nothing
// for it. Items of a format with no reader are nothing in both.
TEST(VectorPayloadTest, ABitmapThatCannotBeReadDamagesAPackageButNotAFile) {
  harness::RunSettings settings;
  struct Case {
    const char* what;
    int32_t format;
    std::vector<uint8_t> image;
    bool damaged;
  } cases[] = {
      {"raw pixels", 6, {1, 2, 3, 4}, false},
      {"a PNG that is not one", 3, {0x89, 'P', 'N', 'G', 1, 2, 3, 4}, true},
      {"a GIF that is not one", 4, {'G', 'I', 'F', '8', '9', 'a', 0, 0}, true},
      {"raw pixels fewer than the size", 6, {1, 2, 3}, true},
      {"a format with no reader", 10, {1, 2, 3, 4}, false},
      {"no image data", 3, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tools::VectorSpriteDef v = OneShape(6);
    tools::VectorItemDef bitmap;
    bitmap.kind = 2;
    bitmap.id = 9;
    bitmap.format = c.format;
    bitmap.width = bitmap.height = 1;
    bitmap.image = c.image;
    v.items.push_back(bitmap);
    const std::vector<uint8_t> payload = tools::write_vector_payload(v);

    tools::GamePackageBuilder b(15);
    tools::SpriteDef d;
    d.name = "spr_vector";
    d.extended = true;
    d.type = SpriteType_Vector;
    d.vector_payload = payload;
    b.add_sprite(d);
    const std::vector<uint8_t> image = b.build();
    const pkgview::ChunkInfo sprt = pkgview::locate(image, "SPRT");
    const PackageImage package{image.data(), image.size(), 15};
    std::string error;
    EXPECT_EQ(Sprite_Load(image.data() + sprt.data, sprt.size, package, &error), !c.damaged) << error;
    if (c.damaged) {
      EXPECT_NE(error.find("its bitmap item 1 cannot be read as an image"), std::string::npos) << error;
    }
    Sprite_Reset();

    CSprite file;
    ASSERT_TRUE(file.LoadVector(payload.data(), payload.size(), 0, 0, &error)) << error;
    ASSERT_NE(file.vector, nullptr);
    EXPECT_EQ(file.vector->items[1].textureId >= 0, c.format == 6 && !c.damaged);
  }
}

TEST(VectorPayloadTest, DamagedPayloadsAreRefusedWithAReason) {
  const std::vector<uint8_t> good = tools::write_vector_payload(OneShape(6));
  VectorData data;
  std::string error;
  ASSERT_TRUE(Read(good, &data, &error)) << error;
  // Every shorter payload runs out somewhere.
  for (size_t n = 1; n < good.size(); ++n) {
    const std::vector<uint8_t> cut(good.begin(), good.begin() + (ptrdiff_t)n);
    error.clear();
    EXPECT_FALSE(Read(cut, &data, &error)) << n;
    EXPECT_NE(error.find("runs past the payload"), std::string::npos) << n << ": " << error;
  }
  struct Case {
    const char* what;
    void (*damage)(tools::VectorSpriteDef&);
    const char* reason;
  } cases[] = {
      {"triangle past the points", [](tools::VectorSpriteDef& v) { v.items[0].groups[0].parts[0].fill_triangles[2] = 3; },
       "indexes a point"},
      {"fringe edge past the normals",
       [](tools::VectorSpriteDef& v) { v.items[0].groups[0].parts[0].line_fringe_normals.resize(2); },
       "indexes a point"},
      {"placed object past the items", [](tools::VectorSpriteDef& v) { v.frames[0].objects[0].item = 1; },
       "names an item"},
      {"bitmap of a huge size",
       [](tools::VectorSpriteDef& v) {
         tools::VectorItemDef b;
         b.kind = 2;
         b.width = b.height = 100000;
         v.items.push_back(b);
       },
       "size is out of range"},
      {"masks of a huge size",
       [](tools::VectorSpriteDef& v) {
         v.width = v.height = 1 << 20;
         v.masks = {{0}};
       },
       "masks' size"},
      // 64 MiB of masks from a run byte each: within the size bound, but
      // far more than the payload's bytes can describe.
      {"masks larger than their runs",
       [](tools::VectorSpriteDef& v) {
         v.width = v.height = 4096;
         v.masks = {{0xFF}, {0xFF}, {0xFF}, {0xFF}};
       },
       "more than their runs can cover"},
  };
  for (const Case& c : cases) {
    tools::VectorSpriteDef v = OneShape(6);
    c.damage(v);
    error.clear();
    EXPECT_FALSE(Read(tools::write_vector_payload(v), &data, &error)) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
  }
  // Counts far beyond the payload, and negative ones, in place of the item
  // count (word 2 of a version-6 payload without JPEG tables).
  for (uint32_t count : {0x7FFFFFFFu, 0x80000000u, 1000u}) {
    std::vector<uint8_t> bad = good;
    for (int i = 0; i < 4; ++i) bad[8 + i] = (uint8_t)(count >> (8 * i));
    error.clear();
    EXPECT_FALSE(Read(bad, &data, &error)) << count;
    EXPECT_NE(error.find("the item count"), std::string::npos) << error;
  }
  // A sprite refuses the payload and keeps nothing of it.
  CSprite sprite;
  EXPECT_FALSE(sprite.LoadVector(good.data(), 12, 0, 0, &error));
  EXPECT_EQ(sprite.vector, nullptr);
  EXPECT_FALSE(sprite.LoadVector(nullptr, 0, 0, 0, &error));
}

}  // namespace
