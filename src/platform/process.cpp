/*
 * Starts programs with posix_spawn and collects their exit status, with a PATH search and a
 * command-line splitter beside it. A start either polls the child until it ends or leaves it to a
 * detached thread. A capture reads the child's output through a pipe to its end and only then
 * waits for the child. Both turn the wait status into one number through the same decoder.
 */
#include "platform/process.h"

#include <errno.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

extern char** environ;

namespace {

// Splits the time into whole seconds and a rest: 1500 ms is 1 s and 500000000 ns. When a signal
// interrupts the sleep, nanosleep writes the time left back into ts, so the loop sleeps only the
// remainder.
void SleepMs(int ms) {
  struct timespec ts;
  ts.tv_sec = ms / 1000;
  ts.tv_nsec = (long)(ms % 1000) * 1000000L;
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// Follows the shell's convention: exit(3) gives 3, and a child ended by signal 9 gives 128 + 9 =
// 137.
int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Reaps a program nobody waits for, so that it does not linger as a zombie.
void ReapInBackground(pid_t pid) {
  // The thread blocks in waitpid for this one pid and is detached, so the caller neither joins it
  // nor learns the exit status.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

bool Process_Start(const std::vector<std::string>& argv, const char* folder, bool wait, int* exitCode,
                   void (*onWait)(), int pollMs) {
  if (argv.empty() || argv[0].empty()) return false;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers borrow the strings of argv, so argv must stay unchanged until the spawn call has
  // returned. The null pushed after them ends the list, as exec requires.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  // The folder change is carried out in the child; this process keeps its own working folder.
  if (folder && *folder && posix_spawn_file_actions_addchdir_np(&actions, folder) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return false;
  }
  pid_t pid = 0;
  int rc;
  if (argv[0].find('/') == std::string::npos)
    rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  else
    rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The spawn functions return the error number itself, so 0 is the only success.
  if (rc != 0) return false;

  if (!wait) {
    ReapInBackground(pid);
    return true;
  }
  // A wait of 0 or less would make the loop below spin without a pause.
  if (pollMs < 1) pollMs = 1;
  int status = 0;
  for (;;) {
    // WNOHANG gives 0 while the child still runs, so onWait gets its turn before each sleep. The
    // end of the child is noticed up to about pollMs late.
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) {
      // The child can't be waited for, for example because it was already reaped elsewhere; -1
      // marks the status as unknown and bypasses the decoder.
      status = -1;
      break;
    }
    if (onWait) onWait();
    SleepMs(pollMs);
  }
  if (exitCode) *exitCode = status == -1 ? -1 : DecodeStatus(status);
  // A program that could not be executed after the fork reports 127.
  return true;
}

bool Process_Capture(const std::vector<std::string>& argv, std::string* output, int* exitCode, size_t limit) {
  output->clear();
  // Looking the program up first makes a missing one a plain false rather than a child that ends
  // with 127.
  if (argv.empty() || argv[0].empty() || !Process_IsInstalled(argv[0].c_str())) return false;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the started program. The copy that dup2 makes on its
  // standard output doesn't inherit the flag and stays open.
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  pid_t pid = 0;
  const int rc = argv[0].find('/') == std::string::npos
                     ? posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ)
                     : posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end, or the read loop would never see the end of the output.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return false;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Reading goes on past the limit because a full pipe would block the child. With a limit of
    // 65536 and 65000 bytes kept, a read of 4096 adds 536 and later ones add nothing.
    const size_t room = limit > output->size() ? limit - output->size() : 0;
    output->append(buffer, std::min((size_t)n, room));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      status = -1;
      break;
    }
  }
  if (exitCode) *exitCode = status == -1 ? -1 : DecodeStatus(status);
  return true;
}

bool Process_IsInstalled(const char* program) {
  if (program == nullptr || *program == 0) return false;
  if (std::strchr(program, '/')) return access(program, X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The `<=` lets an empty last entry count: "/usr/bin:" gives "/usr/bin" and then an empty entry,
  // which stands for the current folder.
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = end > start ? folders.substr(start, end - start) : std::string(".");
    if (access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

bool Process_SetNiceness(int niceness) { return setpriority(PRIO_PROCESS, 0, niceness) == 0; }

bool Process_OpenDocument(const char* target) {
  if (!target || !*target) return false;
  // Doesn't wait, so true says that the handler started, not that it opened the target.
  return Process_Start({"xdg-open", target}, nullptr, false);
}

std::vector<std::string> Process_SplitCommandLine(const char* text) {
  std::vector<std::string> out;
  if (!text) return out;
  const char* p = text;
  // Each pass builds one argument. Quotes may open and close inside it, so a"b c"d becomes the
  // single argument ab cd, and a lone "" gives an empty argument.
  for (;;) {
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) break;
    std::string arg;
    bool quoted = false;
    while (*p) {
      if (!quoted && (*p == ' ' || *p == '\t')) break;
      if (*p == '\\') {
        size_t n = 0;
        while (p[n] == '\\') ++n;
        // Three backslashes and a quote give one backslash and a literal quote. After an even run
        // p stays on the quote, and the next pass treats it as one that groups.
        if (p[n] == '"') {
          arg.append(n / 2, '\\');
          p += n;
          if (n % 2 == 1) {
            arg.push_back('"');
            ++p;
          }
          continue;
        }
        arg.append(n, '\\');
        p += n;
        continue;
      }
      if (*p == '"') {
        // Stays inside the quotes: "a""b" gives a"b. Reading p[1] is in bounds, since at worst it
        // is the terminator.
        if (quoted && p[1] == '"') {
          arg.push_back('"');
          p += 2;
          continue;
        }
        quoted = !quoted;
        ++p;
        continue;
      }
      arg.push_back(*p++);
    }
    out.push_back(std::move(arg));
  }
  return out;
}
