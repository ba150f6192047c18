/*
 * Shows message, question, text and login dialogs for scripts, either waiting for the answer or
 * delivering it later as an asynchronous event. The waiting calls build a DialogShown and take the
 * result straight from Answer. The asynchronous ones put a DialogRequest in s_Queue, where one
 * dialog is open at a time: ShowNext opens the front, Complete stores its answer in the request,
 * and the request's process callback builds the result map and calls Finish, which opens the next.
 * s_OpenId names the dialog still waiting for an answer. The built-ins at the end wrap these
 * calls.
 */
#include "game/input_query.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/console.h"
#include "core/crt_compat.h"
#include "core/memory_manager.h"
#include "core/run_settings.h"
#include "core/show_message.h"
#include "core/utf8.h"
#include "data/ds_services.h"
#include "data/string_builtins.h"
#include "data/text_support.h"
#include "input/input_services.h"
#include "io/async_requests.h"
#include "platform/dialog_window.h"
#include "platform/dialogs.h"
#include "script/builtin_table.h"
#include "script/error_report.h"

namespace {

struct DialogRequest;

// When set, the hook answers every dialog in place of a window; null means the real dialog layer
// is used.
DialogAnswerHook s_Hook = nullptr;
// The dialog queue, oldest first; the front's dialog is open (or answered
// and waiting for its delivery).
std::vector<DialogRequest*> s_Queue;
// The asynchronous dialog the test hook left open, by request id; -1 for none.
int32_t s_OpenId = -1;

int32_t ProcessInput(HTTP_REQ_CONTEXT* record, void*, int32_t* outMap);
int32_t ProcessMessage(HTTP_REQ_CONTEXT* record, void*, int32_t* outMap);
int32_t ProcessLogin(HTTP_REQ_CONTEXT* record, void*, int32_t* outMap);

// Questions share ProcessInput with text inputs, so their map has the same keys.
AsyncProcessCallback ProcessOf(int32_t kind) {
  switch (kind) {
    case DIALOG_KIND_MESSAGE: return ProcessMessage;
    case DIALOG_KIND_LOGIN: return ProcessLogin;
    default: return ProcessInput;
  }
}

// An asynchronous dialog waiting in the queue, found again by id through g_AsyncRequests. The
// queue only points to it: nothing here deletes a request, Finish merely takes it out. The texts
// are copied, so the caller's pointers may go once the constructor returns.
struct DialogRequest : HTTP_REQ_CONTEXT {
  DialogRequest(int32_t dialogKind, const char* firstText, const char* secondText, const char* defaultInput)
      : HTTP_REQ_CONTEXT(nullptr, 0, ProcessOf(dialogKind), nullptr, nullptr, false),
        first(firstText ? firstText : ""),
        second(secondText ? secondText : ""),
        defaultText(defaultInput ? defaultInput : ""),
        kind(dialogKind) {}
  std::string first;        // the caption; the default user name for login
  std::string second;       // the message or prompt; the default password for login
  std::string defaultText;  // the default input (input kind)
  int32_t kind;
};

const char* KindName(int32_t kind) {
  switch (kind) {
    case DIALOG_KIND_INPUT: return "text input";
    case DIALOG_KIND_QUESTION: return "question";
    case DIALOG_KIND_LOGIN: return "login";
    default: return "message";
  }
}

// The dialog as the dialog layer draws it.
DialogContent ContentOf(const DialogShown& dialog) {
  DialogContent content;
  content.caption = dialog.caption;
  switch (dialog.kind) {
    case DIALOG_KIND_INPUT: content.form = DialogForm::Input; break;
    case DIALOG_KIND_QUESTION: content.form = DialogForm::Question; break;
    case DIALOG_KIND_LOGIN: content.form = DialogForm::Login; break;
    default: content.form = DialogForm::Message; break;
  }
  // A login has no message line. Its DialogShown carries the default user name in message and the
  // default password in defaultText, and these go to the two input fields.
  if (dialog.kind == DIALOG_KIND_LOGIN) {
    content.first = dialog.message;
    content.second = dialog.defaultText;
  } else {
    content.message = dialog.message;
    content.first = dialog.defaultText;
  }
  return content;
}

// The answer of the asynchronous dialog the layer had open.
void AsyncAnswered(int32_t id, const DialogResult& result) {
  // An answer for any dialog but the open one is dropped, such as one that arrives after
  // InputQuery_Reset has set s_OpenId to -1.
  if (id != s_OpenId) return;
  InputQuery_AnswerOpenDialog(DialogAnswer{result.ok, result.text, result.second});
}

// Where no dialog window could be opened (no font, no window): the message
// and the question in the desktop's message box, the text inputs cancelled.
void AnswerWithoutWindow(const DialogShown& dialog, DialogAnswer* answer) {
  switch (dialog.kind) {
    case DIALOG_KIND_QUESTION:
      // Only a return of exactly 1 is a yes; any other value is taken as no.
      answer->ok = Platform_AskQuestion(dialog.caption.c_str(), dialog.message.c_str()) == 1;
      break;
    case DIALOG_KIND_MESSAGE:
      Common_ShowMessage(dialog.message.c_str());
      answer->ok = true;
      break;
    // The answer is left as Answer reset it, so the caller sees a cancelled dialog.
    default: {
      const std::string line = std::string("dialog: no dialog window could be opened; the ") +
                               KindName(dialog.kind) + " is answered as cancelled\n";
      Console_ReportWarning(line.c_str());
      break;
    }
  }
}

// Answers a dialog as it opens. False when its window stays open beside the
// game (an asynchronous dialog), or the test hook leaves it open.
bool Answer(const DialogShown& dialog, DialogAnswer* answer) {
  *answer = DialogAnswer{};
  // The hook comes before the headless test, so it also works in runs without a display. Its texts
  // are trimmed just as typed ones are, and its return value decides whether the dialog stays
  // open.
  if (s_Hook) {
    const bool answered = s_Hook(dialog, answer);
    answer->text = InputQuery_FitField(answer->text);
    answer->second = InputQuery_FitField(answer->second);
    return answered;
  }
  // Without a display nobody could answer, so the dialog counts as answered at once and the script
  // does not hang. At most 80 bytes of the message go into the warning.
  if (g_Headless || !Platform_HasDisplay()) {
    std::string line = std::string("dialog: no window in this run; the ") + KindName(dialog.kind) +
                       " \"" + dialog.message.substr(0, 80) + "\" is answered as cancelled\n";
    Console_ReportWarning(line.c_str());
    return true;
  }
  const DialogContent content = ContentOf(dialog);
  // True from DialogWindow_OpenAsync means the window is up, and the false returned here makes
  // ShowNext record the id as open. When it fails, the fallback answers at once and the function
  // goes on to return true.
  if (!dialog.modal) {
    // Stays open beside the game; its answer arrives through AsyncAnswered.
    if (DialogWindow_OpenAsync(content, dialog.id, AsyncAnswered)) return false;
    AnswerWithoutWindow(dialog, answer);
  } else {
    DialogResult result;
    if (DialogWindow_RunModal(content, &result)) {
      *answer = DialogAnswer{result.ok, result.text, result.second};
    } else {
      AnswerWithoutWindow(dialog, answer);
    }
  }
  // Fallback answers and window answers pass through the same limit, so callers can rely on the
  // field length.
  answer->text = InputQuery_FitField(answer->text);
  answer->second = InputQuery_FitField(answer->second);
  return true;
}

// Looks the request up by id instead of keeping a pointer, since it may have left the list before
// its answer arrives. The dynamic_cast gives null when the id belongs to another kind of request.
DialogRequest* FindInList(int32_t id) {
  for (HTTP_REQ_CONTEXT* r = g_AsyncRequests; r != nullptr; r = r->next)
    if (r->id == id) return dynamic_cast<DialogRequest*>(r);
  return nullptr;
}

// Replaces the request's data with the bytes and a closing zero, which dataCapacity counts but
// received need not. A login passes a received smaller than the bytes, so that it covers the user
// name alone. The state is set to done last, when data, counts and status are all in place.
void SetData(HTTP_REQ_CONTEXT* record, const std::string& bytes, int32_t received, int32_t status) {
  MM_Free(record->data);
  record->data = (uint8_t*)MM_Alloc(bytes.size() + 1);
  std::memcpy(record->data, bytes.data(), bytes.size());
  record->data[bytes.size()] = 0;
  record->dataCapacity = (int32_t)bytes.size() + 1;
  record->received = received;
  record->httpStatus = status;
  record->state = REQ_STATE_DONE;
}

// The answer of an asynchronous dialog completes its request; a request no
// longer listed is ignored.
void Complete(int32_t id, int32_t kind, const DialogAnswer& answer) {
  DialogRequest* request = FindInList(id);
  if (request == nullptr) return;
  switch (kind) {
    case DIALOG_KIND_QUESTION: {
      // Yes is stored as "1" and no as the empty text, which ProcessInput turns into the numbers 1
      // and 0.
      const std::string text = answer.ok ? "1" : "";
      SetData(request, text, (int32_t)text.size(), answer.ok ? 1 : 0);
      break;
    }
    case DIALOG_KIND_MESSAGE:
      // A message has no answer to tell apart, so closing it in any way gives the same data and a
      // status of 1.
      SetData(request, "OK", 2, 1);
      break;
    case DIALOG_KIND_LOGIN: {
      // The user name, its terminator, then the password, all within one
      // text buffer.
      const std::string user = answer.ok ? answer.text : "";
      const std::string password = answer.ok ? answer.second : "";
      // The "#" only holds the place of the terminator. User "ann" and password "pw" give
      // "ann#pw", then byte 3 becomes 0, received is 3 and the status 4. A cancelled login leaves
      // just "#", which becomes a single zero byte with received and status 0.
      std::string joined = InputQuery_FitBuffer(user + "#" + password);
      // If the name alone fills the buffer, the separator has been cut off, so the last remaining
      // byte is used for the terminator. The "#" keeps joined from being empty, so size() - 1 does
      // not wrap round.
      const size_t userLength = std::min(user.size(), joined.size() - 1);
      joined[userLength] = 0;
      SetData(request, joined, (int32_t)userLength, userLength ? (int32_t)userLength + 1 : 0);
      break;
    }
    default: {
      const std::string text = answer.ok ? InputQuery_FitBuffer(answer.text) : "";
      SetData(request, text, (int32_t)text.size(), answer.ok ? 1 : 0);
      break;
    }
  }
}

std::string CaptionNow() {
  // The hooks may be unset, and the caption hook may return null; both give an empty caption.
  const MessageWindowHooks& hooks = ShowMessage_WindowHooks();
  const char* caption = hooks.caption ? hooks.caption() : nullptr;
  return caption ? caption : "";
}

void LeaveFullscreen() {
  const MessageWindowHooks& hooks = ShowMessage_WindowHooks();
  if (hooks.exitFullscreen) hooks.exitFullscreen();
}

// Opens the oldest request's dialog.
void ShowNext() {
  // One dialog at a time: nothing happens while another waits for its answer.
  if (s_Queue.empty() || s_OpenId >= 0) return;
  DialogRequest* request = s_Queue.front();
  // Answered and waiting for its delivery: its dialog has closed.
  if (request->state == REQ_STATE_DONE) return;
  DialogShown dialog;
  dialog.kind = request->kind;
  dialog.modal = false;
  dialog.id = request->id;
  // For a login, first and second hold the default name and password, so the caption is fixed and
  // both texts are cut to the buffer size.
  if (request->kind == DIALOG_KIND_LOGIN) {
    dialog.caption = "Login";
    dialog.message = InputQuery_FitBuffer(request->first);
    dialog.defaultText = InputQuery_FitBuffer(request->second);
  } else {
    dialog.caption = request->first;
    dialog.message = request->second;
    dialog.defaultText = InputQuery_FitBuffer(request->defaultText);
  }
  DialogAnswer answer;
  // A dialog answered at once is only marked done here. It stays at the front until its event is
  // delivered, and Finish then opens the next one, so events come in the order of the requests.
  if (Answer(dialog, &answer)) {
    Complete(request->id, request->kind, answer);
  } else {
    s_OpenId = request->id;
  }
}

// Removes the delivered request from the queue and opens the next dialog.
void Finish(HTTP_REQ_CONTEXT* record) {
  // The request has to leave the queue before ShowNext looks at the front, or its done state would
  // block the queue. After InputQuery_Reset it may no longer be found, which is fine.
  auto it = std::find(s_Queue.begin(), s_Queue.end(), record);
  if (it != s_Queue.end()) s_Queue.erase(it);
  if (s_OpenId == record->id) s_OpenId = -1;
  ShowNext();
}

// Opens the dialog only when the queue was empty; otherwise Finish gets to it in turn. The id
// returned is the one the event's map carries under "id", which lets a script match answer and
// call.
int32_t Start(DialogRequest* request) {
  s_Queue.push_back(request);
  if (s_Queue.size() == 1) ShowNext();
  return request->id;
}

// The answer: the first received-count bytes of the data block.
std::string Received(HTTP_REQ_CONTEXT* record) {
  // received is clamped to 0..dataCapacity, so a bad count cannot read past the block.
  const int32_t count = std::clamp<int32_t>(record->received, 0, std::max(record->dataCapacity, 0));
  return record->data ? std::string((const char*)record->data, (size_t)count) : std::string();
}

// Builds the map for text inputs and questions. Each entry is a key, a number and a text, where a
// null text marks a number. Typed "12" gives "result" as "12" and "value" as 12; a yes gives "1"
// and 1. Finish comes last, since it takes the request out and may open the next dialog.
int32_t ProcessInput(HTTP_REQ_CONTEXT* record, void*, int32_t* outMap) {
  const std::string text = Received(record);
  *outMap = DsMap_CreateFromPairs(4, "id", (double)record->id, (const char*)nullptr, "result", 0.0, text.c_str(),
                                  "value", Crt_Atof(text.c_str()), (const char*)nullptr, "status",
                                  (double)record->httpStatus, (const char*)nullptr);
  Finish(record);
  return ASYNC_EVENT_DIALOG;
}

int32_t ProcessMessage(HTTP_REQ_CONTEXT* record, void*, int32_t* outMap) {
  *outMap = DsMap_CreateFromPairs(2, "id", (double)record->id, (const char*)nullptr, "status",
                                  (double)record->httpStatus, (const char*)nullptr);
  Finish(record);
  return ASYNC_EVENT_DIALOG;
}

int32_t ProcessLogin(HTTP_REQ_CONTEXT* record, void*, int32_t* outMap) {
  const std::string user = Received(record);
  std::string password;
  // The password starts after the user name and its terminator. For "ann" and "pw" that is byte 4
  // of a block of 7, and strnlen stops at the closing zero or the end of the block.
  const size_t after = user.size() + 1;
  if (record->data && (int32_t)after < record->dataCapacity)
    password.assign((const char*)record->data + after, strnlen((const char*)record->data + after,
                                                                 (size_t)record->dataCapacity - after));
  *outMap = DsMap_CreateFromPairs(4, "id", (double)record->id, (const char*)nullptr, "username", 0.0, user.c_str(),
                                  "password", 0.0, password.c_str(), "status", (double)record->httpStatus,
                                  (const char*)nullptr);
  Finish(record);
  return ASYNC_EVENT_DIALOG;
}

}  // namespace

