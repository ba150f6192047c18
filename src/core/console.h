// Consoles: every log line of the program goes through one of these.
#pragma once
#include <cstdint>
#include <cstdio>

struct tagIConsole {
  virtual ~tagIConsole() = default;
  virtual bool Init(void* a, void* b) { return true; }
  virtual void Output(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
};

// Discards everything.
struct DummyConsole : tagIConsole {
  constexpr DummyConsole() = default;
  void Output(const char* format, ...) override __attribute__((format(printf, 2, 3))) {}
};

// The standard console: a terminal stream (unless headless), the remote
// debugger's capture, and the log file of its kind. File flag 1 is the debug
// console (the -debugoutput file), 0 the release console (the -output file).
// Standard output carries only what the game prints: a console of the
// runtime's own diagnostics (the debug console, the switched-on verbose
// console) echoes to standard error instead.
struct TConsole : tagIConsole {
  uint8_t fileFlag = 0;
  bool diagnostics = false;
  constexpr TConsole(uint8_t flag, bool toDiagnostics) : fileFlag(flag), diagnostics(toDiagnostics) {}
  void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
};

// Collects its output in one growing managed text; used to compose error
// reports. The owner reads `text` (null until something was written).
struct TErrStreamConsole : tagIConsole {
  int32_t capacity = 102400;
  char* text = nullptr;
  int32_t length = 0;

  TErrStreamConsole() = default;
  TErrStreamConsole(const TErrStreamConsole&) = delete;
  TErrStreamConsole& operator=(const TErrStreamConsole&) = delete;
  ~TErrStreamConsole() override;
  void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
};

extern tagIConsole* g_VerboseConsole;  // start-up and loader chatter
extern tagIConsole* g_DebugConsole;    // errors and warnings
extern tagIConsole* g_ReleaseConsole;  // user-facing lines

// -debugoutput switches the verbose console to the release console's
// behaviour (true); false makes it discard its output again.
void Console_SetVerboseOutput(bool enabled);

// The stream the consoles write as their standard output (stdout unless
// replaced); returns the previous one. Null restores stdout.
FILE* Console_SetStandardOutput(FILE* stream);
// The same for the runtime's diagnostics (stderr unless replaced).
FILE* Console_SetDiagnosticOutput(FILE* stream);

// A problem whoever runs the game must see, headless or not: why a run
// cannot start, was stopped, or why part of it stopped working. Printed on
// the release console, whose terminal echo then goes to standard error
// (headless too) instead of standard output; its -output file takes it as
// any release line.
void Console_ReportProblem(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A problem that is also a line of the debug log (why a package could not be
// loaded): reported as Console_ReportProblem does, and written to the
// -debugoutput file as well (once: not echoed a second time).
void Console_ReportLoggedProblem(const char* text);

// A warning that leaves the game running: on the debug console, whose
// terminal echo goes to standard error; headless, where that prints nothing,
// where problems go (Console_ReportProblem) as well.
void Console_ReportWarning(const char* text);

// Every line a standard console formats is handed to this routine as well
// (the remote debugger's copy of the output); null: to nothing. The routine
// must not write to a console itself.
using ConsoleCaptureHook = void (*)(const char* text);
void Console_SetCaptureHook(ConsoleCaptureHook capture);
ConsoleCaptureHook Console_CaptureHook();

void Common_Shutdown();
