// Watches (sub-command 10): the debugger sends each watch as compiled
// bytecode with fix-ups naming variables and functions by name, string
// constants and the places that push them. The code is fixed up, checked
// like any code before it runs, and run in the paused code's frame (or on a
// spare instance when no code runs).
//
// Every offset the request gives is checked against the code before a word
// is written, and a name that no table knows refuses the watch: nothing of a
// refused watch runs, its value is "Unable to evaluate".
#include <memory>
#include <string>
#include <vector>

#include "core/run_settings.h"
#include "game/instance.h"
#include "runner/debugger/debug_control.h"
#include "runner/debugger/debug_vm_state.h"
#include "script/debug_wire.h"
#include "script/function_registry.h"
#include "script/interpreter/vm_branch_with.h"
#include "script/interpreter/vm_buffer.h"
#include "script/interpreter/vm_debug_hooks.h"
#include "script/interpreter/vm_error.h"
#include "script/interpreter/vm_exec.h"
#include "script/interpreter/vm_format.h"
#include "script/variables.h"

namespace {

constexpr char kUnableToEvaluate[] = "Unable to evaluate";

// The branches a watch's code may take, and how long it may run: a watch is
// an expression the client sends, and code that loops forever must not hold
// the game, however slow each round of its loop is.
constexpr uint32_t kWatchBranches = 1u << 20;
constexpr int64_t kWatchMicroseconds = 1000000;
// A push of a global variable (fast form, type v, instance -5).
constexpr uint32_t kPushGlobalWord = 0xC205FFFBu;
// A push of a watch string (type 7), its index in the operand.
constexpr uint32_t kPushWatchStringWord = 0xC0070000u;
// The smallest watch record: id, empty name, length and four empty counts.
constexpr uint32_t kMinWatchBytes = 4 + 4 + 4 + 4 * 4;

uint32_t WordAt(const std::vector<uint8_t>& code, uint32_t at) { return VM_ReadWord(code.data() + at); }
void PutWord(std::vector<uint8_t>& code, uint32_t at, uint32_t v) { VM_WriteWord(code.data() + at, v); }

// A fix-up's instruction offset: the instruction word and its operand word
// lie inside the code.
bool FixUpFits(uint32_t o, uint32_t length) { return (o & 3u) == 0 && (uint64_t)o + 8 <= length; }
// A string use's offset (the operand; the instruction word lies before it).
bool StringUseFits(uint32_t o, uint32_t length) { return (o & 3u) == 0 && o >= 4 && (uint64_t)o + 4 <= length; }

// Reads a list of offsets; false when the count cannot be believed or a read fails.
bool ReadOffsets(DebugReader& request, std::vector<uint32_t>* offsets) {
  uint32_t k = 0;
  if (!request.U32(&k) || !request.CountFits(k, 4)) return false;
  offsets->resize(k);
  for (uint32_t& o : *offsets)
    if (!request.U32(&o)) return false;
  return true;
}

// The id a reference to the variable carries, as the package loader writes
// it: a built-in's registry index, or an instance or global variable's slot
// from VARIABLE_ID_USER_BASE on (the first global is exactly that base, and
// global too); -1 when no table knows the name.
int32_t VariableId(const char* name, bool* global) {
  *global = false;
  int32_t id = Variable_FindBuiltIn(name);
  if (id >= 0) return id;
  id = Variable_FindInstanceSlot(name);
  if (id >= 0) return id + VARIABLE_ID_USER_BASE;
  id = Variable_FindGlobalSlot(name);
  if (id < 0) return -1;
  *global = true;
  return id + VARIABLE_ID_USER_BASE;
}

RValue TextValue(const char* text) { return RValue_MakeString(RefString_Create(text)); }

}  // namespace

void Debug_EvaluateWatch(const char* name, VMBuffer* code, RValue* result) {
  *result = RValue_MakeUnset();
  const uint8_t savedEvaluating = g_DebuggerEvaluating;
  const uint8_t savedDialogs = g_ShowErrorDialogs;
  const uint8_t savedPending = g_CodeErrorPending;
  g_DebuggerEvaluating = 1;
  g_ShowErrorDialogs = 0;
  g_CodeErrorPending = 0;

  // The watch's code is checked like every code before it runs.
  bool refused = code == nullptr || code->size <= 0 || !code->Prepare();
  if (!refused) {
    CVMExec* running = g_CurrentVMExec;
    std::unique_ptr<CInstance> spare;
    KvObjectBase* self = nullptr;
    KvObjectBase* other = nullptr;
    KvObjectBase* locals = nullptr;
    if (running != nullptr) {
      self = running->self;
      other = running->other;
      locals = VM_Locals(running);
    } else {
      // No code runs: a spare instance at 0, 0 (id 0, object 0) is self and
      // other, with fresh locals made by the run.
      spare = std::make_unique<CInstance>(0.0f, 0.0f, 0, 0, false);
      self = other = spare.get();
    }
    const VMBranchBound enclosing = VM_BoundBranches(kWatchBranches, kWatchMicroseconds);
    VM_ExecuteBuffer(code, name != nullptr ? name : "watch", 0, self, other, result, locals, 0, nullptr, nullptr);
    VM_RestoreBranchBound(enclosing);
    refused = g_CodeErrorPending != 0;
  }
  if (refused) {
    RValue_Free(result);
    *result = TextValue(kUnableToEvaluate);
  }
  g_CodeErrorPending = savedPending;
  g_DebuggerEvaluating = savedEvaluating;
  g_ShowErrorDialogs = savedDialogs;
}

