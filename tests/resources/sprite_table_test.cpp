// The sprite records of a package's sprite chunk in both forms, the sprite
// table and its name map: what a record gives the sprite, the frame items and
// stored masks it points at, the refusal of records whose counts and offsets
// leave the chunk, and look-ups by name that compare the names.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/hash.h"
#include "core/package_image.h"
#include "package_view.h"
#include "package_writer.h"
#include "vector_sprite_records.h"
#include "resources/sprite.h"
#include "resources/sprite_table.h"
#include "run_settings_builder.h"
#include "sprite_fixture.h"

namespace {

class SpriteTableTest : public ::testing::Test {
 protected:
  void TearDown() override { Sprite_Reset(); }

  // Four texture-page items (spr_0 .. spr_3) whose source x is 10 times
  // their number; a newer package's version major with v2.
  static void AddItems(tools::GamePackageBuilder& b, bool v2) {
    if (v2) b.general().version = {2, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
      tools::TexturePageItemDef item;
      item.name = "spr_" + std::to_string(i);
      item.source_x = (int16_t)(10 * i);
      item.source_width = item.source_height = 4;
      b.add_texture_page_item(item);
    }
  }

  // Builds the package and reads its sprite chunk; false with the reader's
  // message in error_.
  bool Load(tools::GamePackageBuilder& b) {
    image_ = b.build();
    const pkgview::ChunkInfo sprt = pkgview::locate(image_, "SPRT");
    EXPECT_TRUE(sprt.found);
    return LoadChunk(sprt);
  }
  bool LoadChunk(const pkgview::ChunkInfo& sprt) {
    error_.clear();
    const PackageImage package{image_.data(), image_.size(), 15};
    return Sprite_Load(image_.data() + sprt.data, sprt.size, package, &error_);
  }
  // The source x of a frame's item (10 times the item's number), -1 for none.
  static int SourceX(const CSprite* s, int32_t frame) {
    const TPageEntry* item = s->FrameItem(frame);
    return item != nullptr ? item->sourceX : -1;
  }

  std::vector<uint8_t> image_;
  std::string error_;
  harness::RunSettings settings_;
};

tools::SpriteDef Def(const std::string& name, int32_t w, int32_t h, std::vector<std::string> frames) {
  tools::SpriteDef d;
  d.name = name;
  d.width = w;
  d.height = h;
  d.frames = std::move(frames);
  return d;
}

TEST_F(SpriteTableTest, BothRecordFormsReadTheirFields) {
  struct Case {
    bool v2, extended;
  } cases[] = {{false, false}, {true, false}, {true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.v2 ? "newer" : "older") + (c.extended ? " extended" : " classic"));
    settings_.PackageV2(c.v2);
    tools::GamePackageBuilder b(15);
    AddItems(b, c.v2);
    tools::SpriteDef d = Def("spr_hero", 12, 9, {"spr_2", "", "spr_3"});
    d.bbox_left = 1;
    d.bbox_top = 2;
    d.bbox_right = 10;
    d.bbox_bottom = 7;
    d.transparent = false;
    d.smooth = true;
    d.preload = false;
    d.bbox_mode = 2;
    d.precise = true;
    d.x_origin = -3;
    d.y_origin = 4;
    d.extended = c.extended;
    d.playback_speed = 12.5f;
    d.playback_speed_type = 1;
    b.add_empty_sprite();
    b.add_sprite(d);
    ASSERT_TRUE(Load(b)) << error_;
    ASSERT_EQ(Sprite_Count(), 2);
    EXPECT_FALSE(Sprite_Exists(0));
    EXPECT_STREQ(Sprite_GetName(0), "<undefined>");
    const CSprite* s = Sprite_Get(1);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->name, "spr_hero");
    EXPECT_EQ(s->index, 1);
    EXPECT_EQ(Sprite_Find("spr_hero"), 1);
    EXPECT_EQ(s->type, SpriteType_Bitmap);
    EXPECT_EQ(s->width, 12);
    EXPECT_EQ(s->height, 9);
    EXPECT_EQ(std::vector<int32_t>(s->bbox, s->bbox + 4), (std::vector<int32_t>{1, 2, 10, 7}));
    EXPECT_FALSE(s->transparent);
    EXPECT_TRUE(s->smooth);
    EXPECT_FALSE(s->preload);
    EXPECT_EQ(s->bboxMode, 2);
    EXPECT_TRUE(s->precise);
    EXPECT_EQ(s->xOrigin, -3);
    EXPECT_EQ(s->yOrigin, 4);
    ASSERT_EQ(s->frameCount, 3);
    EXPECT_EQ(SourceX(s, 0), 20);
    EXPECT_EQ(SourceX(s, 1), -1);
    EXPECT_EQ(SourceX(s, 2), 30);
    // The speed words come only with the extended form of a newer package.
    EXPECT_EQ(s->playbackSpeed, c.extended ? 12.5f : 30.0f);
    EXPECT_EQ(s->playbackSpeedType, c.extended ? 1 : 0);
    Sprite_Reset();
  }
}

