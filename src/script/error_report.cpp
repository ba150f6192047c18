/*
 * Composes the report of a run-time error and carries it to the dialog, the console and the error
 * variables. Error_ShowRuntime gathers the context from the hooks and the running execution, turns
 * it into text and hands that to Error_Show, which picks the way to present it and, for a fatal
 * error, asks the game to end. Gathering is kept apart from composing, so Error_ComposeReport
 * depends on its arguments alone. The dialog record and g_ErrorShown carry state between calls:
 * once g_ErrorShown is set, Error_Show returns at once.
 */
#include "script/error_report.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "core/console.h"
#include "core/crt_compat.h"
#include "core/file_layer.h"
#include "core/memory_manager.h"
#include "core/rvalue.h"
#include "script/variables.h"
#include "core/run_settings.h"
#include "script/interpreter/vm_buffer.h"
#include "script/interpreter/vm_diagnostics.h"
#include "script/interpreter/vm_error.h"
#include "script/interpreter/vm_exec.h"

ErrorReportState g_ErrorReportState;
uint8_t g_ErrorShown = 0;
// A reference to the built-in variable's own slot, so assigning to g_ErrorLast changes what the
// variable holds.
RefString*& g_ErrorLast = g_StringBuiltinVars[STRING_VAR_ERROR_LAST];
ErrorReportHooks g_ErrorReportHooks;

namespace {

constexpr int32_t kRuleLength = 92;
constexpr int32_t kDialogRuleLength = 43;
constexpr int32_t kTabSpaces = 7;
constexpr const char kEntryPrefix[] = "tsl_Object";
// Must equal the length of kEntryPrefix without its terminating zero, since the name comparison
// and the digit scan both start from it.
constexpr size_t kEntryPrefixLength = 10;

// Built on first use, so it can be reached during static initialisation as well. Each helper below
// tests its member and falls back to the platform's routine when it is empty.
ErrorDialogPlatform& Platform() {
  static ErrorDialogPlatform platform;
  return platform;
}

bool HasDisplay() { return Platform().hasDisplay ? Platform().hasDisplay() : Platform_HasDisplay(); }

PlatformErrorButton ShowBox(const char* text, bool canIgnore) {
  // The runtime's own dialog window fits the screen, however small; the
  // desktop's box, which grows with the report past a small screen's edges,
  // shows it where that window cannot be shown (no font to draw with).
  const PlatformErrorButton pressed = Platform().showWindow
                                          ? Platform().showWindow("Code Error", text, canIgnore)
                                          : Platform_ShowErrorWindow("Code Error", text, canIgnore);
  // Only NotShown moves on to the desktop's box; a real answer from the first window is final. If
  // the second box cannot be shown either, NotShown goes back to the caller.
  if (pressed != PlatformErrorButton::NotShown) return pressed;
  return Platform().show ? Platform().show("Code Error", text, canIgnore)
                         : Platform_ShowErrorDialog("Code Error", text, canIgnore);
}

void SetClipboard(const char* text) {
  if (Platform().setClipboard) {
    Platform().setClipboard(text);
  } else {
    Platform_SetClipboardText(text);
  }
}

void LeaveFullscreen() {
  if (g_ErrorReportHooks.leaveFullscreen != nullptr) g_ErrorReportHooks.leaveFullscreen();
}

void Settle() {
  if (Platform().settle) {
    Platform().settle();
  } else {
    Platform_SettleBeforeDialog();
  }
}


// Entry names of object events end in the number of the action they belong
// to; such a name replaces the action number of the report.
void TakeActionNumber(const std::string& name, int32_t* action) {
  // A name shorter than the prefix also fails this comparison, so the scan below starts at or
  // after the prefix's end.
  if (name.compare(0, kEntryPrefixLength, kEntryPrefix) != 0) return;
  size_t start = name.size();
  while (start > kEntryPrefixLength && name[start - 1] >= '0' && name[start - 1] <= '9') --start;
  // Without trailing digits the caller's action number is left as it was.
  if (start == name.size()) return;
  int64_t value = 0;
  // "tsl_Object_A_12" gives 12. The loop stops once the value reaches 0x7FFFFFFF, so the 64-bit
  // product cannot overflow however many digits follow, and the result is clamped to that maximum.
  for (size_t i = start; i < name.size() && value < 0x7FFFFFFF; ++i) value = value * 10 + (name[i] - '0');
  *action = value > 0x7FFFFFFF ? 0x7FFFFFFF : (int32_t)value;
}

// The line of a code position and the text of that line, when the code carries
// debug information.
void DescribePosition(ErrorStackFrame* frame, const char* codeName, VMBuffer* lines, const char* source,
                      int32_t pc) {
  frame->codeName = codeName ? codeName : "";
  // The entry's own name stands until a directive name is found; codeName keeps it either way.
  frame->name = frame->codeName;
  frame->line = -1;
  frame->lineText.clear();
  // Both the line table and the source are needed. Without them the line stays -1 and the report
  // falls back to codeName.
  frame->hasDebugInfo = lines != nullptr && source != nullptr;
  if (!frame->hasDebugInfo) return;
  const int32_t* pair = VM_FindLineEntry(lines, pc);
  char* directiveName = nullptr;
  frame->line = VM_GetSourceLine(pair, source, &directiveName);
  if (directiveName) {
    frame->name = directiveName;
    // The directive name belongs to this function, and the frame has its own copy by now.
    MM_Free(directiveName);
  }
  const char* text = VM_GetSourceLineText(pair, source);
  frame->lineText = text ? text : "";
}

}  // namespace

