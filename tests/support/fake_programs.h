// Fake programs for the tests of what the runtime starts: a folder of small
// shell scripts put first on PATH while a FakePrograms lives, each writing
// the argument vector it was started with to a file of its own.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

namespace fs = std::filesystem;

// A folder with fake programs put first on PATH for the test's lifetime.
class FakePrograms {
 public:
  FakePrograms() {
    folder_ = fs::path(::testing::TempDir()) / ("fakebin_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
    ::setenv("PATH", (folder_.string() + ":" + oldPath_).c_str(), 1);
  }
  ~FakePrograms() {
    ::setenv("PATH", oldPath_.c_str(), 1);
    fs::remove_all(folder_);
  }
  // A program that writes its arguments, one a line, to <name>.args, prints
  // `output` and exits with `status`.
  std::string Add(const std::string& name, const std::string& output, int status) {
    const fs::path program = folder_ / name;
    const std::string record = (folder_ / (name + ".args")).string();
    std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record
                           << ".part'\nmv '" << record << ".part' '" << record << "'\nprintf '%s' '" << output
                           << "'\nexit " << status << "\n";
    fs::permissions(program, fs::perms::owner_all);
    return record;
  }
  // Only the fake folder and the system folders of the shell's tools.
  void OnlyFakesAndSystem() { ::setenv("PATH", (folder_.string() + ":/bin:/usr/bin").c_str(), 1); }
  // The recorded arguments, waiting (bounded) for a program started in the
  // background.
  static std::vector<std::string> Recorded(const std::string& record, int waitMs = 5000) {
    for (int waited = 0; waited < waitMs && !fs::exists(record); waited += 20)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<std::string> args;
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) args.push_back(line);
    return args;
  }
  const fs::path& Folder() const { return folder_; }

 private:
  fs::path folder_;
  std::string oldPath_;
};

}  // namespace testsupport
