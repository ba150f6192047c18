// A console that keeps everything written to it, for tests that read what a
// routine printed (install it in place of g_DebugConsole and friends).
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/console.h"

namespace testsupport {

struct StringConsole : tagIConsole {
  std::string text;
  void Output(const char* format, ...) override __attribute__((format(printf, 2, 3))) {
    va_list ap;
    va_start(ap, format);
    va_list again;
    va_copy(again, ap);
    int n = std::vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    if (n > 0) {
      std::string line((size_t)n + 1, '\0');
      std::vsnprintf(line.data(), line.size(), format, again);
      line.resize((size_t)n);
      text += line;
    }
    va_end(again);
  }
};

}  // namespace testsupport
