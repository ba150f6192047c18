// Folder creation for files about to be written.
#include "io/file_paths.h"

#include <cstring>
#include <string>

#include "core/file_system.h"

bool File_CreatePathDirectories(const char* path) {
  if (!path) return false;
  // Paths are at most 2048 bytes.
  std::string folder(path, strnlen(path, 2048));
  size_t cut = folder.rfind('\\');
  if (cut == std::string::npos) cut = folder.rfind('/');
  if (cut == std::string::npos) return false;
  folder.resize(cut);
  if (folder.empty()) return true;  // the root folder exists
  return Support_ForceDirectories(folder.data());
}
