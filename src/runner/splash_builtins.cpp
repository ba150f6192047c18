/*
 * Each splash_set built-in stores its argument in g_SplashSettings, and the show built-ins read
 * from there what their own arguments do not give. The splash_show forms take the window mode from
 * the settings, while show_image, show_video and show_text write it there first, so their choice
 * stays in force for later splash_show calls. Every show ends in Shown, which reports a failure
 * and clears the input.
 */
#include "runner/splash_builtins.h"

#include "game/action_builtins.h"
#include "input/input_state.h"
#include "runner/package_reader.h"
#include "script/builtin_table.h"
#include "script/error_report.h"

SplashSettings g_SplashSettings;

namespace {

// The result and the argument count are left unnamed, so no built-in here sets a result or checks
// how many arguments came; the counts in kSplashFunctions state what each one reads.
#define SPLASH_BUILTIN(name) void name(RValue&, CInstance*, CInstance*, int, RValue* args)

// One instance is made per bool member, chosen at compile time, so a further on/off setting needs
// only a member and a table row.
template <bool SplashSettings::*Flag>
SPLASH_BUILTIN(F_SetFlag) {
  g_SplashSettings.*Flag = Arg_Bool(args, 0);
}

SPLASH_BUILTIN(F_SetCaption) {
  const char* text = Arg_Text(args, 0);
  // Assigning a null pointer to a std::string is undefined, so missing text becomes an empty
  // caption.
  g_SplashSettings.caption = text != nullptr ? text : "";
}
SPLASH_BUILTIN(F_SetSize) {
  g_SplashSettings.width = Arg_Int32(args, 0);
  g_SplashSettings.height = Arg_Int32(args, 1);
}
// Read as unsigned and stored as signed with the same 32 bits: 4294967295 is kept as -1.
SPLASH_BUILTIN(F_SetColour) { g_SplashSettings.colour = (int32_t)Arg_UInt32(args, 0); }
SPLASH_BUILTIN(F_SetScale) { g_SplashSettings.scale = Arg_Real(args, 0); }

// Turns a null name into an empty one, so the show hooks are never handed a null file.
const char* FileOf(RValue* args) {
  const char* file = Arg_Text(args, 0);
  return file != nullptr ? file : "";
}

// A hook that could not show its file is a non-fatal error; input is
// forgotten either way, so the key that ended the show does not reach the
// game.
void Shown(bool ok, const char* failure) {
  if (!ok) Error_ShowRuntime(failure, false);
  // The show call is an argument of Shown, so it has returned by now and input that arrived during
  // it is dropped too.
  IO_Clear();
}
constexpr const char* kVideoMissing = "Video file not found (or name too long).";
constexpr const char* kImageMissing = "Image file not found.";
constexpr const char* kTextMissing = "Text file not found.";

// Keeps the two flags opposite. splash_set_fullscreen and splash_set_main each change only their
// own flag, so outside this function they may agree.
void ShowIn(bool full) {
  g_SplashSettings.fullscreen = full;
  g_SplashSettings.inMainWindow = !full;
}

SPLASH_BUILTIN(F_SplashShowVideo) {
  const char* file = FileOf(args);
  Shown(Runner_ShowVideo(file, g_SplashSettings.fullscreen, Arg_Bool(args, 1)), kVideoMissing);
}
SPLASH_BUILTIN(F_SplashShowImage) {
  const char* file = FileOf(args);
  Shown(Runner_ShowImage(file, g_SplashSettings.fullscreen, Arg_Int32(args, 1)), kImageMissing);
}
SPLASH_BUILTIN(F_SplashShowText) {
  const char* file = FileOf(args);
  Shown(Runner_ShowText(file, g_SplashSettings.fullscreen, g_SplashSettings.colour, Arg_Int32(args, 1)), kTextMissing);
}
SPLASH_BUILTIN(F_ShowImage) {
  const char* file = FileOf(args);
  // Must come before the hook call, which reads the fullscreen flag set here.
  ShowIn(Arg_Bool(args, 1));
  Shown(Runner_ShowImage(file, g_SplashSettings.fullscreen, Arg_Int32(args, 2)), kImageMissing);
}
// show_video's work, which action_show_video does too.
void ShowVideo(const char* file, bool full, bool loop) {
  ShowIn(full);
  Shown(Runner_ShowVideo(file, g_SplashSettings.fullscreen, loop), kVideoMissing);
}
SPLASH_BUILTIN(F_ShowVideo) { ShowVideo(FileOf(args), Arg_Bool(args, 1), Arg_Bool(args, 2)); }
SPLASH_BUILTIN(F_ShowText) {
  const char* file = FileOf(args);
  ShowIn(Arg_Bool(args, 1));
  // The colour is stored as well as used, so a later splash_show_text draws with it too.
  g_SplashSettings.colour = (int32_t)Arg_UInt32(args, 2);
  Shown(Runner_ShowText(file, g_SplashSettings.fullscreen, g_SplashSettings.colour, Arg_Int32(args, 3)), kTextMissing);
}

// The two numbers in a row equal the arguments its function reads: show_text reads args 0 to 3 and
// has 4, 4. Change them together with the function.
constexpr BuiltinDef kSplashFunctions[] = {
    {"splash_set_caption", F_SetCaption, 1, 1, BUILTIN_FLAG_1},
    {"splash_set_fullscreen", F_SetFlag<&SplashSettings::fullscreen>, 1, 1, BUILTIN_FLAG_1},
    {"splash_set_border", F_SetFlag<&SplashSettings::border>, 1, 1, BUILTIN_FLAG_1},
    {"splash_set_size", F_SetSize, 2, 2, BUILTIN_FLAG_1},
    {"splash_set_adapt", F_SetFlag<&SplashSettings::adapt>, 1, 1, BUILTIN_FLAG_1},
    {"splash_set_top", F_SetFlag<&SplashSettings::top>, 1, 1, BUILTIN_FLAG_1},
    {"splash_set_color", F_SetColour, 1, 1, BUILTIN_FLAG_1},
    {"splash_set_main", F_SetFlag<&SplashSettings::inMainWindow>, 1, 1, BUILTIN_FLAG_1},
    {"splash_set_scale", F_SetScale, 1, 1, BUILTIN_FLAG_1},
    {"splash_set_cursor", F_SetFlag<&SplashSettings::cursor>, 1, 1, BUILTIN_FLAG_1},
    {"splash_set_interrupt", F_SetFlag<&SplashSettings::interrupt>, 1, 1, BUILTIN_FLAG_1},
    {"splash_set_stop_key", F_SetFlag<&SplashSettings::stopKey>, 1, 1, BUILTIN_FLAG_1},
    {"splash_set_stop_mouse", F_SetFlag<&SplashSettings::stopMouse>, 1, 1, BUILTIN_FLAG_1},
    {"splash_show_video", F_SplashShowVideo, 2, 2, BUILTIN_FLAG_1},
    {"splash_show_image", F_SplashShowImage, 2, 2, BUILTIN_FLAG_1},
    {"splash_show_text", F_SplashShowText, 2, 2, BUILTIN_FLAG_1},
    {"show_image", F_ShowImage, 3, 3, BUILTIN_FLAG_1},
    {"show_video", F_ShowVideo, 3, 3, BUILTIN_FLAG_1},
    {"show_text", F_ShowText, 4, 4, BUILTIN_FLAG_1},
};

}  // namespace

void Splash_RegisterFunctions() { Builtins_Register(kSplashFunctions); }

// ShowVideo takes plain values instead of script arguments so that it can serve as this hook; the
// action therefore also changes the stored window mode.
void Splash_InstallActionVideo() { Action_SetVideoShow(ShowVideo); }
bool Splash_ActionVideoInstalled() { return Action_VideoShow() != nullptr; }
