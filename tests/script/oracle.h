// Outside oracles for the object-model tests: a script run by Node.js or
// Python over a list of inputs, one output line per input. A test whose
// oracle is not installed is skipped.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace oracle {

inline bool Installed(const char* command) {
  std::string probe = std::string("command -v ") + command + " >/dev/null 2>&1";
  return std::system(probe.c_str()) == 0;
}

// Runs `command script-file input-file` and returns its output lines. The
// inputs are written one per line.
inline std::vector<std::string> Run(const char* command, const std::string& script,
                                    const std::vector<std::string>& inputs) {
  std::string base = ::testing::TempDir() + "oracle_" + std::to_string(::getpid());
  std::string scriptPath = base + "_script";
  std::string inputPath = base + "_input";
  std::ofstream(scriptPath) << script;
  {
    std::ofstream in(inputPath);
    for (const std::string& line : inputs) in << line << "\n";
  }
  std::string cmd = std::string(command) + " '" + scriptPath + "' '" + inputPath + "'";
  std::vector<std::string> lines;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    std::string line;
    int c;
    while ((c = std::fgetc(p)) != EOF) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += (char)c;
      }
    }
    ::pclose(p);
  }
  std::remove(scriptPath.c_str());
  std::remove(inputPath.c_str());
  return lines;
}

}  // namespace oracle
