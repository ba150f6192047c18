// Walk hints: each walk leaves the order it found for the next one, and a
// walk started inside a walk of the same list leaves them alone.
#include <gtest/gtest.h>

#include <vector>

#include "core/walk_hints.h"

namespace {

constexpr WalkHints::Range kRange = {0, 8};

void WalkOver(WalkHints& hints, const std::vector<long>& records) {
  WalkHints::Walk walk(hints);
  for (const long& r : records) walk.Visit(&r, kRange);
}

TEST(WalkHints, EachWalkLeavesTheOrderItFound) {
  WalkHints hints;
  std::vector<long> records(40);
  WalkOver(hints, records);
  EXPECT_EQ(hints.Known(), 40u);
  WalkOver(hints, std::vector<long>(records.begin(), records.begin() + 5));
  EXPECT_EQ(hints.Known(), 5u);
  WalkOver(hints, records);  // grows past the known order again
  EXPECT_EQ(hints.Known(), 40u);
}

// The inner walk would grow the order under the outer walk (which writes
// into it as it goes): it must not touch the hints at all.
TEST(WalkHints, AWalkInsideAWalkOfTheSameListLeavesTheHintsAlone) {
  WalkHints hints;
  std::vector<long> few(4), many(4000);
  WalkOver(hints, few);
  {
    WalkHints::Walk outer(hints);
    for (const long& r : few) {
      outer.Visit(&r, kRange);
      WalkOver(hints, many);
      EXPECT_EQ(hints.Known(), 4u);
    }
  }
  EXPECT_EQ(hints.Known(), 4u);
  WalkOver(hints, many);  // the hints work again after the outer walk
  EXPECT_EQ(hints.Known(), 4000u);
}

}  // namespace
