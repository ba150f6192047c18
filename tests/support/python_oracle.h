// Runs an outside program as a test's oracle: a script text for an
// interpreter (Python as a rule, Node.js for some object-model tests) over an
// input, its standard output captured. The input reaches the script both as
// its standard input and as the file its first argument names. The test fails
// with a clear message when the interpreter cannot be started or the script
// ends in an error.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace oracle {

// The Python of the system's packages (which carries numpy), else the first
// python3 on the path.
inline std::string Python() { return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

// True when the command can be started: a path that exists or a name on the path.
inline bool Installed(const std::string& command) {
  const std::string probe = "command -v '" + command + "' >/dev/null 2>&1";
  return std::system(probe.c_str()) == 0;
}

// The text's lines; a last line need not end in a newline.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Runs `command script-file input-file <input-file` through the shell (the
// command may set variables before the interpreter) and returns what it
// printed; "" and a test failure when it could not run or failed.
inline std::string RunScript(const std::string& command, const std::string& script, const std::string& input) {
  std::string scriptPath = ::testing::TempDir() + "oracle_script_XXXXXX";
  std::string inputPath = ::testing::TempDir() + "oracle_input_XXXXXX";
  const int scriptFile = ::mkstemp(scriptPath.data());
  const int inputFile = ::mkstemp(inputPath.data());
  if (scriptFile < 0 || inputFile < 0) {
    ADD_FAILURE() << "the oracle's files could not be made in " << ::testing::TempDir();
    if (scriptFile >= 0) ::close(scriptFile), std::remove(scriptPath.c_str());
    if (inputFile >= 0) ::close(inputFile), std::remove(inputPath.c_str());
    return "";
  }
  ::close(scriptFile);
  ::close(inputFile);
  std::ofstream(scriptPath, std::ios::binary) << script;
  std::ofstream(inputPath, std::ios::binary) << input;
  const std::string cmd = command + " '" + scriptPath + "' '" + inputPath + "' <'" + inputPath + "'";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    const int status = ::pclose(p);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
      ADD_FAILURE() << "the oracle's interpreter could not be started (is it installed?): " << cmd;
    } else if (status != 0) {
      ADD_FAILURE() << "the oracle failed (status " << status << "): " << cmd << "\n" << script;
    }
  } else {
    ADD_FAILURE() << "the oracle could not be started: " << cmd;
  }
  std::remove(scriptPath.c_str());
  std::remove(inputPath.c_str());
  return out;
}

// A Python program's output over the input.
inline std::string RunPythonText(const std::string& program, const std::string& input = "") {
  return RunScript(Python(), program, input);
}

// A Python program's output lines over the input.
inline std::vector<std::string> RunPython(const std::string& program, const std::string& input) {
  return Lines(RunPythonText(program, input));
}

// The output lines of `command` over the inputs, one input a line.
inline std::vector<std::string> Run(const std::string& command, const std::string& script,
                                    const std::vector<std::string>& inputs) {
  std::string input;
  for (const std::string& line : inputs) input += line + "\n";
  return Lines(RunScript(command, script, input));
}

// Bytes as lower-case hex without separators, as Python's bytes.hex()
// writes them, to compare with what an oracle printed.
inline std::string Hex(const uint8_t* bytes, size_t count) {
  static const char* const kDigits = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < count; i++) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

}  // namespace oracle
