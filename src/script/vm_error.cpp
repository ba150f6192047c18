/*
 * Turns printf-style error reports into one string and passes it to a replaceable handler, or to
 * the console when none is set. Both reporting functions share the same formatting and delivery,
 * and both can return to the caller.
 */
#include "script/vm_error.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "core/console.h"
#include "runner/run_globals.h"

namespace {
VMFatalErrorHandler& Handler() {
  static VMFatalErrorHandler handler;
  return handler;
}

// Measures first, then writes. The first vsnprintf uses up its va_list, hence the copy; a
// formatting failure gives an empty message.
std::string FormatMessage(const char* format, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) return std::string();
  std::vector<char> text((size_t)n + 1);
  std::vsnprintf(text.data(), text.size(), format, ap);
  return std::string(text.data(), (size_t)n);
}

void Report(const std::string& message) {
  if (Handler()) {
    Handler()(message);
    return;
  }
  g_ReleaseConsole->Output("ERROR!!! :: %s\n", message.c_str());
  // Only requests the end; the calling code runs on.
  g_NewRoom = ROOM_END_GAME;
}
}  // namespace

// Returns the previous handler so that a caller can restore it later.
VMFatalErrorHandler VM_SetFatalErrorHandler(VMFatalErrorHandler handler) {
  VMFatalErrorHandler old = std::move(Handler());
  Handler() = std::move(handler);
  return old;
}

void VM_FatalError(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string message = FormatMessage(format, ap);
  va_end(ap);
  Report(message);
}

void VM_Error(CVMExec*, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string message = FormatMessage(format, ap);
  va_end(ap);
  Report(message);
}
