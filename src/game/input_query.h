// The dialogs of game scripts. Modal dialogs (the message, the yes/no
// question, the text input) block the step until answered and hand the answer
// to the calling built-in. Asynchronous dialogs (message, question, text,
// login) answer their request id at once and deliver the answer later as the
// dialog event (other event 63) through the asynchronous request list; they
// queue, and only the oldest request's dialog is open.
//
// Where the answer comes from: a test hook when one is set; nothing in a run
// without a window (-headless) or without a display, where each dialog is
// answered as cancelled at once and a warning says so on standard error;
// otherwise the dialog windows the platform layer draws
// (platform/dialog_window.h): a modal one answers before its built-in
// returns, an asynchronous one stays open beside the running game and its
// answer completes the request when the window's events are pumped.
#pragma once
#include <cstdint>
#include <string>

enum : int32_t {
  DIALOG_KIND_INPUT = 0,
  DIALOG_KIND_QUESTION = 1,
  DIALOG_KIND_MESSAGE = 2,
  DIALOG_KIND_LOGIN = 3,
};

// The dialog text buffers: a copy into one keeps at most this many bytes less
// one, cut at a character boundary.
constexpr size_t DIALOG_TEXT_BUFFER = 8194;
// What an edit field gives: at most this many UTF-16 units.
constexpr size_t DIALOG_FIELD_UNITS = 4096;

// A dialog as it opens.
struct DialogShown {
  int32_t kind = DIALOG_KIND_MESSAGE;
  bool modal = true;
  int32_t id = -1;  // the request id of an asynchronous dialog
  std::string caption;
  std::string message;      // the message or prompt (the default user name for login)
  std::string defaultText;  // the default input (the default password for login)
};

// How it was answered: OK or Yes, and the texts typed (the user name and the
// password for login). The texts are bounded as the edit fields bound them.
struct DialogAnswer {
  bool ok = false;
  std::string text;
  std::string second;
};

// The test hook: answers the dialog that opens (true), or leaves an
// asynchronous one open (false) for InputQuery_AnswerOpenDialog.
using DialogAnswerHook = bool (*)(const DialogShown& dialog, DialogAnswer* answer);
void InputQuery_SetAnswerHook(DialogAnswerHook hook);
// Answers the asynchronous dialog left open; false when none is.
bool InputQuery_AnswerOpenDialog(const DialogAnswer& answer);

// Cuts a text to fit a dialog text buffer (at most DIALOG_TEXT_BUFFER - 1
// bytes, ending on a whole UTF-8 character).
std::string InputQuery_FitBuffer(const std::string& text);
// Cuts a typed text to DIALOG_FIELD_UNITS UTF-16 units.
std::string InputQuery_FitField(const std::string& text);

// Modal runners.
bool InputQuery_ShowQuestion(const char* caption, const char* message);
bool InputQuery_GetString(const char* caption, const char* prompt, const char* defaultText, std::string* result);
// The message box of show_message (no answer).
void InputQuery_ShowMessage(const char* caption, const char* message);

// Asynchronous starters: the request id.
int32_t InputQuery_GetStringAsync(const char* caption, const char* prompt, const char* defaultText);
int32_t InputQuery_ShowQuestionAsync(const char* caption, const char* message);
int32_t InputQuery_ShowMessageAsync(const char* caption, const char* message);
int32_t InputQuery_GetLoginAsync(const char* userName, const char* password);

// The number of requests waiting in the dialog queue (the open one included).
int32_t InputQuery_Queued();
// Forgets the queue (the requests themselves belong to the request list).
void InputQuery_Reset();

// Registers the message and dialog built-ins of the interaction family.
void InputQuery_RegisterFunctions();
