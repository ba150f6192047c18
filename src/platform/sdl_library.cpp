#include "platform/sdl_library.h"

#include <dlfcn.h>

#include <cstdio>

namespace {

constexpr const char* kLibraryName = "libSDL2-2.0.so.0";

SdlLibrary s_Library;

const SdlLibrary* Open() {
  void* handle = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    std::fprintf(stderr, "Cannot open %s: %s\n", kLibraryName, why ? why : "unknown error");
    return nullptr;
  }
#define RUNNER_SDL_LOOKUP(name)                                                                \
  s_Library.name = reinterpret_cast<decltype(s_Library.name)>(dlsym(handle, "SDL_" #name));     \
  if (s_Library.name == nullptr) {                                                             \
    std::fprintf(stderr, "Cannot use %s: it has no SDL_%s\n", kLibraryName, #name);           \
    dlclose(handle);                                                                           \
    return nullptr;                                                                            \
  }
  RUNNER_SDL_FUNCTIONS(RUNNER_SDL_LOOKUP)
#undef RUNNER_SDL_LOOKUP
  return &s_Library;
}

}  // namespace

const SdlLibrary* Sdl_Library() {
  static const SdlLibrary* const library = Open();
  return library;
}
