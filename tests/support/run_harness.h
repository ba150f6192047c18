// The shared test harness: the reset of the run state, the capture of every
// error a run reports, and built-ins for tests registered from tables the way
// the runtime's own families are.
//
//   harness::ResetRun();                      // the loaded game gone, as in a fresh process
//
//   harness::ErrorCapture errors;             // for the length of a test
//   ... run code ...
//   EXPECT_EQ(errors.Fatal(), std::vector<std::string>{"..."});
//   EXPECT_NE(errors.Reports().find("f() - wrong number of arguments"), std::string::npos);
//
// Tests set the run settings through harness::RunSettings
// (run_settings_builder.h) and fake interpreter state through the helpers of
// interpreter_fakes.h; none assigns the run state itself.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/run_settings.h"
#include "game/event.h"
#include "game/instance.h"
#include "run_settings_builder.h"
#include "core/memory_manager.h"
#include "runner/command_line.h"
#include "runner/entry.h"
#include "runner/startup.h"
#include "script/builtin_table.h"
#include "script/error_report.h"
#include "script/interpreter/vm_error.h"
#include "script/interpreter/vm_exec.h"
#include "script/object_model/js_object_model.h"
#include "script/variables.h"

namespace harness {

// No event running: the event context, the nesting depth of performed events
// and the stamp of event passes as a fresh process has them.
inline void ResetEvents() {
  Event_ResetContext();
  g_EventPassStamp = 0;
}

// Empties what a loaded game fills and puts the run state back, with the
// reset the runner itself uses between passes of its restart loop; the
// package's switches that a command line or a package sets go back too. The
// registry of built-ins is emptied with it: register test built-ins again
// (RegisterFunctions) after it.
inline void ResetRun() {
  Runner_ResetRunState();
  g_ForceWindowed = 0;
  g_SteamEnabled = 0;
}

// Puts every switch the command line sets back to its process-start value:
// the options' own reset, then the settings of the lower layers they set.
inline void ResetCommandLine() {
  Runner_FreeCommandLine();
  for (char** text : {&g_GameFilePath, &g_OutputFile, &g_DebugOutputFile}) {
    if (*text) MM_Free(*text);
    *text = nullptr;
  }
  g_CommandLine.clear();
  g_OutputToFile = g_DebugOutputToFile = 0;
  g_Headless = g_HeadlessNoDialogs = 0;
  g_ShowErrorDialogs = 1;
  g_TraceScriptCalls = 0;
  g_SteamEnabled = 0;
  g_SleepMargin = 10;
  g_RestartRunner = 0;
  g_LaunchedWithExit = 0;
  Console_SetVerboseOutput(false);
}

// Forgets every error reported so far: the shown and occurred marks, the
// last report and a pending code error.
inline void ClearErrors() {
  g_ErrorShown = 0;
  g_ErrorOccurred = 0;
  g_ErrorLast = RefString_ReleaseRecord(g_ErrorLast);
  g_CodeErrorPending = 0;
}

// Lets go of the texts of the string built-in variables (the captions and
// the last report), so that none is left as a fresh process has none.
inline void ReleaseStringVars() {
  for (RefString*& text : g_StringBuiltinVars) text = RefString_ReleaseRecord(text);
}

// The text of the last run-time report ("" when none), which is forgotten.
inline std::string TakeLastError() {
  std::string text = g_ErrorLast && g_ErrorLast->text ? g_ErrorLast->text : "";
  g_ErrorLast = RefString_ReleaseRecord(g_ErrorLast);
  return text;
}

// No script exception pending, and none unwinding the stack.
inline void ClearScriptException() {
  RValue_Release(&g_JSException);
  g_JSUnwinding = false;
  g_JSExceptionPending = false;
}

// Lets go of the base prototypes the standard library made (JS_InitStandardLibrary
// makes them again), so that the collector takes them.
inline void ReleaseBasePrototypes() {
  g_JSObjectPrototype = nullptr;
  g_JSFunctionPrototype = nullptr;
}

// What becomes of fatal errors under an ErrorCapture: kept in Fatal() (the
// run is never ended), or handed to the run's own error report, for the
// tests of that report.
enum class FatalErrors { Capture, Report };

// Collects what the run reports while it lives: fatal errors reach the
// interpreter's handler (or the report, as chosen), run-time reports are shown
// on the console (no dialog) and read back from it. Restores the previous
// handler, console stream and report state when it goes.
class ErrorCapture {
 public:
  explicit ErrorCapture(FatalErrors fatal = FatalErrors::Capture) {
    out_ = std::tmpfile();
    previousOut_ = Console_SetStandardOutput(out_);
    previousDiagnostics_ = Console_SetDiagnosticOutput(out_);
    if (fatal == FatalErrors::Capture) {
      previousHandler_ = VM_SetFatalErrorHandler([this](const std::string& m) { fatal_.push_back(m); });
      installed_ = true;
    }
    settings_.ErrorDialogs(false);
    ClearErrors();
  }
  ~ErrorCapture() {
    ClearErrors();
    if (installed_) VM_SetFatalErrorHandler(previousHandler_);
    Console_SetStandardOutput(previousOut_);
    Console_SetDiagnosticOutput(previousDiagnostics_);
    if (out_ != nullptr) std::fclose(out_);
  }
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;

  // Messages handed to the fatal-error handler, in order (a test may clear
  // them between steps).
  const std::vector<std::string>& Fatal() const { return fatal_; }
  std::vector<std::string>& Fatal() { return fatal_; }
  // The last of them, or an empty text when there was none.
  std::string LastFatal() const { return fatal_.empty() ? std::string() : fatal_.back(); }
  // Everything the consoles wrote to standard output and standard error
  // since the capture began, in order; a run-time report appears as
  // "ERROR!!! :: <report>".
  std::string Reports() {
    if (out_ == nullptr) return {};
    std::fflush(out_);
    std::rewind(out_);
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, out_)) > 0) text.append(buffer, n);
    std::fseek(out_, 0, SEEK_END);
    return text;
  }
  // How many times text appears in Reports().
  size_t ReportCount(const std::string& text) {
    const std::string all = Reports();
    size_t count = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++count;
    return count;
  }
  // Whether nothing at all was reported.
  bool Empty() { return fatal_.empty() && Reports().find("ERROR!!! :: ") == std::string::npos; }

 private:
  RunSettings settings_;
  FILE* out_ = nullptr;
  FILE* previousOut_ = nullptr;
  FILE* previousDiagnostics_ = nullptr;
  VMFatalErrorHandler previousHandler_;
  bool installed_ = false;
  std::vector<std::string> fatal_;
};

// Registers a table of test built-ins unless the registry already holds its
// first name (registered since the registry was last emptied).
template <size_t N>
void RegisterFunctions(const BuiltinDef (&defs)[N]) {
  int32_t id = -1;
  if (Function_Find(defs[0].name, &id) && id < FUNCTION_ID_SCRIPT_BASE) return;
  Builtins_Register(defs);
}

// The same for a table of test built-in variables.
template <size_t N>
void RegisterVariables(const BuiltinVarDef (&defs)[N]) {
  if (Variable_FindBuiltIn(defs[0].name) >= 0) return;
  Builtins_RegisterVariables(defs);
}

}  // namespace harness
