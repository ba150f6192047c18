#include "io/extension_back_end.h"

#include "io/extension_services.h"
#include "script/function_registry.h"

namespace {

const BackEndRow<ExtensionBackEnd> kRows[] = {
    {"null", nullptr, &kNullExtensionBackEnd},
};
BackEndTable<ExtensionBackEnd> s_table(kRows);

}  // namespace

BackEndTable<ExtensionBackEnd>& Extension_BackEnds() { return s_table; }

bool Extension_Call(int32_t index, int32_t argc, RValue* args, RValue* result) {
  return s_table.Chosen().call(index, argc, args, result);
}

int32_t Extension_FindFunction(const char* name) { return s_table.Chosen().findFunction(name); }

bool Extension_Prepare() { return s_table.Chosen().prepare(); }

void Extension_InstallHooks() { Function_SetExtensionHooks({Extension_FindFunction, Extension_Call}); }
