// Extracting a zip archive into a folder without ever writing outside it.
#pragma once
#include <cstdint>

// Writes every file entry of the archive at `archive` below the folder
// `dest` (both real paths; the folder is created when missing). Entries whose
// names climb out of the folder (".." parts, absolute names, drive letters),
// symbolic-link entries and entries whose folders lead outside through a
// link are skipped, each named in a line ("UNZIP: not writing entry 'NAME':
// WHY") on the debug console and, headless, where problems go; sizes the
// archive declares are not trusted (data is streamed until the entry really
// ends); each entry is read by its index, so names that differ only in case
// never read one another. Empty files are written. Returns the number of
// entries in the archive, whatever became of them: folders, refused entries
// and entries that could not be written count as written files do. 0 when
// the archive cannot be opened ("Unable to open %s for decompression"), as
// when the zip library cannot be loaded.
int32_t Zip_ExtractSafe(const char* archive, const char* dest);
