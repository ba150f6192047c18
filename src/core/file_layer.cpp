/*
 * Maps names given by game code to real paths, moves whole files between disk and memory, and
 * offers stdio-like handles that work on a memory buffer. A name goes through one of two
 * resolvers, which choose the folder it belongs to and pass the result to Finish; a refused name
 * leaves an empty path, which the later open or write turns into a failure. A handle is filled
 * once at open, changes only in memory, and reaches the disk through WriteBack at close or in
 * LoadSave_FlushAll. That write resolves the name, creates the folders and replaces the file by
 * way of a temporary one. Shared state is the two allowed lists, the counter for temporary names
 * and the locked set of writable handles.
 */
#include "core/file_layer.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "core/console.h"
#include "core/crt_compat.h"
#include "core/file_system.h"
#include "core/ini_file.h"
#include "core/memory_manager.h"
#include "core/utf8.h"
#include "core/buffer.h"
#include "core/save_area.h"

LoadSaveAllowedPath* g_OpenDialogFiles = nullptr;
LoadSaveAllowedPath* g_SaveDialogFiles = nullptr;

namespace {

// A folder text in the form the comparisons use (no trailing separator).
std::string FolderPath(const char* folder) { return Path_Lexical(folder); }

// The part of `path` below `folder` ("" or starting with '/'); the path must
// be inside the folder.
std::string Below(const std::string& path, const std::string& folder) {
  // The root is the one folder whose text ends in a separator, so cutting its length would also
  // cut the slash the result must start with. "/a/b/c" below "/a/b" gives "/c"; "/a/b" below "/"
  // stays "/a/b".
  if (folder == "/") return path == "/" ? "" : path;
  return path.substr(folder.size());
}

// Counterpart of Below: `rest` is empty or brings its own leading slash, so none is added, and the
// root must not contribute a second one ("/" and "/x" give "/x", not "//x").
std::string Join(const std::string& folder, const std::string& rest) {
  if (folder == "/") return rest.empty() ? "/" : rest;
  return folder + rest;
}

// The entry of `list` that admits `path`, or null. Folder entries admit paths
// inside them; file entries the same path, ignoring the case of ASCII letters.
const LoadSaveAllowedPath* Admitting(const LoadSaveAllowedPath* list, const std::string& path, bool foldersOnly) {
  // The first match wins, and entries are added at the head, so the newest entry that admits the
  // path is returned.
  for (const LoadSaveAllowedPath* e = list; e; e = e->next) {
    if (e->folder) {
      if (Path_IsInside(path, e->path)) return e;
    } else if (!foldersOnly && UTF8_CompareNoCase(e->path, path.c_str()) == 0) {
      return e;
    }
  }
  return nullptr;
}

// Finishes a resolution inside `base`: matches the case of existing entries,
// then refuses the path when it is longer than a resolved path may be or a
// symbolic link on it leads outside `base`; `why` (when given) says which.
// An empty base (a file the player picked) is taken as it is.
bool Finish(std::string* result, const std::string& base, std::string* why = nullptr) {
  if (!base.empty()) *result = Path_MatchCase(base, *result);
  // Checked after the case matching, on the final text. Store copies without a bound, so this test
  // is what keeps the path and its NUL inside the caller's buffer: 2047 bytes is the longest that
  // passes.
  if (result->size() >= LOADSAVE_PATH_MAX) {
    if (why) *why = "its path is longer than " + std::to_string(LOADSAVE_PATH_MAX - 1) + " bytes";
    return false;
  }
  if (base.empty()) return true;
  std::string realBase, realPath;
  // Both sides are made canonical, so a base that is itself reached through a link still admits
  // its own contents.
  if (Path_Canonical(base, &realBase) && Path_Canonical(*result, &realPath) && Path_IsInside(realPath, realBase))
    return true;
  if (why) *why = "a link on its path leads outside '" + base + "' or nowhere";
  return false;
}

void Store(char* buffer, const std::string& s) {
  std::memcpy(buffer, s.c_str(), s.size() + 1);
}

std::string CurrentFolder() {
  char* c = Support_GetCurrentDirectory();
  std::string s = Path_Lexical(c);
  MM_Free(c);
  return s;
}

}  // namespace

// --- Allowed paths -------------------------------------------------------------------