// ---- the dialog record ----

void Error_CreateDialogRecord() {
  if (!g_ErrorDialog) g_ErrorDialog = new ErrorDialogRecord();
}

void Error_FreeDialogRecord() {
  if (!g_ErrorDialog) return;
  if (g_ErrorDialog->text) MM_Free(g_ErrorDialog->text);
  delete g_ErrorDialog;
  g_ErrorDialog = nullptr;
}

void Error_ResetRunState() {
  // The record must go first: the assignment below overwrites the only pointer to it.
  Error_FreeDialogRecord();
  g_ErrorReportState = ErrorReportState{};
}

// ---- composition ----

ErrorContext Error_GatherContext() {
  ErrorContext context;
  // Runs before the execution is looked at, so an error outside any script still names its event.
  // With no hook the context keeps its defaults.
  if (g_ErrorReportHooks.describeEvent != nullptr) g_ErrorReportHooks.describeEvent(&context);

  CVMExec* exec = g_CurrentVMExec;
  if (!exec) return context;
  context.hasExec = true;
  DescribePosition(&context.current, exec->name, exec->lines, exec->source, exec->current);
  context.depth = exec->depth;
  // Without call frames there are no callers to list, but the current position is already filled
  // in.
  if (exec->depth <= 0 || !exec->frame || !exec->stackBase) return context;

  // Each frame keeps what its caller was running; the base frame's caller
  // has no code, which ends the walk.
  const uint8_t* top = VM_StackTop(exec);
  const uint8_t* at = exec->frame;
  // Goes up to depth + 1 rounds because the base frame is visited too. The count also ends the
  // walk should the frame links ever form a loop.
  for (int32_t walked = 0; walked <= exec->depth && at; ++walked) {
    // The whole frame must lie between the stack's base and top before it is read.
    if (at < exec->stackBase || at + VM_CALL_FRAME_SIZE > top) break;
    const CVMCallFrame frame = VM_ReadFrame(at);
    if (!frame.buffer) break;
    ErrorStackFrame caller;
    DescribePosition(&caller, frame.name, frame.lines, frame.source, frame.returnPc);
    context.callers.push_back(std::move(caller));
    // The link is tested as a number before it becomes a pointer.
    if (frame.callerFrame < 0 || frame.callerFrame > exec->stackSize) break;
    // callerFrame is a distance from the stack's top, not an address: 200 means the frame that
    // starts 200 bytes before top.
    at = top - frame.callerFrame;
  }
  return context;
}

