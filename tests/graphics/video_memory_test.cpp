// The video memory query reads the card's size from a fake sysfs tree.
#include "graphics/video_memory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Builds a small drm-like folder tree for each table row, runs the query on it and checks both the
// return code and the size written. The test body turns a row's cards into device folders before
// the call, and the fixture clears the root before and after. A separate test covers a missing
// tree and a negative adapter.
struct Card {
  const char* folder;     // under the drm root
  const char* vramText;   // contents of device/mem_info_vram_total; null: no file
};

struct VideoMemoryCase {
  const char* what;
  std::vector<Card> cards;
  // 0 when a size was found, 1 when not; the failing rows also expect size 0.
  int32_t result;
  uint64_t size;
};

class VideoMemoryTest : public ::testing::TestWithParam<VideoMemoryCase> {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's trees.
    root_ = fs::temp_directory_path() / ("video_memory_test_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_P(VideoMemoryTest, TakesTheFirstCardThatReportsItsMemory) {
  for (const Card& card : GetParam().cards) {
    const fs::path device = root_ / card.folder / "device";
    fs::create_directories(device);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // query reads it.
    if (card.vramText != nullptr) std::ofstream(device / "mem_info_vram_total") << card.vramText;
  }
  // Starts nonzero so that rows expecting 0 prove the query wrote it.
  uint64_t size = 12345;
  // No device exists in this test, so the driver is not asked.
  EXPECT_EQ(Graphics_GetVideoMemory(0, &size, root_.c_str()), GetParam().result) << GetParam().what;
  EXPECT_EQ(size, GetParam().size) << GetParam().what;
}

// In text order "card10" sorts before "card2" and would give 1024; expecting 2048 requires numeric
// order.
INSTANTIATE_TEST_SUITE_P(
    Cards, VideoMemoryTest,
    ::testing::Values(
        VideoMemoryCase{"one card with 8 GiB", {{"card0", "8589934592\n"}}, 0, 8589934592ull},
        VideoMemoryCase{"shared-memory card first, then one that reports",
                        {{"card0", nullptr}, {"card1", "4294967296"}},
                        0,
                        4294967296ull},
        VideoMemoryCase{"card10 comes after card2", {{"card10", "1024"}, {"card2", "2048"}}, 0, 2048},
        VideoMemoryCase{"connector folders are not cards", {{"card0-HDMI-A-1", "4096"}}, 1, 0},
        VideoMemoryCase{"damaged text", {{"card0", "lots"}}, 1, 0},
        VideoMemoryCase{"more digits than 64 bits hold", {{"card0", "99999999999999999999999"}}, 1, 0},
        VideoMemoryCase{"zero is no answer", {{"card0", "0"}}, 1, 0},
        VideoMemoryCase{"no cards", {}, 1, 0}));

TEST(VideoMemory, AMissingTreeOrANegativeAdapterFailsWithSizeZero) {
  uint64_t size = 7;
  EXPECT_EQ(Graphics_GetVideoMemory(0, &size, "/nonexistent/drm"), 1);
  EXPECT_EQ(size, 0u);
  // Set again because the first call left 0, which would satisfy the last check without a write.
  size = 7;
  EXPECT_EQ(Graphics_GetVideoMemory(-1, &size), 1);
  EXPECT_EQ(size, 0u);
}

}  // namespace
