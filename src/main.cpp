// Entry point of the runner executable.
#include "core/memory_manager.h"
#include "core/threads.h"
#include "runner/entry.h"

int main(int argc, char** argv) {
  Runner_InstallStopHandlers();
  MemoryManager_Init();
  // The main thread is the one that keeps memory-log tags.
  g_MemTlsIndex = TLS_Alloc();
  TLS_SetValue(g_MemTlsIndex, (void*)1);
  return Runner_Main(argc, argv);
}