bool Debug_ReadAndEvaluateWatch(DebugReader& request, uint32_t* id, RValue* value) {
  *value = RValue_MakeUnset();
  std::string name;
  uint32_t length = 0;
  const uint8_t* bytes = nullptr;
  if (!request.U32(id) || !request.String(&name) || !request.U32(&length) || !request.Bytes(length, &bytes))
    return false;
  std::vector<uint8_t> code(bytes, bytes + length);
  bool usable = length > 0 && (length & 3u) == 0;

  // Variable fix-ups.
  uint32_t count = 0;
  if (!request.U32(&count) || !request.CountFits(count, 8)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    std::string variable;
    std::vector<uint32_t> offsets;
    if (!request.String(&variable) || !ReadOffsets(request, &offsets)) return false;
    bool global = false;
    const int32_t found = VariableId(variable.c_str(), &global);
    if (found < 0) usable = false;
    for (uint32_t o : offsets) {
      if (!usable || !FixUpFits(o, length)) {
        usable = false;
        continue;
      }
      if (global) PutWord(code, o, kPushGlobalWord);
      PutWord(code, o + 4, (WordAt(code, o + 4) & ~VM_REF_ID_MASK) | ((uint32_t)found & VM_REF_ID_MASK));
    }
  }

  // Function fix-ups: an unknown name must never reach a call.
  if (!request.U32(&count) || !request.CountFits(count, 8)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    std::string function;
    std::vector<uint32_t> offsets;
    if (!request.String(&function) || !ReadOffsets(request, &offsets)) return false;
    int32_t found = -1;
    if (!Function_Find(function.c_str(), &found) || found < 0) usable = false;
    for (uint32_t o : offsets) {
      if (!usable || !FixUpFits(o, length)) {
        usable = false;
        continue;
      }
      PutWord(code, o + 4, (uint32_t)found);
    }
  }

  // String constants and the places that push them.
  if (!request.U32(&count) || !request.CountFits(count, 4)) return false;
  std::vector<std::string> strings(count);
  for (std::string& s : strings)
    if (!request.String(&s)) return false;
  std::vector<uint32_t> uses;
  if (!ReadOffsets(request, &uses)) return false;
  for (uint32_t o : uses) {
    if (!usable || !StringUseFits(o, length)) {
      usable = false;
      continue;
    }
    PutWord(code, o - 4, kPushWatchStringWord);
  }

  if (!usable) {
    *value = TextValue(kUnableToEvaluate);
    return true;
  }
  std::vector<const char*> table;
  table.reserve(strings.size());
  for (const std::string& s : strings) table.push_back(s.c_str());
  const char** savedStrings = g_WatchStrings;
  const int32_t savedCount = g_WatchStringCount;
  g_WatchStrings = table.empty() ? nullptr : table.data();
  g_WatchStringCount = (int32_t)table.size();

  // The watch's own buffer owns its bytes.
  VMBuffer buffer;
  buffer.code = new uint8_t[length];
  buffer.ownsCode = true;
  buffer.size = (int32_t)length;
  std::copy(code.begin(), code.end(), buffer.code);
  Debug_EvaluateWatch(name.c_str(), &buffer, value);

  g_WatchStrings = savedStrings;
  g_WatchStringCount = savedCount;
  return true;
}

bool DebugSub_Watches(DebugReader& request, DebugWriter& reply) {
  uint32_t n = 0;
  if (!request.U32(&n) || !request.CountFits(n, kMinWatchBytes)) return false;
  reply.U32(n);
  CVMExec* running = g_CurrentVMExec;
  for (uint32_t i = 0; i < n; ++i) {
    g_CurrentVMExec = running;
    uint32_t id = 0;
    RValue value;
    const bool read = Debug_ReadAndEvaluateWatch(request, &id, &value);
    g_CurrentVMExec = running;
    if (!read) {
      RValue_Free(&value);
      return false;
    }
    reply.U32(id);
    Debug_WriteValue(reply, value);
    RValue_Free(&value);
  }
  return true;
}
