// Runs the runner executable under -headless on packages that pkgtool builds,
// each test in a private folder (its own temporary and data folders too):
// exit code, standard output and error, and the -output and -debugoutput
// files.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gl_context.h"

namespace headless {

namespace fs = std::filesystem;

// Whether this machine can make an OpenGL context at all (software
// rendering allowed), for runs that draw.
inline bool MachineHasOpenGl() {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  std::string why;
  return GlContext::CreateOffscreen(1, 1, &why) != nullptr;
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  std::string line;
  while (std::getline(s, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

// How often `part` occurs in the text, the occurrences not overlapping.
inline size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

struct RunResult {
  int exitCode = -1;
  std::string stdoutText;
  std::string stderrText;
  std::string output;       // the -output file
  std::string debugOutput;  // the -debugoutput file
};

class HeadlessProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("headless_process_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "tmp");
    fs::create_directories(root_ / "data");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Builds a package source file with pkgtool; the package path.
  fs::path BuildPackageFile(const fs::path& source, const std::string& name) {
    const fs::path out = root_ / name;
    const std::string cmd = std::string("'") + RUNNER_PKGTOOL + "' build '" + source.string() + "' -o '" +
                            out.string() + "' 2>'" + (root_ / "pkgtool.err").string() + "'";
    const int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(root_ / "pkgtool.err");
    return out;
  }

  // Writes the package source and builds it; the package path.
  fs::path BuildPackage(const std::string& source, const std::string& name = "data.win") {
    const fs::path src = root_ / (name + ".txt");
    std::ofstream(src) << source;
    return BuildPackageFile(src, name);
  }

  // What goes before the runner by default: a run that does not end by
  // itself is killed after a minute.
  static constexpr const char* kRunPrefix = "timeout -s KILL 60";

  // Runs the runner with -headless and -output plus `args`, inside the
  // test's folder. With `debugOutput` the debug console's file is asked for
  // too (which also makes the start-up chatter reach the -output file).
  // `prefix` goes before the runner.
  RunResult Run(const std::string& args, bool debugOutput = false, const std::string& prefix = kRunPrefix) {
    const fs::path out = root_ / "out.txt";
    const fs::path dbg = root_ / "debug.txt";
    const fs::path stdOut = root_ / "stdout.txt";
    const fs::path stdErr = root_ / "stderr.txt";
    fs::remove(out);
    fs::remove(dbg);
    const std::string cmd =
        RunnerCommand(args, root_ / "data", out, debugOutput ? &dbg : nullptr, prefix, stdOut, stdErr);
    const int status = std::system(cmd.c_str());
    RunResult r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.stdoutText = ReadFile(stdOut);
    r.stderrText = ReadFile(stdErr);
    r.output = ReadFile(out);
    r.debugOutput = ReadFile(dbg);
    return r;
  }

  // Starts the runner like Run, with the data home `dataHome`, without
  // waiting: the process id of the runner itself (the shell that starts it
  // is replaced), for a test that stops it and waits for it (waitpid). Its
  // -output file and standard output and error are "NAME.out", "NAME.stdout"
  // and "NAME.stderr" in the test's folder; `environment` goes before the
  // runner (NAME=VALUE words).
  pid_t Start(const std::string& args, const fs::path& dataHome, const std::string& name,
              const std::string& environment = "") {
    const std::string cmd = RunnerCommand(args, dataHome, root_ / (name + ".out"), nullptr, "exec env " + environment,
                                          root_ / (name + ".stdout"), root_ / (name + ".stderr"));
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives a test that died
      ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    return pid;
  }

  // Runs the package (Run with "-game PACKAGE").
  RunResult RunPackage(const fs::path& package, bool debugOutput = false, const std::string& prefix = kRunPrefix) {
    return Run("-game '" + package.string() + "'", debugOutput, prefix);
  }

  // The shell command that runs the runner with -headless and -output inside
  // the test's folder, with its own temporary folder and the data home.
  std::string RunnerCommand(const std::string& args, const fs::path& dataHome, const fs::path& out,
                            const fs::path* dbg, const std::string& prefix, const fs::path& stdOut,
                            const fs::path& stdErr) const {
    return "cd '" + root_.string() + "' && TMPDIR='" + (root_ / "tmp").string() + "' XDG_DATA_HOME='" +
           dataHome.string() + "' " + prefix + " '" + RUNNER_BINARY + "' -headless -output '" + out.string() + "' " +
           (dbg ? "-debugoutput '" + dbg->string() + "' " : std::string()) + args + " >'" + stdOut.string() +
           "' 2>'" + stdErr.string() + "'";
  }

  // Runs a shell session under an X server of its own with one screen of
  // `screen` (WIDTHxHEIGHTxDEPTH; killed after three minutes, a bound a busy
  // machine does not reach), its output in stdout.txt and stderr.txt; the
  // wait status. The server repeats no held key while the session lasts, so
  // a session that holds a key until the game has seen it gets one press,
  // however long that takes. The session starts the windowed runner itself
  // (RUNNER_BINARY). The session's own exit status is kept in a file and
  // given back as the status: the one xvfb-run ends with is that one unless
  // its clean-up after the session fails (then 5, whatever the session did).
  int RunXSession(const std::string& session, const std::string& screen = "640x480x24") {
    const fs::path script = root_ / "session.sh";
    const fs::path status = root_ / "session_status.txt";
    std::ofstream(script) << session;
    fs::remove(status);
    const std::string cmd = "cd '" + root_.string() + "' && TMPDIR='" + (root_ / "tmp").string() +
                            "' XDG_DATA_HOME='" + (root_ / "data").string() +
                            "' LSAN_OPTIONS=detect_leaks=0 timeout -s KILL 180 " +
                            "xvfb-run -a -s '-screen 0 " + screen + " -ardelay 180000' sh -c 'sh \"$0\"; s=$?; echo $s >\"$1\"; exit $s' '" +
                            script.string() + "' '" + status.string() + "' >'" + (root_ / "stdout.txt").string() +
                            "' 2>'" + (root_ / "stderr.txt").string() + "'";
    const int ended = std::system(cmd.c_str());
    std::ifstream in(status);
    int code = -1;
    if (in >> code && code >= 0 && code <= 255) return code << 8;  // a normal exit with that code
    return ended;
  }
  // Whether xvfb-run and xdotool are there for RunXSession.
  static bool HasXTools() {
    return std::system("command -v xvfb-run >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") == 0;
  }

  // The private temporary folders still present after a run.
  std::vector<std::string> LeftoverTempFolders() {
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(root_ / "tmp")) left.push_back(e.path().filename().string());
    return left;
  }

  fs::path root_;
};

}  // namespace headless
