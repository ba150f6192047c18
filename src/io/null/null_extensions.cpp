// The null extension form: no library can be opened, so every definition of
// a library function fails and calls of extension library functions give 0.
#include "io/extension_back_end.h"

const ExtensionBackEnd kNullExtensionBackEnd = {
    [](const char*, std::string* why) -> void* {
      *why = "no library loading in this back end";
      return nullptr;
    },
    [](void*, const char*) -> void* { return nullptr; },
    [](void*) {},
};
