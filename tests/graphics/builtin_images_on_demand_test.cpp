// The runner registers its own images without drawing them; each is drawn
// when first fetched, with the same bytes as the fully drawn table. Its own
// program: the table is drawn once per process.
#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include "graphics/builtin_images.h"

namespace {

TEST(BuiltinImagesOnDemandTest, PicturesAreDrawnWhenFetchedWithTheBytesOfTheWholeTable) {
  Common_SetBuiltinImages(BuiltinImages_TableOnDemand());
  EXPECT_EQ(BuiltinImages_DrawnCount(), 0);
  // Sizes, the span and the PNG need no drawing.
  EXPECT_EQ(Common_GetBuiltinImageSize(15), BUILTIN_IMAGE_LARGE_SIZE);
  EXPECT_TRUE(Common_IsInBuiltinImages(BuiltinImages_TableOnDemand() + 0x100));
  ASSERT_NE(Common_GetBuiltinImage(16), nullptr);
  EXPECT_EQ(BuiltinImages_DrawnCount(), 0);

  // A fetched picture is drawn once, and only it.
  std::vector<uint32_t> fetched;
  for (int32_t index : {11, 0, 11}) {
    const uint8_t* bytes = Common_GetBuiltinImage(index);
    fetched.push_back((uint32_t)crc32(0, bytes, Common_GetBuiltinImageSize(index)));
  }
  EXPECT_EQ(BuiltinImages_DrawnCount(), 2);
  EXPECT_EQ(fetched[0], fetched[2]);

  // Drawing the rest keeps the same storage and gives what the fully drawn
  // table holds.
  const uint8_t* whole = BuiltinImages_Table();
  EXPECT_EQ(whole, BuiltinImages_TableOnDemand());
  EXPECT_EQ(BuiltinImages_DrawnCount(), 16);
  EXPECT_EQ(fetched[0], 2296338743u);
  EXPECT_EQ(fetched[1], 369663067u);
  Common_SetBuiltinImages(nullptr);
}

}  // namespace