TEST_F(SpriteTableTest, AClassicRecordWithNoFramesInANewerPackageTakesTheNextWordAsItsCount) {
  settings_.PackageV2(true);
  tools::GamePackageBuilder b(15);
  AddItems(b, true);
  tools::Chunk& c = b.add_chunk("SPRT");
  c.u32(1);
  c.self_ref(8);
  c.string_ref("spr_late");
  for (int32_t v : {4, 4, 0, 3, 3, 0, 1, 0, 1, 0, 0, 0, 0}) c.i32(v);
  c.u32(0);  // classic frame count 0
  c.u32(2);  // the count word
  c.anchor_ref("tpag:spr_1");
  c.anchor_ref("tpag:spr_0");
  c.u32(0);  // masks
  ASSERT_TRUE(Load(b)) << error_;
  const CSprite* s = Sprite_Get(0);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->frameCount, 2);
  EXPECT_EQ(SourceX(s, 0), 10);
  EXPECT_EQ(SourceX(s, 1), 0);
}

TEST_F(SpriteTableTest, TheStoredMaskCountDecidesWhetherMasksAreSeparate) {
  struct Case {
    int masks;
    bool separate;
  } cases[] = {{3, true}, {1, false}, {2, false}, {0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.masks);
    tools::GamePackageBuilder b(15);
    AddItems(b, false);
    tools::SpriteDef d = Def("spr_m", 3, 2, {"spr_0", "spr_1", "spr_2"});
    for (int m = 0; m < c.masks; ++m) d.masks.push_back(std::vector<uint8_t>(6, 1));
    b.add_sprite(d);
    ASSERT_TRUE(Load(b)) << error_;
    const CSprite* s = Sprite_Get(0);
    EXPECT_EQ(s->storedMaskCount, c.masks);
    EXPECT_EQ(s->separateMasks, c.separate);
    Sprite_Reset();
  }
}

TEST_F(SpriteTableTest, TheCullingRadiusReachesTheFarthestCorner) {
  struct Case {
    int32_t w, h, ox, oy, radius;
  } cases[] = {{20, 20, -10, -10, 43}, {3, 4, 0, 0, 5}, {10, 10, 5, 5, 8}, {1, 1, 0, 0, 2}, {16, 2, 16, 0, 17}};
  for (const Case& c : cases) {
    tools::GamePackageBuilder b(15);
    AddItems(b, false);
    tools::SpriteDef d = Def("spr_c", c.w, c.h, {"spr_0"});
    d.x_origin = c.ox;
    d.y_origin = c.oy;
    b.add_sprite(d);
    ASSERT_TRUE(Load(b)) << error_;
    EXPECT_EQ(Sprite_Get(0)->cullRadius, c.radius) << c.w << "x" << c.h << " origin " << c.ox << "," << c.oy;
    Sprite_Reset();
  }
}

