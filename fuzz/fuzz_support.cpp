#include "fuzz_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "core/console.h"
#include "core/file_layer.h"
#include "core/file_system.h"
#include "core/save_area.h"

#include "script/function_registry.h"
#include "core/memory_manager.h"
#include "runner/builtin_groups.h"
#include "game/instance.h"
#include "script/builtin_table.h"
#include "runner/command_line.h"
#include "runner/wiring.h"
#include "core/run_settings.h"
#include "script/interpreter/vm_error.h"
#include "run_settings_builder.h"

namespace fuzz {

namespace {
std::vector<std::string>& Errors() {
  static std::vector<std::string> errors;
  return errors;
}
std::string& Refusal() {
  static std::string refusal;
  return refusal;
}
}  // namespace

void InitRuntime() {
  static bool done = false;
  if (done) return;
  done = true;
  MemoryManager_Init();
  Runner_WireServices();
  // For the whole process.
  static harness::RunSettings settings;
  settings.HeadlessNoDialogs().NoRoomStart(false);
  // What a headless run reports of damaged input (the -output file's lines)
  // goes nowhere: one line per input would slow the fuzzer and bury its own.
  static FILE* nowhere = std::fopen("/dev/null", "w");
  Console_SetStandardOutput(nowhere);
  Console_SetDiagnosticOutput(nowhere);
  VM_SetFatalErrorHandler([](const std::string& message) {
    // Keep a bounded number: a target may report many per input.
    if (Errors().size() < 64) Errors().push_back(message);
  });
}

namespace {
std::string& ScratchRoot() {
  static std::string root;
  return root;
}
}  // namespace

void UseScratchFolders() {
  if (!ScratchRoot().empty()) return;
  // In memory where the system offers it: the crash-safe writer syncs every
  // file it writes, which on a disk costs an input many times its reading.
  std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm/runner-fuzz-XXXXXX" : "/tmp/runner-fuzz-XXXXXX";
  char* folder = pattern.data();
  if (mkdtemp(folder) == nullptr) std::abort();
  ScratchRoot() = folder;
  const std::string game = ScratchRoot() + "/game";
  const std::string data = ScratchRoot() + "/data";
  if (mkdir(game.c_str(), 0700) != 0 || mkdir(data.c_str(), 0700) != 0) std::abort();
  SaveArea_SetDataHome(data.c_str());
  SaveArea_SetProjectName("FuzzGame");
  SaveArea_SetRoaming(false);
  SaveArea_SetGameDirectory(game.c_str());
  std::atexit([] { Support_DeleteDirectory(ScratchRoot().c_str()); });
}

bool WriteGameFile(const char* name, const uint8_t* bytes, size_t size) {
  char path[LOADSAVE_PATH_MAX];
  LoadSave_ResolveGamePath(path, name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write((const char*)bytes, (std::streamsize)size);
  return out.good();
}

std::vector<std::string> TakeErrors() {
  std::vector<std::string> out;
  out.swap(Errors());
  return out;
}

void NoteRefusal(const std::string& why) { Refusal() = why.empty() ? "refused" : why; }

std::string TakeRefusal() {
  std::string out;
  out.swap(Refusal());
  return out;
}

std::string Text(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

void RegisterBuiltins() {
  InitRuntime();
  static bool done = false;
  if (done) return;
  done = true;
  InitTSLFunctions({});
}

bool CallBuiltin(const char* name, RValue* result, int argc, RValue* args) {
  int32_t id = -1;
  if (!Function_Find(name, &id) || id < 0 || id >= g_BuiltinFunctionCount) return false;
  static CInstance* bare = new CInstance(0.0f, 0.0f, 0, 0, false);
  Builtin_Invoke(&g_BuiltinFunctions[id], *result, bare, bare, argc, args);
  return true;
}

}  // namespace fuzz
