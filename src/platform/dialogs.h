// Dialogs of the platform layer beyond the plain message box: the error box
// with its buttons, and the clipboard.
#pragma once
#include <string>

// Whether a display exists to show windows and dialogs on.
bool Platform_HasDisplay();

// The buttons of the error dialog, and the answer when it could not be shown.
enum class PlatformErrorButton { Abort, Ignore, Copy, Clear, NotShown };

// Shows a modal error box titled `caption` with `text` and the buttons Copy,
// Clear, Abort and, when `canIgnore`, Ignore; answers the button pressed, or
// NotShown without a display or when the box could not be opened. Every button
// closes the box: the caller shows it again after Copy and Clear.
PlatformErrorButton Platform_ShowErrorDialog(const char* caption, const char* text, bool canIgnore);

// The same error box drawn by the runtime itself in a window of its own
// (platform/dialog_window.h), with the same buttons, fitted to the screen:
// the desktop's box grows with its longest line and its lines, past a small
// screen's edges, where this one wraps its text and leaves out the lines that
// do not fit (Copy still copies all). Closing it counts as Ignore when that
// is offered, else as Abort; NotShown when no window could be shown (no
// display, no font).
PlatformErrorButton Platform_ShowErrorWindow(const char* caption, const char* text, bool canIgnore);

// Asks a yes/no question in a modal box titled `caption`, Yes the default
// button; Escape and the close box are ignored. 1 for Yes, 0 for No, -1 when
// it could not be shown.
int Platform_AskQuestion(const char* caption, const char* text);

// Puts the UTF-8 text on the clipboard as plain text. False when there is no
// display or the clipboard refused it.
bool Platform_SetClipboardText(const char* text);
// Whether the clipboard holds text (false without a display).
bool Platform_HasClipboardText();
// The clipboard's text, the empty text when it holds none or there is no
// display.
std::string Platform_GetClipboardText();
// Lets go of the display connection the clipboard made when no window had
// made one (at shutdown, before the display goes away).
void Platform_EndClipboard();

// Lets the window system catch up before a modal box: handles the pending
// window events, twice, 100 ms apart.
void Platform_SettleBeforeDialog();
