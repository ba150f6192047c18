// Game packages through both loader passes, the preparation of the game and
// the start of its first room, as the runner does them at start-up (without
// a window). Game code is not run (as with -oldexec): the interpreter has its
// own checks, and code may loop for ever. A damaged package must end in a
// refusal with a message, never in a read or write outside the image.
#include <string>
#include <vector>

#include "script/function_registry.h"
#include "script/variables.h"
#include "fuzz_support.h"
#include "run_harness.h"
#include "runner/builtin_groups.h"
#include "runner/chunk_pass.h"
#include "runner/command_line.h"
#include "runner/entry.h"
#include "runner/frame_tick.h"
#include "game/instance.h"
#include "game/instance_lists.h"
#include "game/instance_variables.h"
#include "game/object.h"
#include "runner/package_format.h"
#include "runner/startup.h"
#include "core/package_image.h"
#include "core/run_settings.h"
#include "script/code.h"
#include "script/error_report.h"
#include "script/gc.h"
#include "script/kv_object.h"
#include "script/scripts.h"
#include "runner/room_loader.h"
#include "world/room_services.h"

namespace {

// Leaves the loader's and the run's state as a fresh process has it. (A whole
// pass of the runner's restart loop per input would do the same at a few
// inputs a second.)
void FreeGame() {
  Run_GameEnd();
  // The reset the runner's restart loop uses, as the tests use it.
  harness::ResetRun();
  harness::ClearErrors();
}

// What the runner sets up once before it reads a package: the built-in
// variables, against which the loader resolves the names a package's code
// uses (x, alarm, room, argument0 ...). What a package's start writes beside
// the game or in the save area (the app id file of the store layer) goes to
// temporary folders, not the fuzzer's working folder.
void InitOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  fuzz::InitRuntime();
  fuzz::UseScratchFolders();
  Variable_InitBuiltIns();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InitOnce();
  static harness::RunSettings settings;
  settings.NewExec(false);
  // The loader links references in place: it works on its own copy.
  std::vector<uint8_t> image(data, data + size);
  std::string error;
  bool loaded = Package_PrePass(image.data(), image.size(), &error);
  if (loaded) {
    // The chunks that name built-ins are read against the registered set.
    InitTSLFunctions({g_BytecodeVersion, g_PackageV2 != 0});
    loaded = Package_ProcessChunks(image.data(), image.size(), &error);
  }
  if (loaded) {
    Variable_InitGlobalVarFlags();
    loaded = PrepareGame(&error);
    if (loaded) Run_Start();
  }
  if (!loaded) fuzz::NoteRefusal(error);
  FreeGame();
  fuzz::TakeErrors();
  return 0;
}
