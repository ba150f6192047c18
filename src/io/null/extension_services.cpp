// Null extension back end: no extension table is loaded, so every look-up
// and call answers "none" and nothing runs.
#include "io/extension_services.h"

#include "script/function_registry.h"

bool Extension_Call(int32_t, int32_t, RValue*, RValue*) { return false; }

int32_t Extension_FindFunction(const char*) { return -1; }

bool Extension_Prepare() { return true; }

void Extension_InstallHooks() { Function_SetExtensionHooks({Extension_FindFunction, Extension_Call}); }
