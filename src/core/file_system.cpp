/*
 * Wraps POSIX file calls for callers whose names may carry Windows separators. The Support_
 * functions mostly turn backslashes into slashes in a copy and then ask the system, while the
 * Extract functions only cut text. Path_Lexical gives the absolute text that Path_IsInside
 * compares and Path_MatchCase walks; Path_Canonical asks the disk about links instead. Two cached
 * texts outlive their calls: the temporary folder, replaced on each request for it, and the
 * executable's path, read once.
 */
#include "core/file_system.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/memory_manager.h"
#include "platform/process.h"

void (*g_ExecuteWaitHook)() = nullptr;

namespace {


std::string Slashes(const char* path) {
  std::string s = path ? path : "";
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

std::string CurrentFolder() {
  std::vector<char> buf(PATH_MAX);
  for (;;) {
    // getcwd reports ERANGE when the buffer is too small, so the buffer doubles and the call
    // repeats. Other errors, and a buffer already above 1 MiB, give the root.
    if (getcwd(buf.data(), buf.size())) return buf.data();
    if (errno != ERANGE || buf.size() > (1u << 20)) return "/";
    buf.resize(buf.size() * 2);
  }
}

// Index of the last separator, or npos.
size_t LastSeparator(const char* path) {
  const char* last = nullptr;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/') last = p;
  return last ? (size_t)(last - path) : std::string::npos;
}

bool AsciiEqualNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = (unsigned char)*a, y = (unsigned char)*b;
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
    if (!x) return true;
  }
}

char* g_TempDirectory = nullptr;

}  // namespace

// --- Path texts ------------------------------------------------------------------

size_t Path_LastSeparator(const char* path) {
  if (path == nullptr) return std::string::npos;
  const char* slash = std::strrchr(path, '/');
  const char* back = std::strrchr(path, '\\');
  if (back != nullptr && (slash == nullptr || back > slash)) slash = back;
  return slash != nullptr ? (size_t)(slash - path) : std::string::npos;
}

