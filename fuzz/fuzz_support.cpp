#include "fuzz_support.h"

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
  VM_SetFatalErrorHandler([](const std::string& message) {
    // Keep a bounded number: a target may report many per input.
    if (Errors().size() < 64) Errors().push_back(message);
  });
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
