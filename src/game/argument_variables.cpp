#include "game/argument_variables.h"

#include <cstdint>
#include <cstring>

#include "game/builtin_var_rules.h"
#include "game/event.h"
#include "game/general_settings.h"
#include "script/builtin_table.h"
#include "script/error_report.h"
#include "script/variables.h"
#include "script/interpreter/vm_exec.h"

namespace {

constexpr int32_t kWritableArguments = 16;

// Argument n of the running script as an aligned record: the interpreter's
// stack items are only 4-byte aligned, so a misaligned argument is copied
// out and, after a write, back.
class ArgumentCell {
 public:
  explicit ArgumentCell(int32_t n) : at_(reinterpret_cast<uint8_t*>(g_Arguments) + 16 * (size_t)n) {
    if ((uintptr_t)at_ % alignof(RValue) == 0) {
      cell_ = reinterpret_cast<RValue*>(at_);
    } else {
      std::memcpy(&copy_, at_, sizeof copy_);
      cell_ = &copy_;
    }
  }
  RValue* get() { return cell_; }
  // Puts a written copy back; an array the copy came to own points at the
  // argument's real place.
  void Store() {
    if (cell_ != &copy_) return;
    if (copy_.Kind() == KIND_ARRAY && copy_.arr != nullptr && copy_.arr->owner == &copy_)
      copy_.arr->owner = reinterpret_cast<RValue*>(at_);
    std::memcpy(at_, &copy_, sizeof copy_);
  }

 private:
  uint8_t* at_;
  RValue* cell_;
  RValue copy_;
};

bool Passed(int32_t n) { return g_Arguments != nullptr && n >= 0 && n < g_ArgumentCount; }

bool GV_ArgumentRelative(CInstance*, int32_t, RValue* result) {
  BuiltinVar_SetNumber(result, g_ArgumentRelative ? 1.0 : 0.0);
  return true;
}

bool GV_Argument(CInstance*, int32_t index, RValue* result) {
  if (!Passed(index)) {
    *result = RValue_MakeUndefined();
    Error_ShowRuntime("illegal access of argument, argument is not provided to script", true);
    return true;
  }
  ArgumentCell cell(index);
  RValue_Copy(result, cell.get());
  return true;
}

// A write beyond the passed arguments has no argument to go to: it is
// ignored, so nothing outside the call's own arguments is touched.
bool SV_Argument(CInstance*, int32_t index, RValue* value) {
  int32_t n = BuiltinVar_Element(index, kWritableArguments);
  if (!Passed(n)) return true;
  ArgumentCell cell(n);
  RValue_SetIndexed(cell.get(), value, ARRAY_INDEX_NONE);
  cell.Store();
  return true;
}

template <int N>
bool GV_ArgumentN(CInstance*, int32_t index, RValue* result) {
  if (!Passed(N)) {
    *result = RValue_MakeUndefined();
    return true;
  }
  ArgumentCell cell(N);
  if (!RValue_GetIndexed(result, cell.get(), index)) *result = RValue_MakeUndefined();
  return true;
}

template <int N>
bool SV_ArgumentN(CInstance*, int32_t index, RValue* value) {
  if (!Passed(N)) return true;
  ArgumentCell cell(N);
  RValue_SetIndexed(cell.get(), value, index);
  cell.Store();
  return true;
}

bool GV_ArgumentCount(CInstance*, int32_t, RValue* result) {
  BuiltinVar_SetNumber(result, g_ArgumentCount);
  return true;
}
bool GV_DebugMode(CInstance*, int32_t, RValue* result) {
  BuiltinVar_SetNumber(result, (g_Gen8DebugFlags & 1) == 0 ? 1.0 : 0.0);
  return true;
}
bool GV_PointerInvalid(CInstance*, int32_t, RValue* result) {
  RValue v;
  v.v64 = -1;
  v.flags = 0;
  v.kind = KIND_PTR;
  *result = v;
  return true;
}
bool GV_PointerNull(CInstance*, int32_t, RValue* result) {
  RValue v;
  v.v64 = 0;
  v.ptr = nullptr;
  v.flags = 0;
  v.kind = KIND_PTR;
  *result = v;
  return true;
}
bool GV_Undefined(CInstance*, int32_t, RValue* result) {
  *result = RValue_MakeUndefined();
  return true;
}

#define ARGUMENT_N(n) {"argument" #n, GV_ArgumentN<n>, SV_ArgumentN<n>}

const BuiltinVarDef kArgumentVariables[] = {
    {"argument_relative", GV_ArgumentRelative, nullptr},
    {"argument", GV_Argument, SV_Argument, kWritableArguments},
    ARGUMENT_N(0), ARGUMENT_N(1), ARGUMENT_N(2), ARGUMENT_N(3), ARGUMENT_N(4), ARGUMENT_N(5),
    ARGUMENT_N(6), ARGUMENT_N(7), ARGUMENT_N(8), ARGUMENT_N(9), ARGUMENT_N(10), ARGUMENT_N(11),
    ARGUMENT_N(12), ARGUMENT_N(13), ARGUMENT_N(14), ARGUMENT_N(15),
    {"argument_count", GV_ArgumentCount, nullptr},
    {"debug_mode", GV_DebugMode, nullptr},
    {"pointer_invalid", GV_PointerInvalid, nullptr},
    {"pointer_null", GV_PointerNull, nullptr},
    {"undefined", GV_Undefined, nullptr},
};
static_assert(sizeof(kArgumentVariables) / sizeof(kArgumentVariables[0]) == ARGUMENT_BUILTIN_VAR_COUNT);

#undef ARGUMENT_N

constexpr int32_t kArgumentVariableCount = 16;
const BuiltinVarGetter kArgumentGetters[kArgumentVariableCount] = {
    GV_ArgumentN<0>,  GV_ArgumentN<1>,  GV_ArgumentN<2>,  GV_ArgumentN<3>,  GV_ArgumentN<4>,  GV_ArgumentN<5>,
    GV_ArgumentN<6>,  GV_ArgumentN<7>,  GV_ArgumentN<8>,  GV_ArgumentN<9>,  GV_ArgumentN<10>, GV_ArgumentN<11>,
    GV_ArgumentN<12>, GV_ArgumentN<13>, GV_ArgumentN<14>, GV_ArgumentN<15>};

}  // namespace

void Variable_RegisterArgumentVars() {
  int32_t first = g_BuiltinVarCount;
  Builtins_RegisterVariables(kArgumentVariables);
  // argument0 .. argument15 are read by the interpreter in place while the
  // argument is passed; the getters answer the rest (undefined past the count).
  for (size_t i = 0; i < sizeof kArgumentVariables / sizeof kArgumentVariables[0]; ++i) {
    int32_t index = first + (int32_t)i;
    if (index >= g_BuiltinVarCount) break;
    for (int32_t n = 0; n < kArgumentVariableCount; ++n) {
      if (kArgumentVariables[i].getter == kArgumentGetters[n]) g_BuiltinVars[index].argument = (uint8_t)(n + 1);
    }
  }
}
