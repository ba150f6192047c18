// The interpreter's fatal error report, also used by the argument getters, the
// value conversions and the object model.
#pragma once
#include <functional>
#include <string>

struct CVMExec;

// Reports a fatal error in game code. The message is formatted printf-style.
void VM_FatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void VM_Error(CVMExec* exec, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Where reported fatal errors go. Until the error-report subsystem installs its
// own handler, the default prints "ERROR!!! :: <message>" on the release
// console and asks the game to end. Tests install a handler to observe them.
using VMFatalErrorHandler = std::function<void(const std::string& message)>;
VMFatalErrorHandler VM_SetFatalErrorHandler(VMFatalErrorHandler handler);
