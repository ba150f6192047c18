/*
 * Wraps the dlopen family for optional libraries. Opening resolves all of a library's symbols at
 * once, so one that lacks something it needs fails there rather than at a later call.
 */
#include "platform/loaded_library.h"

#include <dlfcn.h>

#include <cstdio>

void* LoadedLibrary_TryOpen(const char* soname, std::string* why) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = dlerror();
    *why = std::string("Cannot open ") + soname + ": " + (error ? error : "unknown error");
  }
  return handle;
}

void* LoadedLibrary_Open(const char* soname) {
  std::string why;
  void* handle = LoadedLibrary_TryOpen(soname, &why);
  if (handle == nullptr) std::fprintf(stderr, "%s\n", why.c_str());
  return handle;
}

void* LoadedLibrary_Symbol(void* handle, const char* soname, const char* symbol) {
  void* found = dlsym(handle, symbol);
  if (found == nullptr) {
    std::fprintf(stderr, "Cannot use %s: it has no %s\n", soname, symbol);
    // Gives up the caller's handle as well: after a null result it must not be used or closed
    // again.
    dlclose(handle);
  }
  return found;
}

void* LoadedLibrary_Find(void* handle, const char* symbol) { return handle ? dlsym(handle, symbol) : nullptr; }

void LoadedLibrary_Close(void* handle) {
  if (handle) dlclose(handle);
}
