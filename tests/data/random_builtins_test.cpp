// Random built-ins: ranges, the words each draw consumes (so that sequences
// replay from a seed), and the seed built-ins.
#include <gtest/gtest.h>

#include "builtin_harness.h"
#include "core/random.h"
#include "data/random_builtins.h"

using harness::Call;
using harness::Value;

namespace {

class RandomBuiltins : public ::testing::Test {
 protected:
  void SetUp() override { Random_SetSeed(2101988); }
  void TearDown() override { Random_UseOldVersion(false); }
};

TEST_F(RandomBuiltins, RangesHold) {
  for (int i = 0; i < 500; ++i) {
    double r = Call("random", {-10}).Real();
    EXPECT_TRUE(r > -10 && r <= 0) << r;
    r = Call("random_range", {10, 0}).Real();
    EXPECT_TRUE(r >= 0 && r < 10) << r;
    r = Call("irandom", {2.9}).Real();  // truncated to 2
    EXPECT_TRUE(r == 0 || r == 1 || r == 2) << r;
    r = Call("irandom", {-3}).Real();
    EXPECT_TRUE(r >= -3 && r <= 0 && r == (int)r) << r;
    r = Call("irandom_range", {3, 1}).Real();
    EXPECT_TRUE(r == 1 || r == 2 || r == 3) << r;
  }
  EXPECT_EQ(Call("random", {0}).Real(), 0);
  EXPECT_EQ(Call("random_range", {5, 5}).Real(), 5);
  EXPECT_EQ(Call("irandom", {0}).Real(), 0);
}

// Each built-in draws a fixed number of words: after it, the generator's next
// word is the one a fresh generator gives after that many steps.
TEST_F(RandomBuiltins, WordsDrawn) {
  struct Case {
    const char* name;
    std::vector<Value> args;
    int words;
  } cases[] = {
      {"random", {1}, 1},       {"random_range", {0, 1}, 1}, {"irandom", {5}, 2},
      {"irandom_range", {1, 9}, 2}, {"choose", {}, 0},          {"choose", {"a"}, 1},
      {"choose", {1, 2, 3}, 1}, {"random_get_seed", {}, 0},
  };
  for (Case& c : cases) {
    Random_SetSeed(77);
    harness::CallWith(c.name, c.args);
    uint32_t after = Random_Next();
    Random_SetSeed(77);
    for (int i = 0; i < c.words; ++i) Random_Next();
    EXPECT_EQ(after, Random_Next()) << c.name << " with " << c.args.size() << " arguments";
  }
}

TEST_F(RandomBuiltins, Int64DrawUsesBothWords) {
  // Seeded with 5 the generator's first two words are 425316837 and
  // 2133105510: the draw is 2133105510 * 2^32 + 425316837, reduced by the
  // bound's magnitude and given the bound's sign. The values come from a
  // separate model of the generator.
  const struct {
    int64_t bound;
    int64_t expected;
  } cases[] = {
      {1000000007, 661389417},
      {-1000000007, -661389417},
      {1000000000000000009, 161618404792717716},  // the high word shows only above 2^32
      {4294967296, 425316837},                    // the low word alone: the first one drawn
      {INT64_MIN, -9161618404792717797},          // the most negative bound is sound
  };
  for (const auto& c : cases) {
    Random_SetSeed(5);
    EXPECT_EQ(Random_Int64(c.bound), c.expected) << c.bound;
  }
  // irandom_range over the widest span does not overflow.
  double r = Call("irandom_range", {-9e18, 9e18}).Real();
  EXPECT_TRUE(r >= -9e18 && r <= 9e18);
}

TEST_F(RandomBuiltins, ChooseCopiesAnArgumentWithItsKind) {
  EXPECT_EQ(Call("choose").Real(), 0);
  for (int i = 0; i < 20; ++i) {
    Value r = Call("choose", {"a"});
    EXPECT_EQ(r.Text(), "a");
  }
  bool seen[3] = {};
  for (int i = 0; i < 200; ++i) {
    double r = Call("choose", {0, 1, 2}).Real();
    seen[(int)r] = true;
  }
  EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
}

TEST_F(RandomBuiltins, SeedsReplay) {
  Call("random_set_seed", {12345});
  EXPECT_EQ(Call("random_get_seed").Real(), 12345);
  std::vector<double> first;
  for (int i = 0; i < 10; ++i) first.push_back(Call("random", {100}).Real() + Call("irandom", {50}).Real());
  Call("random_set_seed", {12345});
  for (int i = 0; i < 10; ++i) EXPECT_EQ(first[i], Call("random", {100}).Real() + Call("irandom", {50}).Real());
  Call("random_set_seed", {-1});  // read as unsigned
  EXPECT_EQ(Call("random_get_seed").Real(), 4294967295.0);

  for (const char* name : {"randomize", "randomise"}) {
    double seed = Call(name).Real();
    EXPECT_EQ(Call("random_get_seed").Real(), seed) << name;
    EXPECT_GE(seed, 0);
  }
}

TEST_F(RandomBuiltins, OldVersionSelectsTheOldMask) {
  const struct {
    double flag;
    uint32_t mask;
  } cases[] = {{1, RANDOM_MIX_MASK_OLD}, {0, RANDOM_MIX_MASK}, {7, RANDOM_MIX_MASK_OLD}, {-1, RANDOM_MIX_MASK}};
  for (const auto& c : cases) {
    Call("random_use_old_version", {c.flag});
    EXPECT_EQ(g_Random.mask, c.mask) << c.flag;
  }
}

}  // namespace
