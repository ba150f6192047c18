// Whole runs of the runner with the remote debugger, driven through the
// command-line client tools/debug_client.py (its module, from Python): the
// server opens only when asked and only for a package whose debug byte is 0,
// on 127.0.0.1 alone; the game waits for the debugger before its first room.
// Every run is killed when its test is done; every wait is bounded.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "headless_process.h"
#include "network_peer.h"
#include "package_code_text.h"
#include "python_oracle.h"

namespace {

namespace fs = std::filesystem;
using headless::ReadFile;
using pkgcode::Code;
using pkgcode::Print;

// Says "started" in its instance's creation, then runs for ever.
std::string EndlessGame(int debugByte) {
  return R"(
format 15
general
  name "DebuggerRun"
  rooms 0
  debug )" + std::to_string(debugByte) +
         R"(
end
)" + Code("start", Print("\"started\"")) +
         R"(
object obj_a
  event create 0 start
end
room rm_first speed=60
  instance 0 0 obj_a
end
)";
}

class DebuggerRunTest : public headless::HeadlessProcessTest {
 protected:
  struct Game {
    pid_t pid = -1;
    int port = -1;  // from the "Debugger listening" line, -1 without one
  };

  // Starts the runner on the package with `args`; waits (at most ten
  // seconds) for the listening line when `expectPort`, else for `settle`
  // milliseconds.
  Game StartGame(const fs::path& package, const std::string& args, bool expectPort,
                 const std::string& environment = "", int settleMs = 1500) {
    Game game;
    fs::remove(root_ / "game.stdout");
    fs::remove(root_ / "game.out");
    game.pid = Start("-game '" + package.string() + "' " + args, root_ / "data", "game", environment);
    const std::regex line("Debugger listening on 127\\.0\\.0\\.1:([0-9]+)");
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(expectPort ? 10000 : settleMs);
    while (std::chrono::steady_clock::now() < end) {
      std::smatch m;
      const std::string out = Stdout();
      if (std::regex_search(out, m, line)) {
        game.port = std::stoi(m[1]);
        break;
      }
      int status = 0;
      if (::waitpid(game.pid, &status, WNOHANG) == game.pid) {
        game.pid = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    games_.push_back(game.pid);
    return game;
  }
  std::string Stdout() { return ReadFile(root_ / "game.stdout"); }
  std::string Output() { return ReadFile(root_ / "game.out"); }

  void TearDown() override {
    for (pid_t pid : games_) {
      if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
    HeadlessProcessTest::TearDown();
  }

  // The addresses ("a.b.c.d:port") of the TCP sockets the process listens on,
  // read from /proc by Python.
  static std::string ListeningSockets(pid_t pid) {
    return oracle::RunScript(oracle::Python(), R"(
import os, socket, struct, sys
pid = open(sys.argv[1]).read().strip()
inodes = set()
for fd in os.listdir("/proc/%s/fd" % pid):
    try:
        target = os.readlink("/proc/%s/fd/%s" % (pid, fd))
    except OSError:
        continue
    if target.startswith("socket:["):
        inodes.add(target[8:-1])
found = []
for table in ("/proc/net/tcp", "/proc/net/tcp6"):
    try:
        rows = open(table).read().splitlines()[1:]
    except OSError:
        continue
    for row in rows:
        f = row.split()
        if f[3] == "0A" and f[9] in inodes:
            address, port = f[1].split(":")
            if len(address) == 8:
                text = socket.inet_ntoa(struct.pack("<I", int(address, 16)))
            else:
                text = "ipv6:" + address
            found.append("%s:%d" % (text, int(port, 16)))
print(" ".join(sorted(found)))
)",
                             std::to_string(pid));
  }

  // Runs `body` as Python with the client module imported and `port` set;
  // what it printed.
  static std::string Client(int port, const std::string& body, int seconds = 30) {
    nettest::PythonPeer peer("sys.path.insert(0, " + std::string("'") + RUNNER_TEST_SOURCE_DIR + "/../tools')\n" +
                                 "import debug_client as dc\nport = " + std::to_string(port) + "\n" + body,
                             seconds);
    std::string out = peer.Finish();
    EXPECT_EQ(peer.Status(), 0) << out;
    return out;
  }

  std::vector<pid_t> games_;
};

// A game started without the option listens on no port and plays at once;
// with -debugger a package whose debug byte is not 0 does the same.
TEST_F(DebuggerRunTest, NoServerWithoutTheOptionOrWithTheDebugByteSet) {
  struct Case {
    const char* name;
    int debugByte;
    const char* args;
    const char* environment;
  };
  const Case cases[] = {
      {"no option", 0, "", ""},
      {"debug byte 1, -debugger", 1, "-debugger -debuggerport 0", ""},
      {"debug byte 1, RUNNER_DEBUGGER=1", 1, "-debuggerport 0", "RUNNER_DEBUGGER=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path package = BuildPackage(EndlessGame(c.debugByte), std::string("g") + std::to_string(c.debugByte) + ".win");
    Game game = StartGame(package, c.args, false, c.environment);
    ASSERT_GT(game.pid, 0) << "the game ended";
    EXPECT_EQ(game.port, -1);
    // The game entered its room without waiting.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Output().find("started") == std::string::npos && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(Output().find("started"), std::string::npos);
    EXPECT_EQ(ListeningSockets(game.pid), "\n");
    EXPECT_EQ(Output().find("Start debug server"), std::string::npos);
    ::kill(game.pid, SIGKILL);
    ::waitpid(game.pid, nullptr, 0);
    games_.clear();
  }
}

// -debugger (or RUNNER_DEBUGGER=1) opens the server on 127.0.0.1 alone, at the
// port the system chose for -debuggerport 0, says so, and holds the game
// before its first room.
TEST_F(DebuggerRunTest, TheServerListensOnLoopbackAndHoldsTheFirstRoom) {
  const fs::path package = BuildPackage(EndlessGame(0));
  for (const char* environment : {"", "RUNNER_DEBUGGER=1"}) {
    SCOPED_TRACE(environment);
    Game game = StartGame(package, std::string(environment[0] ? "" : "-debugger ") + "-debuggerport 0", true,
                          environment);
    ASSERT_GT(game.pid, 0);
    ASSERT_GT(game.port, 0) << Stdout();
    EXPECT_EQ(ListeningSockets(game.pid), "127.0.0.1:" + std::to_string(game.port) + "\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_NE(Output().find("...Waiting for debugger to connect..."), std::string::npos) << Output();
    EXPECT_EQ(Output().find("started"), std::string::npos);
    ::kill(game.pid, SIGKILL);
    ::waitpid(game.pid, nullptr, 0);
    games_.clear();
  }
}

}  // namespace
