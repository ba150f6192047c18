// Timing helpers of the benchmarks that compare against outside interpreters
// (Lua, Node.js): this process's CPU time, and a script run in a subprocess
// that prints the best time of its loop.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace bench {

inline double CpuSeconds() { return (double)std::clock() / CLOCKS_PER_SEC; }

// Writes the script to a temporary file with the suffix, runs `command file`
// and reads the first number it prints (seconds). Negative when it failed.
inline double RunExternal(const std::string& command, const std::string& script, const char* suffix) {
  char path[] = "/tmp/bench_script_XXXXXX";
  int fd = ::mkstemp(path);
  if (fd < 0) return -1;
  bool written = ::write(fd, script.data(), script.size()) == (ssize_t)script.size();
  ::close(fd);
  std::string file = std::string(path) + suffix;
  std::rename(path, file.c_str());
  double best = -1;
  FILE* p = written ? ::popen((command + " " + file + " 2>/dev/null").c_str(), "r") : nullptr;
  if (p != nullptr) {
    if (std::fscanf(p, "%lf", &best) != 1) best = -1;
    ::pclose(p);
  }
  std::remove(file.c_str());
  return best;
}

}  // namespace bench
