// libzip is opened when the runner first unzips an archive, not when the
// process starts: it brings the libraries of its compressions and its
// encryption, whose loading and linking would cost every run before the game
// starts. The functions are typed by the libzip header, so a call through the
// table is checked as a direct call would be.
#pragma once

#include <zip.h>

#define RUNNER_ZIP_FUNCTIONS(X)       \
  X(open)                             \
  X(discard)                          \
  X(get_num_entries)                  \
  X(get_name)                         \
  X(file_get_external_attributes)     \
  X(fopen_index)                      \
  X(fread)                            \
  X(fclose)

struct ZipLibrary {
#define RUNNER_ZIP_POINTER(name) decltype(&zip_##name) name;
  RUNNER_ZIP_FUNCTIONS(RUNNER_ZIP_POINTER)
#undef RUNNER_ZIP_POINTER
};

// The loaded library, opened on the first call; null when it cannot be
// opened or lacks a function (said once on standard error).
const ZipLibrary* Zip_Library();
