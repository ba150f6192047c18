// The main of every test program: the hooks are wired as the runner's start-up
// wires them, then the tests run, all in this process, or with
// --each_test_alone[=JOBS] each in a process of its own (below).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runner/wiring.h"

#if defined(RUNNER_SANITIZE)
#include <dlfcn.h>

// A window's start loads the GL driver of the X display, whose data is kept
// from the driver's own globals; when the window's video start is quit, the
// driver is unloaded and the leak check at exit finds that data unreachable in
// an unknown module. Kept loaded, the data stays reachable.
void KeepDisplayLibrariesLoaded() {
  for (const char* name : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
    dlopen(name, RTLD_NOW | RTLD_NODELETE);
}

// The system's D-Bus library, which the display's video start opens, keeps a
// buffer that only the display library's full quit gives back: not a leak of
// ours, so the leak check passes over it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif

namespace {
// Set in the process of one test of --each_test_alone (below).
bool s_leakCheckOff = false;
}  // namespace

// The leak check at exit scans the whole process, which costs a short test
// more than the test itself: the process of one test of --each_test_alone
// leaves it out, the whole program's run makes it (a block lost in any test
// stays lost to the end of that run, so it finds every leak a test alone
// would show, with the allocation's stack).
extern "C" int __lsan_is_turned_off() { return s_leakCheckOff ? 1 : 0; }

namespace {

// ---- Each test alone ------------------------------------------------------
//
// With --each_test_alone[=JOBS] every test runs in a process of its own, as
// CTest runs it, but the process is forked from this one once it has started
// (libraries loaded and relocated, the sanitizers' set-up, static
// constructors, the hooks wired, the test framework read its flags) and
// before any test ran: each test starts from the state a fresh process has
// when its first test begins, without paying the start of a program under
// the sanitizers again (most of a short test's cost). The forked process
// runs the one test (--gtest_filter) and exits as a program does (static
// destructors, the leak check). JOBS of them run at once. A test that fails,
// ends by a signal or outlasts kAloneTimeoutSeconds (then its whole process
// group is killed) has its output shown; the last line says how many passed
// and failed, and the exit status is 1 when any failed.

constexpr int kAloneTimeoutSeconds = 300;
// A failing test's output is shown up to this many bytes (its end).
constexpr size_t kAloneOutputShown = 64 * 1024;

// gtest's filter syntax: positive patterns, then '-' and negative ones, each
// list ':'-separated, '*' and '?' wild.
bool GlobMatches(const char* pattern, const char* end, const char* name) {
  if (pattern == end) return *name == '\0';
  if (*pattern == '*') return GlobMatches(pattern + 1, end, name) || (*name && GlobMatches(pattern, end, name + 1));
  if (*name == '\0') return false;
  return (*pattern == '?' || *pattern == *name) && GlobMatches(pattern + 1, end, name + 1);
}
bool ListMatches(const std::string& list, const std::string& name) {
  size_t at = 0;
  while (at <= list.size()) {
    size_t colon = list.find(':', at);
    if (colon == std::string::npos) colon = list.size();
    if (GlobMatches(list.data() + at, list.data() + colon, name.c_str())) return true;
    at = colon + 1;
  }
  return false;
}
bool FilterMatches(const std::string& filter, const std::string& name) {
  const size_t dash = filter.find('-');
  const std::string positive = dash == std::string::npos ? filter : filter.substr(0, dash);
  const std::string negative = dash == std::string::npos ? "" : filter.substr(dash + 1);
  return ListMatches(positive.empty() ? "*" : positive, name) && !(!negative.empty() && ListMatches(negative, name));
}

// The tests a run of the whole program would run, in its order.
std::vector<std::string> SelectedTests() {
  const std::string filter = GTEST_FLAG_GET(filter);
  const bool disabledToo = GTEST_FLAG_GET(also_run_disabled_tests);
  std::vector<std::string> names;
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  for (int i = 0; i < unit.total_test_suite_count(); ++i) {
    const testing::TestSuite& suite = *unit.GetTestSuite(i);
    for (int j = 0; j < suite.total_test_count(); ++j) {
      const testing::TestInfo& info = *suite.GetTestInfo(j);
      const std::string name = std::string(suite.name()) + "." + info.name();
      const bool disabled = std::strncmp(suite.name(), "DISABLED_", 9) == 0 || std::strncmp(info.name(), "DISABLED_", 9) == 0;
      if ((disabledToo || !disabled) && FilterMatches(filter, name)) names.push_back(name);
    }
  }
  return names;
}

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

struct AloneRun {
  pid_t pid = -1;
  std::string name;
  int output = -1;  // the test's standard output and error, unlinked
  double deadline = 0;
  bool timedOut = false;
};

void ShowOutput(int fd) {
  const off_t size = lseek(fd, 0, SEEK_END);
  const off_t from = size > (off_t)kAloneOutputShown ? size - (off_t)kAloneOutputShown : 0;
  if (from > 0) std::printf("[... the first %lld bytes of its output left out ...]\n", (long long)from);
  std::vector<char> bytes((size_t)(size - from));
  const ssize_t n = pread(fd, bytes.data(), bytes.size(), from);
  if (n > 0) std::fwrite(bytes.data(), 1, (size_t)n, stdout);
  std::fflush(stdout);
}

int RunEachTestAlone(int jobs) {
  const std::vector<std::string> names = SelectedTests();
  std::vector<AloneRun> running;
  size_t next = 0;
  int passed = 0;
  int failed = 0;
  std::fflush(stdout);
  std::fflush(stderr);
  while (next < names.size() || !running.empty()) {
    while (next < names.size() && (int)running.size() < jobs) {
      AloneRun run;
      run.name = names[next++];
      char path[] = "/tmp/test_alone_XXXXXX";
      run.output = mkstemp(path);
      if (run.output < 0) {
        std::perror("each test alone: mkstemp");
        return 2;
      }
      unlink(path);
      run.pid = fork();
      if (run.pid < 0) {
        std::perror("each test alone: fork");
        return 2;
      }
      if (run.pid == 0) {
        // A process group of its own, so that a test that runs too long goes
        // with every process it started.
        setpgid(0, 0);
        dup2(run.output, 1);
        dup2(run.output, 2);
        close(run.output);
        for (const AloneRun& other : running) close(other.output);
        s_leakCheckOff = true;
        GTEST_FLAG_SET(filter, run.name);
        GTEST_FLAG_SET(brief, false);
        std::exit(RUN_ALL_TESTS());
      }
      setpgid(run.pid, run.pid);
      run.deadline = Now() + kAloneTimeoutSeconds;
      running.push_back(run);
    }
    int status = 0;
    const pid_t done = waitpid(-1, &status, WNOHANG);
    if (done <= 0) {
      const double now = Now();
      for (AloneRun& run : running) {
        if (!run.timedOut && now > run.deadline) {
          run.timedOut = true;
          kill(-run.pid, SIGKILL);
        }
      }
      usleep(2000);
      continue;
    }
    for (size_t i = 0; i < running.size(); ++i) {
      if (running[i].pid != done) continue;
      AloneRun run = running[i];
      running.erase(running.begin() + (long)i);
      // What the test left running in its group goes with it.
      kill(-run.pid, SIGKILL);
      if (!run.timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        ++passed;
      } else {
        ++failed;
        std::printf("[ FAILED ALONE ] %s: ", run.name.c_str());
        if (run.timedOut) {
          std::printf("still running after %d s\n", kAloneTimeoutSeconds);
        } else if (WIFSIGNALED(status)) {
          std::printf("ended by signal %d\n", WTERMSIG(status));
        } else {
          std::printf("exit status %d\n", WEXITSTATUS(status));
        }
        ShowOutput(run.output);
      }
      close(run.output);
      break;
    }
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  std::fflush(stdout);
  return failed == 0 ? 0 : 1;
}

// Takes --each_test_alone[=JOBS] out of the arguments: 0 when absent.
int TakeAloneFlag(int* argc, char** argv) {
  int jobs = 0;
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--each_test_alone") == 0) {
      jobs = 1;
    } else if (std::strncmp(a, "--each_test_alone=", 18) == 0) {
      jobs = std::atoi(a + 18);
      if (jobs < 1) jobs = 1;
    } else {
      argv[kept++] = argv[i];
    }
  }
  *argc = kept;
  argv[kept] = nullptr;
  return jobs;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything runs: the re-run of a death test by the framework must
  // not see the flag (it is a run of one test in this very process).
  const int aloneJobs = TakeAloneFlag(&argc, argv);
#if defined(RUNNER_SANITIZE)
  KeepDisplayLibrariesLoaded();
#endif
  Runner_WireServices();
  ::testing::InitGoogleTest(&argc, argv);
  if (aloneJobs > 0 && !GTEST_FLAG_GET(list_tests)) return RunEachTestAlone(aloneJobs);
  return RUN_ALL_TESTS();
}
