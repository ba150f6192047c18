#include "core/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Expected words come from the published compact WELL512 step applied to the
// state that the seeding rule makes.

TEST(RandomTest, ProgramStartsSeededWithZero) {
  // Runs before any other test of this program touches the generator.
  EXPECT_EQ(Random_GetSeed(), 0u);
  EXPECT_EQ(g_Random.index, 0);
  EXPECT_EQ(g_Random.mask, 0xDA442D24u);
  EXPECT_EQ(g_Random.state[0], 38u);
  EXPECT_EQ(Random_Next(), 0xCDC05DCFu);
}

TEST(RandomTest, SeedingFillsTheStateWithTheRandStep) {
  RandomGenerator g;
  EXPECT_EQ(g.SetSeed(0), 0u);
  const uint32_t zero[4] = {38, 162, 567, 1890};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(g.state[i], zero[i]);
  // A step whose product reads negative: the shift extends the sign and the
  // top bit is then cleared.
  g.SetSeed(20000);
  EXPECT_EQ(g.state[0], 0x7FFFFF46u);
  EXPECT_EQ(g.state[1], 0x7DC7u);
  EXPECT_EQ(g.state[2], 0x7FFF9AE3u);
  EXPECT_EQ(g.seed, 20000u);
  EXPECT_EQ(g.index, 0);
}

TEST(RandomTest, SequencesMatchTheReferenceWords) {
  struct Case {
    uint32_t seed;
    std::vector<uint32_t> words;
  };
  const Case cases[] = {
      {0, {0xCDC05DCFu, 0xF6780AEFu, 0x41457DF1u, 0xA5BC7F31u, 0xE07406E7u, 0x89D19EA2u}},
      {123456789, {0xCA84FEE4u, 0x4979F87Fu, 0x33A4BF2Au, 0xC7502F3Au}},
      {20000, {0x1614F4FDu, 0x6CC426E7u, 0xB9F950E2u}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Random_SetSeed(c.seed), c.seed);
    EXPECT_EQ(Random_GetSeed(), c.seed);
    for (size_t i = 0; i < c.words.size(); ++i) EXPECT_EQ(Random_Next(), c.words[i]) << "seed " << c.seed << " draw " << i;
  }
  // Forty draws wrap the index around the state more than twice.
  Random_SetSeed(0);
  uint32_t last = 0;
  for (int i = 0; i < 40; ++i) last = Random_Next();
  EXPECT_EQ(last, 0x2F0E6C8Au);
}

TEST(RandomTest, TwoGeneratorsSeededAlikeAgree) {
  RandomGenerator a, b;
  a.SetSeed(987654);
  b.SetSeed(987654);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(a.Next(), b.Next()) << i;
}

// The two masks differ only in bit 2, and the mixing ANDs the mask with a
// word shifted left by five, whose low five bits are zero: selecting the old
// mask leaves the sequence as it is.
TEST(RandomTest, OldVersionSelectsTheOldMask) {
  Random_SetSeed(0);
  Random_UseOldVersion(true);
  EXPECT_EQ(g_Random.mask, 0xDA442D20u);
  EXPECT_EQ(Random_Next(), 0xCDC05DCFu);
  Random_UseOldVersion(false);
  EXPECT_EQ(g_Random.mask, 0xDA442D24u);
  EXPECT_EQ(Random_Next(), 0xF6780AEFu);
}

TEST(RandomTest, RealScalesTheWordIntoTheHalfOpenRange) {
  Random_SetSeed(0);
  EXPECT_EQ(Random_Real(1.0), 0xCDC05DCFu * 2.3283064365386963e-10);
  Random_SetSeed(0);
  EXPECT_EQ(Random_Real(10.0), 0xCDC05DCFu * 2.3283064365386963e-10 * 10.0);
  EXPECT_EQ(Random_Real(0.0), 0.0);
  Random_SetSeed(42);
  for (int i = 0; i < 10000; ++i) {
    double r = Random_Real(1.0);
    ASSERT_GE(r, 0.0);
    ASSERT_LT(r, 1.0);
  }
  // The largest word still gives less than 1.
  EXPECT_LT(0xFFFFFFFFu * 2.3283064365386963e-10, 1.0);
}

TEST(RandomTest, IntUsesTheMagnitudeOfItsArgument) {
  Random_SetSeed(0);
  EXPECT_EQ(Random_Int(6), 0xCDC05DCFu % 6);
  Random_SetSeed(0);
  EXPECT_EQ(Random_Int(-6), 0xCDC05DCFu % 6);
  Random_SetSeed(0);
  EXPECT_EQ(Random_Int(INT32_MIN), 0xCDC05DCFu % 0x80000000u);
  Random_SetSeed(0);
  EXPECT_EQ(Random_Int(0), 0u);
  EXPECT_EQ(Random_Next(), 0xCDC05DCFu);  // 0 draws nothing
  for (int i = 0; i < 1000; ++i) ASSERT_LT(Random_Int(-6), 6u);
}

}  // namespace
