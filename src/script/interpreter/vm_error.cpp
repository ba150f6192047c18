#include "script/interpreter/vm_error.h"

#include <cstdarg>
#include <cstdio>

#include "core/process_end.h"
#include "core/run_settings.h"
#include "core/rvalue.h"
#include "script/error_report.h"
#include "script/function_registry.h"
#include "script/kv_object.h"
#include "script/interpreter/vm_exec.h"


namespace {
VMFatalErrorHandler& Handler() {
  static VMFatalErrorHandler handler;
  return handler;
}

constexpr size_t kMessageSize = 1024;

std::string Format(const char* format, va_list ap) {
  char text[kMessageSize];
  int n = std::vsnprintf(text, sizeof text, format, ap);
  if (n < 0) return std::string();
  return std::string(text);
}

// The one way into the run-time error report.
void ShowRuntime(const std::string& message, bool fatal) {
  if (Handler()) {
    Handler()(message);
    return;
  }
  Error_ShowRuntime(message.c_str(), fatal);
}

// Ends every running execution from the innermost outwards.
void AbortRunning() {
  for (CVMExec* e = g_CurrentVMExec; e; e = e->caller) VM_AbortExec(e);
}

void AfterFatal() {
  AbortRunning();
  if (Handler()) return;
  if (g_LaunchedWithExit) {
    // The report has normally asked for the abort already; either request
    // ends this game and returns to the one that launched it.
    if (g_NewRoom != RoomRequest_Abort) Game_End();
    return;
  }
  // Every fatal end of game code has the one failure code, in a window as
  // headless; the report is on standard error already. The runner's end
  // writes the game's files and closes the devices.
  Process_End(1);
}
}  // namespace

VMFatalErrorHandler VM_SetFatalErrorHandler(VMFatalErrorHandler handler) {
  VMFatalErrorHandler old = std::move(Handler());
  Handler() = std::move(handler);
  return old;
}

void VM_ShowError(const std::string& message, bool fatal) {
  if (Handler()) {
    Handler()(message);
    return;
  }
  Error_Show(message.c_str(), fatal);
}

void VM_Error(CVMExec* exec, const char* format, ...) {
  g_CodeErrorPending = 1;
  if (g_DebuggerEvaluating) {
    if (exec) VM_AbortExec(exec);
    return;
  }
  va_list ap;
  va_start(ap, format);
  std::string message = Format(format, ap);
  va_end(ap);
  ShowRuntime(message, true);
  if (exec) VM_AbortExec(exec);
  AfterFatal();
}

void VM_FatalError(const char* format, ...) {
  if (g_DebuggerEvaluating) {
    g_CodeErrorPending = 1;
    return;
  }
  va_list ap;
  va_start(ap, format);
  std::string message = Format(format, ap);
  va_end(ap);
  ShowRuntime(message, true);
  AfterFatal();
}

void VM_InstallValueServices() {
  Value_SetServices({[](const char* message) { VM_FatalError("%s", message); },
                     [] { return g_CurrentBuiltin != nullptr ? static_cast<const char*>(g_CurrentBuiltin->name) : ""; },
                     [](KvObjectBase* object) { return &object->textStamp; }});
}
