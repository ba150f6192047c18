// Zip extraction confined to its destination folder.
#include "io/safe_unzip.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>

#include "core/console.h"
#include "core/crt_compat.h"
#include "core/file_layer.h"
#include "core/file_system.h"
#include "platform/zip_library.h"

namespace {

void Log(const char* format, const char* text) {
  if (g_DebugConsole) g_DebugConsole->Output(format, text);
}

// An entry left unwritten, named where the game's problems go.
void Refuse(const char* name, const char* why) {
  Console_ReportWarning(
      Crt_Format("UNZIP: not writing entry '%s': %s\n", name != nullptr ? name : "", why).c_str());
}

// The entry's name as a relative path below the destination, or empty when
// it must not be written there.
std::string SafeRelativeName(const char* raw) {
  std::string name = raw ? raw : "";
  for (char& c : name)
    if (c == '\\') c = '/';
  if (name.empty() || name[0] == '/') return std::string();
  if (name.size() >= 2 && name[1] == ':') return std::string();  // a drive letter
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) return std::string();
    start = end + 1;
  }
  return name;
}

bool IsLinkEntry(const ZipLibrary& lib, zip_t* zip, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (lib.file_get_external_attributes(zip, index, 0, &system, &attributes) != 0) return false;
  return system == ZIP_OPSYS_UNIX && S_ISLNK((attributes >> 16) & 0xFFFF);
}

// True when the real form of `folder` lies inside the real destination.
bool FolderStaysInside(const std::string& folder, const std::string& realRoot) {
  std::string real;
  return Path_Canonical(folder, &real) && Path_IsInside(real, realRoot);
}

// The entry replaces its file only once every byte of it is on the disk; a
// link in the file's place is never written through nor replaced.
bool WriteEntry(const ZipLibrary& lib, zip_t* zip, zip_uint64_t index, const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return false;
  zip_file_t* entry = lib.fopen_index(zip, index, 0);
  if (!entry) return false;
  LoadSaveReplacement file(path.c_str());
  bool ok = file.IsOpen();
  char chunk[65536];
  while (ok) {
    zip_int64_t n = lib.fread(entry, chunk, sizeof(chunk));
    if (n < 0) ok = false;
    if (n <= 0) break;
    ok = file.Write(chunk, (size_t)n);
  }
  if (lib.fclose(entry) != 0) ok = false;
  return ok && file.Commit();
}

}  // namespace

int32_t Zip_ExtractSafe(const char* archive, const char* dest) {
  if (!archive || !dest) return 0;
  const ZipLibrary* library = Zip_Library();
  if (!library) {
    Log("Unable to open %s for decompression\n", archive);
    return 0;
  }
  const ZipLibrary& lib = *library;
  int error = 0;
  zip_t* zip = lib.open(archive, ZIP_RDONLY, &error);
  if (!zip) {
    Log("Unable to open %s for decompression\n", archive);
    return 0;
  }
  std::string root = Path_Lexical(dest);
  std::string rootCopy = root;
  Support_ForceDirectories(rootCopy.data());
  zip_int64_t count = std::clamp<zip_int64_t>(lib.get_num_entries(zip, 0), 0, INT32_MAX);
  std::string realRoot;
  if (!Path_Canonical(root, &realRoot)) {
    Log("UNZIP: Failed to write compressed file entry :o %s\n", dest);
    lib.discard(zip);
    return (int32_t)count;
  }
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = lib.get_name(zip, (zip_uint64_t)i, 0);
    std::string name = SafeRelativeName(raw);
    if (name.empty()) {
      Refuse(raw, raw == nullptr || *raw == 0 ? "it has no name" : "its name leads outside the folder");
      continue;
    }
    if (IsLinkEntry(lib, zip, (zip_uint64_t)i)) {
      Refuse(raw, "it is a symbolic link");
      continue;
    }
    std::string path = Path_Lexical((root + "/" + name).c_str());
    if (path == root) continue;  // "." or "./": the folder itself
    if (!Path_IsInside(path, root)) {
      Refuse(raw, "its name leads outside the folder");
      continue;
    }
    bool folderEntry = name.back() == '/';
    std::string folder = folderEntry ? path : path.substr(0, path.rfind('/'));
    // Checked before the folders are made (a link on the way must not get
    // folders made outside) and again after.
    bool inside = FolderStaysInside(folder, realRoot);
    if (inside) {
      std::string folderCopy = folder;
      Support_ForceDirectories(folderCopy.data());
      inside = FolderStaysInside(folder, realRoot);
    }
    if (!inside) {
      Refuse(raw, "a link on its path leads outside the folder");
      continue;
    }
    if (folderEntry) continue;
    if (!WriteEntry(lib, zip, (zip_uint64_t)i, path))
      Log("UNZIP: Failed to write compressed file entry :o %s\n", name.c_str());
  }
  lib.discard(zip);
  return (int32_t)count;
}
