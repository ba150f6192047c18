// Texture pages, texture-page items and embedded images read by the main
// chunk pass from packages the tools write: the pages fill the texture table,
// every item names the texture id of its page afterwards, embedded images are
// found by name, and a damaged chunk is refused with a message.
#include <gtest/gtest.h>

#include <functional>

#include "graphics/device_textures.h"
#include "graphics/texture_pages.h"
#include "graphics/texture_table.h"
#include "package_fixture.h"
#include "package_source.h"
#include "string_console.h"

namespace {

using pkgtest::ChunkData;
using pkgtest::LoaderTest;
using pkgtest::PutU32;
using pkgtest::U32;

// The page field of the texture-page item at a file offset.
int16_t PageField(const std::vector<uint8_t>& b, uint32_t item) {
  return static_cast<int16_t>(pkgview::u16(b, item + 20));
}

// File offset of texture-page item i (from the TPAG table).
uint32_t ItemOffset(const std::vector<uint8_t>& b, uint32_t i) { return U32(b, ChunkData(b, "TPAG") + 4 + 4 * i); }

class TexturePages : public LoaderTest {
 protected:
  void SetUp() override {
    LoaderTest::SetUp();
    settings_.DebugConsole(&console_);
    // Two textures before the package's: its pages' ids differ from their
    // page indices, so a rewrite that kept the index would show.
    const uint32_t white = 0xFFFFFFFFu;
    for (int i = 0; i < 2; ++i) ASSERT_GE(GR_Texture_CreateFromData(1, 1, &white, 4), 0);
  }
  void TearDown() override {
    LoaderTest::TearDown();
    GR_Texture_FreeAll();
  }

  // Pages whose widths are 1, 2, 3 ... (height 1), so each page's texture
  // shows which data it was made from.
  static std::string Pages(int count, int major = 1, const std::string& more = "") {
    std::string s = "format 15\ngeneral\n  version " + std::to_string(major) + " 0 0 0\nend\n";
    for (int i = 0; i < count; ++i) {
      s += "texture p" + std::to_string(i) + " raw width=" + std::to_string(i + 1) + " height=1\n  pixels";
      for (int k = 0; k <= i; ++k) s += " FF0000FF";
      s += "\nend\n";
    }
    return s + more;
  }

  bool LoadSource(const std::string& source, std::string* error) {
    return Load(tools::build_package_from_source(source, "pages.txt"), error);
  }

  int Whats() const {
    int n = 0;
    for (size_t at = console_.text.find("what!!!!\n"); at != std::string::npos;
         at = console_.text.find("what!!!!\n", at + 1))
      ++n;
    return n;
  }

  testsupport::StringConsole console_;
};

TEST_F(TexturePages, ItemsNameTheTextureIdsOfTheirPages) {
  for (int major : {1, 2}) {
    SCOPED_TRACE("version major " + std::to_string(major));
    console_.text.clear();
    const std::string items =
        "tpage a page=p6 x=0 y=0 width=7 height=1\n"
        "tpage b page=p0 x=0 y=0 width=1 height=1 target_x=2 target_y=3 bounding_width=9 bounding_height=9\n"
        "tpage c page=p3 x=1 y=0 width=2 height=1\n"
        "tpage beyond page=7 x=0 y=0 width=1 height=1\n"
        "tpage negative page=-1 x=0 y=0 width=1 height=1\n";
    std::string error;
    ASSERT_TRUE(LoadSource(Pages(7, major, items), &error)) << error;

    ASSERT_EQ(TexturePages_Count(), 7);
    for (int page = 0; page < 7; ++page) {
      const int32_t id = g_TextureIdsByPage[page];
      EXPECT_GE(id, 2) << "page " << page << " takes a slot after the two made before";
      ASSERT_TRUE(GR_Texture_Exists(id)) << "page " << page;
      const TextureEntry* entry = GR_Texture_GetEntry(id);
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->width, page + 1) << "page " << page << " was made from its own data";
      EXPECT_EQ(entry->height, 1);
    }
    // The items in the loaded image now hold texture ids.
    EXPECT_EQ(PageField(image_, ItemOffset(image_, 0)), g_TextureIdsByPage[6]);
    EXPECT_EQ(PageField(image_, ItemOffset(image_, 1)), g_TextureIdsByPage[0]);
    EXPECT_EQ(PageField(image_, ItemOffset(image_, 2)), g_TextureIdsByPage[3]);
    // Page 7 of 7 pages and page -1 are reported and left as they are.
    EXPECT_EQ(PageField(image_, ItemOffset(image_, 3)), 7);
    EXPECT_EQ(PageField(image_, ItemOffset(image_, 4)), -1);
    EXPECT_EQ(Whats(), 2) << console_.text;
    // The other fields stay as written.
    EXPECT_EQ(pkgview::u16(image_, ItemOffset(image_, 1) + 8), 2u);
    EXPECT_EQ(pkgview::u16(image_, ItemOffset(image_, 1) + 16), 9u);
    harness::ResetRun();
  }
}

