// Entry point of the runner executable.
#include <cstdio>
#include <cstring>

#include "core/memory_manager.h"
#include "core/threads.h"

#ifndef RUNNER_VERSION
#define RUNNER_VERSION "0.1.0"
#endif

int main(int argc, char** argv) {
  MemoryManager_Init();
  // The main thread is the one that keeps memory-log tags.
  g_MemTlsIndex = TLS_Alloc();
  TLS_SetValue(g_MemTlsIndex, (void*)1);
  // The game loop is not part of this build yet: the executable reports its
  // version and the package it would run.
  const char* package = "data.win";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-game") == 0 && i + 1 < argc) package = argv[++i];
  }
  std::printf("runner %s\n", RUNNER_VERSION);
  std::printf("package: %s (running games is not built yet)\n", package);
  return 0;
}
