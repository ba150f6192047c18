#include "platform/zip_library.h"

#include <dlfcn.h>

#include <cstdio>

namespace {

constexpr const char* kLibraryName = "libzip.so.4";

ZipLibrary s_Library;

const ZipLibrary* Open() {
  void* handle = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    std::fprintf(stderr, "Cannot open %s: %s\n", kLibraryName, why ? why : "unknown error");
    return nullptr;
  }
#define RUNNER_ZIP_LOOKUP(name)                                                               \
  s_Library.name = reinterpret_cast<decltype(s_Library.name)>(dlsym(handle, "zip_" #name));  \
  if (s_Library.name == nullptr) {                                                            \
    std::fprintf(stderr, "Cannot use %s: it has no zip_%s\n", kLibraryName, #name);          \
    dlclose(handle);                                                                          \
    return nullptr;                                                                           \
  }
  RUNNER_ZIP_FUNCTIONS(RUNNER_ZIP_LOOKUP)
#undef RUNNER_ZIP_LOOKUP
  return &s_Library;
}

}  // namespace

const ZipLibrary* Zip_Library() {
  static const ZipLibrary* const library = Open();
  return library;
}
