// Provisional consoles: plain standard output until the logging layer lands.
#include "core/console.h"
#include <cstdarg>
#include <cstdio>

namespace {
struct PlainConsole : tagIConsole {
  void Output(const char* format, ...) override {
    if (!format) return;
    va_list ap;
    va_start(ap, format);
    std::vprintf(format, ap);
    va_end(ap);
    std::fflush(stdout);
  }
};
PlainConsole s_plain;
}  // namespace

tagIConsole* g_VerboseConsole = &s_plain;
tagIConsole* g_DebugConsole = &s_plain;
tagIConsole* g_ReleaseConsole = &s_plain;

void Common_Shutdown() {}