void InputQuery_SetAnswerHook(DialogAnswerHook hook) { s_Hook = hook; }

bool InputQuery_AnswerOpenDialog(const DialogAnswer& answer) {
  if (s_OpenId < 0) return false;
  DialogRequest* request = FindInList(s_OpenId);
  const int32_t id = s_OpenId;
  // The request has gone, so the open mark is dropped; otherwise ShowNext would keep waiting for
  // an answer that has nowhere to go.
  if (request == nullptr) {
    s_OpenId = -1;
    return false;
  }
  DialogAnswer fitted = answer;
  // Answers given directly by a caller get the same trimming as those from a window.
  fitted.text = InputQuery_FitField(fitted.text);
  fitted.second = InputQuery_FitField(fitted.second);
  // The dialog closes with its answer; the next opens once it is delivered.
  s_OpenId = -1;
  Complete(id, request->kind, fitted);
  return true;
}

// Cuts the text to the buffer size less one byte for the terminator. The byte just past the cut is
// checked: if it continues a character (10xxxxxx), the cut moves back to that character's first
// byte, which is then left out as well.
std::string InputQuery_FitBuffer(const std::string& text) {
  size_t length = std::min(text.size(), DIALOG_TEXT_BUFFER - 1);
  // Back to the start of a character when the cut falls inside one.
  if (length < text.size())
    while (length > 0 && ((unsigned char)text[length] & 0xC0) == 0x80) --length;
  return text.substr(0, length);
}