void LoadSave_AddAllowedPath(LoadSaveAllowedPath** list, const char* path, bool folder) {
  if (!list || !path || !*path) return;
  std::string p = Path_Lexical(path);
  auto* e = (LoadSaveAllowedPath*)MM_AllocClear(sizeof(LoadSaveAllowedPath));
  // The entry owns this copy; LoadSave_ClearAllowedPaths frees both. Duplicates are not looked
  // for, so a path added twice takes two entries.
  e->path = MM_CopyTextLength(p.data(), p.size());
  e->folder = folder ? 1 : 0;
  e->next = *list;
  *list = e;
}

bool LoadSave_IsAllowedPath(const LoadSaveAllowedPath* list, const char* path) {
  if (!path) return false;
  return Admitting(list, Path_Lexical(path), false) != nullptr;
}

bool LoadSave_IsUnderAllowedFolder(const LoadSaveAllowedPath* list, const char* path) {
  if (!path) return false;
  return Admitting(list, Path_Lexical(path), true) != nullptr;
}

void LoadSave_ClearAllowedPaths(LoadSaveAllowedPath** list) {
  if (!list) return;
  while (*list) {
    // The head moves on before the entry is freed, so the list stays valid at each step and ends
    // as null.
    LoadSaveAllowedPath* e = *list;
    *list = e->next;
    MM_Free(e->path);
    MM_Free(e);
  }
}

// --- Resolution ------------------------------------------------------------------------

void LoadSave_ResolveGamePath(char* buffer, const char* name) {
  // Emptied first, so each early return and a refusal by Finish leave the empty text.
  buffer[0] = 0;
  if (!name) return;
  std::string full = Path_Lexical(name);
  std::string cwd = CurrentFolder();
  std::string game = FolderPath(SaveArea_GetGameDirectory());
  std::string result, base;
  if (Path_IsInside(full, cwd)) {
    // A relative name became absolute under the current folder and is moved from there to the game
    // folder: with "/run" current and the game in "/opt/game", "data/a.txt" becomes
    // "/opt/game/data/a.txt". A path already in the game folder is kept, since with "/opt" current
    // "/opt/game/a" would otherwise turn into "/opt/game/game/a".
    result = Path_IsInside(full, game) ? full : Join(game, Below(full, cwd));
    base = game;
  } else if (g_WorkingDirectory && Path_IsInside(full, FolderPath(g_WorkingDirectory))) {
    result = Join(game, Below(full, FolderPath(g_WorkingDirectory)));
    base = game;
  } else if (const LoadSaveAllowedPath* e = Admitting(g_OpenDialogFiles, full, false)) {
    result = full;
    // A file entry leaves the base empty, which makes Finish skip the case matching and the link
    // check; a folder entry is held to its own folder.
    base = e->folder ? e->path : "";
  } else {
    return;
  }
  if (Finish(&result, base)) Store(buffer, result);
}

void LoadSave_ResolveSavePath(char* buffer, const char* name) {
  buffer[0] = 0;
  if (!name) return;
  std::string full = Path_Lexical(name);
  std::string cwd = CurrentFolder();
  std::string prefix = FolderPath(SaveArea_GetSavePrePend());
  // Looked up before the folders are tried because both outcomes need it: a redirected path that
  // was also allowed gets a warning, and a path no folder claims is admitted by it.
  const LoadSaveAllowedPath* allowed = Admitting(g_SaveDialogFiles, full, false);
  std::string result;
  bool found = true;
  // The folders come before the allowed list, so a picked file below the current or working folder
  // is still redirected to the save area. With "/run" current and the save area in "/s",
  // "/run/a.txt" becomes "/s/a.txt".
  if (Path_IsInside(full, cwd))
    result = Join(prefix, Below(full, cwd));
  else if (g_WorkingDirectory && Path_IsInside(full, FolderPath(g_WorkingDirectory)))
    result = Join(prefix, Below(full, FolderPath(g_WorkingDirectory)));
  else if (Path_IsInside(full, prefix))
    result = full;
  else
    found = false;

  std::string base;
  if (found) {
    base = prefix;
    if (allowed && g_DebugConsole)
      g_DebugConsole->Output("Warning! Save location - redirected to: '%s'\n", result.c_str());
  } else if (allowed) {
    result = full;
    base = allowed->folder ? allowed->path : "";
  } else {
    // Nothing is written there: said where the game's problems go, headless too.
    Console_ReportWarning(Crt_Format("Error! not allowing save with filename '%s'\n", full.c_str()).c_str());
    return;
  }
  std::string why;
  if (Finish(&result, base, &why)) {
    Store(buffer, result);
  } else {
    // Named by the path it was redirected to, where the link is.
    Console_ReportWarning(
        Crt_Format("Error! not allowing save with filename '%s': %s\n", result.c_str(), why.c_str()).c_str());
  }
}

