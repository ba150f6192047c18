// A shared library opened when first needed rather than linked (platform/
// sdl_library.h, platform/zip_library.h): the process then does not load it,
// and the libraries it brings, before a run that never uses it. A failure
// is said once on standard error and the caller goes on without it.
#pragma once

#include <string>

// The library of the soname, or null.
void* LoadedLibrary_Open(const char* soname);
// The same without a word on standard error: null with the reason in *why.
void* LoadedLibrary_TryOpen(const char* soname, std::string* why);
// The address of symbol in the library, or null; the library is closed
// then, since a table missing a function is not used.
void* LoadedLibrary_Symbol(void* handle, const char* soname, const char* symbol);

// The address of symbol in the library, or null; the library stays open.
void* LoadedLibrary_Find(void* handle, const char* symbol);
// Closes a library that LoadedLibrary_Open or _TryOpen opened.
void LoadedLibrary_Close(void* handle);

// Sets *slot to the function symbol of the library; false when it lacks it.
template <typename Function>
bool LoadedLibrary_Bind(void* handle, const char* soname, const char* symbol, Function* slot) {
  void* found = LoadedLibrary_Symbol(handle, soname, symbol);
  *slot = reinterpret_cast<Function>(found);
  return found != nullptr;
}
