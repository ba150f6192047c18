// The question, control, drawing, particle and CD actions, and the names kept
// for old games that do nothing.
#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>

#include "audio/cd_audio.h"
#include "audio/sound_tables.h"
#include "core/file_system.h"
#include "core/memory_manager.h"
#include "core/random.h"
#include "core/run_settings.h"
#include "core/show_message.h"
#include "data/data_run_state.h"
#include "data/string_builtins.h"
#include "data/text_support.h"
#include "game/action_builtins.h"
#include "game/event.h"
#include "game/collision_queries.h"
#include "game/game_clock.h"
#include "game/game_save.h"
#include "game/input_query.h"
#include "game/instance.h"
#include "game/instance_commands.h"
#include "game/object.h"
#include "game/run_state.h"
#include "graphics/draw_colour.h"
#include "graphics/primitives_2d.h"
#include "graphics/window_control.h"
#include "input/input_services.h"
#include "input/input_state.h"
#include "resources/background.h"
#include "resources/background_table.h"
#include "resources/sprite.h"
#include "resources/sprite_runtime.h"
#include "resources/sprite_table.h"
#include "resources/text_drawing.h"
#include "script/builtin_table.h"
#include "script/error_report.h"
#include "script/interpreter/vm_error.h"
#include "script/scripts.h"
#include "script/value_compare.h"
#include "services/service_registrar.h"
#include "world/effects.h"
#include "world/particle_systems.h"
#include "world/room_services.h"

