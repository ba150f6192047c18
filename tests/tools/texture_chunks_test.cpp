// The texture-page item, texture and embedded-image chunks written from
// package source, read back with the independent reader of package_view.h.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "package_source.h"
#include "package_view.h"
#include "text_source.h"
#include "source_faults.h"

namespace {

using pkgview::text_at;
using pkgview::u16;
using pkgview::u32;

// A texture-page item's eleven 16-bit fields at a file offset.
std::vector<int16_t> Item(const std::vector<uint8_t>& b, uint32_t at) {
  std::vector<int16_t> fields;
  // The fields are read as signed. In order they are the source x, y, width and height, the target
  // x, y, width and height, the bounding width and height, and the page index.
  for (uint32_t k = 0; k < 11; ++k) fields.push_back(static_cast<int16_t>(u16(b, at + 2 * k)));
  return fields;
}

std::vector<uint8_t> Bytes(const std::vector<uint8_t>& b, uint32_t at, size_t n) {
  // There is no bounds check; at + n has to lie within the package.
  return std::vector<uint8_t>(b.begin() + at, b.begin() + at + n);
}

// Two raw pages, a trimmed item, an item on page 1 and one naming a page no
// entry has; two embedded images.
std::string Source(int major) {
  // The major version is a parameter because the layout of the texture entries depends on it.
  return "format 15\ngeneral\n  version " + std::to_string(major) + R"( 0 0 0
end
texture first raw width=2 height=1 flags=1
  pixels FF0000FF 00FF00FF
end
texture second raw width=1 height=2 format=1
  pixels 1234
  pixels ABCD
end
tpage spr_a page=first x=1 y=0 width=1 height=1 target_x=3 target_y=4 bounding_width=8 bounding_height=9
tpage spr_b page=second x=0 y=0 width=1 height=2
tpage spr_c page=7 x=0 y=0 width=1 height=1
embedded "pt_shape_pixel" spr_b
embedded "pt_shape_disk" spr_a
)";
}

TEST(TextureChunks, ItemsComeBeforeTexturesAndHoldTheirFields) {
  const auto b = tools::build_package_from_source(Source(1), "t.txt");
  std::vector<std::string> order;
  for (const auto& c : pkgview::chunks(b)) order.push_back(c.tag);
  // The order is compared through positions in one vector. A missing tag gives end(), which would
  // also count as coming later, so presence is asserted before the comparisons.
  const auto tpag = std::find(order.begin(), order.end(), "TPAG");
  const auto txtr = std::find(order.begin(), order.end(), "TXTR");
  const auto embi = std::find(order.begin(), order.end(), "EMBI");
  ASSERT_TRUE(tpag != order.end() && txtr != order.end() && embi != order.end());
  EXPECT_LT(tpag, txtr);
  EXPECT_LT(txtr, embi);

  const auto c = pkgview::find(b, "TPAG");
  ASSERT_EQ(u32(b, c.data), 3u);
  // Trimmed: the stored pixel sits at (3, 4) of a 8 x 9 image; the target
  // size defaults to the source size.
  EXPECT_EQ(Item(b, u32(b, c.data + 4)), (std::vector<int16_t>{1, 0, 1, 1, 3, 4, 1, 1, 8, 9, 0}));
  // Untrimmed: target and bounding size default to the source size.
  EXPECT_EQ(Item(b, u32(b, c.data + 8)), (std::vector<int16_t>{0, 0, 1, 2, 0, 0, 1, 2, 1, 2, 1}));
  // A page given by number is stored as it is, even though the source has just two textures. A
  // page given by name has to exist.
  EXPECT_EQ(Item(b, u32(b, c.data + 12))[10], 7);
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t at = u32(b, c.data + 4 + 4 * i);
    // 22 is the size of an item, eleven fields of 2 bytes. The check covers its last byte too, not
    // just its start.
    EXPECT_TRUE(at >= c.data && at + 22 <= c.data + c.size) << "item " << i << " lies inside its chunk";
  }
}

