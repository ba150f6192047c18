/*
 * Keeps the ten best scores in one global table and gives scripts the calls that add to, read,
 * clear, draw and style it. The built-ins are thin: they convert their arguments, then store a
 * setting in g_HighScores or call the table functions at the top. The scores stay ordered from
 * best to worst, because HighScore_Add inserts in order and HighScore_Clear makes them all equal.
 * Scripts can reach the built-ins once HighScore_RegisterFunctions has run.
 */
#include "game/highscore_builtins.h"

#include <cstdio>

#include "game/run_state.h"
#include "input/input_state.h"
#include "resources/text_drawing.h"
#include "script/builtin_table.h"

HighScoreTable g_HighScores;

// Walks down past every score that is equal or better and inserts there. With 50, 30, 30, 0 at the
// top, a new 30 stops at index 3 and becomes fourth. After a clear all places hold 0, so a score
// of 0 or less does not enter.
void HighScore_Add(const char* name, int32_t score) {
  HighScoreTable& t = g_HighScores;
  int32_t place = 0;
  while (place < HIGHSCORE_PLACES && t.scores[place] >= score) ++place;
  if (place == HIGHSCORE_PLACES) return;
  // The shift runs from the bottom up so that each entry is copied before it is overwritten; the
  // old tenth entry drops out.
  for (int32_t i = HIGHSCORE_PLACES - 1; i > place; --i) {
    t.names[i] = t.names[i - 1];
    t.scores[i] = t.scores[i - 1];
  }
  // name must not point into the table itself, since the shift has already rewritten those
  // strings.
  t.names[place] = name != nullptr ? name : "";
  t.scores[place] = score;
}

void HighScore_Clear() {
  for (int32_t i = 0; i < HIGHSCORE_PLACES; ++i) {
    // The placeholder is copied in, so changing nobody later does not alter places already filled
    // with the old text.
    g_HighScores.names[i] = g_HighScores.nobody;
    g_HighScores.scores[i] = 0;
  }
}

int32_t HighScore_GetValue(int32_t place) {
  return place >= 1 && place <= HIGHSCORE_PLACES ? g_HighScores.scores[place - 1] : 0;
}
// The pointer leads into the table's own string and holds only until that entry changes. It is not
// null, so callers pass it on unchecked.
const char* HighScore_GetName(int32_t place) {
  return place >= 1 && place <= HIGHSCORE_PLACES ? g_HighScores.names[place - 1].c_str() : "";
}

