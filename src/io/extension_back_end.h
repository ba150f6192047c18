// The extension back end: how the libraries that games call into are opened
// and searched, as a table of forms chosen at start-up (core/back_end_table.h).
// The library-function table (library_calls.h) and the extensions
// (extension_services.h) use the form in use.
#pragma once

#include <string>

#include "core/back_end_table.h"

struct ExtensionBackEnd {
  // Opens the library file at an absolute path; null with the reason in *why.
  void* (*open)(const char* path, std::string* why);
  // The address of an exported symbol of exactly that name, or null.
  void* (*find)(void* library, const char* symbol);
  // Closes a library that open gave.
  void (*close)(void* library);
};

// The shared-library form (io/shared_library/): files opened with the
// system's loader.
extern const ExtensionBackEnd kSharedLibraryExtensionBackEnd;
bool SharedLibraryExtensions_Probe();
// The null form (io/null/): no library can be opened.
extern const ExtensionBackEnd kNullExtensionBackEnd;

// The forms in the order start-up tries them, and the one in use.
BackEndTable<ExtensionBackEnd>& Extension_BackEnds();
