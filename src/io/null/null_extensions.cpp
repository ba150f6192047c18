// The null extension form: no extension table is loaded, so every look-up
// and call answers "none", nothing runs and preparing succeeds.
#include "io/extension_back_end.h"

const ExtensionBackEnd kNullExtensionBackEnd = {
    [](int32_t, int32_t, RValue*, RValue*) { return false; },
    [](const char*) { return -1; },
    [] { return true; },
};
