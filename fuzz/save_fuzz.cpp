// Saved data as the game save reads it back: single values, variable lists,
// the globals block and an instance record. The first byte chooses the
// reader; the rest is the saved data. Every reader answers false for damaged
// data and never reads outside it.
#include <cstring>

#include "core/memory_manager.h"
#include "core/rvalue.h"
#include "script/variable_list.h"
#include "script/variables.h"
#include "fuzz_support.h"
#include "interpreter_fakes.h"
#include "core/buffer.h"
#include "game/instance.h"
#include "core/package_image.h"
#include "script/gc.h"
#include "script/kv_object.h"

namespace {

// The globals that saved data is read into: as many as the seeds save.
constexpr int32_t kGlobals = 4;

void InitGlobals() {
  static bool done = false;
  if (done) return;
  done = true;
  for (int32_t i = 0; i < kGlobals; ++i) {
    std::string name = "fuzz_global" + std::to_string(i);
    Variable_DefineFromPackage(name.c_str(), VARSCOPE_GLOBAL, i);
  }
  // For the whole process.
  static harness::VariableCounts counts;
  counts.Globals(kGlobals);
  static KvObjectBase* globals = KvObjectBase_Alloc(kGlobals, KIND_UNSET, true);
  static harness::GlobalObject global(globals);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InitRuntime();
  InitGlobals();
  if (size < 1 || size > (1u << 24)) return 0;
  const uint8_t mode = data[0] % 4;
  const int32_t n = (int32_t)(size - 1);
  // A fixed buffer over a managed copy, as a loaded save file is.
  uint8_t* copy = (uint8_t*)MM_Alloc((size_t)n + 1);
  if (n) std::memcpy(copy, data + 1, (size_t)n);
  IBuffer* buffer = new Buffer_Standard(copy, n, BUFFER_FIXED, 1, true);
  switch (mode) {
    case 0:  // values one after another, as long as they read
      for (int i = 0; i < 64; ++i) {
        RValue v = RValue_MakeUndefined();
        if (!RValue_Deserialise(&v, buffer)) break;
        RValue_Free(&v);
      }
      break;
    case 1: {
      CVariableList list;
      list.Deserialise(buffer);
      break;
    }
    case 2:
      Variable_LoadGlobals(buffer);
      break;
    default: {
      auto* instance = new CInstance(0.0f, 0.0f, 100001, -1, false);
      instance->Deserialise(buffer, false);
      delete instance;
      break;
    }
  }
  delete buffer;
  fuzz::TakeErrors();
  return 0;
}
