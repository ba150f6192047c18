// The high-score built-ins: the table's operations and the display settings
// they keep. There is no high-score window: the show built-ins store their
// settings and call the display hook, which does nothing.
#include "game/high_score.h"
#include "game/run_state.h"
#include "input/input_services.h"
#include "script/builtin_table.h"

namespace {

#define HS_BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int, RValue* args)

// A null text becomes the empty string, because building a std::string from a null pointer is
// undefined.
std::string TextArg(RValue* args, int i) {
  const char* text = Arg_Text(args, i);
  return text != nullptr ? text : "";
}

HS_BUILTIN(F_HighscoreShow) {
  (void)result;
  // The number is converted and then dropped, since the display hook takes no argument.
  Arg_Int32(args, 0);
  HighScore_Show();
  Input_Clear();
}
HS_BUILTIN(F_HighscoreSetBackground) {
  (void)result;
  g_HighScoreDisplay.background = Arg_Int32(args, 0);
}
HS_BUILTIN(F_HighscoreSetBorder) {
  (void)result;
  g_HighScoreDisplay.border = Arg_Bool(args, 0);
}
HS_BUILTIN(F_HighscoreSetFont) {
  (void)result;
  // A font name that is not a string leaves both the name and the size as they were. The third
  // argument is not read.
  if (args[0].Kind() != KIND_STRING) return;
  g_HighScoreDisplay.fontName = TextArg(args, 0);
  g_HighScoreDisplay.fontSize = Arg_Int32(args, 1);
}
HS_BUILTIN(F_HighscoreSetStrings) {
  (void)result;
  g_HighScoreDisplay.caption = TextArg(args, 0);
  g_HighScoreDisplay.nobody = TextArg(args, 1);
  g_HighScoreDisplay.escape = TextArg(args, 2);
}
HS_BUILTIN(F_HighscoreSetColours) {
  (void)result;
  g_HighScoreDisplay.backColour = Arg_UInt32(args, 0);
  g_HighScoreDisplay.newColour = Arg_UInt32(args, 1);
  g_HighScoreDisplay.otherColour = Arg_UInt32(args, 2);
}
HS_BUILTIN(F_HighscoreShowExt) {
  (void)result;
  // The settings start at argument 1; argument 0 is only converted further down. backColour is not
  // among them and keeps its last value.
  g_HighScoreDisplay.background = Arg_Int32(args, 1);
  g_HighScoreDisplay.border = Arg_Bool(args, 2);
  g_HighScoreDisplay.newColour = Arg_UInt32(args, 3);
  g_HighScoreDisplay.otherColour = Arg_UInt32(args, 4);
  g_HighScoreDisplay.fontName = TextArg(args, 5);
  g_HighScoreDisplay.fontSize = Arg_Int32(args, 6);
  Arg_Int32(args, 0);
  HighScore_Show();
  Input_Clear();
}
HS_BUILTIN(F_HighscoreClear) {
  (void)result, (void)args;
  HighScore_Clear();
}
HS_BUILTIN(F_HighscoreAdd) {
  (void)result;
  // The name is copied before the score is converted, so the pointer handed to HighScore_Add
  // belongs to this function and stays valid through the call.
  const std::string name = TextArg(args, 0);
  HighScore_Add(name.c_str(), Arg_Int32(args, 1));
}
HS_BUILTIN(F_HighscoreAddCurrent) {
  (void)result, (void)args;
  // The entry is filed under the literal name "DEFAULT", with the run's score as it stands at this
  // moment.
  HighScore_Add("DEFAULT", g_Score);
  Input_Clear();
}
HS_BUILTIN(F_HighscoreValue) { result = RValue_MakeReal(HighScore_GetValue(Arg_Int32(args, 0))); }
HS_BUILTIN(F_HighscoreName) {
  // A place outside 1..10 has no name and comes back as null, which is turned into the empty
  // string below.
  const char* name = HighScore_GetName(Arg_Int32(args, 0));
  RValue_Free(&result);
  RValue_InitString(&result, name != nullptr ? name : "");
}
HS_BUILTIN(F_DrawHighscore) {
  (void)result;
  HighScore_Draw(Arg_Int32(args, 0), Arg_Int32(args, 1), Arg_Int32(args, 2), Arg_Int32(args, 3));
}

// The functions index args without looking at the argument count they are passed, so the counts in
// a row must cover the highest index its function reads: highscore_show_ext reads 0 to 6 and needs
// 7. Raise the counts together with any new argument.
const BuiltinDef kHighScoreFunctions[] = {
    {"highscore_show", F_HighscoreShow, 1, 1},
    {"highscore_set_background", F_HighscoreSetBackground, 1, 1},
    {"highscore_set_border", F_HighscoreSetBorder, 1, 1},
    {"highscore_set_font", F_HighscoreSetFont, 3, 3},
    {"highscore_set_strings", F_HighscoreSetStrings, 3, 3},
    {"highscore_set_colors", F_HighscoreSetColours, 3, 3},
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