TEST_F(SpriteTableTest, TextureHandlesWrapOverTheFrames) {
  tools::GamePackageBuilder b(15);
  AddItems(b, false);
  b.add_sprite(Def("spr_four", 4, 4, {"spr_0", "spr_1", "spr_2", "spr_3"}));
  tools::SpriteDef vector = Def("spr_vector", 4, 4, {});
  vector.extended = true;
  vector.type = SpriteType_Vector;
  vector.vector_payload = tools::write_vector_payload(tools::VectorSpriteDef{});
  b.add_sprite(vector);
  ASSERT_TRUE(Load(b)) << error_;
  const CSprite* s = Sprite_Get(0);
  EXPECT_EQ(s->GetTexture(-1), (intptr_t)s->FrameItem(3));
  EXPECT_EQ(s->GetTexture(5), (intptr_t)s->FrameItem(1));
  EXPECT_EQ(Sprite_Get(1)->type, SpriteType_Vector);
  EXPECT_EQ(Sprite_Get(1)->GetTexture(0), -1);

  // Sprites made from bitmaps hand out their texture ids.
  CSprite* made = testsprite::Make(2, {.frames = 2, .width = 2, .height = 2});
  EXPECT_EQ(made->GetTexture(-1), made->textureIds[1]);
}

TEST_F(SpriteTableTest, BoundingBoxModes) {
  CSprite* s = testsprite::Slot(0);
  std::vector<std::unique_ptr<CBitmap32>> frames;
  frames.push_back(testsprite::Bitmap(6, 5, 0));  // fully transparent
  s->SetFrameBitmaps(std::move(frames), true, 0, 0);
  // Automatic over no opaque pixel: left and top pass right and bottom.
  EXPECT_EQ(std::vector<int32_t>(s->bbox, s->bbox + 4), (std::vector<int32_t>{5, 4, 0, 0}));
  s->SetBoundingBox(1, 1, 2, 2);  // ignored outside manual mode
  EXPECT_EQ(std::vector<int32_t>(s->bbox, s->bbox + 4), (std::vector<int32_t>{5, 4, 0, 0}));
  s->SetBoundingBoxMode(BBoxMode_FullImage);
  EXPECT_EQ(std::vector<int32_t>(s->bbox, s->bbox + 4), (std::vector<int32_t>{0, 0, 5, 4}));
  s->SetBoundingBoxMode(7);  // not a mode
  EXPECT_EQ(s->bboxMode, BBoxMode_FullImage);
  s->SetBoundingBoxMode(BBoxMode_Manual);
  s->SetBoundingBox(1, 1, 2, 2);
  EXPECT_EQ(std::vector<int32_t>(s->bbox, s->bbox + 4), (std::vector<int32_t>{1, 1, 2, 2}));

  // Automatic: the union of the frames' opaque pixels.
  std::vector<std::unique_ptr<CBitmap32>> two;
  two.push_back(testsprite::Bitmap(6, 5, 0));
  two.push_back(testsprite::Bitmap(6, 5, 0));
  two[0]->buffer.pixels[1 * 6 + 4] = 0x01000000u;
  two[1]->buffer.pixels[3 * 6 + 2] = 0xFF123456u;
  s->SetFrameBitmaps(std::move(two), true, 0, 0);
  EXPECT_EQ(std::vector<int32_t>(s->bbox, s->bbox + 4), (std::vector<int32_t>{2, 1, 4, 3}));
}