TEST(TextureChunks, TextureEntriesTakeTheLayoutOfTheVersionMajor) {
  // The header is 16 bytes: the tag, width 2, height 1 and format 0. The pixels follow with their
  // bytes in the order of the hex digits, so 00FF00FF stays 00 FF 00 FF.
  const std::vector<uint8_t> first = {'R', 'A', 'W', ' ', 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
                                      0xFF, 0, 0, 0xFF, 0, 0xFF, 0, 0xFF};
  // In format 1 a pixel is a 16-bit number stored low byte first, so 1234 becomes 34 12.
  const std::vector<uint8_t> second = {'R', 'A', 'W', ' ', 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0x34, 0x12, 0xCD, 0xAB};
  for (int major : {1, 2}) {
    SCOPED_TRACE("version major " + std::to_string(major));
    const auto b = tools::build_package_from_source(Source(major), "t.txt");
    const auto c = pkgview::find(b, "TXTR");
    ASSERT_EQ(u32(b, c.data), 2u);
    const uint32_t e0 = u32(b, c.data + 4), e1 = u32(b, c.data + 8);
    EXPECT_EQ(u32(b, e0), 1u);  // flags
    EXPECT_EQ(u32(b, e1), 0u);
    // From major version 2 on, a word for the mip levels stands between the flags and the data
    // offset and moves the latter from +4 to +8.
    const uint32_t dataField = major >= 2 ? 8 : 4;
    if (major >= 2) {
      EXPECT_EQ(u32(b, e0 + 4), 0u);  // no mip levels given
    }
    const uint32_t d0 = u32(b, e0 + dataField), d1 = u32(b, e1 + dataField);
    EXPECT_EQ(Bytes(b, d0, first.size()), first);
    EXPECT_EQ(Bytes(b, d1, second.size()), second);
    // Both entries come before the first data block, and the last block has to end inside the
    // chunk.
    EXPECT_TRUE(d0 > e1 && d1 > d0 && d1 + second.size() <= c.data + c.size) << "the data follow the entries in the chunk";
  }
}

TEST(TextureChunks, EmbeddedImagesNameTheirItems) {
  // The version statement is added at the end of the source, after the images it applies to.
  const auto b = tools::build_package_from_source(Source(1) + "embedded_version 2\n", "t.txt");
  const auto c = pkgview::find(b, "EMBI");
  const auto tpag = pkgview::find(b, "TPAG");
  EXPECT_EQ(u32(b, c.data), 2u);  // the version as given
  ASSERT_EQ(u32(b, c.data + 4), 2u);
  EXPECT_EQ(text_at(b, u32(b, c.data + 8)), "pt_shape_pixel");
  // After the version and the count come pairs of a name offset and an item offset, 8 bytes per
  // image. The item is given by the file offset of its record, not by an index, so it has to equal
  // the matching entry of the TPAG table.
  EXPECT_EQ(u32(b, c.data + 12), u32(b, tpag.data + 8));  // spr_b
  EXPECT_EQ(text_at(b, u32(b, c.data + 16)), "pt_shape_disk");
  EXPECT_EQ(u32(b, c.data + 20), u32(b, tpag.data + 4));  // spr_a
}

TEST(TextureChunks, APageMayBeAnImageFileBesideTheSource) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(::testing::TempDir()) / "texture_chunks_file";
  fs::create_directories(dir);
  // This is a signature with three more bytes, not a whole image. The test passes because the
  // file's bytes are copied into the package as they are.
  const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3};
  std::ofstream(dir / "page.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
  const auto b = tools::build_package_from_source(R"(
texture page0 file "page.png" flags=1
tpage spr page=page0 x=0 y=0 width=4 height=4
)", (dir / "game.txt").string());
  const auto c = pkgview::find(b, "TXTR");
  const uint32_t entry = u32(b, c.data + 4);
  EXPECT_EQ(u32(b, entry), 1u);
  // The source sets no version, and the data offset is expected at +4, the place it has below
  // major version 2.
  EXPECT_EQ(Bytes(b, u32(b, entry + 4), png.size()), png);
  fs::remove_all(dir);
}

TEST(TextureChunks, FaultsInTheSourceNameTheirLine) {
  // x=40000 would fit 16 bits without a sign but is above 32767, the highest signed value. In the
  // last case page=0 passes although there is no texture, so the fault comes from the embedded
  // statement.
  const testtools::SourceFault cases[] = {
      {"texture p raw width=2 height=1\n  pixels FF0000FF\nend\n", "gives 1 pixels"},
      {"texture p raw width=1 height=1\n  pixels FF00\nend\n", "8 hex digits"},
      {"texture p raw width=1 height=1 format=2\n  pixels FF0000FF\nend\n", "format is 0"},
      {"texture p raw width=1\n  pixels FF0000FF\nend\n", "width= and height="},
      {"texture p file \"no_such_file.png\"\n", "cannot read the image file"},
      {"texture p raw width=1 height=1 mips=3\n  pixels FF0000FF\nend\n", "need version major 2"},
      {"tpage s page=nowhere x=0 y=0 width=1 height=1\n", "unknown texture page 'nowhere'"},
      {"tpage s x=0 y=0 width=1 height=1\n", "needs page="},
      {"tpage s page=0 x=40000\n", "16 bits"},
      {"tpage s page=0\nembedded \"img\" other\n", "unknown texture-page item 'other'"},
  };
  testtools::ExpectSourceFaults(cases);
}

}  // namespace