TEST_F(TexturePages, MipLevelsOfTheNewerLayoutReachTheTexture) {
  std::string error;
  ASSERT_TRUE(LoadSource(
      "format 15\ngeneral\n  version 2 0 0 0\nend\n"
      "texture p0 raw width=2 height=2 mips=2\n  pixels FF0000FF FF0000FF FF0000FF FF0000FF\nend\n"
      "texture p1 raw width=1 height=1\n  pixels FF0000FF\nend\n",
      &error))
      << error;
  CTexture* withMips = GR_Texture_GetNative(g_TextureIdsByPage[0]);
  CTexture* without = GR_Texture_GetNative(g_TextureIdsByPage[1]);
  ASSERT_NE(withMips, nullptr);
  ASSERT_NE(without, nullptr);
  EXPECT_EQ(withMips->mipLevels, 2);
  EXPECT_NE(withMips->flags & kTextureFlagMipChain, 0u);
  EXPECT_EQ(without->flags & kTextureFlagMipChain, 0u);
}

// The texture-page chunk after the texture chunk: its items are rewritten
// when it is met. Without one the pages still load.
TEST_F(TexturePages, TheChunkOrderDoesNotMatter) {
  const std::string items = "tpage a page=p1 x=0 y=0 width=2 height=1\ntpage b page=5 x=0 y=0 width=1 height=1\n";
  std::string error;
  ASSERT_TRUE(LoadSource(Pages(2, 1, items + "order GEN8 TXTR TPAG\n"), &error)) << error;
  EXPECT_EQ(PageField(image_, ItemOffset(image_, 0)), g_TextureIdsByPage[1]);
  EXPECT_EQ(PageField(image_, ItemOffset(image_, 1)), 5);
  EXPECT_EQ(Whats(), 1);
  harness::ResetRun();

  ASSERT_TRUE(LoadSource(Pages(2, 1, "order GEN8 TXTR\n"), &error)) << error;
  EXPECT_EQ(TexturePages_Count(), 2);
  EXPECT_TRUE(GR_Texture_Exists(g_TextureIdsByPage[1]));
}

TEST_F(TexturePages, EmbeddedImagesAreFoundByName) {
  const std::string more =
      "tpage pixel page=p0 x=0 y=0 width=1 height=1\n"
      "tpage disk page=p1 x=0 y=0 width=2 height=1\n"
      "embedded \"pt_shape_pixel\" pixel\n"
      "embedded \"pt_shape_disk\" disk\n"
      "embedded \"ring\" disk\n";
  std::string error;
  ASSERT_TRUE(LoadSource(Pages(2, 1, more), &error)) << error;
  ASSERT_EQ(g_EmbeddedImageCount, 3);

  EmbeddedImage* first = GR_EmbeddedImage_Find("pt_shape_", true);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->name, "pt_shape_pixel") << "the first in table order";
  // The item is the one in the package, already naming its texture id.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(first->item), image_.data() + ItemOffset(image_, 0));
  EXPECT_EQ(first->item->texturePage, g_TextureIdsByPage[0]);
  EXPECT_EQ(first->item->sourceWidth, 1);

  EmbeddedImage* disk = GR_EmbeddedImage_Find("pt_shape_disk", false);
  ASSERT_NE(disk, nullptr);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(disk->item), image_.data() + ItemOffset(image_, 1));
  EXPECT_EQ(GR_EmbeddedImage_Find("ing", true), &g_EmbeddedImages[2]);
  EXPECT_EQ(GR_EmbeddedImage_Find("PT_SHAPE_PIXEL", false), nullptr) << "exact search is case-sensitive";
  EXPECT_EQ(GR_EmbeddedImage_Find("pt_shape_", false), nullptr) << "exact search needs the whole name";
  EXPECT_EQ(GR_EmbeddedImage_Find(nullptr, true), nullptr);
  harness::ResetRun();

  // Another version of the chunk is not understood: no embedded images.
  ASSERT_TRUE(LoadSource(Pages(2, 1, more + "embedded_version 2\n"), &error)) << error;
  EXPECT_EQ(g_EmbeddedImageCount, 0);
  EXPECT_EQ(GR_EmbeddedImage_Find("pt_shape_", true), nullptr);
}