// Every count and offset of a record is checked against the chunk (the name
// and the items against the package): a damaged record ends the load with
// the sprite named, and leaves the table empty.
TEST_F(SpriteTableTest, DamagedRecordsAreRefused) {
  struct Case {
    const char* what;
    // Byte position in the record, relative to its start, and the value put there.
    size_t at;
    int64_t value;
    const char* message;
  } cases[] = {
      {"name outside", 0, 0x7FFFFFF0, "its name lies outside the package"},
      {"negative width", 4, -1, "its size is negative"},
      {"negative count", 56, -2, "its frame count is negative"},
      {"count past the chunk", 56, 1000000, "its frames run past the chunk"},
      {"item outside", 60, 0x7FFFFFF0, "a frame's item lies outside the package"},
      {"item at the end", 60, -1, "a frame's item lies outside the package"},
      {"masks past the chunk", 64, 100000, "its masks run past the chunk"},
      {"negative masks", 64, -1, "its mask count is negative"},
      {"wide masks", 4, 0x7FFFFFFF, "its masks run past the chunk"},
      {"unknown type", 56, -1, "its type is unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tools::GamePackageBuilder b(15);
    AddItems(b, false);
    tools::SpriteDef d = Def("spr_bad", 8, 2, {"spr_0"});
    d.masks.push_back(std::vector<uint8_t>(16, 1));
    b.add_sprite(Def("spr_good", 2, 2, {"spr_1"}));
    b.add_sprite(d);
    image_ = b.build();
    const pkgview::ChunkInfo sprt = pkgview::locate(image_, "SPRT");
    const uint32_t record = pkgview::u32(image_, sprt.data + 8);
    uint32_t value = (uint32_t)c.value;
    // An item offset of -1 points at the last byte: the item runs past the end.
    if (c.at == 60 && c.value == -1) value = (uint32_t)image_.size() - 1;
    pkgview::put_u32(image_, record + c.at, value);
    if (std::string(c.what) == "unknown type") pkgview::put_u32(image_, record + 64, 9);
    EXPECT_FALSE(LoadChunk(sprt));
    EXPECT_NE(error_.find("sprite 1 " + std::string(c.message)), std::string::npos) << error_;
    EXPECT_EQ(Sprite_Count(), 0);
    EXPECT_EQ(Sprite_Find("spr_good"), -1);
  }

  // The chunk's own slot count and record offsets.
  tools::GamePackageBuilder b(15);
  AddItems(b, false);
  b.add_sprite(Def("spr_good", 2, 2, {"spr_1"}));
  image_ = b.build();
  const pkgview::ChunkInfo sprt = pkgview::locate(image_, "SPRT");
  std::vector<uint8_t> kept = image_;
  pkgview::put_u32(image_, sprt.data, 1000);
  EXPECT_FALSE(LoadChunk(sprt));
  EXPECT_NE(error_.find("slot count runs past the chunk"), std::string::npos) << error_;
  image_ = kept;
  pkgview::put_u32(image_, sprt.data + 4, sprt.data + sprt.size - 8);  // a record cut by the chunk's end
  EXPECT_FALSE(LoadChunk(sprt));
  EXPECT_NE(error_.find("its record runs past the chunk"), std::string::npos) << error_;
  image_ = kept;
  pkgview::put_u32(image_, sprt.data + 4, 16);  // a record outside the chunk
  EXPECT_FALSE(LoadChunk(sprt));
  EXPECT_NE(error_.find("its record runs past the chunk"), std::string::npos) << error_;
}

// ---- the name map ----

// The map keys names by MurmurHash3 (seed 0, top bit cleared): the published
// vectors, seen in the hashes the map stores.
TEST_F(SpriteTableTest, NamesAreKeyedByMurmurHash3) {
  struct Case {
    const char* name;
    uint32_t hash;
  } cases[] = {{"abc", 0xB3DD93FAu}, {"The quick brown fox jumps over the lazy dog", 0x2E4FF723u}, {"", 0}};
  for (const Case& c : cases) Sprite_AddNamed(c.name);
  for (const Case& c : cases) {
    bool seen = false;
    const CHashMap<const char*, int32_t>& map = Sprite_NameMap();
    for (int32_t i = 0; i < map.capacity; ++i) {
      if (map.entries[i].used && std::strcmp(map.entries[i].key, c.name) == 0) {
        EXPECT_EQ(map.entries[i].hash, c.hash & 0x7FFFFFFFu) << '"' << c.name << '"';
        seen = true;
      }
    }
    EXPECT_TRUE(seen) << c.name;
  }
}

// spr_64232 and spr_73307 share their 31-bit hash: a look-up that went by
// the hash alone would give the first of them for both, and for a third name
// of that hash that no sprite has.
TEST_F(SpriteTableTest, NamesOfEqualHashAreToldApart) {
  ASSERT_EQ(MurmurHash3_String("spr_64232") & 0x7FFFFFFFu, MurmurHash3_String("spr_73307") & 0x7FFFFFFFu);
  ASSERT_EQ(MurmurHash3_String("spr_65515") & 0x7FFFFFFFu, MurmurHash3_String("spr_74297") & 0x7FFFFFFFu);
  Sprite_AddNamed("spr_64232");
  Sprite_AddNamed("spr_73307");
  Sprite_AddNamed("spr_65515");
  EXPECT_EQ(Sprite_Find("spr_64232"), 0);
  EXPECT_EQ(Sprite_Find("spr_73307"), 1);
  EXPECT_EQ(Sprite_Find("spr_65515"), 2);
  EXPECT_EQ(Sprite_Find("spr_74297"), -1);
  // Deleting one of the pair leaves the other found.
  EXPECT_TRUE(Sprite_Delete(0));
  EXPECT_EQ(Sprite_Find("spr_64232"), -1);
  EXPECT_EQ(Sprite_Find("spr_73307"), 1);
}

TEST_F(SpriteTableTest, TwoSpritesOfOneNameFindTheLowerAndDeletingItFindsTheOther) {
  tools::GamePackageBuilder b(15);
  AddItems(b, false);
  b.add_sprite(Def("spr_twin", 2, 2, {"spr_0"}));
  b.add_sprite(Def("spr_other", 2, 2, {"spr_1"}));
  b.add_sprite(Def("spr_twin", 2, 2, {"spr_2"}));
  ASSERT_TRUE(Load(b)) << error_;
  EXPECT_EQ(Sprite_Find("spr_twin"), 0);
  EXPECT_TRUE(Sprite_Delete(2));
  EXPECT_EQ(Sprite_Find("spr_twin"), 0);
  EXPECT_TRUE(Sprite_Delete(0));
  EXPECT_EQ(Sprite_Find("spr_twin"), -1);

  ASSERT_TRUE(LoadChunk(pkgview::locate(image_, "SPRT"))) << error_;
  EXPECT_TRUE(Sprite_Delete(0));
  EXPECT_EQ(Sprite_Find("spr_twin"), 2);
}

// A deleted sprite's name leaves the map before it is freed: no key points
// at freed memory (the sanitizer build reads every key below), the name is
// not found, and its slot is never given again.
TEST_F(SpriteTableTest, ADeletedSpriteLeavesNoNameBehind) {
  const int32_t a = Sprite_AddNamed("spr_gone");
  const char* freed = Sprite_GetName(a);
  Sprite_AddNamed("spr_kept");
  EXPECT_TRUE(Sprite_Delete(a));
  EXPECT_FALSE(Sprite_Delete(a));
  EXPECT_FALSE(Sprite_Delete(99));
  EXPECT_EQ(Sprite_Find("spr_gone"), -1);
  EXPECT_STREQ(Sprite_GetName(a), "<undefined>");
  EXPECT_EQ(Sprite_Get(a), nullptr);
  const CHashMap<const char*, int32_t>& map = Sprite_NameMap();
  for (int32_t i = 0; i < map.capacity; ++i) {
    if (!map.entries[i].used) continue;
    EXPECT_NE(map.entries[i].key, freed);
    EXPECT_NE(std::strlen(map.entries[i].key), 0u);
  }
  // Many names later (the map grows and moves its entries) the name is
  // still not found and the new sprites take new slots.
  for (int i = 0; i < 300; ++i) Sprite_AddEmpty();
  EXPECT_EQ(Sprite_Find("spr_gone"), -1);
  EXPECT_EQ(Sprite_Find("spr_kept"), 1);
  EXPECT_EQ(Sprite_Find("__newsprite301"), 301);
  EXPECT_EQ(Sprite_Count(), 302);
  EXPECT_EQ(Sprite_Get(Sprite_Count()), nullptr);
  EXPECT_EQ(Sprite_Get(-1), nullptr);

  Sprite_Reset();
  EXPECT_EQ(Sprite_NameMap().Count(), 0);
  EXPECT_EQ(Sprite_Find("spr_kept"), -1);
}

}  // namespace
