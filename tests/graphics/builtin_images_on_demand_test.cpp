// The runner registers its own images without drawing them; each is drawn
// when first fetched, with the same bytes as the fully drawn table. The table
// is drawn once per process, so the checks run in a process of their own: an
// earlier test of the program may have drawn it already.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/builtin_images.h"

namespace {

// The checks on a table no one has drawn from yet; one line for each that
// fails, none when all hold.
std::string OnDemandFaults() {
  std::string faults;
  auto expect = [&](bool holds, const std::string& what) {
    if (!holds) faults += what + "\n";
  };
  Common_SetBuiltinImages(BuiltinImages_TableOnDemand());
  expect(BuiltinImages_DrawnCount() == 0, "a picture was drawn before any was fetched");
  // Sizes, the span and the PNG need no drawing.
  expect(Common_GetBuiltinImageSize(15) == BUILTIN_IMAGE_LARGE_SIZE, "the large image's size");
  expect(Common_IsInBuiltinImages(BuiltinImages_TableOnDemand() + 0x100), "the span");
  expect(Common_GetBuiltinImage(16) != nullptr, "the PNG image");
  expect(BuiltinImages_DrawnCount() == 0, "sizes or the PNG drew a picture");

  // A fetched picture is drawn once, and only it.
  std::vector<uint32_t> fetched;
  for (int32_t index : {11, 0, 11}) {
    const uint8_t* bytes = Common_GetBuiltinImage(index);
    fetched.push_back((uint32_t)crc32(0, bytes, Common_GetBuiltinImageSize(index)));
  }
  expect(BuiltinImages_DrawnCount() == 2, "drawn after three fetches of two pictures: " +
                                              std::to_string(BuiltinImages_DrawnCount()));
  expect(fetched[0] == fetched[2], "a picture fetched twice changed");

  // Drawing the rest keeps the same storage and gives what the fully drawn
  // table holds.
  const uint8_t* whole = BuiltinImages_Table();
  expect(whole == BuiltinImages_TableOnDemand(), "the whole table moved");
  expect(BuiltinImages_DrawnCount() == 16, "drawn in the whole table: " + std::to_string(BuiltinImages_DrawnCount()));
  expect(fetched[0] == 2296338743u, "picture 11's bytes: " + std::to_string(fetched[0]));
  expect(fetched[1] == 369663067u, "picture 0's bytes: " + std::to_string(fetched[1]));
  Common_SetBuiltinImages(nullptr);
  return faults;
}

TEST(BuiltinImagesOnDemandTest, PicturesAreDrawnWhenFetchedWithTheBytesOfTheWholeTable) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::string faults = OnDemandFaults();
        std::fputs(faults.c_str(), stderr);
        std::_Exit(faults.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