namespace {

// The bodies index args directly and have no name for the int parameter, so the highest index a
// body reads has to stay below the argument count in its kControlActions row.
#define ACTION(name) void name(RValue& result, CInstance* self, CInstance* other, int, RValue* args)

// The flag is a global and not an argument, so it has to hold the value for this action before the
// built-in is called.
bool Relative() { return g_ArgumentRelative != 0; }
void Answer(RValue& result, bool yes) { result = RValue_MakeReal(yes ? 1.0 : 0.0); }
// Shifts a point in place by the instance's position. With the instance at (100, 50), a relative
// (10, -5) becomes (110, 45). When the flag is off or there is no instance, the point stays as
// given.
void Place(const CInstance* self, float* x, float* y) {
  if (Relative() && self != nullptr) *x += self->i_x, *y += self->i_y;
}

// The value's text (whole numbers without decimals, others with two), with
// '#' turned into line breaks when asked.
std::string TextOf(RValue* value, bool hashLines) {
  // The text is a fresh allocation that belongs to this function. The rewrite works in place, so
  // it has to come before the copy into the string, and the free has to come after it. A null text
  // ends up as an empty string.
  char* text = RValue_ToNewText(value);
  if (hashLines) Support_HashToNewline(text);
  std::string out = text != nullptr ? text : "";
  MM_Free(text);
  return out;
}

// A missing hook and a null caption both give an empty string, so the dialogs get a usable title
// pointer in either case.
std::string CaptionNow() {
  const MessageWindowHooks& hooks = ShowMessage_WindowHooks();
  const char* caption = hooks.caption ? hooks.caption() : nullptr;
  return caption ? caption : "";
}

// ---- questions ----

ACTION(F_ActionIf) {
  (void)self, (void)other;
  // The value is handed on as it is and does not go through Answer, so the test of what counts as
  // true is left to the compiled list.
  RValue_Copy(&result, &args[0]);
}

// Shared by action_if_empty and action_if_collision. The third argument picks the query: 0 asks
// Query_PlaceFree, another value Query_PlaceEmpty. Without an instance the result is false, which
// the collision question has to tell apart from an occupied place.
bool PlaceEmptyOrFree(CInstance* self, RValue* args) {
  float x = Arg_Float(args, 0), y = Arg_Float(args, 1);
  const int32_t which = Arg_Int32(args, 2);
  if (self == nullptr) return false;
  Place(self, &x, &y);
  return which != 0 ? Query_PlaceEmpty(self, x, y) : Query_PlaceFree(self, x, y);
}
ACTION(F_ActionIfEmpty) {
  (void)other;
  Answer(result, PlaceEmptyOrFree(self, args));
}
ACTION(F_ActionIfCollision) {
  (void)other;
  // The instance is tested here as well because the helper returns false without one, and the
  // negation alone would turn that into a collision. With the test, both questions answer 0 when
  // there is no instance.
  Answer(result, self != nullptr && !PlaceEmptyOrFree(self, args));
}
ACTION(F_ActionIfObject) {
  (void)other;
  const int32_t object = Arg_Int32(args, 0);
  float x = Arg_Float(args, 1), y = Arg_Float(args, 2);
  // Without an instance there is nothing to test at the place, so the answer is 0 and the query is
  // not reached.
  if (self == nullptr) return Answer(result, false);
  Place(self, &x, &y);
  Answer(result, Query_PlaceMeeting(self, object, x, y));
}
ACTION(F_ActionIfNumber) {
  (void)self, (void)other;
  const int32_t object = Arg_Int32(args, 0);
  const double number = Arg_Real(args, 1);
  const int32_t op = Arg_Int32(args, 2);
  // The count is held as a double so that a fractional number is compared without being cut: 3
  // instances against 2.5 with operator 2 (greater) answers 1. Operator 1 is less, and values
  // other than 1 and 2 mean equal.
  const double n = Query_CountInstances(object);
  Answer(result, op == 1 ? n < number : op == 2 ? n > number : n == number);
}
ACTION(F_ActionIfQuestion) {
  (void)self, (void)other;
  // The temporary strings live until the end of this full expression, so both pointers stay valid
  // while the question is open.
  Answer(result, InputQuery_ShowQuestion(CaptionNow().c_str(), TextOf(&args[0], true).c_str()));
  // Input gathered around the dialog is dropped after it closes, so the key or click that answered
  // it does not also act in the game.
  Input_Clear();
}
ACTION(F_ActionIfDice) {
  (void)self, (void)other;
  const double sides = Arg_Real(args, 0);
  // A die of one side or fewer comes up without a draw, which also keeps zero and negative counts
  // away from Random_Int.
  if (sides <= 1.0) return Answer(result, true);
  // The die is counted in thousandths so that fractional sides keep their meaning: 2.5 sides
  // become a range of 2500.
  const double range = std::nearbyint(sides * 1000.0);
  // Random_Int takes a 32-bit count: a die that large never comes up.
  if (range > 2147483647.0) return Answer(result, false);
  // Draws up to 1000 count as a yes, so 4 sides, a range of 4000, come up about one time in four.
  Answer(result, Random_Int((int32_t)range) < 1001);
}
ACTION(F_ActionIfMouse) {
  (void)self, (void)other;
  const int32_t button = Arg_Int32(args, 0);
  // Held and just pressed both count as a yes. A number outside 1 to 3 takes the other branch,
  // which answers 1 when IO_GetMouseButton reports 0.
  if (button >= 1 && button <= 3) {
    // The action numbers buttons 1 left, 2 right, 3 middle, as the input does.
    Answer(result, IO_ButtonDown(button, 0) || IO_ButtonPressed(button, 0));
  } else {
    Answer(result, IO_GetMouseButton(0) == 0);
  }
}
// Both coordinates must lie on their grid, and without an instance the answer is 0.
ACTION(F_ActionIfAligned) {
  (void)other;
  const double hsnap = Arg_Real(args, 0), vsnap = Arg_Real(args, 1);
  // Measures the distance to the nearest multiple of the snap, with a tolerance for positions
  // built up from fractions. With a snap of 16, 47.9995 is 0.0005 away from 48 and passes, while
  // 50 is 2 away and fails. A snap of 0 or below switches the test off for that axis and avoids
  // the division by zero.
  auto onGrid = [](double v, double snap) {
    return snap <= 0.0 || std::fabs(v - std::nearbyint(v / snap) * snap) < 0.001;
  };
  Answer(result, self != nullptr && onGrid(self->i_x, hsnap) && onGrid(self->i_y, vsnap));
}
ACTION(F_ActionIfVariable) {
  (void)self, (void)other;
  const int32_t op = Arg_Int32(args, 2);
  // The comparison gives a signed result that is read against 0 below, and g_DsPrecision is handed
  // in as its precision.
  const int32_t c = DS_CompareValues(&args[0], &args[1], g_DsPrecision);
  bool yes;
  // Operators 1 to 4 are less, greater, less or equal, and greater or equal; other numbers mean
  // equal. For a whole number c < 1 is the same as c <= 0. Comparing 5 with 7 gives a negative c,
  // so operators 1 and 3 answer 1.
  switch (op) {
    case 1: yes = c < 0; break;
    case 2: yes = c > 0; break;
    case 3: yes = c < 1; break;
    case 4: yes = c >= 0; break;
    default: yes = c == 0; break;
  }
  Answer(result, yes);
}

// ---- control ----

ACTION(F_ActionExecuteScript) {
  // args[0] is the script and args[1] to args[5] are its arguments, so copies[0] takes args[1].
  // The script gets these five whether or not it uses them.
  const int32_t script = Arg_Int32(args, 0);
  RValue copies[5];
  for (int i = 0; i < 5; ++i) {
    // The array is a local, so a slot is given a defined value before RValue_Copy writes to it.
    copies[i] = RValue_MakeUndefined();
    RValue_Copy(&copies[i], &args[1 + i]);
  }
  Script_Perform(script, self, other, 5, &result, copies);
  // An error raised while the script ran is reported here, once the script has returned. The text
  // pointer is tested separately because the pending flag alone does not prove there is a text to
  // show.
  if (g_CodeErrorPending && g_CodeErrorText != nullptr) Error_ShowRuntime(g_CodeErrorText->text, false);
  // The copies belong to this function, so they are released after the run, when the script no
  // longer needs them.
  for (RValue& copy : copies) RValue_Free(&copy);
}
ACTION(F_ActionInherited) {
  (void)result, (void)args;
  // The climb starts at the object whose event is running, not at the instance's own object.
  // Starting from the instance's object would lead a parent's event that inherits again back to
  // the same parent.
  const CObject* object = Object_Get(g_EventObject);
  if (object == nullptr || object->parent == nullptr) return;
  // The parent is held both as a pointer and as an index. The event is performed by index, so the
  // index is checked as well as the pointer.
  if (!Object_Exists(object->parentIndex)) return;
  // The same event type and number run again with the same self and other; only the object that
  // supplies the event changes.
  PerformObjectEvent(self, other, object->parentIndex, g_EventType, g_EventNumber);
}
ACTION(F_ActionMessage) {
  (void)self, (void)other, (void)result;
  // As with the question, the message is shown first and the input forgotten afterwards, so the
  // key that closed it is not seen by the game.
  InputQuery_ShowMessage(CaptionNow().c_str(), TextOf(&args[0], true).c_str());
  Input_Clear();
}
ACTION(F_ActionShowInfo) {
  (void)self, (void)other, (void)result, (void)args;
  // No screen is shown here; the action's one effect is that waiting input is forgotten.
  Input_Clear();
}
// Null until Action_SetVideoShow fills it. F_ActionShowVideo reads it on each call, so a change
// takes effect with the next action.
ActionVideoShow s_videoShow = nullptr;

ACTION(F_ActionShowVideo) {
  (void)self, (void)other, (void)result;
  const char* file = Arg_Text(args, 0);
  const bool full = Arg_Bool(args, 1);
  const bool loop = Arg_Bool(args, 2);
  if (s_videoShow != nullptr) {
    // A null name is passed as an empty text, so the hook need not handle null. The hook makes its
    // own report and clears the input, hence the return before the lines below, which do that work
    // when there is no hook.
    s_videoShow(file != nullptr ? file : "", full, loop);
    return;
  }
  Error_ShowRuntime("Video file not found (or name too long).", false);
  Input_Clear();
}
ACTION(F_ActionEndGame) {
  (void)self, (void)other, (void)result, (void)args;
  Command_EndGame();
}
ACTION(F_ActionRestartGame) {
  (void)self, (void)other, (void)result, (void)args;
  Command_RestartGame();
}
ACTION(F_ActionSaveGame) {
  (void)self, (void)other, (void)result;
  Game_Save(Arg_Text(args, 0));
}
// Loads nothing itself: it stores the file name and leaves a request in g_NewRoom, so the running
// event can finish before the game state is replaced.
ACTION(F_ActionLoadGame) {
  (void)self, (void)other, (void)result;
  const char* name = Arg_Text(args, 0);
  MM_Free(g_QueuedLoadFileName);
  // The queue keeps its own copy because the request outlives the argument. The earlier name is
  // freed first, so of two load actions in a row the later one's file is used.
  g_QueuedLoadFileName = name != nullptr ? MM_CopyText(name) : nullptr;
  // The request shares g_NewRoom with room changes, so it replaces one that was already waiting
  // there.
  g_NewRoom = RoomRequest_LoadGame;
}

// The checks of the replace actions: the resource and the file must exist.
bool ReplaceAllowed(bool exists, const char* file) {
  // The resource is checked before the file, so a call with both missing gives one report, about
  // the resource.
  if (!exists) {
    Error_ShowRuntime("Trying to replace non-existing resource.", false);
    return false;
  }
  // A null name counts as a missing file and is caught before Support_FileExists is asked.
  if (file == nullptr || !Support_FileExists(file)) {
    Error_ShowRuntime("File does not exist.", false);
    return false;
  }
  return true;
}
ACTION(F_ActionReplaceSprite) {
  (void)self, (void)other, (void)result;
  const int32_t index = Arg_Int32(args, 0);
  const char* file = Arg_Text(args, 1);
  const int32_t frames = Arg_Int32(args, 2);
  CSprite* sprite = Sprite_Get(index);
  if (!ReplaceAllowed(sprite != nullptr, file)) return;
  // The sprite's present settings are carried over, so a replacement changes the picture and the
  // frame count but not the origin, precision or smoothing. They are read before Sprite_Replace,
  // which works on that same sprite index.
  SpriteBuildOptions options;
  options.frames = frames;
  options.precise = sprite->precise;
  options.transparent = sprite->transparent;
  options.smooth = sprite->smooth;
  options.preload = sprite->preload;
  options.xOrigin = sprite->xOrigin;
  options.yOrigin = sprite->yOrigin;
  // The two settings are opposites: a sprite marked transparent is rebuilt without the file's
  // alpha kept, another one with it.
  options.keepAlpha = !sprite->transparent;
  Sprite_Replace(index, file, options);
}
ACTION(F_ActionReplaceSound) {
  (void)self, (void)other, (void)result;
  const int32_t index = Arg_Int32(args, 0);
  const char* file = Arg_Text(args, 1);
  if (!ReplaceAllowed(Sound_Exists(index), file)) return;
  // Read after ReplaceAllowed has confirmed the index, since the pointer is used without a null
  // test. The kind and preload settings of the old sound carry over to the new file.
  const CSound* sound = Sound_Data(index);
  Sound_Replace(index, file, sound->kind, sound->preload != 0);
}
ACTION(F_ActionReplaceBackground) {
  (void)self, (void)other, (void)result;
  const int32_t index = Arg_Int32(args, 0);
  const char* file = Arg_Text(args, 1);
  if (!ReplaceAllowed(Background_Exists(index), file)) return;
  // The index has passed the check above, so the pointer is used directly. As with sprites, the
  // old settings are handed to the replacement.
  const CBackground* background = Background_Get(index);
  Background_Replace(index, file, background->GetTransparent(), background->GetSmooth(), background->GetPreload());
}
ACTION(F_ActionSetCursor) {
  (void)self, (void)other, (void)result;
  const int32_t sprite = Arg_Int32(args, 0);
  const int32_t show = Arg_Int32(args, 1);
  // The sprite is stored whatever the second argument says. That argument affects the window's own
  // cursor alone: above 0 it passes 0, otherwise -1.
  g_CursorSprite = sprite;
  GR_Window_SetCursor(show > 0 ? 0 : -1);
}

// Only web addresses are opened, each as one argument of the desktop's
// handler: a text that is not an http or https address (a local program, a
// file, a shell command) is refused.
bool IsWebAddress(const char* text) {
  if (text == nullptr) return false;
  const char* rest = nullptr;
  if (strncasecmp(text, "http://", 7) == 0) rest = text + 7;
  else if (strncasecmp(text, "https://", 8) == 0) rest = text + 8;
  if (rest == nullptr || *rest == '\0') return false;
  for (const char* p = text; *p != '\0'; ++p) {
    // Control characters are refused anywhere in the text. The cast matters where char is signed:
    // without it the bytes of non-ASCII letters would be negative, fall below 0x20 and be refused
    // as well.
    if ((unsigned char)*p < 0x20 || *p == 0x7F) return false;
  }
  return true;
}
ACTION(F_ActionWebpage) {
  (void)self, (void)other, (void)result;
  const char* text = Arg_Text(args, 0);
  // A refused text does not reach Services_OpenUrl, because the first test ends the condition. A
  // refusal and a failed opening give the same report.
  if (!IsWebAddress(text) || !Services_OpenUrl(text)) Error_ShowRuntime("Failed to open the webpage.", false);
}
ACTION(F_ActionFullscreen) {
  (void)self, (void)other, (void)result;
  const int32_t mode = Arg_Int32(args, 0);
  // 1 asks for a window and 2 for full screen; other values switch from the present state to the
  // opposite one.
  if (mode == 1) GR_Window_SetFullscreen(false);
  else if (mode == 2) GR_Window_SetFullscreen(true);
  else GR_Window_SetFullscreen(!GR_Window_GetFullscreen());
}
ACTION(F_ActionSnapshot) {
  (void)self, (void)other, (void)result;
  Command_SaveScreen(Arg_Text(args, 0));
}

// The frames per second the effects were made for, over the measured rate.
double EffectTimeFactor() {
  int32_t target = 0;
  // The flag decides where the intended rate comes from: the frame timer when it is set, the
  // current room's speed when it is not. With the flag off and no current room, the target stays
  // 0.
  if (g_PackageV2)
    target = (int32_t)g_FrameTimer.GetFPS();
  else if (g_CurrentRoom != nullptr)
    target = g_CurrentRoom->speed;
  return Effect_TimeFactor(target, g_Fps);
}
ACTION(F_ActionEffect) {
  (void)other, (void)result;
  const int32_t kind = Arg_Int32(args, 0);
  float x = Arg_Float(args, 1), y = Arg_Float(args, 2);
  // The colour is read unsigned and then cast, because Effect_Create is given it as a signed
  // number.
  const int32_t size = Arg_Int32(args, 3), colour = (int32_t)Arg_UInt32(args, 4);
  const bool above = Arg_Bool(args, 5);
  // Moves the point alone; the size argument is not affected by the relative flag.
  Place(self, &x, &y);
  Effect_Create(above, kind, x, y, size, colour, EffectTimeFactor());
}

// ---- drawing ----

ACTION(F_ActionColour) {
  (void)self, (void)other, (void)result;
  GR_Draw_SetColour(Arg_UInt32(args, 0));
}
ACTION(F_ActionFont) {
  (void)self, (void)other, (void)result;
  const int32_t font = Arg_Int32(args, 0), align = Arg_Int32(args, 1);
  // Both settings stay in force for later text, since the drawing actions below pass neither a
  // font nor an alignment.
  GR_Text_SetFont(font);
  GR_Text_SetHAlign(align);
}
ACTION(F_ActionDrawSprite) {
  (void)other, (void)result;
  const int32_t index = Arg_Int32(args, 0);
  float x = Arg_Float(args, 1), y = Arg_Float(args, 2);
  const int32_t subimage = Arg_Int32(args, 3);
  if (!Sprite_Exists(index)) {
    Error_ShowRuntime("Trying to draw a non-existing sprite.", false);
    return;
  }
  // A negative subimage means the instance's own current image, with the fraction dropped: an
  // image index of 2.7 draws image 2. Without an instance the negative number is passed on
  // unchanged.
  const int32_t frame = subimage >= 0 || self == nullptr ? subimage : (int32_t)std::floor(self->i_imageindex);
  // The shift comes after the existence check, and the sprite is then drawn at its normal scale,
  // without rotation.
  Place(self, &x, &y);
  SpriteDraw(Sprite_Get(index), frame, x, y, 1.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0f);
}
ACTION(F_ActionDrawBackground) {
  (void)other, (void)result;
  const int32_t index = Arg_Int32(args, 0);
  float x = Arg_Float(args, 1), y = Arg_Float(args, 2);
  // One argument switches the tiling for both directions, so a background cannot be tiled along
  // one axis alone through this action.
  const bool tiled = Arg_Int32(args, 3) > 0;
  if (!Background_Exists(index)) {
    Error_ShowRuntime("Trying to draw a non-existing background.", false);
    return;
  }
  Place(self, &x, &y);
  // The room's size is handed over with the tiling flags. With no current room it is 0 by 0.
  const float w = g_CurrentRoom != nullptr ? (float)g_CurrentRoom->width : 0.0f;
  const float h = g_CurrentRoom != nullptr ? (float)g_CurrentRoom->height : 0.0f;
  Background_Get(index)->DrawTiled(x, y, 1.0f, 1.0f, tiled, tiled, 0.0f, 0.0f, w, h, 0xFFFFFF, 1.0f);
}
ACTION(F_ActionDrawText) {
  (void)other, (void)result;
  const std::string text = TextOf(&args[0], true);
  float x = Arg_Float(args, 1), y = Arg_Float(args, 2);
  Place(self, &x, &y);
  GR_Text_Draw(x, y, text.c_str(), -1, -1);
}
ACTION(F_ActionDrawTextTransformed) {
  (void)other, (void)result;
  const std::string text = TextOf(&args[0], true);
  float x = Arg_Float(args, 1), y = Arg_Float(args, 2);
  const float xscale = Arg_Float(args, 3), yscale = Arg_Float(args, 4), angle = Arg_Float(args, 5);
  Place(self, &x, &y);
  GR_Text_DrawTransformed(x, y, text.c_str(), -1, -1, xscale, yscale, angle);
}
ACTION(F_ActionDrawVariable) {
  (void)other, (void)result;
  // Unlike the text actions, this one leaves "#" as it is, so a variable holding "a#b" shows its
  // real content.
  const std::string text = TextOf(&args[0], false);
  float x = Arg_Float(args, 1), y = Arg_Float(args, 2);
  Place(self, &x, &y);
  GR_Text_Draw(x, y, text.c_str(), -1, -1);
}

// The four corner arguments, both corners offset when relative.
struct Corners {
  // Kept in the order given and not sorted, so x1 may be greater than x2.
  float x1, y1, x2, y2;
};
// Both corners move by the same amount, so the shape keeps its size: with the instance at (100,
// 50), a relative (0, 0, 32, 8) becomes (100, 50) to (132, 58). Arguments from index 4 on are left
// for the caller to read.
Corners ReadCorners(CInstance* self, RValue* args) {
  Corners c{Arg_Float(args, 0), Arg_Float(args, 1), Arg_Float(args, 2), Arg_Float(args, 3)};
  Place(self, &c.x1, &c.y1);
  Place(self, &c.x2, &c.y2);
  return c;
}
ACTION(F_ActionDrawRectangle) {
  (void)other, (void)result;
  const Corners c = ReadCorners(self, args);
  // The flag is on for values above 0 only, so -1 counts as off here, unlike a plain test for
  // nonzero.
  GR_Draw_Rectangle(c.x1, c.y1, c.x2, c.y2, Arg_Int32(args, 4) > 0);
}
ACTION(F_ActionDrawGradientHor) {
  (void)other, (void)result;
  const Corners c = ReadCorners(self, args);
  const uint32_t c1 = Arg_UInt32(args, 4), c2 = Arg_UInt32(args, 5);
  // The colours go to the corners in order around the rectangle, from top left by way of top
  // right. The order c1, c2, c2, c1 therefore gives the left side the first colour and the right
  // side the second.
  GR_Draw_RectangleColour(c.x1, c.y1, c.x2, c.y2, c1, c2, c2, c1, false);
}
ACTION(F_ActionDrawGradientVert) {
  (void)other, (void)result;
  const Corners c = ReadCorners(self, args);
  const uint32_t c1 = Arg_UInt32(args, 4), c2 = Arg_UInt32(args, 5);
  // With c1, c1, c2, c2 the two top corners share the first colour and the two bottom ones the
  // second, so the change runs downwards.
  GR_Draw_RectangleColour(c.x1, c.y1, c.x2, c.y2, c1, c1, c2, c2, false);
}
ACTION(F_ActionDrawEllipse) {
  (void)other, (void)result;
  const Corners c = ReadCorners(self, args);
  GR_Draw_Ellipse(c.x1, c.y1, c.x2, c.y2, Arg_Bool(args, 4));
}
ACTION(F_ActionDrawEllipseGradient) {
  (void)other, (void)result;
  const Corners c = ReadCorners(self, args);
  GR_Draw_EllipseColour(c.x1, c.y1, c.x2, c.y2, Arg_UInt32(args, 4), Arg_UInt32(args, 5), false);
}
ACTION(F_ActionDrawLine) {
  (void)other, (void)result;
  const Corners c = ReadCorners(self, args);
  GR_Draw_Line(c.x1, c.y1, c.x2, c.y2);
}
ACTION(F_ActionDrawArrow) {
  (void)other, (void)result;
  const Corners c = ReadCorners(self, args);
  // The fifth argument is a size and not a position, so it is read outside ReadCorners and stays
  // the same when the action is relative.
  GR_Draw_Arrow(c.x1, c.y1, c.x2, c.y2, Arg_Float(args, 4));
}

// The health bar's palette: back colours by index (0 and 1 black, 0 drawing
// no back), and the bar's empty, half and full colours by index.
constexpr uint32_t kBackColours[17] = {0x000000, 0x000000, 0x808080, 0xC0C0C0, 0xFFFFFF, 0x000080,
                                       0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0x0000FF,
                                       0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00};
// The first two entries are fillers, because bars 0 and 1 are handled in code. From index 2 on,
// the list equals kBackColours shifted by one: bar 3 and back 2 are both 0x808080. A colour added
// to one list needs its partner in the other to keep this.
constexpr uint32_t kBarColours[18] = {0,        0,        0x000000, 0x808080, 0xC0C0C0, 0xFFFFFF,
                                      0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000,
                                      0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00};
ACTION(F_ActionDrawHealth) {
  (void)other, (void)result;
  const Corners c = ReadCorners(self, args);
  const int32_t back = Arg_Int32(args, 4), bar = Arg_Int32(args, 5);
  // An index outside the table gives black and does not read past its end. Only an index below 1
  // hides the back, so 17 or more still draws one, in black.
  const uint32_t backColour = back >= 0 && back < 17 ? kBackColours[back] : 0x000000;
  uint32_t col0, col50, col100;
  // Bars 0 and 1 have three different colours, so their look changes with the health. Other bars
  // pass one colour three times and look the same at each level: bar 13 gives 0x00FF00 throughout.
  if (bar == 0) {
    col0 = 0x0000FF, col50 = 0x00FFFF, col100 = 0x00FF00;
  } else if (bar == 1) {
    col0 = 0x000000, col50 = 0x808080, col100 = 0xFFFFFF;
  } else {
    col0 = col50 = col100 = bar >= 2 && bar < 18 ? kBarColours[bar] : 0x000000;
  }
  // KvGB of the back index: 1 and above draws a back.
  const bool showBack = back >= 1;
  GR_Draw_Healthbar(c.x1, c.y1, c.x2, c.y2, (float)g_Health, backColour, col0, col50, col100, 0, showBack, true);
}

// ---- particles ----

constexpr int32_t kSlots = 16;
// The particle actions share this one system and name their types and emitters by slot, not by id.
// The slots hold ids, with -1 for none, so code tests for a value below 0 and leaves 0 usable as
// an id.
struct ActionParticles {
  int32_t system = -1;
  int32_t types[kSlots];
  int32_t emitters[kSlots];
  // The arrays have no initialisers of their own, so the constructor has to fill them before a
  // slot is read.
  ActionParticles() { ClearSlots(); }
  void ClearSlots() {
    for (int i = 0; i < kSlots; ++i) types[i] = emitters[i] = -1;
  }
};
ActionParticles s_particles;

// Makes the system when it is first needed, so a game may use the type and emitter actions without
// creating a system beforehand. Later calls return the same id.
int32_t EnsureSystem() {
  if (s_particles.system < 0) s_particles.system = ParticleSystem_Create(-1, true);
  return s_particles.system;
}
bool ValidSlot(int32_t slot) { return slot >= 0 && slot < kSlots; }
// The type in a slot, made on demand (-1 for a slot number outside 0..15).
int32_t EnsureType(int32_t slot) {
  // The system is made even though a type does not take one, and even when the slot number turns
  // out to be invalid.
  EnsureSystem();
  if (!ValidSlot(slot)) return -1;
  if (s_particles.types[slot] < 0) s_particles.types[slot] = ParticleType_Create();
  return s_particles.types[slot];
}
// Works as EnsureType does, but an emitter is created inside a system, so the system's id is
// needed first.
int32_t EnsureEmitter(int32_t slot) {
  const int32_t system = EnsureSystem();
  if (!ValidSlot(slot)) return -1;
  if (s_particles.emitters[slot] < 0) s_particles.emitters[slot] = ParticleEmitter_Create(system);
  return s_particles.emitters[slot];
}
// A slot read as it is: -1 for an empty slot or one outside 0..15.
int32_t TypeInSlot(int32_t slot) { return ValidSlot(slot) ? s_particles.types[slot] : -1; }

ACTION(F_ActionPartsystCreate) {
  (void)self, (void)other, (void)result;
  const float depth = Arg_Float(args, 0);
  // A system that already exists is used again: its particles are cleared and its depth is set
  // anew. The slots are then emptied, so types and emitters have to be set up after this action,
  // not before it.
  const int32_t system = EnsureSystem();
  ParticleSystem_ClearParticles(system);
  ParticleSystem_Depth(system, depth);
  s_particles.ClearSlots();
}
ACTION(F_ActionPartsystDestroy) {
  (void)self, (void)other, (void)result, (void)args;
  if (s_particles.system >= 0) ParticleSystem_Destroy(s_particles.system);
  // With -1 stored, the next action that needs a system makes a new one through EnsureSystem.
  s_particles.system = -1;
}
ACTION(F_ActionPartsystClear) {
  (void)self, (void)other, (void)result, (void)args;
  // Does not go through EnsureSystem, because a system made just to be cleared would serve no
  // purpose.
  if (s_particles.system >= 0) ParticleSystem_ClearParticles(s_particles.system);
}
ACTION(F_ActionParttypeCreateOld) {
  (void)self, (void)other, (void)result;
  // A slot in use keeps its type, so repeating the action with the same slot changes that type's
  // settings and does not make a second one.
  const int32_t type = EnsureType(Arg_Int32(args, 0));
  const int32_t shape = Arg_Int32(args, 1);
  const float sizeMin = Arg_Float(args, 2), sizeMax = Arg_Float(args, 3);
  const int32_t c1 = Arg_Int32(args, 4), c2 = Arg_Int32(args, 5);
  ParticleType_Shape(type, shape);
  // This older form has no argument for growth, so the size change is passed as 0. The newer
  // action_parttype_create takes it as its last argument.
  ParticleType_Size(type, sizeMin, sizeMax, 0.0f, 0.0f);
  ParticleType_Colour2(type, c1, c2);
}
ACTION(F_ActionParttypeCreate) {
  (void)self, (void)other, (void)result;
  const int32_t type = EnsureType(Arg_Int32(args, 0));
  const int32_t shape = Arg_Int32(args, 1), sprite = Arg_Int32(args, 2);
  const float sizeMin = Arg_Float(args, 3), sizeMax = Arg_Float(args, 4), sizeIncrease = Arg_Float(args, 5);
  ParticleType_Shape(type, shape);
  ParticleType_Sprite(type, sprite, true, false, false);
  ParticleType_Size(type, sizeMin, sizeMax, sizeIncrease, 0.0f);
}
ACTION(F_ActionParttypeColour) {
  (void)self, (void)other, (void)result;
  const int32_t type = EnsureType(Arg_Int32(args, 0));
  const int32_t mode = Arg_Int32(args, 1), c1 = Arg_Int32(args, 2), c2 = Arg_Int32(args, 3);
  const float a1 = Arg_Float(args, 4), a2 = Arg_Float(args, 5);
  // Mode 0 mixes the two colours; another mode uses them as a two-colour sequence. The two alpha
  // values below apply in both cases.
  if (mode != 0) ParticleType_Colour2(type, c1, c2);
  else ParticleType_ColourMix(type, c1, c2);
  ParticleType_Alpha2(type, a1, a2);
}
ACTION(F_ActionParttypeLife) {
  (void)self, (void)other, (void)result;
  const int32_t type = EnsureType(Arg_Int32(args, 0));
  const int32_t lifeMin = Arg_Int32(args, 1), lifeMax = Arg_Int32(args, 2);
  ParticleType_Life(type, lifeMin, lifeMax);
}
ACTION(F_ActionParttypeSpeed) {
  (void)self, (void)other, (void)result;
  const int32_t type = EnsureType(Arg_Int32(args, 0));
  const float speedMin = Arg_Float(args, 1), speedMax = Arg_Float(args, 2);
  const float dirMin = Arg_Float(args, 3), dirMax = Arg_Float(args, 4), friction = Arg_Float(args, 5);
  // Friction is given as a positive loss but the call expects a change in speed, hence the minus
  // sign: a friction of 0.1 becomes a change of -0.1.
  ParticleType_Speed(type, speedMin, speedMax, -friction, 0.0f);
  ParticleType_Direction(type, dirMin, dirMax, 0.0f, 0.0f);
}
ACTION(F_ActionParttypeGravity) {
  (void)self, (void)other, (void)result;
  const int32_t type = EnsureType(Arg_Int32(args, 0));
  const float amount = Arg_Float(args, 1), direction = Arg_Float(args, 2);
  ParticleType_Gravity(type, amount, direction);
}
ACTION(F_ActionParttypeSecondary) {
  (void)self, (void)other, (void)result;
  const int32_t type = EnsureType(Arg_Int32(args, 0));
  const int32_t stepType = Arg_Int32(args, 1), stepNumber = Arg_Int32(args, 2);
  const int32_t deathType = Arg_Int32(args, 3), deathNumber = Arg_Int32(args, 4);
  // The secondary types are looked up with TypeInSlot, so an empty slot gives -1 and no type is
  // made for it. The ids are read now, which means those types must exist before this action runs;
  // filling the slot later does not change the link.
  ParticleType_Step(type, stepNumber, TypeInSlot(stepType));
  ParticleType_Death(type, deathNumber, TypeInSlot(deathType));
}
ACTION(F_ActionPartemitCreate) {
  (void)self, (void)other, (void)result;
  const int32_t emitter = EnsureEmitter(Arg_Int32(args, 0));
  const int32_t shape = Arg_Int32(args, 1);
  const float xmin = Arg_Float(args, 2), xmax = Arg_Float(args, 3);
  const float ymin = Arg_Float(args, 4), ymax = Arg_Float(args, 5);
  // s_particles.system may be read directly because EnsureEmitter has already made the system.
  // Repeating the action on a slot in use gives the same emitter a new region.
  ParticleEmitter_Region(s_particles.system, emitter, xmin, xmax, ymin, ymax, shape, 0);
}
ACTION(F_ActionPartemitDestroy) {
  (void)self, (void)other, (void)result;
  const int32_t slot = Arg_Int32(args, 0);
  const int32_t system = EnsureSystem();
  // An empty slot or one outside 0..15 is passed over without a report, where burst and stream
  // give one.
  if (ValidSlot(slot) && s_particles.emitters[slot] >= 0) ParticleEmitter_Destroy(system, s_particles.emitters[slot]);
}
// The emitter in a slot that was created, or -1 after the report.
int32_t CreatedEmitter(int32_t slot) {
  // Makes sure the callers can use s_particles.system afterwards. The emitter itself is not made
  // on demand, because its region comes from action_partemit_create.
  EnsureSystem();
  if (!ValidSlot(slot) || s_particles.emitters[slot] < 0) {
    Error_ShowRuntime("The particle emitter must first be created.", false);
    return -1;
  }
  return s_particles.emitters[slot];
}
ACTION(F_ActionPartemitBurst) {
  (void)self, (void)other, (void)result;
  const int32_t slot = Arg_Int32(args, 0), type = Arg_Int32(args, 1), number = Arg_Int32(args, 2);
  const int32_t emitter = CreatedEmitter(slot);
  // Arguments (2, 0, 10) burst 10 particles of the type in slot 0 from the emitter in slot 2. On
  // -1 the report has already been made, so the action just ends.
  if (emitter >= 0) ParticleEmitter_Burst(s_particles.system, emitter, TypeInSlot(type), number);
}
ACTION(F_ActionPartemitStream) {
  (void)self, (void)other, (void)result;
  const int32_t slot = Arg_Int32(args, 0), type = Arg_Int32(args, 1), number = Arg_Int32(args, 2);
  const int32_t emitter = CreatedEmitter(slot);
  // Takes the same arguments and makes the same check as burst, but sets up a continuing stream in
  // place of a single burst.
  if (emitter >= 0) ParticleEmitter_Stream(s_particles.system, emitter, TypeInSlot(type), number);
}

// ---- CD audio: the machine's drive (audio/cd_audio.h) ----

ACTION(F_ActionCdPlay) {
  (void)self, (void)other, (void)result;
  CDAudio_Play(Arg_Int32(args, 0), Arg_Int32(args, 1));
}
ACTION(F_ActionCdStop) {
  (void)self, (void)other, (void)result, (void)args;
  CDAudio_Stop();
}
ACTION(F_ActionCdPause) {
  (void)self, (void)other, (void)result, (void)args;
  CDAudio_Pause();
}
ACTION(F_ActionCdResume) {
  (void)self, (void)other, (void)result, (void)args;
  CDAudio_Resume();
}
ACTION(F_ActionCdPresent) {
  (void)self, (void)other, (void)args;
  Answer(result, CDAudio_Present());
}
ACTION(F_ActionCdPlaying) {
  (void)self, (void)other, (void)args;
  Answer(result, CDAudio_Playing());
}

// The names kept for old games.
ACTION(F_ActionNothing) { (void)self, (void)other, (void)result, (void)args; }

// The two numbers in a row are equal throughout, so an action takes a fixed number of arguments.
// Both spellings of colour lead to the same function. The rows that do nothing still state their
// argument counts, so calls in old games match them.
const BuiltinDef kControlActions[] = {
    {"action_if", F_ActionIf, 1, 1},
    {"action_if_empty", F_ActionIfEmpty, 3, 3},
    {"action_if_collision", F_ActionIfCollision, 3, 3},
    {"action_if_object", F_ActionIfObject, 3, 3},
    {"action_if_number", F_ActionIfNumber, 3, 3},
    {"action_if_question", F_ActionIfQuestion, 1, 1},
    {"action_if_dice", F_ActionIfDice, 1, 1},
    {"action_if_mouse", F_ActionIfMouse, 1, 1},
    {"action_if_aligned", F_ActionIfAligned, 2, 2},
    {"action_if_variable", F_ActionIfVariable, 3, 3},
    {"action_execute_script", F_ActionExecuteScript, 6, 6},
    {"action_inherited", F_ActionInherited, 0, 0},
    {"action_message", F_ActionMessage, 1, 1},
    {"action_show_info", F_ActionShowInfo, 0, 0},
    {"action_show_video", F_ActionShowVideo, 3, 3},
    {"action_end_game", F_ActionEndGame, 0, 0},
    {"action_restart_game", F_ActionRestartGame, 0, 0},
    {"action_save_game", F_ActionSaveGame, 1, 1},
    {"action_load_game", F_ActionLoadGame, 1, 1},
    {"action_replace_sprite", F_ActionReplaceSprite, 3, 3},
    {"action_replace_sound", F_ActionReplaceSound, 2, 2},
    {"action_replace_background", F_ActionReplaceBackground, 2, 2},
    {"action_set_cursor", F_ActionSetCursor, 2, 2},
    {"action_webpage", F_ActionWebpage, 1, 1},
    {"action_fullscreen", F_ActionFullscreen, 1, 1},
    {"action_snapshot", F_ActionSnapshot, 1, 1},
    {"action_effect", F_ActionEffect, 6, 6},
    {"action_color", F_ActionColour, 1, 1},
    {"action_colour", F_ActionColour, 1, 1},
    {"action_font", F_ActionFont, 2, 2},
    {"action_draw_sprite", F_ActionDrawSprite, 4, 4},
    {"action_draw_background", F_ActionDrawBackground, 4, 4},
    {"action_draw_text", F_ActionDrawText, 3, 3},
    {"action_draw_text_transformed", F_ActionDrawTextTransformed, 6, 6},
    {"action_draw_variable", F_ActionDrawVariable, 3, 3},
    {"action_draw_rectangle", F_ActionDrawRectangle, 5, 5},
    {"action_draw_gradient_hor", F_ActionDrawGradientHor, 6, 6},
    {"action_draw_gradient_vert", F_ActionDrawGradientVert, 6, 6},
    {"action_draw_ellipse", F_ActionDrawEllipse, 5, 5},
    {"action_draw_ellipse_gradient", F_ActionDrawEllipseGradient, 6, 6},
    {"action_draw_line", F_ActionDrawLine, 4, 4},
    {"action_draw_arrow", F_ActionDrawArrow, 5, 5},
    {"action_draw_health", F_ActionDrawHealth, 6, 6},
    {"action_partsyst_create", F_ActionPartsystCreate, 1, 1},
    {"action_partsyst_destroy", F_ActionPartsystDestroy, 0, 0},
    {"action_partsyst_clear", F_ActionPartsystClear, 0, 0},
    {"action_parttype_create_old", F_ActionParttypeCreateOld, 6, 6},
    {"action_parttype_create", F_ActionParttypeCreate, 6, 6},
    {"action_parttype_color", F_ActionParttypeColour, 6, 6},
    {"action_parttype_colour", F_ActionParttypeColour, 6, 6},
    {"action_parttype_life", F_ActionParttypeLife, 3, 3},
    {"action_parttype_speed", F_ActionParttypeSpeed, 6, 6},
    {"action_parttype_gravity", F_ActionParttypeGravity, 3, 3},
    {"action_parttype_secondary", F_ActionParttypeSecondary, 5, 5},
    {"action_partemit_create", F_ActionPartemitCreate, 6, 6},
    {"action_partemit_destroy", F_ActionPartemitDestroy, 1, 1},
    {"action_partemit_burst", F_ActionPartemitBurst, 3, 3},
    {"action_partemit_stream", F_ActionPartemitStream, 3, 3},
    {"action_cd_play", F_ActionCdPlay, 2, 2},
    {"action_cd_stop", F_ActionCdStop, 0, 0},
    {"action_cd_pause", F_ActionCdPause, 0, 0},
    {"action_cd_resume", F_ActionCdResume, 0, 0},
    {"action_cd_present", F_ActionCdPresent, 0, 0},
    {"action_cd_playing", F_ActionCdPlaying, 0, 0},
    {"action_path_old", F_ActionNothing, 3, 3},
    {"action_draw_font", F_ActionNothing, 1, 1},
    {"action_draw_font_old", F_ActionNothing, 6, 6},
    {"action_fill_color", F_ActionNothing, 1, 1},
    {"action_fill_colour", F_ActionNothing, 1, 1},
    {"action_line_color", F_ActionNothing, 1, 1},
    {"action_line_colour", F_ActionNothing, 1, 1},
    {"action_highscore", F_ActionNothing, 0, 0},
};

}  // namespace

// These three read the ids as they are and create nothing, so looking at the state does not change
// it.
int32_t Action_ParticleSystem() { return s_particles.system; }
int32_t Action_ParticleTypeSlot(int32_t slot) { return ValidSlot(slot) ? s_particles.types[slot] : -1; }
int32_t Action_ParticleEmitterSlot(int32_t slot) { return ValidSlot(slot) ? s_particles.emitters[slot] : -1; }
// Puts a fresh object in place, with the system and the slots at -1. It forgets the ids and
// destroys nothing.
void Action_ResetParticles() { s_particles = ActionParticles(); }

// Passing null takes the hook away again, and action_show_video returns to its own report.
void Action_SetVideoShow(ActionVideoShow show) { s_videoShow = show; }
ActionVideoShow Action_VideoShow() { return s_videoShow; }

void Action_RegisterControlFunctions() { Builtins_Register(kControlActions); }

void Action_RegisterFunctions() {
  // The reset comes first, so ids left from an earlier registration are not taken for live ones by
  // the actions registered below.
  Action_ResetParticles();
  Action_RegisterMoveFunctions();
  Action_RegisterControlFunctions();
  Action_RegisterScoreFunctions();
}
