// Whole headless runs of packages that move instances through their built-in
// variables, in the current and the older bytecode format: positions and
// speeds over several steps (speed, friction, gravity), an alarm set through
// the alarm array, a missing argument read as undefined, and the fatal read of
// an argument that was not passed, which ends the game.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "python_oracle.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Builds the source with pkgtool and runs it headless; the lines it printed.
std::vector<std::string> RunGame(const std::string& source, int* exitCode) {
  const fs::path dir = fs::temp_directory_path() / ("instance_run_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "tmp");
  std::ofstream(dir / "game.txt") << source;
  const std::string build = std::string("'") + RUNNER_PKGTOOL + "' build '" + (dir / "game.txt").string() + "' -o '" +
                            (dir / "data.win").string() + "' 2>'" + (dir / "err.txt").string() + "'";
  EXPECT_EQ(std::system(build.c_str()), 0) << ReadAll(dir / "err.txt");
  const std::string run = "cd '" + dir.string() + "' && TMPDIR='" + (dir / "tmp").string() +
                          "' XDG_DATA_HOME='" + dir.string() + "' timeout -s KILL 60 '" + RUNNER_BINARY +
                          "' -headless -output out.txt -game data.win >/dev/null 2>&1";
  const int status = std::system(run.c_str());
  *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::vector<std::string> lines;
  std::stringstream s(ReadAll(dir / "out.txt"));
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  fs::remove_all(dir);
  return lines;
}

// FORMAT is replaced by the format version.
const char kMoverGame[] = R"(
format FORMAT
general
  name "Movers"
  rooms 0
end
builtins auto
options flags=0x10
  constant "@@SleepMargin" "0"
end
language
  keys "hello"
  lang "English" "GB" "Hello"
end
code mover_create
    push.d 3
    conv.d.v
    pop.v.v self.hspeed
    push.d 0.5
    conv.d.v
    pop.v.v self.gravity
    push.d 0.25
    conv.d.v
    pop.v.v self.friction
    push.d 4
    conv.d.v
    push.d 2
    conv.d.i
    pop.v.v self.alarm[]
    exit.i
end
code mover_step
    push.v self.x
    call.i show_debug_message, 1
    pop.v.v global.sink
    push.v self.y
    call.i show_debug_message, 1
    pop.v.v global.sink
    push.v self.speed
    call.i show_debug_message, 1
    pop.v.v global.sink
    exit.i
end
code mover_alarm
    push.s "alarm"
    conv.s.v
    call.i show_debug_message, 1
    pop.v.v global.sink
    push.v self.argument3
    call.i show_debug_message, 1
    pop.v.v global.sink
    push.v self.argument
    pop.v.v global.sink
    exit.i
end
object obj_mover
  event create 0 mover_create
  event step 2 mover_step
  event alarm 2 mover_alarm
end
room rm_first
  instance 10 20 obj_mover
end
)";

std::string WithFormat(int format) {
  std::string s = kMoverGame;
  s.replace(s.find("FORMAT"), 6, std::to_string(format));
  return s;
}

TEST(InstanceRunTest, MotionAlarmsAndArgumentsInBothBytecodeFormats) {
  // Each step: friction 0.25 off the speed along the direction, then
  // gravity 0.5 down, then the move; the model prints x, y and speed.
  const std::string oracle = R"(
import math
x, y, h, v = 10.0, 20.0, 3.0, 0.0
for step in range(3):
    s = math.hypot(h, v); d = math.atan2(-v, h)
    s = s - 0.25
    h, v = math.cos(d) * s, -math.sin(d) * s
    v += 0.5
    x += h; y += v
    print('%.2f' % x); print('%.2f' % y); print('%.2f' % math.hypot(h, v))
)";
  const std::vector<std::string> motion = oracle::RunPython(oracle, "");
  ASSERT_EQ(motion.size(), 9u);
  for (int format : {15, 14}) {
    int exitCode = -1;
    const std::vector<std::string> lines = RunGame(WithFormat(format), &exitCode);
    // The run ends in a fatal error, which under -headless exits with 1.
    EXPECT_EQ(exitCode, 1) << format;
    // Three steps of position and speed, the alarm, undefined for the
    // missing argument3, then the fatal report of the argument read.
    ASSERT_GE(lines.size(), 12u) << format;
    std::vector<std::string> expected = motion;
    expected.push_back("alarm");
    expected.push_back("undefined");
    for (size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(lines[k], expected[k]) << format << " line " << k;
    bool fatal = false;
    for (const std::string& line : lines)
      if (line.find("illegal access of argument, argument is not provided to script") != std::string::npos) fatal = true;
    EXPECT_TRUE(fatal) << format;
  }
}

}  // namespace
