// The high-score table of ten places (1 is the best) and its built-ins. The
// table's display is a hook that shows nothing on this platform; its settings
// are kept for it.
#pragma once
#include <cstdint>
#include <string>

constexpr int32_t HIGHSCORE_PLACES = 10;

struct HighScoreTable {
  std::string names[HIGHSCORE_PLACES];
  int32_t scores[HIGHSCORE_PLACES] = {};
  // What an empty place shows.
  std::string nobody = "<nobody>";
  std::string caption = "Top Ten Players";
  std::string escape = "press <Escape> to close";
  int32_t background = -1;
  bool border = true;
  int32_t colours[3] = {0, 0, 0};
  std::string fontName = "Arial";
  int32_t fontSize = 10;
  HighScoreTable() {
    for (std::string& name : names) name = nobody;
  }
};
extern HighScoreTable g_HighScores;

// Files the score above the first place with a lower one (a tie goes below);
// nothing when it is not above the tenth place.
void HighScore_Add(const char* name, int32_t score);
// Every place gets the nobody text and score 0.
void HighScore_Clear();
// Place 1..10; 0 and an empty name outside.
int32_t HighScore_GetValue(int32_t place);
const char* HighScore_GetName(int32_t place);

void HighScore_RegisterFunctions();
