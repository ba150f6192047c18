/*
 * Fills a table of libzip function pointers by name and hands out the same outcome, table or null,
 * on each call.
 */
#include "platform/zip_library.h"

#include "platform/loaded_library.h"

namespace {

constexpr const char* kLibraryName = "libzip.so.4";

ZipLibrary s_Library;

const ZipLibrary* Open() {
  void* handle = LoadedLibrary_Open(kLibraryName);
  if (handle == nullptr) return nullptr;
#define RUNNER_ZIP_LOOKUP(name) \
  if (!LoadedLibrary_Bind(handle, kLibraryName, "zip_" #name, &s_Library.name)) return nullptr;
  RUNNER_ZIP_FUNCTIONS(RUNNER_ZIP_LOOKUP)
#undef RUNNER_ZIP_LOOKUP
  return &s_Library;
}

}  // namespace

const ZipLibrary* Zip_Library() {
  // A failed open is remembered too, so null is not retried.
  static const ZipLibrary* const library = Open();
  return library;
}