// --- Whole files ---------------------------------------------------------------------------

FILE* LoadSave_OpenFile(const char* path, const char* mode) {
  // Does no resolving itself. The empty path of a refused name ends here as a failed open, which
  // the readers below rely on.
  if (!path || !*path || !mode) return nullptr;
  return std::fopen(path, mode);
}

uint8_t* LoadSave_ReadWholeFile(const char* path, size_t* outSize) {
  if (outSize) *outSize = 0;
  FILE* f = LoadSave_OpenFile(path, "rb");
  if (!f) return nullptr;
  struct stat st;
  // Opening a folder for reading can succeed, so the kind is checked on the open file before its
  // length is trusted.
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fclose(f);
    return nullptr;
  }
  // Must come before the first read or seek on the stream; fstat above works on the descriptor and
  // does not count as one.
  std::setvbuf(f, nullptr, _IOFBF, 32768);
  long length = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) length = std::ftell(f);
  // The upper limit keeps the length within int32_t, to which LoadSave_FOpen casts it for the
  // buffer. A failed seek to the end leaves -1 and is caught here too.
  if (length < 0 || length > 0x7FFFFFF0L || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return nullptr;
  }
  // At least one byte is asked for, so that an empty file gives a block and null is left to mean
  // failure.
  auto* data = (uint8_t*)MM_AllocClear(length > 0 ? (size_t)length : 1);
  size_t got = length > 0 ? std::fread(data, 1, (size_t)length, f) : 0;
  // Has to be read before fclose, after which the stream may not be touched.
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    MM_Free(data);
    return nullptr;
  }
  // The count really read, which is smaller than the length if the file shrank meanwhile; the rest
  // of the block stays zero.
  if (outSize) *outSize = got;
  return data;
}

uint8_t* LoadSave_ReadGameFile(const char* name, size_t* outSize) {
  char path[LOADSAVE_PATH_MAX];
  LoadSave_ResolveGamePath(path, name);
  return LoadSave_ReadWholeFile(path, outSize);
}

uint8_t* LoadSave_ReadSaveFile(const char* name, size_t* outSize) {
  char path[LOADSAVE_PATH_MAX];
  LoadSave_ResolveSavePath(path, name);
  return LoadSave_ReadWholeFile(path, outSize);
}

namespace {
// Opens the file rather than only looking it up, so a file without read permission counts as
// missing, as does a folder.
bool CanRead(const char* path) {
  if (!*path) return false;
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  struct stat st;
  bool ok = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
  std::fclose(f);
  return ok;
}
}  // namespace

bool LoadSave_GameFileExists(const char* name) {
  char path[LOADSAVE_PATH_MAX];
  LoadSave_ResolveGamePath(path, name);
  return CanRead(path);
}

bool LoadSave_SaveFileExists(const char* name) {
  char path[LOADSAVE_PATH_MAX];
  LoadSave_ResolveSavePath(path, name);
  return CanRead(path);
}

bool LoadSave_CreatePathFolders(const char* path) {
  if (!path || !*path) return false;
  std::string p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  size_t cut = p.find_last_of('/');
  // A bare name or one directly in the root has no folder to create.
  if (cut == std::string::npos || cut == 0) return true;
  std::string dir = p.substr(0, cut);
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  // Starts at 1 to pass a leading slash and runs to dir.size() to include the last part. For
  // "/a/b/f" the folder is "/a/b": "/a" is made at i = 2 and "/a/b" at i = 4.
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i < dir.size() && dir[i] != '/') continue;
    std::string part = dir.substr(0, i);
    // An existing part is no failure, even if another process has just made it. Should it be
    // something other than a folder, the final stat refuses it.
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// --- Crash-safe replacement ------------------------------------------------------------