std::string Error_ComposeReport(const char* message, bool fatal, const ErrorContext& context) {
  if (!message) message = "";
  const std::string head = fatal ? "FATAL " : "";

  // eventAction counts from 0 and the report from 1, so action 0 is shown as 1 unless an entry
  // name supplies a number.
  int32_t action = context.eventAction + 1;
  if (context.hasExec && context.current.hasDebugInfo) TakeActionNumber(context.current.name, &action);

  // The stack text is built before the main text although it is printed last, because walking the
  // callers can still change the action number.
  std::string stack;
  if (context.hasExec && context.depth > 0) {
    stack.append(kRuleLength, '-');
    stack += "\n";
    stack += Crt_Format("stack frame is\n%s (line %d)\n", context.current.name.c_str(), context.current.line);
    for (const ErrorStackFrame& frame : context.callers) {
      if (frame.hasDebugInfo) {
        stack += "called from - ";
        stack += frame.name;
        stack += Crt_Format(" (line %d) - ", frame.line);
        stack += frame.lineText;
        stack += "\n";
        // Callers run from innermost to outermost, so the outermost name with a number wins: with
        // 2 in the current entry and 5 in its caller, the report says action 5.
        TakeActionNumber(frame.name, &action);
      } else {
        stack += frame.codeName;
        stack += "\n";
      }
    }
  }

  // Appended piece by piece: the message and the names are never cut.
  std::string text;
  // This form has its own "FATAL" wording and uses neither the fatal flag nor the action number.
  if (context.source == ErrorSource::Shader) {
    text = context.shaderFragment ? "FATAL ERROR in Fragment Shader compilation\n\nShaderName: "
                                  : "FATAL ERROR in Vertex Shader compilation\n\nShaderName: ";
    text += context.shaderName;
    text += "\n\n\n";
    text += message;
    text += "\n";
  } else if (context.source == ErrorSource::TimeLine) {
    // For a time line, eventNumber is the time step and objectName holds the time line's name.
    text = head;
    text += Crt_Format("ERROR in\naction number %d\nat time step%d\nof time line ", action, context.eventNumber);
    text += context.objectName;
    text += ":\n\n\n";
    text += message;
  } else if (context.source == ErrorSource::RoomCode) {
    text = head;
    text += Crt_Format("ERROR in\naction number %d\nof Room Creation Code\nfor room ", action);
    text += context.objectName;
    text += ":\n\n\n";
    text += message;
  } else {
    text = head;
    text += Crt_Format("ERROR in\naction number %d\nof ", action);
    text += context.eventName;
    text += "\nfor object ";
    text += context.objectName;
    text += ":\n\n\n";
    text += message;
  }

  std::string report(kRuleLength, '#');
  report += "\n";
  report += text;
  report += "\n";
  // When no script was running, both this position and the stack part are left out, and the report
  // ends with the closing rule.
  if (context.hasExec) {
    if (context.current.hasDebugInfo) {
      report += " at ";
      report += context.current.name;
      report += Crt_Format(" (line %d) - ", context.current.line);
      report += context.current.lineText;
      report += "\n";
    } else {
      report += "at ";
      report += context.current.codeName;
      report += "\n";
    }
  }
  report.append(kRuleLength, '#');
  report += "\n";
  report += stack;
  return report;
}

// "a", CR, LF, tab, "b" becomes "a", one CR LF, seven spaces, "b". A null message gives the rule
// alone.
std::string Error_DialogText(const char* message) {
  std::string text = "\r\n";
  text.append(kDialogRuleLength, '_');
  text += "\r\n";
  if (!message) return text;
  for (const char* p = message; *p;) {
    const char c = *p;
    if (c == '\r' || c == '\n') {
      text += "\r\n";
      // Only the opposite character completes a pair, so two LFs in a row stay two line ends.
      // Reading p[1] stays inside the text, as it is at worst the terminating zero.
      const char pair = (c == '\r') ? '\n' : '\r';
      p += (p[1] == pair) ? 2 : 1;
    } else if (c == '\t') {
      text.append(kTabSpaces, ' ');
      ++p;
    } else {
      text += c;
      ++p;
    }
  }
  return text;
}

// ---- showing ----

ErrorReportPath Error_ChoosePath() {
  // The switches are tested first, so a headless run never asks the platform about a display.
  if (g_HeadlessNoDialogs || g_Headless) return ErrorReportPath::Console;
  if (!g_ShowErrorDialogs) return ErrorReportPath::Console;
  if (!HasDisplay()) return ErrorReportPath::Console;
  return ErrorReportPath::Dialog;
}

