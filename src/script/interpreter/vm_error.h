// The interpreter's run-time error report, also used by the argument getters,
// the value conversions and the object model.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "script/interpreter/vm_run_state.h"

struct CVMExec;

// Set by every error reported here; cleared by Code_Execute before it runs
// code and by the debugger's watch evaluation.
inline uint8_t& g_CodeErrorPending = g_VMRunState.codeErrorPending;
// Set while the remote debugger evaluates a watch: errors are only flagged.
inline uint8_t& g_DebuggerEvaluating = g_VMRunState.debuggerEvaluating;

// Reports a fatal error of the instruction being run by exec: the message is
// formatted printf-style (at most 1023 characters) and shown as a fatal
// run-time error. The execution is ended (pc = size, depth 0) and so is every
// execution it was started from; the game ends (g_LaunchedWithExit) or, when
// no handler is installed and the game cannot return to another one, the
// process ends with exit code 1 (Process_End). While the debugger evaluates a
// watch only the evaluated execution is ended, without a report.
void VM_Error(CVMExec* exec, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same for code outside the handlers (argument getters, conversions, the
// object library): the running executions are ended, the exit code is 1, and
// g_CodeErrorPending is left alone. While the debugger evaluates a watch it
// only sets g_CodeErrorPending.
void VM_FatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Where reported errors go. Without a handler a report is shown as a fatal
// run-time error (the "Code Error" report; until that exists, the line
// "ERROR!!! :: <message>" on the release console). An installed handler
// receives the message instead, and the process is never ended: tests and
// embedders observe errors this way. Returns the previous handler.
using VMFatalErrorHandler = std::function<void(const std::string& message)>;
VMFatalErrorHandler VM_SetFatalErrorHandler(VMFatalErrorHandler handler);

// Values (core) report their fatal errors through this error path, name the
// built-in being called and keep the text stamps of script objects through
// the interpreter (Value_SetServices).
void VM_InstallValueServices();

// Shows a text through the handler or, without one, the error report
// (Error_Show: no event or call-stack part) without any of the consequences
// above; the chunk readers' load errors use it.
void VM_ShowError(const std::string& message, bool fatal);