namespace {

// Longest part of the target's name kept in the temporary name, which must
// stay within the 255 bytes a name may have.
constexpr size_t kTemporaryStemMax = 200;

// Keeps temporary names apart within one process, across threads too; the process id in the name
// separates processes.
std::atomic<uint64_t> g_ReplacementCounter{0};

// The folder part of a path (with its separator, "" for none) and what the
// temporary names of its file start with.
void SplitTarget(const std::string& target, std::string* folder, std::string* stem) {
  size_t cut = target.find_last_of('/');
  *folder = cut == std::string::npos ? std::string() : target.substr(0, cut + 1);
  std::string name = cut == std::string::npos ? target : target.substr(cut + 1);
  // With the dot and ".tmp-" the stem takes at most 206 bytes, which leaves 49 of the 255 for the
  // process id, a dash and the counter.
  if (name.size() > kTemporaryStemMax) name.resize(kTemporaryStemMax);
  *stem = "." + name + ".tmp-";
}

std::string TemporaryPathFor(const std::string& target) {
  std::string folder, stem;
  SplitTarget(target, &folder, &stem);
  // The first replacement of process 42 for "/s/a.ini" is written to "/s/.a.ini.tmp-42-1".
  // RemoveStaleTemporaries parses this form, so the two must change together.
  return folder + stem + std::to_string((long)getpid()) + "-" + std::to_string(g_ReplacementCounter.fetch_add(1) + 1);
}

// Removes the temporary files of the target that processes which no longer
// exist left behind (a run killed while it wrote).
void RemoveStaleTemporaries(const std::string& target) {
  std::string folder, stem;
  SplitTarget(target, &folder, &stem);
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strncmp(name, stem.c_str(), stem.size()) != 0) continue;
    char* end = nullptr;
    long pid = std::strtol(name + stem.size(), &end, 10);
    // The stem must be followed by a process id and a dash. Zero and negative numbers are passed
    // over because kill would take them as process groups, and our own id because another
    // replacement in this process may still be writing.
    if (end == name + stem.size() || *end != '-' || pid <= 0 || pid == (long)getpid()) continue;
    // Signal 0 only asks whether the process exists. ESRCH alone proves that it is gone; a refusal
    // for lack of rights means it is still running.
    if (kill((pid_t)pid, 0) != 0 && errno == ESRCH) unlinkat(dirfd(dir), name, 0);
  }
  closedir(dir);
}

// Flushes a folder's entries (the rename) to the disk; file systems that
// cannot do that for folders are left as they are.
void SyncFolderOf(const std::string& path) {
  size_t cut = path.find_last_of('/');
  // A path without a separator lies in the current folder. One directly in the root needs "/"
  // spelled out, since substr(0, 0) would be empty.
  std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : path.substr(0, cut);
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)fsync(fd);
  close(fd);
}

}  // namespace

