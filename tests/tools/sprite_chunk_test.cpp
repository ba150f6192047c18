// The sprite chunk written from package source in both record forms, read
// back with the independent reader of package_view.h, and the source's
// faults.
#include <gtest/gtest.h>

#include "package_source.h"
#include "package_view.h"
#include "text_source.h"

namespace {

using pkgview::i32;
using pkgview::text_at;
using pkgview::u32;

std::string Source(int major) {
  return "format 15\ngeneral\n  version " + std::to_string(major) + R"( 0 0 0
end
texture page raw width=2 height=1
  pixels FF0000FF 00FF00FF
end
tpage spr_a_0 page=page x=0 y=0 width=1 height=1
tpage spr_a_1 page=page x=1 y=0 width=1 height=1
sprite spr_a width=10 height=2 origin_x=-1 origin_y=3 left=1 top=0 right=8 bottom=1 bbox_mode=2 precise=1 transparent=0 smooth=1 preload=0
  frames spr_a_0 - spr_a_1
  mask
    #.......##
    0000000001
  end
end
sprite -
sprite spr_b width=3 height=1 form=extended speed=12.5 speed_type=1
  frames spr_a_1
end
)";
}

TEST(SpriteChunk, BothFormsHoldTheirFieldsItemsAndPackedMasks) {
  const auto b = tools::build_package_from_source(Source(2), "t.txt");
  const pkgview::ChunkInfo sprt = pkgview::locate(b, "SPRT");
  const pkgview::ChunkInfo tpag = pkgview::locate(b, "TPAG");
  ASSERT_TRUE(sprt.found);
  ASSERT_EQ(u32(b, sprt.data), 3u);
  EXPECT_EQ(u32(b, sprt.data + 8), 0u);  // sprite -
  const uint32_t a = u32(b, sprt.data + 4);
  EXPECT_EQ(text_at(b, u32(b, a)), "spr_a");
  std::vector<int32_t> words;
  for (uint32_t k = 1; k < 15; ++k) words.push_back(i32(b, a + 4 * k));
  // width, height, left, right, bottom, top, transparent, smooth, preload,
  // mode, precise, origin, frame count
  EXPECT_EQ(words, (std::vector<int32_t>{10, 2, 1, 8, 1, 0, 0, 1, 0, 2, 1, -1, 3, 3}));
  EXPECT_EQ(u32(b, a + 60), u32(b, tpag.data + 4));
  EXPECT_EQ(u32(b, a + 64), 0u);
  EXPECT_EQ(u32(b, a + 68), u32(b, tpag.data + 8));
  EXPECT_EQ(u32(b, a + 72), 1u);
  // Rows of two bytes, the first pixel in the top bit.
  EXPECT_EQ((std::vector<uint8_t>(b.begin() + a + 76, b.begin() + a + 80)),
            (std::vector<uint8_t>{0x80, 0xC0, 0x00, 0x40}));

  const uint32_t e = u32(b, sprt.data + 12);
  EXPECT_EQ(text_at(b, u32(b, e)), "spr_b");
  EXPECT_EQ(i32(b, e + 56), -1);
  EXPECT_EQ(i32(b, e + 64), 0);      // bitmap
  EXPECT_EQ(pkgview::f32(b, e + 68), 12.5f);
  EXPECT_EQ(i32(b, e + 72), 1);
  EXPECT_EQ(u32(b, e + 76), 1u);     // the frame count, in the body
  EXPECT_EQ(u32(b, e + 80), u32(b, tpag.data + 8));
  EXPECT_EQ(u32(b, e + 84), 0u);     // no masks
}

TEST(SpriteChunk, OlderPackagesWriteNoSpeedWords) {
  std::string source = Source(1);
  source.erase(source.find("  frames spr_a_1\n"), 17);  // the older extended form carries no frames
  const auto b = tools::build_package_from_source(source, "t.txt");
  const pkgview::ChunkInfo sprt = pkgview::locate(b, "SPRT");
  const uint32_t e = u32(b, sprt.data + 12);
  EXPECT_EQ(i32(b, e + 64), 0);
  EXPECT_EQ(u32(b, e + 68), 0u);  // the mask count right after the type
  // The classic form still writes its count at 56.
  EXPECT_EQ(u32(b, u32(b, sprt.data + 4) + 56), 3u);
}

TEST(SpriteChunk, SourceFaultsNameTheirLine) {
  struct Case {
    std::string source, message;
  } cases[] = {
      {"sprite s width=3 height=1\n  mask\n    ##\n  end\nend\n", "t.txt:3: a mask row is 3 pixels"},
      {"sprite s width=2 height=2\n  mask\n    ##\n  end\nend\n", "has 1 rows, not 2"},
      {"sprite s width=2 height=1\n  mask\n    #x\n  end\nend\n", "a mask pixel is"},
      {"sprite s form=odd\nend\n", "form is classic or extended"},
      {"sprite s\n  frames nowhere\nend\n", "unknown texture-page item 'nowhere'"},
      {"sprite s form=extended\n  frames -\nend\n", "the extended form carries frames only with version major 2"},
      {"sprite s\n  pixels 1\nend\n", "unknown sprite statement 'pixels'"},
      {"sprite s\n", "has no end"},
  };
  for (const Case& c : cases) {
    try {
      tools::build_package_from_source(c.source, "t.txt");
      ADD_FAILURE() << "no fault for " << c.source;
    } catch (const tools::SourceError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
