#include "platform/loaded_library.h"

#include <dlfcn.h>

#include <cstdio>

void* LoadedLibrary_Open(const char* soname) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    std::fprintf(stderr, "Cannot open %s: %s\n", soname, why ? why : "unknown error");
  }
  return handle;
}

void* LoadedLibrary_Symbol(void* handle, const char* soname, const char* symbol) {
  void* found = dlsym(handle, symbol);
  if (found == nullptr) {
    std::fprintf(stderr, "Cannot use %s: it has no %s\n", soname, symbol);
    dlclose(handle);
  }
  return found;
}
