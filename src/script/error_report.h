// Run-time error reporting: errors in game code are reported, not thrown.
//
// A built-in or the interpreter calls Error_ShowRuntime with a message and a
// fatal flag; the report names the event, object or timeline being run, the
// script and line and the script call stack, and goes to Error_Show. That
// shows the "Code Error" dialog where a display exists and error dialogs are
// allowed (not under -headless or -noerrors), keeps the text for error_last
// and error_occurred, prints "ERROR!!! :: <report>" on the release console
// and, for fatal errors or Abort, ends the game.
//
// Every text here is composed in growing storage: no message, however long,
// can overrun a buffer.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dialogs.h"

struct RefString;
struct CVMExec;

// The error dialog record: the text the dialog shows (managed, or null after
// Clear) and whether Ignore is offered.
struct ErrorDialogRecord {
  char* text = nullptr;
  uint8_t canIgnore = 0;
};

// What a run's errors leave behind: the dialog record and error_occurred.
struct ErrorReportState {
  ErrorDialogRecord* dialog = nullptr;
  // error_occurred.
  uint8_t occurred = 0;
};
extern ErrorReportState g_ErrorReportState;

inline ErrorDialogRecord*& g_ErrorDialog = g_ErrorReportState.dialog;
inline uint8_t& g_ErrorOccurred = g_ErrorReportState.occurred;

// Set once a fatal report has been handled; later reports are dropped until a
// restart clears it. It outlasts the run's reset on purpose: the restart loop
// reads it for the exit code after the reset.
extern uint8_t g_ErrorShown;
// error_last: the string that the built-in variable keeps.
extern RefString*& g_ErrorLast;

// Makes the error dialog record ("Create Error Form" of the start-up).
void Error_CreateDialogRecord();
// Frees the record and its text.
void Error_FreeDialogRecord();
// Frees the dialog record and puts the state back as a fresh run has it
// (Runner_ResetRunState).
void Error_ResetRunState();

// Reports a run-time error of game code: composes the report and, unless a
// fatal report was handled already, passes it to Error_Show. The interpreter's
// error routines (VM_Error, VM_FatalError) call this with fatal = true.
void Error_ShowRuntime(const char* message, bool fatal);
// Shows, logs and records an error text; fatal (or Abort) ends the game.
void Error_Show(const char* text, bool fatal);
// Shows the dialog for the text; true when the user chose Abort.
bool Error_ShowDialog(const char* text, bool canIgnore);

// ---- composition ----

// One place in the script call stack as the report names it.
struct ErrorStackFrame {
  std::string name;      // the entry's name (or a "#line" name)
  std::string codeName;  // the code entry's own name
  int32_t line = -1;
  std::string lineText;
  bool hasDebugInfo = false;
};

// Everything a report reads, gathered from the run state so that the texts
// can be composed (and checked) apart from it.
// What was running when the error happened, which decides the report's form.
enum class ErrorSource { Event, TimeLine, RoomCode, Shader };

struct ErrorContext {
  ErrorSource source = ErrorSource::Event;
  int32_t eventType = 0;
  int32_t eventNumber = 0;
  int32_t eventAction = 0;
  std::string eventName;    // long name of the event
  std::string objectName;   // object, timeline while a moment runs, or room while its creation code runs
  std::string shaderName;   // the failing shader (event type -1)
  bool shaderFragment = false;

  bool hasExec = false;     // a script execution is running
  ErrorStackFrame current;  // the running code at its position
  int32_t depth = 0;        // call frames above the base frame
  std::vector<ErrorStackFrame> callers;  // calling frames, innermost first
};

// A name as a report shows it: "(null)" for none.
inline const char* Error_NameOrNull(const char* text) { return text ? text : "(null)"; }

// What the error report learns from the layers above the interpreter. Each
// layer fills its part at start-up (the runner's wiring); an empty one is
// passed over. The hooks last the whole process on purpose: the wiring is
// done once.
struct ErrorReportHooks {
  // Fills the running event (type, number, action), its long name and its
  // object or timeline, or the room whose creation code runs, or the failing
  // shader.
  void (*describeEvent)(ErrorContext* context) = nullptr;
  // Leaves full-screen mode before a dialog is shown.
  void (*leaveFullscreen)() = nullptr;
  // Forgets the input gathered so far.
  void (*clearInput)() = nullptr;
  // Asks the main window to close (after a fatal error).
  void (*postQuit)() = nullptr;
  // With a remote debugger attached, hands it the report and holds the game
  // until the debugger lets it go on; true when it did (no dialog then).
  bool (*holdForDebugger)(const char* text) = nullptr;
};
extern ErrorReportHooks g_ErrorReportHooks;

// Asks the layers above for the event context (ErrorReportHooks), then reads
// the innermost execution with its call frames.
ErrorContext Error_GatherContext();
// The full report for a message in the given context.
std::string Error_ComposeReport(const char* message, bool fatal, const ErrorContext& context);
// The dialog's text for a message: a rule of 43 "_", then the message with
// every line ended by "\r\n" (a CR LF or LF CR pair counts once) and every tab
// as seven spaces.
std::string Error_DialogText(const char* message);

// ---- where a report goes ----

enum class ErrorReportPath {
  Dialog,   // the "Code Error" dialog, then the console line
  Console,  // only the console line: -headless, -noerrors or no display
};
// The path Error_Show takes now.
ErrorReportPath Error_ChoosePath();

// The platform services the dialog uses. Tests replace them, since no display
// exists in CI; an empty member keeps the platform's own.
struct ErrorDialogPlatform {
  std::function<bool()> hasDisplay;
  // The desktop's message box, where the runtime's own window could not be
  // shown.
  std::function<PlatformErrorButton(const char* caption, const char* text, bool canIgnore)> show;
  std::function<bool(const char* text)> setClipboard;
  std::function<void()> settle;
  // The runtime's own dialog window, fitted to the screen: asked first.
  std::function<PlatformErrorButton(const char* caption, const char* text, bool canIgnore)> showWindow;
};
// Installs services (empty members: the platform's own); returns the previous.
ErrorDialogPlatform Error_SetDialogPlatform(ErrorDialogPlatform platform);
