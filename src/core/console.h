// Consoles: every log line of the program goes through one of these.
#pragma once
#include <cstdint>

struct tagIConsole {
  virtual ~tagIConsole() = default;
  virtual bool Init(void* a, void* b) { return true; }
  virtual void Output(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
};

extern tagIConsole* g_VerboseConsole;  // start-up and loader chatter
extern tagIConsole* g_DebugConsole;    // errors and warnings
extern tagIConsole* g_ReleaseConsole;  // user-facing lines

void Common_Shutdown();
