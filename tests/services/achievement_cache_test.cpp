// The achievement cache's file against Python's struct, its limit, and its
// step through the service's answers.
#include <sys/stat.h>

#include <cstring>

#include "service_fixture.h"

namespace {

using AchievementCacheTest = ServiceTest;

std::string FilePath(const std::string& save) { return save + "/" + AchievementCache_FileName(); }

ino_t Inode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

uint32_t FloatBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

// The 21-byte example: a score named "a" of 5 and an achievement named "bc"
// of 0.5; the file written is the one Python's struct writes, and reading it
// back gives the two posts.
TEST_F(AchievementCacheTest, FileHoldsTheRecordsAsStructPacksThem) {
  const std::string expected = Python(R"(
import struct, sys
data = struct.pack('<i', 1) + b'a\0' + struct.pack('<i', 5) + struct.pack('<i', 2) + b'bc\0' + struct.pack('<f', 0.5)
sys.stdout.write(data.hex())
)");
  AchievementCache_Add(ACHIEVEMENT_KIND_SCORE, "a", 5);
  AchievementCache_Add(ACHIEVEMENT_KIND_ACHIEVEMENT, "bc", FloatBits(0.5f));
  const std::string written = ReadFile(FilePath(save));
  EXPECT_EQ(written.size(), 21u);
  EXPECT_EQ(oracle::Hex((const uint8_t*)written.data(), written.size()), expected);

  // Loading a whole file keeps it as it is: not written again (a rewrite
  // goes through a new file renamed over it, a new inode).
  const ino_t before = Inode(FilePath(save));
  AchievementCache_Reset();
  AchievementCache_Load();
  EXPECT_EQ(Inode(FilePath(save)), before);
  EXPECT_EQ(ReadFile(FilePath(save)), written);
  const std::vector<AchievementPost> posts = AchievementCache_Pending();
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0].kind, 1);
  EXPECT_EQ(posts[0].name, "a");
  EXPECT_EQ(posts[0].bits, 5u);
  EXPECT_EQ(posts[1].kind, 2);
  EXPECT_EQ(posts[1].name, "bc");
  EXPECT_EQ(posts[1].bits, FloatBits(0.5f));
}

// 2,100 records in the file: the first 2,049 are kept. A record cut short
// at the end is left out.
TEST_F(AchievementCacheTest, LoadKeepsTheFirst2049AndStopsAtACutRecord) {
  const std::string hex = Python(R"(
import struct, sys
data = b''.join(struct.pack('<i', 1) + b'p%d\0' % i + struct.pack('<i', i) for i in range(2100))
sys.stdout.write(data.hex())
)");
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += (char)std::stoi(hex.substr(i, 2), nullptr, 16);
  WriteFile(FilePath(save), bytes);
  AchievementCache_Load();
  std::vector<AchievementPost> posts = AchievementCache_Pending();
  ASSERT_EQ(posts.size(), 2049u);
  EXPECT_EQ(posts.back().name, "p2048");
  EXPECT_EQ(posts.back().bits, 2048u);

  AchievementCache_Reset();
  WriteFile(FilePath(save), std::string("\x01\0\0\0x\0\x07\0\0\0\x02\0\0\0yz\0\x01\0", 19));
  AchievementCache_Load();
  posts = AchievementCache_Pending();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].name, "x");
  EXPECT_EQ(posts[0].bits, 7u);
  // What was kept differs from the file: it is written again without the
  // cut record.
  EXPECT_EQ(ReadFile(FilePath(save)), std::string("\x01\0\0\0x\0\x07\0\0\0", 10));
}

// With the service on: the head is handed over, a failure moves it to the
// end and backs off 600 steps, a success removes it; once the last post is
// confirmed the file is gone, so it is not sent again next run.
TEST_F(AchievementCacheTest, StepsThroughTheServiceAnswersAndForgetsConfirmedPosts) {
  static std::vector<std::string> handed;
  handed.clear();
  AchievementCache_SetService({[](int32_t, const char* name, int32_t) { return handed.push_back(name), true; },
                               [](int32_t, const char* name, float) { return handed.push_back(name), true; }});
  AchievementCache_Add(ACHIEVEMENT_KIND_SCORE, "first", 1);
  AchievementCache_Add(ACHIEVEMENT_KIND_ACHIEVEMENT, "second", FloatBits(1.0f));
  AchievementCache_SetEnabled(true);

  AchievementCache_Step();
  EXPECT_EQ(handed, std::vector<std::string>{"first"});
  EXPECT_EQ(AchievementCache_StepState(), ACHIEVEMENT_WAITING);
  AchievementCache_Step();  // still waiting: nothing more is handed over
  EXPECT_EQ(handed.size(), 1u);

  AchievementCache_SetState(ACHIEVEMENT_FAILURE);
  AchievementCache_Step();
  std::vector<AchievementPost> posts = AchievementCache_Pending();
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0].name, "second");
  EXPECT_EQ(posts[1].name, "first");
  EXPECT_EQ(AchievementCache_BackOff(), ACHIEVEMENT_BACK_OFF_STEPS);
  for (int i = 0; i < ACHIEVEMENT_BACK_OFF_STEPS; i++) AchievementCache_Step();
  EXPECT_EQ(AchievementCache_StepState(), ACHIEVEMENT_BACKING_OFF);
  AchievementCache_Step();
  EXPECT_EQ(AchievementCache_StepState(), ACHIEVEMENT_IDLE);
  AchievementCache_Step();
  EXPECT_EQ(handed.back(), "second");

  AchievementCache_SetState(ACHIEVEMENT_SUCCESS);
  AchievementCache_Step();
  AchievementCache_Step();
  EXPECT_EQ(handed.back(), "first");
  AchievementCache_SetState(ACHIEVEMENT_SUCCESS);
  AchievementCache_Step();
  EXPECT_TRUE(AchievementCache_Pending().empty());
  EXPECT_FALSE(Exists(FilePath(save)));
}

// Switched off (this platform): the step never runs and the posts stay.
TEST_F(AchievementCacheTest, SwitchedOffTheStepLeavesThePosts) {
  AchievementCache_Add(ACHIEVEMENT_KIND_SCORE, "kept", 3);
  for (int i = 0; i < 5; i++) Services_Tick();
  EXPECT_EQ(AchievementCache_Pending().size(), 1u);
  EXPECT_EQ(AchievementCache_StepState(), ACHIEVEMENT_IDLE);
  EXPECT_EQ(CallReal("achievement_available"), 0);
}

}  // namespace
