/*
 * Ends the process through one replaceable hook, or by a plain exit when none is set.
 */
#include "core/process_end.h"

#include <cstdio>
#include <cstdlib>

namespace {
ProcessEndHook s_EndHook = nullptr;
}  // namespace

ProcessEndHook Process_SetEndHook(ProcessEndHook hook) {
  ProcessEndHook old = s_EndHook;
  s_EndHook = hook;
  return old;
}

ProcessEndHook Process_EndHook() { return s_EndHook; }

void Process_End(int code) {
  if (s_EndHook != nullptr) s_EndHook(code);
  // Null flushes every open output stream.
  std::fflush(nullptr);
  std::exit(code);
}