namespace {

// The table's display: nothing is shown on this platform.
void HighScore_Show(int32_t) {}

std::string TextOf(RValue* args, int i) {
  const char* text = Arg_Text(args, i);
  return text != nullptr ? text : "";
}

#define HIGHSCORE_BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int, RValue* args)

HIGHSCORE_BUILTIN(F_HighscoreShow) {
  (void)result;
  HighScore_Show(Arg_Int32(args, 0));
  IO_Clear();
}
HIGHSCORE_BUILTIN(F_HighscoreSetBackground) {
  (void)result;
  g_HighScores.background = Arg_Int32(args, 0);
}
HIGHSCORE_BUILTIN(F_HighscoreSetBorder) {
  (void)result;
  g_HighScores.border = Arg_Bool(args, 0);
}
// The style is not read.
HIGHSCORE_BUILTIN(F_HighscoreSetFont) {
  (void)result;
  if (args[0].kind != KIND_STRING) return;
  g_HighScores.fontName = TextOf(args, 0);
  g_HighScores.fontSize = Arg_Int32(args, 1);
}
HIGHSCORE_BUILTIN(F_HighscoreSetStrings) {
  (void)result;
  g_HighScores.caption = TextOf(args, 0);
  g_HighScores.nobody = TextOf(args, 1);
  g_HighScores.escape = TextOf(args, 2);
}
HIGHSCORE_BUILTIN(F_HighscoreSetColors) {
  (void)result;
  for (int i = 0; i < 3; ++i) g_HighScores.colours[i] = Arg_Int32(args, i);
}
HIGHSCORE_BUILTIN(F_HighscoreShowExt) {
  (void)result;
  g_HighScores.background = Arg_Int32(args, 1);
  g_HighScores.border = Arg_Bool(args, 2);
  g_HighScores.colours[0] = Arg_Int32(args, 3);
  g_HighScores.colours[1] = Arg_Int32(args, 4);
  g_HighScores.fontName = TextOf(args, 5);
  g_HighScores.fontSize = Arg_Int32(args, 6);
  HighScore_Show(Arg_Int32(args, 0));
  IO_Clear();
}
HIGHSCORE_BUILTIN(F_HighscoreClear) {
  (void)result;
  (void)args;
  HighScore_Clear();
}
HIGHSCORE_BUILTIN(F_HighscoreAdd) {
  (void)result;
  // A copy of its own keeps the text independent of the table that HighScore_Add shifts.
  const std::string name = TextOf(args, 0);
  HighScore_Add(name.c_str(), Arg_Int32(args, 1));
}
HIGHSCORE_BUILTIN(F_HighscoreAddCurrent) {
  (void)result;
  (void)args;
  HighScore_Add("DEFAULT", g_Score);
  IO_Clear();
}
HIGHSCORE_BUILTIN(F_HighscoreValue) { result = RValue_MakeReal(HighScore_GetValue(Arg_Int32(args, 0))); }
HIGHSCORE_BUILTIN(F_HighscoreName) { RValue_SetString(&result, HighScore_GetName(Arg_Int32(args, 0))); }

// Names at x1, scores right-aligned to end at x2, a tenth of the height
// apart (in whole pixels).
HIGHSCORE_BUILTIN(F_DrawHighscore) {
  (void)result;
  const int32_t x1 = Arg_Int32(args, 0), y1 = Arg_Int32(args, 1);
  const int32_t x2 = Arg_Int32(args, 2), y2 = Arg_Int32(args, 3);
  int32_t y = y1;
  for (int32_t place = 1; place <= HIGHSCORE_PLACES; ++place) {
    GR_Text_Draw((float)x1, (float)y, HighScore_GetName(place), -1, -1);
    // The longest 32-bit number, "-2147483648", takes 11 characters and a terminator, so 16 bytes
    // are enough.
    char score[16];
    std::snprintf(score, sizeof score, "%d", HighScore_GetValue(place));
    // The width is measured for each score, so the right edges line up: with x2 at 300, a score 40
    // wide starts at 260.
    GR_Text_Draw((float)(x2 - GR_Text_StringWidth(score, -1, -1)), (float)y, score, -1, -1);
    // The division drops the remainder: a height of 205 gives steps of 20, and the tenth row
    // starts 180 below y1.
    y += (y2 - y1) / 10;
  }
}

constexpr BuiltinDef kHighScoreFunctions[] = {
    {"highscore_show", F_HighscoreShow, 1, 1},
    {"highscore_set_background", F_HighscoreSetBackground, 1, 1},
    {"highscore_set_border", F_HighscoreSetBorder, 1, 1},
    {"highscore_set_font", F_HighscoreSetFont, 3, 3},
    {"highscore_set_strings", F_HighscoreSetStrings, 3, 3},
    {"highscore_set_colors", F_HighscoreSetColors, 3, 3},
    {"highscore_show_ext", F_HighscoreShowExt, 7, 7},
    {"highscore_clear", F_HighscoreClear, 0, 0},
    {"highscore_add", F_HighscoreAdd, 2, 2},
    {"highscore_add_current", F_HighscoreAddCurrent, 0, 0},
    {"highscore_value", F_HighscoreValue, 1, 1},
    {"highscore_name", F_HighscoreName, 1, 1},
    {"draw_highscore", F_DrawHighscore, 4, 4},
};

}  // namespace

void HighScore_RegisterFunctions() { Builtins_Register(kHighScoreFunctions); }