// Counts UTF-16 units, not bytes, and stops before the first character that would go over
// DIALOG_FIELD_UNITS. The result is thus a whole number of characters; a last character whose
// bytes are not all there is dropped.
std::string InputQuery_FitField(const std::string& text) {
  size_t units = 0, i = 0;
  while (i < text.size()) {
    const unsigned char c = (unsigned char)text[i];
    // The lead byte gives the length: 0x41 is one byte, 0xC3 starts two, 0xE2 three and 0xF0 four.
    const size_t bytes = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    const size_t need = bytes == 4 ? 2 : 1;  // a surrogate pair above U+FFFF
    if (units + need > DIALOG_FIELD_UNITS || i + bytes > text.size()) break;
    units += need;
    i += bytes;
  }
  return text.substr(0, i);
}

bool InputQuery_ShowQuestion(const char* caption, const char* message) {
  LeaveFullscreen();
  DialogShown dialog;
  dialog.kind = DIALOG_KIND_QUESTION;
  dialog.caption = caption ? caption : "";
  dialog.message = message ? message : "";
  DialogAnswer answer;
  // The return value is not looked at: if the hook leaves the dialog open, the answer it filled in
  // is used as it stands.
  Answer(dialog, &answer);
  return answer.ok;
}

bool InputQuery_GetString(const char* caption, const char* prompt, const char* defaultText, std::string* result) {
  LeaveFullscreen();
  DialogShown dialog;
  dialog.kind = DIALOG_KIND_INPUT;
  dialog.caption = caption ? caption : "";
  dialog.message = prompt ? prompt : "";
  dialog.defaultText = InputQuery_FitBuffer(defaultText ? defaultText : "");
  DialogAnswer answer;
  Answer(dialog, &answer);
  // On cancel *result is left untouched, so a caller sees whatever it held before.
  if (!answer.ok) return false;
  *result = InputQuery_FitBuffer(answer.text);
  return true;
}

