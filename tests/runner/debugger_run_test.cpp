// Whole runs of the runner with the remote debugger, driven through the
// command-line client tools/debug_client.py (its module, from Python): the
// server opens only when asked and only for a package whose debug byte is 0,
// on 127.0.0.1 alone; the game waits for the debugger before its first room.
// Every run is killed when its test is done; every wait is bounded.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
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


// The game the debugger drives: with line tables. Its instance sets hp, a
// global points, count 0 and a list in its creation and says "started"; each step
// adds 1 to its count (line 1), calls scr_bump (line 2), which adds 1 to
// global.bumps, and sets after = 3 (line 3).
const char kDrivenGame[] = R"(
format 15
general
  name "DebuggerDriven"
  rooms 0
end
debug_info
code code_scr_bump
.line 1
    push.v global.bumps
    push.i.e 1
    conv.i.v
    add.v.v
    pop.v.v global.bumps
.line 2
    exit.i
end
script scr_bump code_scr_bump
code start
.line 1
    push.i.e 5
    conv.i.v
    pop.v.v self.hp
    push.i.e 7
    conv.i.v
    pop.v.v global.points
    push.i.e 0
    conv.i.v
    pop.v.v self.count
    push.i.e 0
    conv.i.v
    pop.v.v global.bumps
    call.i ds_list_create, 0
    pop.v.v global.list
    push.i.e 11
    conv.i.v
    push.v global.list
    call.i ds_list_add, 2
    popz.v
    push.s "started"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    exit.i
end
code step
.line 1
    push.v self.count
    push.i.e 1
    conv.i.v
    add.v.v
    pop.v.v self.count
.line 2
    call.i scr_bump, 0
    popz.v
.line 3
    push.i.e 3
    conv.i.v
    pop.v.v self.after
    exit.i
end
object obj_a
  event create 0 start
  event step 0 step
end
room rm_first speed=60
  instance 0 0 obj_a
end
)";

// Python: attach with the client, and wait for a condition (bounded).
const char kClientWords[] = R"(
def attach():
    return dc.DebugClient(10).connect("127.0.0.1", port).handshake()
def wait_for(c, what, flags=0, seconds=10):
    end = time.time() + seconds
    while time.time() < end:
        s = c.status(0, flags)
        if what(s):
            return s
        time.sleep(0.02)
    raise SystemExit("timed out")
)";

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


