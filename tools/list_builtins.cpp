// list_builtins: prints every built-in function the runtime registers, as
// start-up registers them, for each kind of package that changes the set,
// and the key-code constants (vk_*). One line each, fields split by tabs:
//
//   function NAME GROUP FORM MIN_ARGS MAX_ARGS COUNT
//
// MAX_ARGS -1: no upper bound; COUNT: the count the registry records (-1:
// any), which differs from the range for a built-in that checks its own count.
//   constant NAME VALUE
//
// FORM is "newer" (a version major of 2 or more), "older" (below 2) or
// "older-general" (below 2, with the older general chunk). tools/builtins_page.py
// turns the listing into docs/builtins.md and the key table of docs/input.md.
#include <cstdio>
#include <cstring>

#include "core/memory_manager.h"
#include "core/rvalue.h"
#include "runner/builtin_groups.h"
#include "runner/wiring.h"
#include "script/constants.h"
#include "script/function_registry.h"
#include "world/camera_builtins.h"

namespace {

struct Listing {
  const char* form;
  int32_t listed;  // the registry's records already printed
};

void PrintNewRecords(const char* group, Listing* listing) {
  for (int32_t i = listing->listed; i < g_BuiltinFunctionCount; ++i) {
    const BuiltinFunction& f = g_BuiltinFunctions[i];
    std::printf("function\t%s\t%s\t%s\t%d\t%d\t%d\n", f.name, group, listing->form, f.minArgs, f.maxArgs,
                f.argCount);
  }
  listing->listed = g_BuiltinFunctionCount;
}

}  // namespace

int main() {
  MemoryManager_Init();
  Runner_WireServices();
  struct Form {
    const char* name;
    BuiltinFormat format;
  };
  const Form forms[] = {
      {"newer", {17, true, 800}},
      {"older", {17, false, 800}},
      {"older-general", {17, false, 700}},
  };
  for (const Form& form : forms) {
    Function_FreeAll();
    Listing listing{form.name, 0};
    // The camera and view built-ins take their ids ahead of every group.
    Camera_RegisterFunctions();
    PrintNewRecords("Camera", &listing);
    InitTSLFunctions(
        form.format, [](const char* group, void* context) { PrintNewRecords(group, static_cast<Listing*>(context)); },
        &listing);
  }
  Function_FreeAll();

  Constants_RegisterBuiltins();
  for (int32_t i = 0; i < Constant_Count(); ++i) {
    const char* name = Constant_GetName(i);
    if (name == nullptr || std::strncmp(name, "vk_", 3) != 0) continue;
    std::printf("constant\t%s\t%.0f\n", name, Constant_GetValue(i)->val);
  }
  return 0;
}
