// SIGTERM and SIGINT sent to a headless run at points of its start-up and
// its play: the run ends in order with 128 + the signal's number and says so
// on standard error; once the game has started, its game-end event still runs
// and its file is written whole.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "headless_process.h"
#include "package_code_text.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using headless::ReadFile;
using pkgcode::Call;
using pkgcode::CallAndDrop;
using pkgcode::Code;
using pkgcode::Print;
using pkgcode::Store;

// Says "started" in its first instance's creation and writes ended.txt in the
// game-end event; it never ends by itself.
const std::string kEndlessGame = R"(
format 15
general
  name "StopSignal"
  rooms 0
end
)" + Code("start", Print("\"started\"")) +
                                 Code("ended", Call("file_text_open_write", {"\"ended.txt\""}) +
                                                   "    pop.v.v self.f\n" +
                                                   CallAndDrop("file_text_write_string", {"self.f", "\"ended\""}) +
                                                   CallAndDrop("file_text_close", {"self.f"})) +
                                 R"(
object obj_a
  event create 0 start
  event other 3 ended
end
room rm_first speed=60
  instance 0 0 obj_a
end
)";

class StopSignalRunTest : public headless::HeadlessProcessTest {
 protected:
  // When the signal is sent: already pending (blocked) when the runner
  // starts, after a delay, or a delay after the game said it started.
  enum class When { Pending, AfterDelay, AfterStart };

  struct Ended {
    int exitCode = -1;
    bool started = false;
    std::string stderrText;
    std::string endedFile;  // empty when none was written
  };

  // Whether the process has a handler installed for the signal (the SigCgt
  // mask of its status).
  static bool Catches(pid_t pid, int sig) {
    const std::string status = ReadFile(fs::path("/proc") / std::to_string(pid) / "status");
    const size_t at = status.find("SigCgt:");
    if (at == std::string::npos) return false;
    const unsigned long long mask = std::strtoull(status.c_str() + at + 7, nullptr, 16);
    return (mask >> (sig - 1)) & 1ULL;
  }

  Ended RunAndStop(const fs::path& package, int sig, When when, int delayMs) {
    const fs::path out = root_ / "out.txt";
    const fs::path errors = root_ / "stderr.txt";
    fs::remove(out);
    fs::remove_all(root_ / "data");
    fs::create_directories(root_ / "data");
    // Everything the child needs is made before the fork.
    const std::string tmp = "TMPDIR=" + (root_ / "tmp").string();
    const std::string data = "XDG_DATA_HOME=" + (root_ / "data").string();
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (entry.rfind("TMPDIR=", 0) != 0 && entry.rfind("XDG_DATA_HOME=", 0) != 0) env.push_back(entry);
    }
    env.push_back(tmp);
    env.push_back(data);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = {RUNNER_BINARY, "-headless", "-output", out.string(), "-game",
                                      package.string()};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const std::string folder = root_.string();
    const std::string errorPath = errors.string();

    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(folder.c_str()) != 0) _exit(126);
      const int err = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int null = open("/dev/null", O_WRONLY);
      if (err < 0 || null < 0) _exit(126);
      dup2(null, STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
      if (when == When::Pending) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, sig);
        sigprocmask(SIG_BLOCK, &set, nullptr);
        kill(getpid(), sig);
      }
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    EXPECT_GT(pid, 0);
    if (pid <= 0) return {};

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    if (when == When::AfterStart) {
      while (ReadFile(out).find("started") == std::string::npos && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    if (when == When::AfterDelay) {
      // The delay counts from the moment the runner catches the signal: a
      // signal sent before its main() runs (the sanitizers' start-up on a busy
      // machine can take longer than any fixed delay) would kill it as any
      // process is killed, which says nothing about the runner.
      while (!Catches(pid, sig) && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
    if (when != When::Pending) {
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      kill(pid, sig);
    }
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the run did not end after the signal";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Ended e;
    e.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    e.started = ReadFile(out).find("started") != std::string::npos;
    e.stderrText = ReadFile(errors);
    for (const auto& entry : fs::recursive_directory_iterator(root_ / "data")) {
      if (entry.path().filename() == "ended.txt") e.endedFile = ReadFile(entry.path());
    }
    return e;
  }
};

TEST_F(StopSignalRunTest, ASignalAtAnyPointEndsTheRunInOrder) {
  const fs::path package = BuildPackage(kEndlessGame);
  struct Case {
    int sig;
    When when;
    int delayMs;
    const char* name;
  };
  const Case cases[] = {
      {SIGTERM, When::Pending, 0, "SIGTERM"},    {SIGINT, When::Pending, 0, "SIGINT"},
      {SIGTERM, When::AfterDelay, 0, "SIGTERM"},   {SIGINT, When::AfterDelay, 30, "SIGINT"},
      {SIGTERM, When::AfterDelay, 150, "SIGTERM"}, {SIGTERM, When::AfterStart, 0, "SIGTERM"},
      {SIGINT, When::AfterStart, 300, "SIGINT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << " " << static_cast<int>(c.when) << " " << c.delayMs << " ms");
    const Ended e = RunAndStop(package, c.sig, c.when, c.delayMs);
    EXPECT_EQ(e.exitCode, 128 + c.sig) << e.stderrText;
    EXPECT_NE(e.stderrText.find(std::string("The run was stopped by ") + c.name), std::string::npos)
        << e.stderrText;
    // A signal taken as the runner starts ends the start-up: the game never
    // runs. Once it runs, its game-end event writes its file whole.
    if (c.when == When::Pending) {
      EXPECT_FALSE(e.started);
    }
    if (c.when == When::AfterStart) {
      EXPECT_TRUE(e.started);
    }
    EXPECT_EQ(e.endedFile, e.started ? "ended" : "");
  }
}

}  // namespace
