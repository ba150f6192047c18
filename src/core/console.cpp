#include "core/console.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/crt_compat.h"
#include "core/file_layer.h"
#include "core/memory_manager.h"
#include "core/run_settings.h"

namespace {

FILE* s_standardOutput = nullptr;    // null: stdout
FILE* s_diagnosticOutput = nullptr;  // null: stderr

FILE* StandardOutput() { return s_standardOutput ? s_standardOutput : stdout; }
FILE* DiagnosticOutput() { return s_diagnosticOutput ? s_diagnosticOutput : stderr; }

// Set while Console_ReportProblem hands its text to the release console.
bool s_reportingProblem = false;

ConsoleCaptureHook s_captureHook = nullptr;

// The global consoles live in static storage that is never destroyed, so a
// line logged by another module's teardown still finds a working console.
template <typename T>
union Forever {
  T object;
  template <typename... A>
  constexpr explicit Forever(A... a) : object(a...) {}
  ~Forever() {}
};

constinit Forever<DummyConsole> s_verboseDummy;
constinit Forever<TConsole> s_verboseRelease(uint8_t{0}, true);
constinit Forever<TConsole> s_debugConsole(uint8_t{1}, true);
constinit Forever<TConsole> s_releaseConsole(uint8_t{0}, false);

constexpr size_t kLineBufferSize = 4096;
constexpr size_t kErrScratchSize = 16384;

// Appends one text to a log file, opening and closing it so that the file is
// complete even if the process dies. A file that cannot be opened is skipped.
void AppendToFile(const char* path, const char* text) {
  if (!path || !*path) return;
  FILE* f = LoadSave_OpenFile(path, "a+");
  if (!f) return;
  std::fputs(text, f);
  std::fclose(f);
}

// Writes the text as one line: "\r\n" and "\n\r" pairs become "\n", a final
// line end is dropped, and exactly one line end is written after the text.
void EchoLine(FILE* out, const char* text) {
  char line[kLineBufferSize + 1];
  size_t n = 0;
  for (const char* p = text; *p; ++p) {
    if ((p[0] == '\r' && p[1] == '\n') || (p[0] == '\n' && p[1] == '\r')) {
      line[n++] = '\n';
      ++p;
    } else {
      line[n++] = *p;
    }
  }
  if (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) --n;
  line[n++] = '\n';
  std::fwrite(line, 1, n, out);
}

}  // namespace

tagIConsole* g_VerboseConsole = &s_verboseDummy.object;
tagIConsole* g_DebugConsole = &s_debugConsole.object;
tagIConsole* g_ReleaseConsole = &s_releaseConsole.object;

void TConsole::Output(const char* format, ...) {
  if (!format) return;
  // A problem reaches standard error, headless too.
  const bool echo = !g_Headless || s_reportingProblem;
  FILE* out = diagnostics || s_reportingProblem ? DiagnosticOutput() : StandardOutput();
  va_list ap;
  va_start(ap, format);
  const std::string whole = Crt_FormatV(format, ap);
  va_end(ap);
  // Older packages print the text as it is, however long.
  if (echo && !g_PackageV2) std::fwrite(whole.data(), 1, whole.size(), out);
  char text[kLineBufferSize];
  const size_t kept = std::min(whole.size(), sizeof text - 1);
  std::memcpy(text, whole.data(), kept);
  text[kept] = 0;

  if (fileFlag == 1 && g_DebugOutputToFile) {
    AppendToFile(g_DebugOutputFile, text);
  } else if (fileFlag == 0 && g_OutputToFile) {
    AppendToFile(g_OutputFile, text);
  }
  if (echo && g_PackageV2) EchoLine(out, text);
  std::fflush(out);
  if (s_captureHook != nullptr) s_captureHook(text);
}

TErrStreamConsole::~TErrStreamConsole() {
  if (text) MM_Free(text);
  text = nullptr;
  length = 0;
}

void TErrStreamConsole::Output(const char* format, ...) {
  if (!format) return;
  char scratch[kErrScratchSize];
  va_list ap;
  va_start(ap, format);
  const std::string formatted = Crt_FormatV(format, ap);
  va_end(ap);
  const size_t kept = std::min(formatted.size(), sizeof scratch - 1);
  std::memcpy(scratch, formatted.data(), kept);
  scratch[kept] = 0;
  const int32_t add = (int32_t)std::strlen(scratch);
  if (capacity < 1) capacity = 1;
  bool grew = false;
  while ((int64_t)length + add + 2 >= capacity) {
    capacity += add + 1024;
    grew = true;
  }
  if (!text) {
    text = (char*)MM_Alloc((size_t)capacity);
    text[0] = 0;
    length = 0;
  } else if (grew) {
    text = (char*)MM_Realloc(text, (size_t)capacity);
  }
  std::memcpy(text + length, scratch, (size_t)add + 1);
  length += add;
}

void Console_SetVerboseOutput(bool enabled) {
  g_VerboseConsole = enabled ? static_cast<tagIConsole*>(&s_verboseRelease.object)
                             : static_cast<tagIConsole*>(&s_verboseDummy.object);
}

FILE* Console_SetStandardOutput(FILE* stream) {
  FILE* previous = StandardOutput();
  s_standardOutput = stream;
  return previous;
}

FILE* Console_SetDiagnosticOutput(FILE* stream) {
  FILE* previous = DiagnosticOutput();
  s_diagnosticOutput = stream;
  return previous;
}

void Console_ReportProblem(const char* format, ...) {
  if (!format) return;
  va_list ap;
  va_start(ap, format);
  const std::string text = Crt_FormatV(format, ap);
  va_end(ap);
  // Through the release console, whose file is the -output file (and which
  // a test may have replaced to read what was reported).
  const bool outer = s_reportingProblem;
  s_reportingProblem = true;
  g_ReleaseConsole->Output("%s", text.c_str());
  s_reportingProblem = outer;
}

void Console_ReportLoggedProblem(const char* text) {
  if (text == nullptr) return;
  Console_ReportProblem("%s", text);
  if (g_DebugOutputToFile) AppendToFile(g_DebugOutputFile, text);
}

void Console_ReportWarning(const char* text) {
  if (text == nullptr) return;
  g_DebugConsole->Output("%s", text);
  if (g_Headless) Console_ReportProblem("%s", text);
}

void Console_SetCaptureHook(ConsoleCaptureHook capture) { s_captureHook = capture; }
ConsoleCaptureHook Console_CaptureHook() { return s_captureHook; }

void Common_Shutdown() {}
