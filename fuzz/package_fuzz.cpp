// Game packages through both loader passes, the preparation of the game and
// the start of its first room, as the runner does them at start-up (without
// a window). Game code is not run (as with -oldexec): the interpreter has its
// own checks, and code may loop for ever. A damaged package must end in a
// refusal with a message, never in a read or write outside the image.
#include <string>
#include <vector>

#include "core/variables.h"
#include "fuzz_support.h"
#include "runner/chunk_pass.h"
#include "runner/frame_tick.h"
#include "runner/package_format.h"
#include "runner/run_globals.h"
#include "runner/startup.h"
#include "script/error_report.h"
#include "world/room_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InitRuntime();
  g_UseNewVMExec = 0;
  // One pass of the runner's restart loop, with the package read from the
  // input instead of a file: everything it makes is freed by its shutdown.
  Runner_InitBeforeWindow();
  // The loader links references in place: it works on its own copy.
  std::vector<uint8_t> image(data, data + size);
  std::string error;
  if (Package_PrePass(image.data(), image.size(), &error) &&
      Package_ProcessChunks(image.data(), image.size(), &error)) {
    Variable_InitGlobalVarFlags();
    if (PrepareGame(&error)) Run_Start();
  }
  Run_GameEnd();
  Runner_EndOfRun();
  Runner_Shutdown();
  Run_FreeRunGlobals();
  g_ErrorShown = 0;
  fuzz::TakeErrors();
  return 0;
}