void InputQuery_ShowMessage(const char* caption, const char* message) {
  LeaveFullscreen();
  DialogShown dialog;
  dialog.kind = DIALOG_KIND_MESSAGE;
  dialog.caption = caption ? caption : "";
  dialog.message = message ? message : "";
  DialogAnswer answer;
  Answer(dialog, &answer);
}

int32_t InputQuery_GetStringAsync(const char* caption, const char* prompt, const char* defaultText) {
  LeaveFullscreen();
  // Fullscreen is left at the call, even when the dialog itself has to wait behind others in the
  // queue.
  return Start(new DialogRequest(DIALOG_KIND_INPUT, caption, prompt, defaultText ? defaultText : ""));
}
int32_t InputQuery_ShowQuestionAsync(const char* caption, const char* message) {
  LeaveFullscreen();
  return Start(new DialogRequest(DIALOG_KIND_QUESTION, caption, message, nullptr));
}
int32_t InputQuery_ShowMessageAsync(const char* caption, const char* message) {
  LeaveFullscreen();
  return Start(new DialogRequest(DIALOG_KIND_MESSAGE, caption, message, nullptr));
}
int32_t InputQuery_GetLoginAsync(const char* userName, const char* password) {
  LeaveFullscreen();
  return Start(new DialogRequest(DIALOG_KIND_LOGIN, userName, password, nullptr));
}

