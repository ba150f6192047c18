// Window-shell built-ins that the "Misc.." group registers: the window and
// device handles, the process priority, the window title and the clipboard;
// and the shell services of other families: opening an address in the
// user's browser.
#pragma once
#include <cstdint>
#include <string>

struct RValue;
class CInstance;

void F_WindowHandle(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_WindowDevice(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SetProgramPriority(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SetApplicationTitle(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ClipboardHasText(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ClipboardSetText(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ClipboardGetText(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// The niceness a priority level of set_program_priority sets: -3 idle (19),
// -2 lowest (10), -1 below normal (5), 1 above normal (-5), 2 high (-10),
// 3 real time (-20); every other value normal (0).
int32_t Shell_PriorityNiceness(int32_t level);

// The address as it is opened: backslashes become "/", every run of slashes
// becomes one, except that a run right after a ":" stays two.
std::string Shell_NormaliseUrl(const char* url);
// Opens an http, https or mailto address (normalised as above; the scheme's
// case ignored, http and https with "//" after it) in the user's browser or
// mail program: "xdg-open" with the address as its one argument, started
// directly (no shell). False, with the reason on the debug console, for any
// other text (a file, a custom scheme, an option) or when it could not start.
bool Shell_StartUrlOpener(const char* url);
// Shell_StartUrlOpener answering 0 when the opener was started; 1, with the
// run-time error "Could not launch openUrl", when not.
double Shell_OpenUrl(const char* url);