ErrorDialogPlatform Error_SetDialogPlatform(ErrorDialogPlatform platform) {
  // The old services are moved out before the new ones replace them; passing the returned value
  // back in restores them.
  ErrorDialogPlatform old = std::move(Platform());
  Platform() = std::move(platform);
  return old;
}

bool Error_ShowDialog(const char* text, bool canIgnore) {
  LeaveFullscreen();
  const std::string dialogText = Error_DialogText(text);
  Error_CreateDialogRecord();
  // The record may still hold the text of an earlier error, which it owns.
  if (g_ErrorDialog->text) MM_Free(g_ErrorDialog->text);
  g_ErrorDialog->text = MM_CopyTextLength(dialogText.data(), dialogText.size());
  g_ErrorDialog->canIgnore = canIgnore ? 1 : 0;

  Settle();
  // Copy and Clear keep the dialog open: the box is shown again with what
  // it showed before (or " " once cleared).
  std::string shown = dialogText;
  // Only Abort, Ignore and NotShown leave the loop.
  for (;;) {
    switch (ShowBox(shown.c_str(), g_ErrorDialog->canIgnore != 0)) {
      case PlatformErrorButton::Abort:
        return true;
      case PlatformErrorButton::Ignore:
      // A box that could not be shown counts as Ignore, so by itself it does not end the game.
      case PlatformErrorButton::NotShown:
        return false;
      case PlatformErrorButton::Copy:
        // After Clear there is no text, and Copy then leaves the clipboard as it is.
        if (g_ErrorDialog->text) SetClipboard(g_ErrorDialog->text);
        break;
      case PlatformErrorButton::Clear:
        if (g_ErrorDialog->text) MM_Free(g_ErrorDialog->text);
        // Set to null so that neither a later Copy nor the next free touches the released text.
        g_ErrorDialog->text = nullptr;
        shown.assign(1, ' ');
        break;
    }
  }
}

void Error_Show(const char* text, bool fatal) {
  if (g_ErrorShown) return;
  if (!text) text = "";
  // Done before the dialog is shown, because the flag also decides whether Ignore is offered.
  if (g_OptionErrorsFatal) fatal = true;

  // An attached debugger takes the report in the dialog's place, headless
  // too: the game waits for it as it would for the dialog's answer.
  const bool held = g_ErrorReportHooks.holdForDebugger != nullptr && g_ErrorReportHooks.holdForDebugger(text);
  if (!held && !(g_HeadlessNoDialogs || g_Headless)) {
    LeaveFullscreen();
    if (Error_ChoosePath() == ErrorReportPath::Dialog) {
      // Ignore is offered only for an error that is not fatal; choosing Abort makes it fatal from
      // here on.
      if (Error_ShowDialog(text, !fatal)) fatal = true;
    }
  }

  // Runs on every path, with or without a dialog, so the game goes on without input gathered
  // before or during the wait.
  if (g_ErrorReportHooks.clearInput != nullptr) g_ErrorReportHooks.clearInput();
  g_ErrorLast = RefString_ReleaseRecord(g_ErrorLast);
  g_ErrorLast = RefString_Create(text);
  if (!g_DebuggerEvaluating) {
    // Standard output is the game's own: the report goes to standard error
    // and the -output file, in a window as well as headless.
    Console_ReportProblem("ERROR!!! :: %s\n", text);
  }
  // Set even while the debugger evaluates, when only the console line is held back.
  g_ErrorOccurred = 1;

  if (fatal) {
    // Set only now, so the first fatal report is recorded in full while those that come after it
    // are dropped.
    g_ErrorShown = 1;
    g_NewRoom = RoomRequest_Abort;
    if (g_ErrorReportHooks.postQuit != nullptr) g_ErrorReportHooks.postQuit();
    // The process may end right after a fatal report: what the game wrote
    // must reach its files first.
    LoadSave_FlushAll();
  }
}

void Error_ShowRuntime(const char* message, bool fatal) {
  // The context is taken here, before any dialog or debugger wait, so the report describes the
  // stack as it was when the error was raised.
  const std::string report = Error_ComposeReport(message, fatal, Error_GatherContext());
  if (!g_ErrorShown) Error_Show(report.c_str(), fatal);
}
