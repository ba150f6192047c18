/*
 * Opens SDL at run time and fills one shared table with its functions, stopping at the first that
 * is missing.
 */
#include "platform/sdl_library.h"

#include "platform/loaded_library.h"

namespace {

constexpr const char* kLibraryName = "libSDL2-2.0.so.0";

SdlLibrary s_Library;

const SdlLibrary* Open() {
  void* handle = LoadedLibrary_Open(kLibraryName);
  if (handle == nullptr) return nullptr;
#define RUNNER_SDL_LOOKUP(name) \
  if (!LoadedLibrary_Bind(handle, kLibraryName, "SDL_" #name, &s_Library.name)) return nullptr;
  RUNNER_SDL_FUNCTIONS(RUNNER_SDL_LOOKUP)
#undef RUNNER_SDL_LOOKUP
  return &s_Library;
}

}  // namespace

const SdlLibrary* Sdl_Library() {
  // Runs once, even with several threads; a failure is remembered and not retried.
  static const SdlLibrary* const library = Open();
  return library;
}