// Attached while held: the game stays before its first room until resumed;
// a second debugger is refused while the first stays; the status reply
// carries the captured console lines, then the empty text when nothing was
// printed; profiling on (flags 3) gives a profile of the frames that ran,
// off again (0) gives none.
TEST_F(DebuggerRunTest, HeldUntilResumedOneDebuggerStatusAndCapture) {
  const fs::path package = BuildPackage(kDrivenGame);
  Game game = StartGame(package, "-debugger -debuggerport 0", true);
  ASSERT_GT(game.port, 0) << Stdout();
  const std::string out = Client(game.port, kClientWords + std::string(R"(
c = attach()
s1 = c.status(11, 3)
print("paused", s1["paused"], "echo", s1["echo"])
print("waiting line", "...Waiting for debugger to connect..." in s1["output"])
print("connected line", "Debugger connected" in s1["output"])
print("started before resume", "started" in s1["output"])
s2 = c.status(12, 3)
print("second output", repr(s2["output"]))
d = dc.DebugClient(10).connect("127.0.0.1", port)
try:
    d.handshake()
    print("second debugger accepted")
except dc.Refused:
    print("second debugger refused")
time.sleep(0.3)
s3 = c.status(13, 3)
print("still held", s3["paused"], "started" in s3["output"])
c.resume()
s4 = wait_for(c, lambda s: "started" in s["output"], 1)
print("after resume", s4["paused"])
time.sleep(0.3)
s5 = c.status(14, 0)
print("profiled frames", s5["profile"]["frames"] > 0, len(s5["profile"]["nodes"]) > 1)
time.sleep(0.3)
s6 = c.status(15, 0)
print("profile off", s6["profile"]["frames"])
)"));
  EXPECT_EQ(out,
            "paused 1 echo 11\n"
            "waiting line True\n"
            "connected line True\n"
            "started before resume False\n"
            "second output ''\n"
            "second debugger refused\n"
            "still held 1 False\n"
            "after resume 0\n"
            "profiled frames True True\n"
            "profile off 0\n");
}

// Hostile debuggers: unknown commands get no reply and the next request is
// answered; counts and lengths past the end of a request get error replies
// on the same connection; a step or breakpoint request cut short and
// breakpoint handles that name no instruction word get no reply (a status
// request sent next reads its own reply), array, object and instance handles
// that name nothing the short answers; a truncated frame, or a length far past the bound,
// ends the connection; after each the game runs on and a new debugger is
// served.
TEST_F(DebuggerRunTest, HostileDebuggersLeaveTheGameRunning) {
  const fs::path package = BuildPackage(kDrivenGame);
  Game game = StartGame(package, "-debugger -debuggerport 0", true);
  ASSERT_GT(game.port, 0) << Stdout();
  const std::string out = Client(game.port, kClientWords + std::string(R"(
import struct
c = attach()
c.resume()
wait_for(c, lambda s: "started" in s["output"])
c.send(5)
c.send(99, b"\x01\x02\x03\x04")
print("after unknown commands, echo", c.status(21, 0)["echo"])
for command, payload in ((19, struct.pack("<i", 1000)), (7, struct.pack("<I", 100000)),
                         (12, struct.pack("<I", 3) + struct.pack("<Q", 1)), (10, struct.pack("<I", 2) + b"\x05"),
                         (1, b"")):
    try:
        c.request(command, payload)
        print(command, "answered")
    except dc.DebugError as e:
        print(command, "error reply", e.command)
print("same connection, echo", c.status(22, 0)["echo"])
c.send(6, b"")
c.send(9, struct.pack("<IQ", 2, 1))
s = c.status(25, 0)
print("cut step and breakpoints, echo", s["echo"], "logged", s["output"].count(": ignored"))
st = c.game_structure()
step = [o for o in st["objects"] if o["name"] == "obj_a"][0]["events"][(3, 0)]["handle"]
for echo, handle in ((41, step + 3), (42, step + 4096), (43, 0xDEADBEEF00000000)):
    c.set_breakpoints([(handle, True)])
    s = c.status(echo, 0)
    print("stale breakpoint, echo", s["echo"], "logged", "%x names no instruction: dropped" % handle in s["output"])
a = c.arrays([(0xDEADBEEF, 0)])[0]
print("array", hex(a["handle"]), a["rows"], a["data"])
o = c.objects([0x1234567800000000])[0]
print("object", o["found"])
print("instances", [(i["id"], i["found"]) for i in c.instances([1, 0xFFFFFFFF])])
c.sock.sendall(struct.pack("<IIII", 0x47554244, 44, 100, 1) + b"\x00" * 8)
c.close()
c = attach()
print("after a truncated frame, echo", c.status(23, 0)["echo"])
c.sock.sendall(struct.pack("<IIII", 0x47554244, 44, 0x7FFFFFFF, 1))
print("huge length closes", c.sock.recv(16) == b"")
c.close()
c = attach()
before = c.vm_state(0)
time.sleep(0.3)
s = c.status(24, 0)
print("game runs on", s["paused"], s["echo"])
c.close()
)"));
  EXPECT_EQ(out,
            "after unknown commands, echo 21\n"
            "19 error reply 19\n"
            "7 error reply 7\n"
            "12 error reply 12\n"
            "10 error reply 10\n"
            "1 error reply 1\n"
            "same connection, echo 22\n"
            "cut step and breakpoints, echo 25 logged 2\n"
            "stale breakpoint, echo 41 logged True\n"
            "stale breakpoint, echo 42 logged True\n"
            "stale breakpoint, echo 43 logged True\n"
            "array 0xdeadbeef 0 []\n"
            "object 0\n"
            "instances [(1, 0), (4294967295, 0)]\n"
            "after a truncated frame, echo 23\n"
            "huge length closes True\n"
            "game runs on 0 24\n");
}

// The whole debugger on one run: the structure parsed; a breakpoint in the
// step event stops there; a local-free frame's self variables, a global and
// an instance variable read through the VM state and a watch; step over
// stops at the next line (28), step into at the script's first line, step
// out at the first instruction back in the caller (36, the popz after the
// call); a breakpoint in the script stops there; a list
// element changed by the debugger is what the game then holds; resumed, the
// game runs on.
TEST_F(DebuggerRunTest, BreakpointsSteppingWatchesAndEdits) {
  const fs::path package = BuildPackage(kDrivenGame);
  Game game = StartGame(package, "-debugger -debuggerport 0", true);
  ASSERT_GT(game.port, 0) << Stdout();
  const std::string out = Client(game.port, kClientWords + std::string(R"(
c = attach()
st = c.game_structure()
print("version", st["version"], "tags read")
names = [e["name"] for e in st["code"]]
print("code", "step" in names, "start" in names, "code_scr_bump" in names)
obj = [o for o in st["objects"] if o["name"] == "obj_a"][0]
print("events", sorted(obj["events"].keys()))
print("scripts", [s["name"] for s in st["scripts"]])
print("rooms", [r["name"] for r in st["rooms"]])
step_handle = obj["events"][(3, 0)]["handle"]
bump_handle = [s for s in st["scripts"] if s["name"] == "scr_bump"][0]["handle"]
globals_by_name = {n: i for i, n in st["globals"].items()}
instance_by_name = {n: i for i, n in st["instance_variables"].items()}
c.set_breakpoints([(step_handle, True)])
c.resume()
def stopped(flags=0x7F):
    end = time.time() + 10
    while time.time() < end:
        v = c.vm_state(flags)
        if v["paused"] and v.get("code") is not None:
            return v
        time.sleep(0.02)
    raise SystemExit("never stopped")
v = stopped()
print("stopped in step at", v["code"] == step_handle, v["position"])
print("global points", v["globals"][globals_by_name["points"]]["value"])
print("self hp", v["self_record"]["variables"][instance_by_name["hp"]]["value"])
print("watch", {k: w.get("value") for k, w in c.watch_variables(["self.hp", "global.points"]).items()})
c.set_breakpoints([(step_handle, False)])
c.step("over")
v = stopped()
print("step over at", v["code"] == step_handle, v["position"])
c.step("into")
v = stopped()
print("step into at", v["code"] == bump_handle, v["position"])
c.step("out")
v = stopped()
print("step out at", v["code"] == step_handle, v["position"])
c.set_breakpoints([(bump_handle, True)])
c.resume()
v = stopped()
print("breakpoint in the script", v["code"] == bump_handle, v["position"])
c.set_breakpoints([(bump_handle, False)])
lst = int(v["globals"][globals_by_name["list"]]["value"])
print("list", [e["value"] for e in c.data_structures([(0, lst, 0)])[0]["elements"]])
print("set", c.set_ds_value(0, lst, 0, 0, 42))
print("list", [e["value"] for e in c.data_structures([(0, lst, 0)])[0]["elements"]])
print("set past the end", c.set_ds_value(0, lst, 5, 0, 1))
c.resume()
time.sleep(0.3)
s = c.status(31, 0)
print("runs on", s["paused"])
)"));
  EXPECT_EQ(out,
            "version 4 tags read\n"
            "code True True True\n"
            "events [(0, 0), (3, 0)]\n"
            "scripts ['scr_bump']\n"
            "rooms ['rm_first']\n"
            "stopped in step at True 0\n"
            "global points 7.0\n"
            "self hp 5.0\n"
            "watch {'self.hp': 5.0, 'global.points': 7.0}\n"
            "step over at True 28\n"
            "step into at True 0\n"
            "step out at True 36\n"
            "breakpoint in the script True 0\n"
            "list [11.0]\n"
            "set 1\n"
            "list [42.0]\n"
            "set past the end 0\n"
            "runs on 0\n");
}

// With debugIP in options.ini the game announces itself to that address:
// "TSS:Ping" behind the framed header, at most every half second, until a
// debugger logs in; then never again.
TEST_F(DebuggerRunTest, AnnouncePingUntilADebuggerLogsIn) {
  const int receiver = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(receiver, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(receiver, (sockaddr*)&address, sizeof address), 0);
  ASSERT_EQ(::getsockname(receiver, (sockaddr*)&address, &length), 0);
  const int pingPort = ntohs(address.sin_port);
  // The datagrams that come within `ms`.
  auto receive = [receiver](int ms) {
    std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // With no time to wait, only what is queued already.
    if (ms == 0) {
      for (char bytes[256];;) {
        const ssize_t n = ::recv(receiver, bytes, sizeof bytes, MSG_DONTWAIT);
        if (n <= 0) return got;
        got.emplace_back(std::string(bytes, (size_t)n), std::chrono::steady_clock::now());
      }
    }
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{receiver, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char bytes[256];
      const ssize_t n = ::recv(receiver, bytes, sizeof bytes, 0);
      if (n > 0) got.emplace_back(std::string(bytes, (size_t)n), std::chrono::steady_clock::now());
    }
    return got;
  };

  const fs::path package = BuildPackage(kDrivenGame);
  std::ofstream(root_ / "options.ini") << "[DEFAULT]\ndebugIP=127.0.0.1:" << pingPort << "\n";
  Game game = StartGame(package, "-debugger -debuggerport 0", true);
  ASSERT_GT(game.port, 0) << Stdout();
  const auto pings = receive(1800);
  ASSERT_GE(pings.size(), 2u);
  ASSERT_LE(pings.size(), 4u);
  const std::string framed("\x01\x54\x4e\x7e\x0c\x00\x00\x00\x08\x00\x00\x00TSS:Ping", 20);
  for (const auto& ping : pings) EXPECT_EQ(ping.first, framed);
  for (size_t i = 1; i < pings.size(); i++)
    EXPECT_GE(pings[i].second - pings[i - 1].second, std::chrono::milliseconds(400));

  // The client says when it has logged in and when it is about to leave. A
  // ping sent before the login is in the receiver's queue by the time the
  // client hears the login answered, so draining the queue then leaves only
  // what came while the debugger stayed: nothing, where its second and a
  // half would have brought about three.
  nettest::PythonPeer client("sys.path.insert(0, " + std::string("'") + RUNNER_TEST_SOURCE_DIR + "/../tools')\n" +
                                 "import debug_client as dc\nport = " + std::to_string(game.port) + "\n" +
                                 kClientWords + std::string(R"(
c = attach()
c.status(0, 0)
print("in")
time.sleep(1.5)
print("leaving")
c.close()
time.sleep(0.5)
print("done")
)"),
                             30);
  ASSERT_EQ(client.Line(), "in");
  receive(0);
  ASSERT_EQ(client.Line(), "leaving");
  EXPECT_TRUE(receive(0).empty());
  EXPECT_EQ(client.Line(), "done");
  EXPECT_EQ(client.Finish(), "");
  EXPECT_EQ(client.Status(), 0);
  EXPECT_TRUE(receive(1200).empty());
  ::close(receiver);
}

// A run-time error with a debugger attached is held for it instead of a
// dialog: the game waits, paused, and the next VM-state reply carries the
// report once; resumed, the game goes on (to the next step's error).
TEST_F(DebuggerRunTest, RunTimeErrorIsHeldForTheDebugger) {
  const std::string source = std::string(R"(
format 15
general
  name "DebuggerError"
  rooms 0
end
)") + Code("fail", pkgcode::CallAndDrop("show_error", {"\"boom\"", "0"})) +
                             R"(
object obj_a
  event step 0 fail
end
room rm_first speed=60
  instance 0 0 obj_a
end
)";
  const fs::path package = BuildPackage(source);
  Game game = StartGame(package, "-debugger -debuggerport 0", true);
  ASSERT_GT(game.port, 0) << Stdout();
  const std::string out = Client(game.port, kClientWords + std::string(R"(
c = attach()
c.resume()
def held():
    end = time.time() + 10
    while time.time() < end:
        v = c.vm_state(0)
        if v["paused"]:
            return v
        time.sleep(0.02)
    raise SystemExit("never held")
v = held()
print("held", v["code"] is not None, "boom" in v["error"])
print("once", repr(c.vm_state(0)["error"]))
c.resume()
time.sleep(0.1)
v = held()
print("held again", "boom" in v["error"])
)"));
  EXPECT_EQ(out,
            "held True True\n"
            "once ''\n"
            "held again True\n");
}

// In debug mode (options.ini Debug=1) the server opens only when NewDebugger
// (or debugIP with a port) allows it.
TEST_F(DebuggerRunTest, DebugModeOpensTheServerOnlyWithNewDebugger) {
  const fs::path package = BuildPackage(EndlessGame(0));
  for (const auto& [ini, opens] : {std::pair<const char*, bool>{"Debug=1\n", false},
                                   std::pair<const char*, bool>{"Debug=1\nNewDebugger=1\n", true},
                                   std::pair<const char*, bool>{"Debug=0\n", true}}) {
    SCOPED_TRACE(ini);
    std::ofstream(root_ / "options.ini") << "[DEFAULT]\n" << ini;
    Game game = StartGame(package, "-debugger -debuggerport 0", opens);
    ASSERT_GT(game.pid, 0);
    EXPECT_EQ(game.port > 0, opens) << Stdout();
    ::kill(game.pid, SIGKILL);
    ::waitpid(game.pid, nullptr, 0);
    games_.clear();
  }
}

}  // namespace
