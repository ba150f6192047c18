// The profiler's connections to the program: the interpreter's markers
// around code entries and built-in calls, and what the dump's header names
// (the game package's path, the operating-system type).
#pragma once

void Runner_InstallProfilerHooks();
bool Runner_ProfilerHooksFilled();
