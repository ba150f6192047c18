// The background chunk read by the main chunk pass from packages the tools
// write: records with their flags, sizes from their page items and tile
// sets (only in newer packages, only from tile-set version 2), empty slots,
// name look-ups, and damaged chunks refused with a message instead of
// trusted: every count and offset is checked against the chunk and the
// package.
#include <gtest/gtest.h>

#include <functional>

#include "package_fixture.h"
#include "package_source.h"
#include "resources/background.h"
#include "resources/background_table.h"

namespace {

using pkgtest::ChunkData;
using pkgtest::LoaderTest;
using pkgtest::PutU32;
using pkgtest::U32;

// The source text of a package with two page items. item_a stores 2 x 2 pixels in a 5 x 7 box, so
// a test can tell the box size from the pixel size; item_b gives no box and counts as 1 x 1.
std::string Package(int major, const std::string& backgrounds) {
  return "format 15\ngeneral\n  version " + std::to_string(major) +
         " 0 0 0\nend\n"
         "texture p0 raw width=2 height=2\n  pixels FF0000FF 00FF00FF 0000FFFF FFFFFFFF\nend\n"
         "tpage item_a page=p0 x=0 y=0 width=2 height=2 target_x=1 target_y=3 bounding_width=5 bounding_height=7\n"
         "tpage item_b page=p0 x=1 y=1 width=1 height=1\n" +
         backgrounds;
}

// The ids go tile by tile, each with its frames together: 3 tiles of 2 frames take 6 ids, and
// frame f of tile t is id number t * 2 + f.
const char kTileSet[] =
    "background ts item=item_b tile_width=16 tile_height=8 border_x=2 border_y=1 columns=4 frames_per_tile=2 "
    "tile_count=3 frame_time=250000 tiles 10 11 20 21 30 31\n";

class BackgroundChunk : public LoaderTest {
 protected:
  bool LoadSource(const std::string& source, std::string* error) {
    return Load(tools::build_package_from_source(source, "bg.txt"), error);
  }
};

TEST_F(BackgroundChunk, RecordsTakeTheirFlagsAndTheSizeOfTheirItem) {
  std::string error;
  ASSERT_TRUE(LoadSource(Package(2,
                                 "background bg_a item=item_a transparent=1 preload=1\n"
                                 "background -\n"
                                 "background bg_none smooth=1\n"
                                 "background bg_b item=item_b\n"),
                         &error))
      << error;
  // The slot written as "-" is counted too, so the records after it keep their indices: bg_b is 3.
  ASSERT_EQ(Background_Count(), 4);
  const CBackground* a = Background_Get(0);
  ASSERT_NE(a, nullptr);
  // 5 x 7 is the bounding box of item_a, not its 2 x 2 stored pixels.
  EXPECT_EQ(a->GetWidth(), 5);
  EXPECT_EQ(a->GetHeight(), 7);
  EXPECT_TRUE(a->GetTransparent());
  EXPECT_FALSE(a->GetSmooth());
  EXPECT_TRUE(a->GetPreload());
  // A packaged record has no pixels or texture of its own and only borrows its page item, so it
  // must not free that entry.
  EXPECT_EQ(a->bitmap, nullptr);
  EXPECT_EQ(a->texture, -1);
  EXPECT_FALSE(a->ownsPageEntry);
  // The record draws through the item in the package image.
  ASSERT_NE(a->pageEntry, nullptr);
  // The word after the TPAG count is the first item's offset from the start of the package. The
  // record points straight into image_, so those bytes must outlive it.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(a->pageEntry), image_.data() + U32(image_, ChunkData(image_, "TPAG") + 4));
  EXPECT_EQ(a->GetTexture(), reinterpret_cast<intptr_t>(a->pageEntry));

  // The empty slot.
  EXPECT_FALSE(Background_Exists(1));
  EXPECT_EQ(Background_Get(1), nullptr);
  EXPECT_STREQ(Background_GetName(1), "<undefined>");
  // Without an item: no image.
  const CBackground* none = Background_Get(2);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->GetWidth(), 0);
  EXPECT_TRUE(none->GetSmooth());
  // With an item the handle is the item's address; without one it is -1, not 0.
  EXPECT_EQ(none->GetTexture(), -1);

  EXPECT_STREQ(Background_GetName(0), "bg_a");
  EXPECT_EQ(Background_Find("bg_a"), 0);
  EXPECT_EQ(Background_Find("bg_b"), 3);
  EXPECT_EQ(Background_Find("bg_none"), 2);
  EXPECT_EQ(Background_Find("BG_A"), -1) << "names compare exactly";
  EXPECT_EQ(Background_Find("missing"), -1);
  EXPECT_STREQ(Background_GetName(-1), "<undefined>");
  EXPECT_STREQ(Background_GetName(4), "<undefined>");
  EXPECT_EQ(Background_Get(4), nullptr);
}

