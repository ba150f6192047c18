/*
 * Connects the profiler to the interpreter's push and pop hooks and hands it functions for the
 * game path and system type, so that the path is looked up when asked for, not at installation.
 */
#include "runner/profiler_hooks.h"

#include "runner/entry.h"
#include "script/interpreter/vm_debug_hooks.h"
#include "script/profiler.h"
#include "services/platform_constants.h"

namespace {
const char* GamePath() { return g_GameFilePath; }
}  // namespace

void Runner_InstallProfilerHooks() {
  g_ProfilerPushHook = Profiler_Push;
  g_ProfilerPopHook = Profiler_Pop;
  ProfilerHost host;
  host.gamePath = GamePath;
  host.osType = Platform_GetOSType;
  Profiler_SetHost(host);
}

bool Runner_ProfilerHooksFilled() {
  const ProfilerHost& host = Profiler_Host();
  return g_ProfilerPushHook && g_ProfilerPopHook && host.gamePath && host.osType;
}