// Counts the open dialog and one answered but not yet delivered, not just those still waiting.
int32_t InputQuery_Queued() { return (int32_t)s_Queue.size(); }

// Only the queue's pointers are dropped, not the requests. The open mark is cleared before the
// window closes, so an answer arriving from the closing is ignored by AsyncAnswered.
void InputQuery_Reset() {
  s_Queue.clear();
  s_OpenId = -1;
  DialogWindow_CloseAsync();
}

// ---- the built-ins ----

namespace {

// The text of a value as a script prints it, with "#" as a line break in
// older packages.
std::string MessageText(RValue* value) {
  // The text is a fresh block owned by this function. It is changed in place, copied out and then
  // freed, so every path has to reach MM_Free.
  char* text = RValue_ToNewText(value);
  Support_HashToNewline(text);
  std::string out = text ? text : "";
  MM_Free(text);
  return out;
}

#define DIALOG_BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int, RValue* args)

DIALOG_BUILTIN(F_ShowMessage) {
  // The caption and message are temporaries that live until the call returns, so their c_str()
  // pointers are good for the whole dialog.
  InputQuery_ShowMessage(CaptionNow().c_str(), MessageText(&args[0]).c_str());
  Input_Clear();
}

DIALOG_BUILTIN(F_ShowQuestion) {
  const bool yes = InputQuery_ShowQuestion(CaptionNow().c_str(), MessageText(&args[0]).c_str());
  result = RValue_MakeReal(yes ? 1.0 : 0.0);
  Input_Clear();
}

DIALOG_BUILTIN(F_ShowMessageAsync) {
  result = RValue_MakeReal(InputQuery_ShowMessageAsync(CaptionNow().c_str(), MessageText(&args[0]).c_str()));
  Input_Clear();
}

DIALOG_BUILTIN(F_ShowQuestionAsync) {
  result = RValue_MakeReal(InputQuery_ShowQuestionAsync(CaptionNow().c_str(), MessageText(&args[0]).c_str()));
  Input_Clear();
}

// On OK the typed text's number; on Cancel the result stays as passed in.
DIALOG_BUILTIN(F_GetInteger) {
  // The prompt is passed on as it is, while the default goes through MessageText, which also turns
  // a number into text.
  const char* prompt = Arg_Text(args, 0);
  std::string typed;
  if (InputQuery_GetString(CaptionNow().c_str(), prompt ? prompt : "", MessageText(&args[1]).c_str(), &typed))
    result = RValue_MakeReal(Crt_Atof(typed.c_str()));
  Input_Clear();
}

DIALOG_BUILTIN(F_GetString) {
  // On cancel typed stays empty, so the script gets an empty string, not the default it passed in.
  const char* prompt = Arg_Text(args, 0);
  std::string typed;
  InputQuery_GetString(CaptionNow().c_str(), prompt ? prompt : "", MessageText(&args[1]).c_str(), &typed);
  RValue_SetString(&result, typed.c_str());
  Input_Clear();
}

// Also serves get_integer_async: the script then takes the number from "value" in the event's map.
DIALOG_BUILTIN(F_GetStringAsync) {
  const char* prompt = Arg_Text(args, 0);
  result = RValue_MakeReal(
      InputQuery_GetStringAsync(CaptionNow().c_str(), prompt ? prompt : "", MessageText(&args[1]).c_str()));
}

DIALOG_BUILTIN(F_GetLoginAsync) {
  const char* user = Arg_Text(args, 0);
  const char* password = Arg_Text(args, 1);
  result = RValue_MakeReal(InputQuery_GetLoginAsync(user ? user : "", password ? password : ""));
}

// The text of the value reported as a run-time error; fatal when asked.
DIALOG_BUILTIN(F_ShowError) {
  (void)result;
  char* text = RValue_ToNewText(&args[0]);
  const bool abort = Arg_Bool(args, 1);
  Error_ShowRuntime(text ? text : "", abort);
  MM_Free(text);
}

// Rows of dialogs this platform does not have: a line on the debug console
// and a fixed answer.
template <const char* Line>
void Unsupported() {
  // The line is passed as an argument to "%s", so a percent sign in it would be printed and not
  // read as a format.
  g_DebugConsole->Output("%s", Line);
}
// These are named arrays because a string literal cannot be a template argument. Each brings its
// own line end, as Unsupported adds none.
constexpr char kShowInfo[] = "show_info(str) not supported\n";
constexpr char kLoadInfo[] = "load_info(str) not supported\n";
constexpr char kShowMessageExt[] = "show_message_ext(str,but1,but2,but3) not impleneted\n";
constexpr char kMessageBackground[] = "message_background(back) not impleneted\n";
constexpr char kMessageButton[] = "message_button(spr) not impleneted\n";
constexpr char kMessageAlpha[] = "message_alpha(alpha) not impleneted\n";
constexpr char kMessageTextFont[] = "message_text_font(name,size,color,style) not impleneted\n";
constexpr char kMessageButtonFont[] = "message_button_font(name,size,color,style) not impleneted\n";
constexpr char kMessageInputFont[] = "message_input_font(name,size,color,style) not impleneted\n";
constexpr char kMessageMouseColor[] = "message_mouse_color(col) not impleneted\n";
constexpr char kMessageInputColor[] = "message_input_color(col) not impleneted\n";
constexpr char kMessagePosition[] = "message_position(x,y) not impleneted\n";
constexpr char kMessageSize[] = "message_size(w,h)not impleneted\n";
constexpr char kMessageCaption[] = "message_caption(show,str) not impleneted\n";
constexpr char kShowMenu[] = "show_menu(str,default) not implemented.\n";
constexpr char kShowMenuPos[] = "show_menu_pos(X,Y,str,default) not implemented.\n";
constexpr char kGetColor[] = "get_color(def) is not implemented\n";
constexpr char kGetDirectory[] = "get_directory(dname) not implemented.\n";
constexpr char kGetDirectoryAlt[] = "get_directory_alt(capt,root) not implemented.\n";

// What the row leaves: no result, a number, or an empty string; and whether
// it forgets the input of the frame.
enum class Leaves { None, Zero, One, Empty };
// The line, the answer and the clearing are template parameters, so every row gets its own
// function with the plain built-in signature. Leaves::None does not touch result, and the
// arguments are ignored.
template <const char* Line, Leaves answer, bool clears>
void F_Unsupported(RValue& result, CInstance*, CInstance*, int, RValue*) {
  Unsupported<Line>();
  if (answer == Leaves::Zero) result = RValue_MakeReal(0.0);
  if (answer == Leaves::One) result = RValue_MakeReal(1.0);
  if (answer == Leaves::Empty) RValue_SetString(&result, "");
  if (clears) Input_Clear();
}

// The handlers read args by fixed index, so a row's counts must cover the highest one used. Both
// get_integer_async and get_string_async lead to the same function.
const BuiltinDef kDialogFunctions[] = {
    {"show_message", F_ShowMessage, 1, 1},
    {"show_question", F_ShowQuestion, 1, 1},
    {"show_message_async", F_ShowMessageAsync, 1, 1},
    {"show_question_async", F_ShowQuestionAsync, 1, 1},
    {"show_error", F_ShowError, 2, 2},
    {"show_info", F_Unsupported<kShowInfo, Leaves::None, true>, 0, 0},
    {"load_info", F_Unsupported<kLoadInfo, Leaves::Zero, false>, 1, 1},
    {"get_integer", F_GetInteger, 2, 2},
    {"get_integer_async", F_GetStringAsync, 2, 2},
    {"get_string", F_GetString, 2, 2},
    {"get_string_async", F_GetStringAsync, 2, 2},
    {"get_login_async", F_GetLoginAsync, 2, 2},
    {"show_message_ext", F_Unsupported<kShowMessageExt, Leaves::One, true>, 4, 4},
    {"message_background", F_Unsupported<kMessageBackground, Leaves::None, false>, 1, 1},
    {"message_button", F_Unsupported<kMessageButton, Leaves::None, false>, 1, 1},
    {"message_alpha", F_Unsupported<kMessageAlpha, Leaves::None, false>, 1, 1},
    {"message_text_font", F_Unsupported<kMessageTextFont, Leaves::None, false>, 4, 4},
    {"message_button_font", F_Unsupported<kMessageButtonFont, Leaves::None, false>, 4, 4},
    {"message_input_font", F_Unsupported<kMessageInputFont, Leaves::None, false>, 4, 4},
    {"message_mouse_color", F_Unsupported<kMessageMouseColor, Leaves::None, false>, 1, 1},
    {"message_input_color", F_Unsupported<kMessageInputColor, Leaves::None, false>, 1, 1},
    {"message_position", F_Unsupported<kMessagePosition, Leaves::None, false>, 2, 2},
    {"message_size", F_Unsupported<kMessageSize, Leaves::None, false>, 2, 2},
    {"message_caption", F_Unsupported<kMessageCaption, Leaves::None, false>, 2, 2},
    {"show_menu", F_Unsupported<kShowMenu, Leaves::Zero, true>, 2, 2},
    {"show_menu_pos", F_Unsupported<kShowMenuPos, Leaves::Zero, true>, 4, 4},
    {"get_color", F_Unsupported<kGetColor, Leaves::Zero, true>, 1, 1},
    {"get_directory", F_Unsupported<kGetDirectory, Leaves::Empty, true>, 1, 1},
    {"get_directory_alt", F_Unsupported<kGetDirectoryAlt, Leaves::Empty, true>, 2, 2},
};

}  // namespace

void InputQuery_RegisterFunctions() { Builtins_Register(kDialogFunctions); }
