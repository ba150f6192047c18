// The whole-block pixel operations: halving (in place too), the red/blue swap
// and alpha forcing of screenshots.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/image_files.h"

namespace {

TEST(PixelBlocks, HalvingAveragesTwoByTwoDroppingTheRemainder) {
  // 4 x 2 to 2 x 1: each channel is the sum of four bytes divided by 4.
  const std::vector<uint32_t> source = {0x04000000u, 0x00000000u, 0xFFFFFFFFu, 0xFFFFFFFFu,  //
                                        0x03000000u, 0x00000004u, 0xFFFFFFFFu, 0xFEFDFCFBu};
  std::vector<uint32_t> out(2);
  Image_HalveRGBA(2, 1, out.data(), 4, 2, source.data());
  EXPECT_EQ(out, (std::vector<uint32_t>{0x01000001u, 0xFEFEFEFEu}));  // 7 / 4, 4 / 4; 1019 .. 1016 / 4
  // In place over a 5 x 3 block to 2 x 1: the rows of the result are the
  // averages of the same places as a copy gives.
  std::vector<uint32_t> block(15);
  for (size_t i = 0; i < block.size(); ++i) block[i] = (uint32_t)(i * 0x11223344u);
  std::vector<uint32_t> copy(2);
  Image_HalveRGBA(2, 1, copy.data(), 5, 3, block.data());
  Image_HalveRGBA(2, 1, block.data(), 5, 3, block.data());
  EXPECT_EQ(std::vector<uint32_t>(block.begin(), block.begin() + 2), copy);
  // 16 x 16 halved in place twice equals the step-by-step copies.
  std::vector<uint32_t> image(256), half(64), quarter(16);
  for (size_t i = 0; i < image.size(); ++i) image[i] = (uint32_t)(i * 2654435761u);
  Image_HalveRGBA(8, 8, half.data(), 16, 16, image.data());
  Image_HalveRGBA(4, 4, quarter.data(), 8, 8, half.data());
  Image_HalveRGBA(8, 8, image.data(), 16, 16, image.data());
  Image_HalveRGBA(4, 4, image.data(), 8, 8, image.data());
  EXPECT_EQ(std::vector<uint32_t>(image.begin(), image.begin() + 16), quarter);
}

TEST(PixelBlocks, SwapRedBlueAndSetOpaque) {
  std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12};
  Pixels_SwapRedBlue(pixels.data(), 2, 1);  // only the first two pixels
  EXPECT_EQ(pixels, (std::vector<uint8_t>{3, 2, 1, 4, 7, 6, 5, 0, 9, 10, 11, 12}));
  Pixels_SetOpaque(pixels.data(), 1, 2);
  EXPECT_EQ(pixels, (std::vector<uint8_t>{3, 2, 1, 255, 7, 6, 5, 255, 9, 10, 11, 12}));
}

}  // namespace