// An entry whose name offset is 0 has no name and matches no search.
TEST_F(TexturePages, AnEmbeddedImageWithoutANameMatchesNothing) {
  auto b = tools::build_package_from_source(
      Pages(1, 1, "tpage a page=p0 x=0 y=0 width=1 height=1\nembedded \"x\" a\nembedded \"xy\" a\n"), "p.txt");
  PutU32(b, ChunkData(b, "EMBI") + 8, 0);
  std::string error;
  ASSERT_TRUE(Load(b, &error)) << error;
  EXPECT_EQ(g_EmbeddedImages[0].name, nullptr);
  EXPECT_NE(g_EmbeddedImages[0].item, nullptr);
  EXPECT_EQ(GR_EmbeddedImage_Find("x", true), &g_EmbeddedImages[1]);
}

// Each image's data end where the next image's data start (or at the chunk's
// end): a "RAW " block that claims more pixels than it holds is not made from
// the next page's bytes.
TEST_F(TexturePages, AnImageEndsWhereTheNextBegins) {
  // A block of pixels that would reach into the next page's data, or past
  // the chunk's end for the last page, cannot be read as an image: the
  // package is damaged, and says which page.
  const std::vector<uint8_t> onePixel = {0xFF, 0, 0, 0xFF};
  const std::vector<uint8_t> whole(64, 0xFF);
  struct Case {
    const char* what;
    int32_t firstSide, lastSide;
    const char* message;  // empty: the package loads
  } cases[] = {
      {"every page whole", 1, 1, ""},
      {"the first page reaching into the second", 2, 1, "texture page 0 at offset"},
      {"the last page reaching past its chunk", 1, 8, "texture page 2 at offset"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tools::GamePackageBuilder b(15);
    b.add_texture_page({"first", tools::raw_texture_block(c.firstSide, c.firstSide, tools::kRawPixelsRgba32,
                                                          std::vector<uint8_t>(4, 0xFF))});
    b.add_texture_page({"whole", tools::raw_texture_block(4, 4, tools::kRawPixelsRgba32, whole)});
    b.add_texture_page({"last", tools::raw_texture_block(c.lastSide, c.lastSide, tools::kRawPixelsRgba32, onePixel)});
    std::string error;
    const bool loaded = Load(b.build(), &error);
    if (*c.message != '\0') {
      EXPECT_FALSE(loaded);
      EXPECT_NE(error.find("The game package is damaged: "), std::string::npos) << error;
      EXPECT_NE(error.find(c.message), std::string::npos) << error;
      EXPECT_NE(error.find("cannot be read as an image"), std::string::npos) << error;
    } else {
      ASSERT_TRUE(loaded) << error;
      ASSERT_EQ(TexturePages_Count(), 3);
      const TextureEntry* entry = GR_Texture_GetEntry(g_TextureIdsByPage[1]);
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->width, 4);
    }
    harness::ResetRun();
  }
}

