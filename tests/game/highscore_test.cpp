// The high-score table: places filled by score with ties going below, a
// score not above the tenth left out, clearing to the nobody text, the
// current score filed as "DEFAULT", and places outside 1..10.
#include <gtest/gtest.h>

#include "builtin_call.h"
#include "game/high_score.h"
#include "game/run_state.h"
#include "interaction_state.h"
#include "run_settings_builder.h"

namespace {

using builtincall::Call;
using builtincall::Number;

std::string Name(double place) {
  RValue result = Call("highscore_name", {place});
  std::string name = result.Kind() == KIND_STRING ? RValue_GetStringPointer(&result) : "<not a string>";
  RValue_Free(&result);
  return name;
}

class HighScoreBuiltinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int32_t id = -1;
    if (!Function_Find("highscore_add", &id)) HighScore_RegisterFunctions();
    state_.FreshHighScores();
  }
  harness::RunSettings settings_;
  harness::InteractionState state_;
};

TEST_F(HighScoreBuiltinTest, ScoresTakeTheirPlacesWithTiesBelow) {
  Call("highscore_clear");
  Call("highscore_add", {std::string("ann"), 50.0});
  Call("highscore_add", {std::string("bob"), 70.0});
  Call("highscore_add", {std::string("cy"), 50.0});  // a tie goes below ann
  EXPECT_EQ(Name(1), "bob");
  EXPECT_EQ(Name(2), "ann");
  EXPECT_EQ(Name(3), "cy");
  EXPECT_EQ(Number("highscore_value", {3.0}), 50);
  EXPECT_EQ(Name(4), "<nobody>");
  EXPECT_EQ(Number("highscore_value", {4.0}), 0);
  // Places 4..10 hold 0: a score of 0 is not above the tenth.
  Call("highscore_add", {std::string("zero"), 0.0});
  for (double p = 1; p <= 10; ++p) EXPECT_NE(Name(p), "zero");
  // Outside the table.
  EXPECT_EQ(Number("highscore_value", {0.0}), 0);
  EXPECT_EQ(Name(11), "");
}

TEST_F(HighScoreBuiltinTest, TheCurrentScoreIsFiledAsDefault) {
  settings_.Score(1234);
  Call("highscore_add_current");
  EXPECT_EQ(Name(1), "DEFAULT");
  EXPECT_EQ(Number("highscore_value", {1.0}), 1234);
}

TEST_F(HighScoreBuiltinTest, ClearingWritesTheNobodyTextSetByTheGame) {
  Call("highscore_add", {std::string("ann"), 5.0});
  Call("highscore_set_strings", {std::string("Best"), std::string("(empty)"), std::string("Esc")});
  Call("highscore_clear");
  for (double p = 1; p <= 10; ++p) {
    EXPECT_EQ(Name(p), "(empty)");
    EXPECT_EQ(Number("highscore_value", {p}), 0);
  }
  EXPECT_EQ(g_HighScoreDisplay.caption, "Best");
}

}  // namespace
