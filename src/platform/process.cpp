#include "platform/process.h"

#include <errno.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <thread>

extern char** environ;

namespace {

void SleepMs(int ms) {
  struct timespec ts;
  ts.tv_sec = ms / 1000;
  ts.tv_nsec = (long)(ms % 1000) * 1000000L;
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Reaps a program nobody waits for, so that it does not linger as a zombie.
void ReapInBackground(pid_t pid) {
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
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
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
  if (rc != 0) return false;

  if (!wait) {
    ReapInBackground(pid);
    return true;
  }
  if (pollMs < 1) pollMs = 1;
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) {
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

bool Process_OpenDocument(const char* target) {
  if (!target || !*target) return false;
  return Process_Start({"xdg-open", target}, nullptr, false);
}

std::vector<std::string> Process_SplitCommandLine(const char* text) {
  std::vector<std::string> out;
  if (!text) return out;
  const char* p = text;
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
