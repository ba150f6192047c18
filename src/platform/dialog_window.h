// The dialogs of platform/dialog_box.h in windows of their own on the
// display, drawn by us with FreeType text. A modal dialog runs its own event
// loop until it is answered; an asynchronous one stays open beside the game,
// takes its events from the game's event pump (platform/event_pump.h) and
// reports its answer through a callback. One of each can be open at a time.
#pragma once
#include <cstdint>
#include <string>

#include "platform/dialog_box.h"

// The dialogs' text size in pixels: 8 points at 96 dots an inch.
constexpr int32_t DIALOG_FONT_PIXELS = 11;

// Where the dialogs' font file comes from (a higher layer knows the installed
// fonts): the path, "" when there is none.
using DialogFontFinder = std::string (*)();
void DialogWindow_SetFontFinder(DialogFontFinder finder);
DialogFontFinder DialogWindow_FontFinder();
// The font file the dialogs use ("" when the finder has none), looked up once.
std::string DialogWindow_FontPath();

// Shows the dialog and waits for its answer. False, with `*result` left as
// it was, when no window could be shown (no display, no font, a modal dialog
// already open). A quit request for the application closes it as dismissed
// (DialogBox::Dismissed) and stays queued for the game.
bool DialogWindow_RunModal(const DialogContent& content, DialogResult* result);

// Called when the asynchronous dialog is answered, with the token it was
// opened with; its window has closed by then.
using DialogAnswered = void (*)(int32_t token, const DialogResult& result);
// Opens the asynchronous dialog and returns at once; false when no window
// could be shown or one is open already.
bool DialogWindow_OpenAsync(const DialogContent& content, int32_t token, DialogAnswered answered);
// Whether an asynchronous dialog is open.
bool DialogWindow_AsyncOpen();
// Closes the asynchronous dialog without an answer.
void DialogWindow_CloseAsync();

// For tests: told each time a dialog window has opened (modal or not), before
// it takes events; and puts an input for that dialog's window on the event
// queue as the window system would. False when no such window is open.
void DialogWindow_SetOpenedNotice(void (*notice)(bool modal));
bool DialogWindow_PushInput(bool modal, const DialogInput& input);

// Closes what is open and lets go of the video subsystem if the dialogs
// started it (at shutdown, before the display goes away).
void DialogWindow_End();