LoadSaveReplacement::LoadSaveReplacement(const char* path) {
  // Preset for the two early returns; cleared once the path proves usable, so that later failures
  // can record their own error.
  m_error = EINVAL;
  if (!path || !*path) return;
  m_target = path;
  if (m_target.back() == '/') return;
  m_error = 0;
  m_temporary = TemporaryPathFor(m_target);
  do {
    // O_EXCL makes the open fail rather than reuse an existing file or link of that name, so the
    // bytes go only into a file created here.
    m_fd = open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  } while (m_fd < 0 && errno == EINTR);
  if (m_fd < 0) {
    m_error = errno;
    return;
  }
  struct stat st;
  // The rename puts the new file's permissions in place of the old ones, so they are copied first;
  // fchmod is not cut by the umask as the mode given to open is. A failure here does not stop the
  // replacement.
  if (stat(m_target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) (void)fchmod(m_fd, st.st_mode & 07777);
}

LoadSaveReplacement::~LoadSaveReplacement() { Abandon(); }

// Only the first error is kept, as later steps may fail merely because of it. A zero becomes EIO,
// so a failed replacement does not report "no error".
void LoadSaveReplacement::Fail(int error) {
  m_failed = true;
  if (m_error == 0) m_error = error != 0 ? error : EIO;
}

void LoadSaveReplacement::Abandon() {
  // An open descriptor marks that the temporary file is still ours to remove. Commit clears it,
  // which makes the destructor's call do nothing afterwards.
  if (m_fd < 0) return;
  close(m_fd);
  m_fd = -1;
  unlink(m_temporary.c_str());
}

bool LoadSaveReplacement::Write(const void* bytes, size_t length) {
  if (m_fd < 0 || m_failed) return false;
  const auto* at = (const uint8_t*)bytes;
  // The system may take only part of the bytes: if 4096 of 10000 are written, the next round
  // offers the remaining 5904. A zero length succeeds without a call.
  while (length > 0) {
    ssize_t n = write(m_fd, at, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes nothing without an error is a full disk.
      Fail(n < 0 ? errno : ENOSPC);
      return false;
    }
    at += n;
    length -= (size_t)n;
  }
  return true;
}

bool LoadSaveReplacement::Commit() {
  if (m_fd < 0) return false;
  // The data must be on the disk before the rename; otherwise a crash could leave the target's
  // name on a file whose contents never arrived.
  if (!m_failed && fsync(m_fd) != 0) Fail(errno);
  if (m_failed) {
    Abandon();
    return false;
  }
  int fd = m_fd;
  // Cleared before close, so the descriptor is not closed a second time even if close fails.
  // Abandon does nothing from here on, which is why the failure branch removes the temporary file
  // itself.
  m_fd = -1;
  if (close(fd) != 0 || std::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
    // Takes errno before unlink can overwrite it.
    Fail(errno);
    unlink(m_temporary.c_str());
    return false;
  }
  // From here the new file is in place, so neither the folder flush nor the clean-up affects the
  // result.
  SyncFolderOf(m_target);
  RemoveStaleTemporaries(m_target);
  return true;
}

bool LoadSave_ReplaceFile(const char* path, const void* bytes, size_t length, int* error) {
  LoadSaveReplacement file(path);
  // With no bytes the write is skipped and an empty file is committed. If the temporary file could
  // not be opened, Commit returns false and the constructor's error is reported; if Write fails,
  // Commit is not reached and the destructor cleans up.
  const bool done = (!length || !bytes || file.Write(bytes, length)) && file.Commit();
  if (!done && error != nullptr) *error = file.ErrorNumber();
  return done;
}

bool LoadSave_WriteSaveFile(const char* name, const void* bytes, size_t length) {
  char path[LOADSAVE_PATH_MAX];
  LoadSave_ResolveSavePath(path, name);
  // A name outside the places a game may write was reported as it was refused.
  if (!*path) return false;
  int error = 0;
  // LoadSave_CreatePathFolders can fail without a failing system call, when something that is not
  // a folder has the folder's name. errno then stays 0 and ENOTDIR is reported in its place.
  errno = 0;
  if (!LoadSave_CreatePathFolders(path)) {
    error = errno != 0 ? errno : ENOTDIR;
  } else if (LoadSave_ReplaceFile(path, bytes, length, &error)) {
    return true;
  }
  Console_ReportWarning(Crt_Format("WARNING: %s could not be written: %s\n", path, std::strerror(error)).c_str());
  return false;
}

bool LoadSave_DeleteSaveFile(const char* name) {
  char path[LOADSAVE_PATH_MAX];
  LoadSave_ResolveSavePath(path, name);
  if (!*path) return false;
  return unlink(path) == 0;
}

// --- Buffered handles ---------------------------------------------------------------------

namespace {

// Guards the set of writable handles, not their contents. Handles opened only for reading are not
// in it.
std::mutex g_HandleLock;
std::set<LoadSaveFile*>& OpenHandles() {
  // Built on first use, so it does not depend on the order in which globals of different files are
  // initialised.
  static std::set<LoadSaveFile*> handles;
  return handles;
}

bool WriteBack(LoadSaveFile* f) {
  const IBuffer* b = f->buffer;
  int32_t used = b ? b->GetUsedSize() : 0;
  // Writes the whole used part of the buffer, not just changes, so a handle opened with "w" and
  // closed untouched still leaves an empty file. The name is resolved again on each write.
  return LoadSave_WriteSaveFile(f->fileName, b && used > 0 ? b->GetData() : nullptr, used > 0 ? (size_t)used : 0);
}

}  // namespace

LoadSaveFile* LoadSave_FOpen(const char* name, const char* mode) {
  if (!name || !mode) return nullptr;
  bool text = std::strchr(mode, 't') != nullptr;
  bool append = std::strchr(mode, 'a') != nullptr;
  // "r+" loads the file and may write it, "a" implies both, and "w+" does not load the old
  // contents, since it has neither 'r' nor 'a'.
  bool read = std::strchr(mode, 'r') != nullptr || append;
  bool write = std::strchr(mode, 'w') != nullptr || std::strchr(mode, '+') != nullptr || append;

  if (write) {
    // A name the save area refuses can never be written: fail now rather than
    // at close, when the game no longer looks.
    char path[LOADSAVE_PATH_MAX];
    LoadSave_ResolveSavePath(path, name);
    if (!*path) return nullptr;
  }
  LoadSaveFile* f = nullptr;
  if (read) {
    size_t length = 0;
    // What the game saved wins over the file it shipped with.
    uint8_t* bytes = LoadSave_ReadSaveFile(name, &length);
    if (!bytes) bytes = LoadSave_ReadGameFile(name, &length);
    if (bytes) {
      f = (LoadSaveFile*)MM_AllocClear(sizeof(LoadSaveFile));
      f->buffer = new Buffer_Standard((int32_t)length, BUFFER_GROW, 1);
      if (length) std::memcpy(f->buffer->GetData(), bytes, length);
      MM_Free(bytes);
      // A text file may start with the three-byte UTF-8 byte order mark. Only the position moves
      // past it; the bytes stay in the buffer and go back to the file with the rest.
      if (text && length > 2 && f->buffer->data[0] == 0xEF && f->buffer->data[1] == 0xBB &&
          f->buffer->data[2] == 0xBF)
        f->buffer->Seek(0, 3);
    }
  }
  if (write) {
    // Reached for "w" and also when "r+" or "a" found no file: the handle then starts empty.
    if (!f) {
      f = (LoadSaveFile*)MM_AllocClear(sizeof(LoadSaveFile));
      f->buffer = new Buffer_Standard(0, BUFFER_GROW, 1);
    } else if (append) {
      f->buffer->Seek(2, 0);
    }
    f->fileName = MM_CopyText(name);
    f->writable = 1;
    std::lock_guard<std::mutex> lock(g_HandleLock);
    // Registered so that LoadSave_FlushAll can still save a handle the game never closes.
    OpenHandles().insert(f);
  }
  if (f) f->textMode = text ? 1 : 0;
  return f;
}

bool LoadSave_FClose(LoadSaveFile* file) {
  if (!file) return false;
  bool ok = true;
  if (file->writable) {
    {
      std::lock_guard<std::mutex> lock(g_HandleLock);
      // Taken out under the lock before anything is freed. A running LoadSave_FlushAll holds that
      // lock through its writes, so this waits for it, and a later one no longer sees the handle.
      OpenHandles().erase(file);
    }
    ok = WriteBack(file);
  }
  if (file->fileName) MM_Free(file->fileName);
  delete file->buffer;
  MM_Free(file);
  return ok;
}

int64_t LoadSave_FTell(LoadSaveFile* file) { return file && file->buffer ? file->buffer->position : 0; }

int64_t LoadSave_FSeek(LoadSaveFile* file, int64_t offset, int32_t origin) {
  if (!file || !file->buffer) return 0;
  if (origin >= 0 && origin <= 2) {
    // Clamped before the cast, which would wrap: 5000000000 would become 705032704. An origin
    // outside 0 to 2 leaves the position alone, and the current one is returned.
    if (offset > INT32_MAX) offset = INT32_MAX;
    if (offset < INT32_MIN) offset = INT32_MIN;
    file->buffer->Seek(origin, (int32_t)offset);
  }
  return file->buffer->position;
}

bool LoadSave_FEof(LoadSaveFile* file) {
  // A missing handle counts as being at the end, so a loop that reads until the end stops.
  if (!file || !file->buffer) return true;
  return file->buffer->position >= file->buffer->size;
}

bool LoadSave_FEoln(LoadSaveFile* file) {
  // Also covers a null handle and a position past the data, so the byte below is not read in
  // either case.
  if (LoadSave_FEof(file)) return true;
  uint8_t c = file->buffer->data[file->buffer->position];
  return c == '\r' || c == '\n';
}

int32_t LoadSave_FGetC(LoadSaveFile* file) {
  if (!file || !file->buffer) return -1;
  IBuffer* b = file->buffer;
  int32_t c = b->position >= 0 && b->position < b->size ? b->data[b->position] : -1;
  // Stops at the largest value because signed overflow is undefined.
  if (b->position < INT32_MAX) b->position++;
  return c;
}

int32_t LoadSave_FReadReal(LoadSaveFile* file, double* out) {
  *out = 0.0;
  if (!file || !file->buffer) return 0;
  IBuffer* b = file->buffer;
  // A negative position is read as the start of the buffer. From 0, "  -1.5e3x" skips two spaces,
  // stops at 'x', gives -1500 and returns 8.
  int32_t pos = b->position < 0 ? 0 : b->position;
  int32_t start = pos;
  const uint8_t* d = b->data;
  int32_t end = b->size;
  auto isSpace = [](uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  auto isDigit = [](uint8_t c) { return c >= '0' && c <= '9'; };
  while (pos < end && isSpace(d[pos])) ++pos;
  // The longest decimal number: sign, digits, fraction, exponent; never past
  // the end of the buffer.
  int32_t p = pos;
  if (p < end && (d[p] == '+' || d[p] == '-')) ++p;
  int32_t digits = 0;
  while (p < end && isDigit(d[p])) ++p, ++digits;
  if (p < end && d[p] == '.') {
    ++p;
    while (p < end && isDigit(d[p])) ++p, ++digits;
  }
  // Digits on either side of the point count, so ".5" and "5." are numbers, while a lone sign or
  // point is not and stays unread.
  if (digits == 0) {
    b->position = pos;  // no number: only the white space is passed
    return pos - start;
  }
  if (p < end && (d[p] == 'e' || d[p] == 'E')) {
    int32_t q = p + 1;
    if (q < end && (d[q] == '+' || d[q] == '-')) ++q;
    // The exponent is taken only when a digit follows it: "2em" gives 2 and leaves the position on
    // the 'e'.
    if (q < end && isDigit(d[q])) {
      while (q < end && isDigit(d[q])) ++q;
      p = q;
    }
  }
  // The copy gives strtod a terminated text and limits it to the characters accepted above. It
  // would otherwise read forms such as hexadecimal; here "0x10" gives 0 and stops at the 'x'.
  std::string number((const char*)d + pos, (size_t)(p - pos));
  *out = std::strtod(number.c_str(), nullptr);
  b->position = p;
  return p - start;
}

size_t LoadSave_FRead(void* bytes, size_t size, size_t count, LoadSaveFile* file) {
  if (!file || !file->buffer) return 0;
  int32_t n = file->buffer->ReadBytes(bytes, size, count);
  return n > 0 ? (size_t)n : 0;
}

size_t LoadSave_FWrite(const void* bytes, size_t size, size_t count, LoadSaveFile* file) {
  if (!file || !file->buffer) return 0;
  // Changes memory only; the bytes reach the disk when a writable handle is closed or flushed.
  int32_t n = file->buffer->WriteBytes(bytes, size, count);
  return n > 0 ? (size_t)n : 0;
}

size_t LoadSave_FPuts(LoadSaveFile* file, const char* text) {
  if (!file || !file->buffer || !text || !*text) return 0;
  std::string out;
  for (const char* p = text; *p; ++p) {
    // The test for the first character avoids reading before the text. "a\nb\r\n" goes out as six
    // bytes, one CR added. The returned count includes added CRs, so it can exceed the text's
    // length.
    if (*p == '\n' && (p == text || p[-1] != '\r')) out.push_back('\r');
    out.push_back(*p);
  }
  int32_t n = file->buffer->WriteBytes(out.data(), 1, out.size());
  return n > 0 ? (size_t)n : 0;
}

bool LoadSave_FlushAll() {
  bool ok = true;
  {
    std::lock_guard<std::mutex> lock(g_HandleLock);
    // WriteBack stands before `ok` so that one failure does not keep the remaining handles from
    // being written. The handles stay open and registered, and closing one later writes it again.
    for (LoadSaveFile* f : OpenHandles()) ok = WriteBack(f) && ok;
  }
  // Called first for the same reason: the ini files are flushed even after a handle failed.
  ok = IniFile_FlushAll() && ok;
  return ok;
}
