// Runs a Python program as an oracle: the program text and its standard
// input are written to files, its standard output comes back as lines.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace oracle {

inline std::vector<std::string> RunPython(const std::string& program, const std::string& input) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("oracle_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path script = dir / "oracle.py", in = dir / "in.txt", out = dir / "out.txt";
  std::ofstream(script) << program;
  std::ofstream(in) << input;
  // The system interpreter carries the Debian packages (numpy).
  const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  const std::string cmd = python + " '" + script.string() + "' <'" + in.string() + "' >'" + out.string() + "'";
  const int status = std::system(cmd.c_str());
  EXPECT_EQ(status, 0) << "the oracle failed: " << cmd;
  std::ifstream result(out);
  std::vector<std::string> lines;
  for (std::string line; std::getline(result, line);) lines.push_back(line);
  fs::remove_all(dir);
  return lines;
}

}  // namespace oracle