std::string Path_Lexical(const char* name) {
  std::string s = Slashes(name);
  // A null or empty name therefore yields the current folder. When that folder is the root the
  // join gives "//name", and the loop below drops the empty part.
  if (s.empty() || s[0] != '/') s = CurrentFolder() + "/" + s;
  std::vector<std::string> parts;
  size_t i = 0;
  // For "/a/./b/../c" the parts become a and b, shrink to a at "..", and end as a and c, giving
  // "/a/c". Links are not consulted.
  while (i < s.size()) {
    size_t j = s.find('/', i);
    if (j == std::string::npos) j = s.size();
    std::string part = s.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(std::move(part));
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

bool Path_IsInside(const std::string& path, const std::string& folder) {
  std::string f = folder;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  if (f.empty()) return false;
  if (f == "/") return !path.empty() && path[0] == '/';
  if (path.size() < f.size() || path.compare(0, f.size(), f) != 0) return false;
  // The prefix must end at a part boundary: "/data/saves" starts with "/data/save", but the next
  // character is 's', so it is not inside.
  return path.size() == f.size() || path[f.size()] == '/';
}

bool Path_Canonical(const std::string& path, std::string* out) {
  // Split into the longest prefix that realpath resolves and the rest.
  std::string head = path;
  std::string tail;
  // Moves one part at a time from head to tail until head resolves. With only "/a" present,
  // "/a/new/f" becomes "/a/new" plus "f", then "/a" plus "new/f", which are joined again after
  // head is resolved.
  for (;;) {
    char* real = realpath(head.c_str(), nullptr);
    if (real) {
      std::string r = real;
      std::free(real);
      // Every part of the tail must be missing: a part that exists but did not
      // resolve is a dangling link (or a loop) that a later open would follow.
      std::string probe = r;
      size_t i = 0;
      while (i < tail.size()) {
        size_t j = tail.find('/', i);
        if (j == std::string::npos) j = tail.size();
        if (j > i) {
          if (probe != "/") probe += '/';
          probe.append(tail, i, j - i);
          struct stat st;
          // lstat looks at the entry itself; stat would report a dangling link as missing and let
          // it through.
          if (lstat(probe.c_str(), &st) == 0) return false;
        }
        i = j + 1;
      }
      if (!tail.empty()) r += (r == "/" ? "" : "/") + tail;
      *out = r;
      return true;
    }
    // Only a missing part or a non-folder in the middle justifies trying a shorter head; errors
    // such as EACCES or ELOOP end the search.
    if (errno != ENOENT && errno != ENOTDIR) return false;
    size_t cut = head.find_last_of('/');
    if (cut == std::string::npos || head == "/") return false;
    std::string part = head.substr(cut + 1);
    tail = tail.empty() ? part : part + "/" + tail;
    head = cut == 0 ? "/" : head.substr(0, cut);
  }
}

std::string Path_MatchCase(const std::string& base, const std::string& path) {
  if (!Path_IsInside(path, base)) return path;
  std::string cur = base;
  while (cur.size() > 1 && cur.back() == '/') cur.pop_back();
  // Index of the first character below base: 1 for the root, 6 for "/game". When path equals base
  // the loop does not run.
  size_t i = cur == "/" ? 1 : cur.size() + 1;
  bool searching = true;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    i = j + 1;
    std::string next = cur + (cur == "/" ? "" : "/");
    if (searching) {
      struct stat st;
      // An exact name wins, so the folder is scanned only after a miss. If several entries differ
      // only in case, the first one readdir returns is taken.
      if (lstat((next + part).c_str(), &st) != 0) {
        std::string found;
        if (DIR* d = opendir(cur.c_str())) {
          while (struct dirent* e = readdir(d)) {
            if (AsciiEqualNoCase(e->d_name, part.c_str()) && std::strcmp(e->d_name, ".") != 0 &&
                std::strcmp(e->d_name, "..") != 0) {
              found = e->d_name;
              break;
            }
          }
          closedir(d);
        }
        if (found.empty())
          searching = false;  // nothing below a missing part exists either
        else
          part = found;
      }
    }
    cur = next + part;
  }
  return cur;
}

// --- Utilities ---------------------------------------------------------------------

char* Support_GetCurrentDirectory() { return MM_CopyText(CurrentFolder().c_str()); }

bool Support_FileExists(const char* path) {
  if (!path || !*path) return false;
  struct stat st;
  if (stat(Slashes(path).c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode);
}

bool Support_DirectoryExists(const char* path) {
  if (!path || !*path) return false;
  struct stat st;
  if (stat(Slashes(path).c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode);
}

bool Support_CreateDirectory(const char* path) {
  if (!path || !*path) return false;
  // Creates one level only, and returns false when the name already exists.
  return mkdir(Slashes(path).c_str(), 0777) == 0;
}

bool Support_ForceDirectories(char* path) {
  if (!path || !*path) return false;
  size_t n = std::strlen(path);
  if (n >= 2 && (path[n - 1] == '\\' || path[n - 1] == '/')) path[--n] = 0;
  // The root, or a bare drive such as "C:", always exists.
  if (n == 1 && (path[0] == '/' || path[0] == '\\')) return true;
  if (n == 2 && path[1] == ':') return true;
  if (Support_DirectoryExists(path)) return true;
  char* parent = Support_ExtractFileDir(path);
  bool ok;
  if (!*parent || std::strcmp(parent, path) == 0) {
    ok = true;
  } else {
    ok = Support_ForceDirectories(parent);
  }
  MM_Free(parent);
  if (!ok) return false;
  // The second test accepts a folder that another process created between the earlier test and
  // mkdir.
  return Support_CreateDirectory(path) || Support_DirectoryExists(path);
}

char* Support_ExtractFileDir(const char* path) {
  if (!path) return MM_CopyText("");
  size_t sep = LastSeparator(path);
  // A separator at index 0 gives an empty text as well: the folder of "/x" is "", not "/".
  if (sep == std::string::npos || sep == 0) return MM_CopyText("");
  return MM_CopyTextLength(path, sep);
}

char* Support_ExtractFileName(const char* path) {
  if (!path) return MM_CopyText("");
  size_t sep = LastSeparator(path);
  const char* start = sep == std::string::npos ? path : path + sep + 1;
  return MM_CopyText(start);
}

char* Support_ExtractFileExt(const char* path) {
  if (!path) return MM_CopyText("");
  const char* dot = std::strrchr(path, '.');
  if (!dot) return MM_CopyText("");
  return MM_CopyText(dot);
}

char* Support_ExtractFileDrive(const char* path) {
  if (path && path[0] && path[1] == ':') return MM_CopyTextLength(path, 2);
  return MM_CopyText("");
}

char* Support_GetEnvironmentVariable(const char* name) {
  if (!name) return nullptr;
  const char* v = std::getenv(name);
  if (!v) return nullptr;
  return MM_CopyText(v);
}

char* Support_GetTempDirectory() {
  const char* names[] = {"TMPDIR", "TEMP", "TMP"};
  std::string dir;
  for (const char* n : names) {
    const char* v = std::getenv(n);
    if (v && *v) {
      dir = v;
      break;
    }
  }
  if (dir.empty()) dir = "/tmp";
  while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  // Pointers handed out earlier by Support_TempDirectory end here, so callers must fetch it again
  // after each call.
  if (g_TempDirectory) MM_Free(g_TempDirectory);
  g_TempDirectory = MM_CopyText(dir.c_str());
  return MM_CopyText(dir.c_str());
}

const char* Support_TempDirectory() { return g_TempDirectory; }

namespace {

// Deletes everything inside the open folder `dirfd` (which this call closes).
bool DeleteContents(int dirfd) {
  // On success the stream owns dirfd and closedir closes it; on failure it is still ours to close.
  DIR* d = fdopendir(dirfd);
  if (!d) {
    close(dirfd);
    return false;
  }
  bool ok = true;
  // readdir returns null both at the end and on error. Only errno tells them apart, so it must be
  // zero before the read.
  errno = 0;
  while (struct dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st;
    if (fstatat(dirfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
      break;
    }
    if (S_ISDIR(st.st_mode)) {
      // A read-only folder must become writable before its entries go.
      if (!(st.st_mode & S_IWUSR)) fchmodat(dirfd, e->d_name, (st.st_mode | S_IWUSR | S_IXUSR) & 07777, 0);
      int sub = openat(dirfd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      // The order matters: AT_REMOVEDIR removes only an empty folder, so the contents go first.
      // The recursive call closes sub.
      if (sub < 0 || !DeleteContents(sub) || unlinkat(dirfd, e->d_name, AT_REMOVEDIR) != 0) {
        ok = false;
        break;
      }
    } else {
      // Limited to regular files because fchmodat with flag 0 would follow a link and change its
      // target. The mask drops the file-type bits.
      if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) fchmodat(dirfd, e->d_name, (st.st_mode | S_IWUSR) & 07777, 0);
      if (unlinkat(dirfd, e->d_name, 0) != 0) {
        ok = false;
        break;
      }
    }
    errno = 0;
  }
  if (ok && errno != 0) ok = false;
  closedir(d);
  return ok;
}

}  // namespace

bool Support_DeleteDirectory(const char* path) {
  if (!path || !*path) return false;
  std::string p = Slashes(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // O_NOFOLLOW makes a path that is itself a link fail here. Trailing slashes had to go first,
  // since "link/" would be resolved to its target regardless.
  int fd = open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  if (!DeleteContents(fd)) return false;
  return rmdir(p.c_str()) == 0;
}

bool Support_ShellExecute(const char* file, const char* parameters, const char* folder) {
  if (!file || !*file) return false;
  std::string f = file;
  bool isUrl = f.find("://") != std::string::npos || f.rfind("mailto:", 0) == 0;
  if (!isUrl && parameters && *parameters) {
    std::string prog = Slashes(file);
    struct stat st;
    // Anything that is not an executable regular file falls through and is opened as a document,
    // without the parameters.
    if (stat(prog.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(prog.c_str(), X_OK) == 0) {
      std::vector<std::string> argv = Process_SplitCommandLine(parameters);
      argv.insert(argv.begin(), prog);
      return Process_Start(argv, folder, false);
    }
  }
  if (!isUrl) f = Slashes(file);
  return Process_OpenDocument(f.c_str());
}

bool Support_ExecuteProgram(const char* program, const char* arguments, const char* folder, bool wait) {
  if (!program) return false;
  // The program names one file; the caller may have quoted it for a command line.
  std::vector<std::string> prog = Process_SplitCommandLine(program);
  std::string exe;
  // A quoted "/opt/My Game/run" splits into one part, without its quotes. Unquoted, it splits into
  // "/opt/My" and "Game/run", so the whole text is used.
  if (prog.size() == 1)
    exe = prog[0];
  else
    exe = program;  // unquoted path holding blanks
  if (exe.empty()) return false;
  if (exe.find('\\') != std::string::npos) exe = Slashes(exe.c_str());
  std::vector<std::string> argv = Process_SplitCommandLine(arguments ? arguments : "");
  argv.insert(argv.begin(), exe);
  std::string dir = folder ? Slashes(folder) : "";
  // An empty folder is passed on as null, the same as none given.
  return Process_Start(argv, dir.empty() ? nullptr : dir.c_str(), wait, nullptr, g_ExecuteWaitHook, 50);
}

namespace {
// The running executable's path, read once for the process.
char* s_ExecutablePath = nullptr;
}  // namespace

const char* Support_GetExecutablePath() {
  if (!s_ExecutablePath) {
    char buffer[4096];
    // readlink adds no terminator, so the copy goes by the returned count. A failure gives -1 and
    // is copied as length 0.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    s_ExecutablePath = MM_CopyTextLength(buffer, n > 0 ? (size_t)n : 0);
  }
  return s_ExecutablePath;
}
