/*
 * Hands the program to python3 through a temporary file, so the shell never parses its text, and
 * reports failures as non-fatal gtest ones.
 */
#include "python_oracle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace dstest {

std::string RunPython(const std::string& program) {
  char path[] = "/tmp/ds_oracle_XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  if (fd < 0) return "";
  FILE* f = fdopen(fd, "w");
  std::fwrite(program.data(), 1, program.size(), f);
  // Flushes the buffered program before python3 opens the file, and closes fd with it.
  std::fclose(f);
  std::string command = std::string("python3 ") + path;
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  if (pipe != nullptr) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    int status = pclose(pipe);
    // A nonzero exit fails the test, but the output is still returned.
    EXPECT_EQ(status, 0) << "the oracle failed:\n" << program;
  } else {
    ADD_FAILURE() << "python3 could not be started";
  }
  unlink(path);
  return out;
}

}  // namespace dstest
