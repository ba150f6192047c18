// The score, lives, health and high-score actions, and the caption action.
#include <cstdio>
#include <string>

#include "core/memory_manager.h"
#include "data/string_builtins.h"
#include "data/text_support.h"
#include "game/action_builtins.h"
#include "game/event.h"
#include "game/high_score.h"
#include "game/instance.h"
#include "game/run_state.h"
#include "resources/sprite.h"
#include "resources/sprite_table.h"
#include "resources/text_drawing.h"
#include "script/builtin_table.h"
#include "script/variables.h"
#include "world/room_services.h"

namespace {

// Numbers of the "other" events that Action_SetLives and Action_SetHealth perform when the value
// runs out.
constexpr int32_t kOtherNoMoreLives = 6;
constexpr int32_t kOtherNoMoreHealth = 9;

#define ACTION(name) void name(RValue& result, CInstance* self, CInstance*, int, RValue* args)

// Reads the same global flag that action_set_relative sets for the movement actions.
bool Relative() { return g_ArgumentRelative != 0; }
void Answer(RValue& result, bool yes) { result = RValue_MakeReal(yes ? 1.0 : 0.0); }

// op 1 less, op 2 greater, anything else equal.
template <typename T>
bool Compare(T value, T against, int32_t op) {
  // An unknown operator is not an error: 0, 3 or -1 all test for equality.
  if (op == 1) return value < against;
  if (op == 2) return value > against;
  return value == against;
}

// The value's text with '#' as line breaks (older packages), then the number.
std::string CaptionWithNumber(RValue* caption, int32_t number) {
  // This text is a new buffer owned here, so it is copied into the string before MM_Free releases
  // it. A null text counts as an empty caption.
  char* text = RValue_ToNewText(caption);
  Support_HashToNewline(text);
  std::string out = text != nullptr ? text : "";
  MM_Free(text);
  // The longest number, -2147483648, needs 11 characters and the terminator, so 16 bytes are
  // enough.
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", number);
  return out + digits;
}

// Shared by the score and lives drawing: arguments 0 and 1 are the position, moved by the instance
// when relative, and argument 2 is the caption. "Lives: " with 3 is drawn as "Lives: 3".
void DrawCaptionAndNumber(CInstance* self, RValue* args, int32_t number) {
  float x = Arg_Float(args, 0), y = Arg_Float(args, 1);
  if (Relative() && self != nullptr) x += self->i_x, y += self->i_y;
  GR_Text_Draw(x, y, CaptionWithNumber(&args[2], number).c_str(), -1, -1);
}

// The score is written directly, since no event depends on it. The relative sum is unsigned so
// that it wraps instead of overflowing a signed number.
ACTION(F_ActionSetScore) {
  (void)self, (void)result;
  const int32_t value = Arg_Int32(args, 0);
  g_Score = Relative() ? (int32_t)((uint32_t)g_Score + (uint32_t)value) : value;
}
// Compared as doubles, so a fraction counts: a score of 10 is less than 10.5. F_ActionIfLife
// compares whole numbers instead.
ACTION(F_ActionIfScore) {
  (void)self;
  const double value = Arg_Real(args, 0);
  Answer(result, Compare<double>(g_Score, value, Arg_Int32(args, 1)));
}
ACTION(F_ActionDrawScore) {
  (void)result;
  DrawCaptionAndNumber(self, args, g_Score);
}
// Draws in a 200 by 200 box around the room's centre: a 640 by 480 room gives (220, 140) to (420,
// 340). The arguments are not used.
ACTION(F_ActionHighscoreShow) {
  (void)self, (void)result, (void)args;
  const int32_t w = g_CurrentRoom != nullptr ? g_CurrentRoom->width / 2 : 0;
  const int32_t h = g_CurrentRoom != nullptr ? g_CurrentRoom->height / 2 : 0;
  HighScore_Draw(w - 100, h - 100, w + 100, h + 100);
}
ACTION(F_ActionHighscoreClear) {
  (void)self, (void)result, (void)args;
  HighScore_Clear();
}
// Goes through Action_SetLives rather than writing g_Lives, so that running out of lives performs
// its event.
ACTION(F_ActionSetLife) {
  (void)self, (void)result;
  const int32_t value = Arg_Int32(args, 0);
  Action_SetLives(Relative() ? (int32_t)((uint32_t)g_Lives + (uint32_t)value) : value);
}
ACTION(F_ActionIfLife) {
  (void)self;
  const int32_t value = Arg_Int32(args, 0);
  Answer(result, Compare<int32_t>(g_Lives, value, Arg_Int32(args, 1)));
}
ACTION(F_ActionDrawLife) {
  (void)result;
  DrawCaptionAndNumber(self, args, g_Lives);
}
ACTION(F_ActionDrawLifeImages) {
  (void)result;
  float x = Arg_Float(args, 0), y = Arg_Float(args, 1);
  const int32_t spriteIndex = Arg_Int32(args, 2);
  // A sprite that doesn't exist draws nothing and reports nothing.
  if (!Sprite_Exists(spriteIndex)) return;
  CSprite* sprite = Sprite_Get(spriteIndex);
  if (Relative() && self != nullptr) x += self->i_x, y += self->i_y;
  // One image for each life, a sprite width apart: 3 lives with a 32 wide sprite at x 10 are drawn
  // at 10, 42 and 74. With zero or fewer lives the loop doesn't run.
  for (int32_t i = 0; i < g_Lives; ++i)
    SpriteDraw(sprite, 0, x + (float)i * (float)sprite->width, y, 1.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0f);
}
ACTION(F_ActionSetHealth) {
  (void)self, (void)result;
  const double value = Arg_Real(args, 0);
  Action_SetHealth(Relative() ? g_Health + value : value);
}
ACTION(F_ActionIfHealth) {
  (void)self;
  const double value = Arg_Real(args, 0);
  Answer(result, Compare<double>(g_Health, value, Arg_Int32(args, 1)));
}
// The caption texts are checked as strings (a wrong kind is reported) and
// kept as new texts.
void KeepCaption(int32_t which, RValue* args, int i) {
  const char* text = Arg_Text(args, i);
  RValue copy;
  RValue_InitString(&copy, text != nullptr ? text : "");
  Variable_SetStringVar(which, &copy);
  RValue_Free(&copy);
}
// The arguments come in pairs of a show flag and a caption text, for score, lives and health in
// that order.
ACTION(F_ActionSetCaption) {
  (void)self, (void)result;
  g_CaptionSetByScript = 1;
  g_ShowScore = Arg_Bool(args, 0) ? 1 : 0;
  KeepCaption(STRING_VAR_CAPTION_SCORE, args, 1);
  g_ShowLives = Arg_Bool(args, 2) ? 1 : 0;
  KeepCaption(STRING_VAR_CAPTION_LIVES, args, 3);
  g_ShowHealth = Arg_Bool(args, 4) ? 1 : 0;
  KeepCaption(STRING_VAR_CAPTION_HEALTH, args, 5);
}

// The high-score table action accepts eleven arguments although its body reads none of them, so
// scripts that pass them still match.
const BuiltinDef kScoreActions[] = {
    {"action_set_score", F_ActionSetScore, 1, 1},
    {"action_if_score", F_ActionIfScore, 2, 2},
    {"action_draw_score", F_ActionDrawScore, 3, 3},
    {"action_highscore_show", F_ActionHighscoreShow, 11, 11},
    {"action_highscore_clear", F_ActionHighscoreClear, 0, 0},
    {"action_set_life", F_ActionSetLife, 1, 1},
    {"action_if_life", F_ActionIfLife, 2, 2},
    {"action_draw_life", F_ActionDrawLife, 3, 3},
    {"action_draw_life_images", F_ActionDrawLifeImages, 3, 3},
    {"action_set_health", F_ActionSetHealth, 1, 1},
    {"action_if_health", F_ActionIfHealth, 2, 2},
    {"action_set_caption", F_ActionSetCaption, 6, 6},
};

}  // namespace

// The event is performed only on the step from above zero to zero or below: 1 to 0 and 3 to -2
// trigger it, 0 to -1 doesn't. The new value is stored first, so the event sees it and may set
// lives again without being overwritten.
void Action_SetLives(int32_t lives) {
  const int32_t old = g_Lives;
  g_Lives = lives;
  if (old > 0 && lives <= 0) PerformEventAll(EV_OTHER, kOtherNoMoreLives);
}

// Follows the same rule as Action_SetLives, on a fractional value: 0.5 to 0 performs the event,
// 0.5 to 0.25 doesn't.
void Action_SetHealth(double health) {
  const double old = g_Health;
  g_Health = health;
  if (old > 0.0 && health <= 0.0) PerformEventAll(EV_OTHER, kOtherNoMoreHealth);
}

void Action_RegisterScoreFunctions() { Builtins_Register(kScoreActions); }