TEST_F(TexturePages, ADamagedChunkIsRefusedWithAMessage) {
  // Two pages, two items, one embedded image; a chunk the runner passes over
  // ends the package with bytes that are not 0.
  const std::string source = Pages(2, 1,
                                   "tpage a page=p0 x=0 y=0 width=1 height=1\n"
                                   "tpage b page=p1 x=0 y=0 width=2 height=1\n"
                                   "embedded \"img\" b\n"
                                   "chunk STAT\n  text \"abcd\"\nend\n"
                                   "order GEN8 TPAG TXTR EMBI STRG STAT\n");
  const std::vector<uint8_t> sound = tools::build_package_from_source(source, "pages.txt");
  auto tpag = [](const std::vector<uint8_t>& b) { return ChunkData(b, "TPAG"); };
  auto txtr = [](const std::vector<uint8_t>& b) { return ChunkData(b, "TXTR"); };
  auto embi = [](const std::vector<uint8_t>& b) { return ChunkData(b, "EMBI"); };
  auto end = [](const std::vector<uint8_t>& b, uint32_t data) { return data + U32(b, data - 4); };
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* message;
  };
  const Case cases[] = {
      {"item count too large", [&](auto& b) { PutU32(b, tpag(b), 1000); }, "texture-page chunk counts 1000"},
      {"item offset 0", [&](auto& b) { PutU32(b, tpag(b) + 8, 0); }, "texture-page item 1 has the offset 0"},
      {"item past the end", [&](auto& b) { PutU32(b, tpag(b) + 4, 0xFFFFFFF0u); }, "item 0 at offset 0xFFFFFFF0"},
      {"item outside its chunk", [&](auto& b) { PutU32(b, tpag(b) + 4, txtr(b)); }, "lies outside its chunk"},
      {"item cut by its chunk's end", [&](auto& b) { PutU32(b, tpag(b) + 8, end(b, tpag(b)) - 10); },
       "lies outside its chunk"},
      {"page count too large", [&](auto& b) { PutU32(b, txtr(b), 0x40000000u); }, "texture chunk counts 1073741824"},
      {"entry offset 0", [&](auto& b) { PutU32(b, txtr(b) + 4, 0); }, "texture page 0 has the entry offset 0"},
      {"entry past the end", [&](auto& b) { PutU32(b, txtr(b) + 8, 0x7FFFFFFFu); }, "entry of texture page 1"},
      {"entry cut by its chunk's end", [&](auto& b) { PutU32(b, txtr(b) + 8, end(b, txtr(b)) - 4); },
       "runs outside the texture chunk"},
      {"entry outside its chunk", [&](auto& b) { PutU32(b, txtr(b) + 4, tpag(b)); }, "runs outside the texture chunk"},
      {"data offset 0", [&](auto& b) { PutU32(b, U32(b, txtr(b) + 4) + 4, 0); }, "page 0 has the image data offset 0"},
      {"data past the end", [&](auto& b) { PutU32(b, U32(b, txtr(b) + 8) + 4, 0xFFFFFFFFu); },
       "image data of texture page 1"},
      {"data at the chunk's end", [&](auto& b) { PutU32(b, U32(b, txtr(b) + 8) + 4, end(b, txtr(b))); },
       "lie outside the texture chunk"},
      {"data before the chunk", [&](auto& b) { PutU32(b, U32(b, txtr(b) + 4) + 4, tpag(b)); },
       "lie outside the texture chunk"},
      {"embedded count too large", [&](auto& b) { PutU32(b, embi(b) + 4, 2); }, "embedded-image chunk counts 2"},
      {"embedded name past the end", [&](auto& b) { PutU32(b, embi(b) + 8, 0xFFFFFF00u); },
       "name of embedded image 0"},
      {"embedded name running off the end", [&](auto& b) { PutU32(b, embi(b) + 8, (uint32_t)b.size() - 4); },
       "does not end inside the package"},
      {"embedded item cut by the package's end", [&](auto& b) { PutU32(b, embi(b) + 12, (uint32_t)b.size() - 10); },
       "item of embedded image 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> b = sound;
    c.damage(b);
    std::string error;
    EXPECT_FALSE(Load(b, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
    harness::ResetRun();
  }
  // The sound package loads.
  std::string error;
  EXPECT_TRUE(Load(sound, &error)) << error;
}

// Texture-page items, once given texture ids, cannot take them for page
// indices again: a second texture chunk is refused.
TEST_F(TexturePages, ASecondTextureChunkIsRefused) {
  std::string error;
  EXPECT_FALSE(LoadSource(Pages(1, 1, "chunk TXTR\n  u32 0\nend\norder GEN8 TXTR TXTR\n"), &error));
  EXPECT_NE(error.find("second texture chunk"), std::string::npos) << error;
}

}  // namespace