TEST_F(BackgroundChunk, TileSetsAreReadFromNewerPackagesFromVersionTwo) {
  std::string error;
  ASSERT_TRUE(LoadSource(Package(2, kTileSet), &error)) << error;
  const CBackground* ts = Background_Get(0);
  ASSERT_NE(ts, nullptr);
  EXPECT_EQ(ts->tileWidth, 16);
  EXPECT_EQ(ts->tileHeight, 8);
  EXPECT_EQ(ts->borderX, 2);
  EXPECT_EQ(ts->borderY, 1);
  EXPECT_EQ(ts->columns, 4);
  EXPECT_EQ(ts->framesPerTile, 2);
  EXPECT_EQ(ts->tileCount, 3);
  EXPECT_EQ(ts->frameTime, 250000);
  EXPECT_EQ(ts->GetTileId(0, 0), 10u);
  // 1 * 2 + 1 = 3, and id number 3 of the list is 21.
  EXPECT_EQ(ts->GetTileId(1, 1), 21u);
  EXPECT_EQ(ts->GetTileId(2, 0), 30u);
  EXPECT_EQ(ts->GetTileId(3, 0), 0u) << "past the tiles";
  // The frame needs a check of its own: 0 * 2 + 2 = 2 lies inside the list and would give 20, the
  // first id of the next tile.
  EXPECT_EQ(ts->GetTileId(0, 2), 0u) << "past the frames";
  // Ends this run so that slot 0 below comes from the next package; ts is not used after this.
  harness::ResetRun();

  struct Case {
    const char* what;
    int major;
    std::string line;
  };
  // Both cases keep the full tile-set text and differ in one version each. The second inserts its
  // version just before tile_width, which leaves the rest of the line as it was.
  const Case cases[] = {
      {"an older package", 1, kTileSet},
      {"tile-set version 1", 2, std::string(kTileSet).replace(std::string(kTileSet).find("tile_width"), 0,
                                                              "tileset_version=1 ")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(LoadSource(Package(c.major, c.line), &error)) << error;
    const CBackground* old = Background_Get(0);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->GetWidth(), 1) << "the record itself is read";
    EXPECT_EQ(old->tileWidth, 0);
    EXPECT_EQ(old->columns, 0);
    EXPECT_EQ(old->tileCount, 0);
    EXPECT_EQ(old->frameTime, 0);
    EXPECT_EQ(old->tileIds, nullptr);
    harness::ResetRun();
  }
}

TEST_F(BackgroundChunk, ADamagedChunkIsRefusedAndLeavesNoRecords) {
  // Each case changes the bytes of a good package (one tile set after a
  // plain background) and names the fault it makes.
  const std::string good =
      "background plain item=item_a\n" + std::string(kTileSet);
  const std::vector<uint8_t> bytes = tools::build_package_from_source(Package(2, good), "bg.txt");
  const uint32_t chunk = ChunkData(bytes, "BGND");
  const uint32_t chunkSize = U32(bytes, chunk - 4);
  // The slot count comes first in the chunk, then one offset per slot, counted from the start of
  // the package.
  const uint32_t plain = U32(bytes, chunk + 4), tileSet = U32(bytes, chunk + 8);
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* message;
  };
  // The slot count itself takes 4 bytes, so chunkSize / 4 offsets can't fit behind it. In a record
  // the name is at +0, the item at +16, columns at +40, frames per tile at +44 and the tile count
  // at +48. Four tiles need 8 ids where 6 are stored; 3 * 0x40000000 ids of 4 bytes would wrap to
  // 0 in 32 bits.
  const Case cases[] = {
      {"a slot count past the chunk", [&](auto& b) { PutU32(b, chunk, chunkSize / 4); }, "slot count"},
      {"a record past the chunk's end", [&](auto& b) { PutU32(b, chunk + 4, chunk + chunkSize - 8); },
       "record lies outside"},
      {"a record before the chunk", [&](auto& b) { PutU32(b, chunk + 4, 8); }, "record lies outside"},
      {"a name outside the package", [&](auto& b) { PutU32(b, plain, (uint32_t)b.size() + 4); }, "name"},
      {"an item outside the package", [&](auto& b) { PutU32(b, plain + 16, (uint32_t)b.size() - 10); },
       "texture-page item"},
      {"more tiles than ids", [&](auto& b) { PutU32(b, tileSet + 48, 4); }, "ids run past"},
      {"more frames than ids", [&](auto& b) { PutU32(b, tileSet + 44, 0x40000000u); }, "ids run past"},
      {"a tile count that overflows", [&](auto& b) {
         // Both values are the largest positive int32, so a sign check lets them pass. Their
         // product cut to 32 bits is 1, which would seem to fit; the size must be worked out in a
         // wider type or by division.
         PutU32(b, tileSet + 44, 0x7FFFFFFFu);
         PutU32(b, tileSet + 48, 0x7FFFFFFFu);
       }, "ids run past"},
      {"a negative count", [&](auto& b) { PutU32(b, tileSet + 48, 0x80000000u); }, "out of range"},
      {"tiles without columns", [&](auto& b) { PutU32(b, tileSet + 40, 0); }, "no columns"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case, so that faults don't add up.
    std::vector<uint8_t> damaged = bytes;
    c.damage(damaged);
    std::string error;
    EXPECT_FALSE(Load(damaged, &error));
    EXPECT_NE(error.find("background chunk is damaged"), std::string::npos) << error;
    // The specific text shows that the intended check refused the chunk, not some other one.
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    // When only the tile set is damaged, the plain record in slot 0 is still good, yet it must not
    // stay either.
    EXPECT_EQ(Background_Count(), 0);
    harness::ResetRun();
  }
  // The good package loads.
  std::string error;
  // Shows that the refusals above come from the changed bytes alone.
  EXPECT_TRUE(Load(bytes, &error)) << error;
  EXPECT_EQ(Background_Count(), 2);
}

}  // namespace
