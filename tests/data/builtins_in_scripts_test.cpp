// The math, string, array, variable, event and date built-ins as game code
// calls them: a package written with pkgtool, run by the runner executable
// under -headless, its printed lines compared.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The stream buffer is copied as raw bytes. A path that cannot be opened yields an empty string,
// so a run that wrote nothing shows up as missing lines in the comparison.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) {
    // Drops a carriage return so that the comparison does not depend on the line-end style. An
    // empty line in the middle is kept, while a newline at the very end adds no extra entry,
    // because getline then finds nothing more to read.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

// Builds the package from its source and runs it; the lines of its -output file.
std::vector<std::string> RunGame(const std::string& source, int* exitCode) {
  // The process id keeps test processes that run side by side out of each other's directory. Calls
  // within one process share the path, so they must follow one another.
  fs::path root = fs::temp_directory_path() / ("builtins_in_scripts_" + std::to_string(::getpid()));
  // Clears what an earlier process with the same id may have left; a stale out.txt could otherwise
  // be read as the output of this run.
  fs::remove_all(root);
  fs::create_directories(root / "tmp");
  fs::create_directories(root / "data");
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before pkgtool opens it.
  std::ofstream(root / "game.txt") << source;
  std::string build = std::string("'") + RUNNER_PKGTOOL + "' build '" + (root / "game.txt").string() + "' -o '" +
                      (root / "data.win").string() + "' 2>'" + (root / "pkgtool.err").string() + "'";
  int status = std::system(build.c_str());
  // The status is a wait status and has to be unpacked before it is compared. EXPECT is used
  // because ASSERT cannot return from a function with a result; after a failed build the run still
  // goes ahead and the directory is still removed.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(root / "pkgtool.err");
  // The cd makes the relative data.win resolve. A hung runner is killed after 60 seconds, and its
  // own console is discarded, since the lines to compare come from the -output file.
  std::string run = "cd '" + root.string() + "' && TZ=UTC TMPDIR='" + (root / "tmp").string() + "' XDG_DATA_HOME='" +
                    (root / "data").string() + "' timeout -s KILL 60 '" + RUNNER_BINARY + "' -headless -output '" +
                    (root / "out.txt").string() + "' -game data.win >/dev/null 2>&1";
  status = std::system(run.c_str());
  *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // The output has to be read before the directory goes away on the next line.
  std::vector<std::string> lines = Lines(ReadFile(root / "out.txt"));
  fs::remove_all(root);
  return lines;
}

// Arguments are pushed last to first, so string_copy(text, 2, 3) pushes 3, then 2, then the text.
// A result stays on the stack as the argument of the following show_debug_message, and popz drops
// what that leaves. In this raw string \xC3\xA9 reaches pkgtool as written, not as two bytes.
const char kGame[] = R"(
format 15
general
  name "BuiltinsInScripts"
  rooms 0
end
code init
    push.i.e 3
    conv.i.v
    push.i.e 2
    conv.i.v
    push.s "h\xC3\xA9llo world"
    conv.s.v
    call.i string_copy, 3
    call.i show_debug_message, 1
    popz.v
    push.s "h\xC3\xA9llo world"
    conv.s.v
    push.s "o"
    conv.s.v
    call.i string_pos, 2
    call.i show_debug_message, 1
    popz.v
    push.s "+"
    conv.s.v
    push.s "-"
    conv.s.v
    push.s "a-b-c"
    conv.s.v
    call.i string_replace_all, 3
    call.i show_debug_message, 1
    popz.v
    push.d -2.5
    conv.d.v
    call.i floor, 1
    call.i show_debug_message, 1
    popz.v
    push.d 2.5
    conv.d.v
    call.i round, 1
    call.i show_debug_message, 1
    popz.v
    push.i.e 4
    conv.i.v
    push.i.e 3
    conv.i.v
    push.i.e 2
    conv.i.v
    push.i.e 1
    conv.i.v
    call.i median, 4
    call.i show_debug_message, 1
    popz.v
    push.d 0.5
    conv.d.v
    call.i string, 1
    call.i typeof, 1
    call.i show_debug_message, 1
    popz.v
    push.i.e 7
    conv.i.v
    push.i.e 3
    conv.i.v
    call.i array_create, 2
    call.i array_length_1d, 1
    call.i show_debug_message, 1
    popz.v
    push.i.e 99
    conv.i.v
    push.s "lives"
    conv.s.v
    call.i variable_global_set, 2
    popz.v
    push.s "lives"
    conv.s.v
    call.i variable_global_get, 1
    call.i show_debug_message, 1
    popz.v
    push.i.e 1
    conv.i.v
    call.i date_set_timezone, 1
    popz.v
    push.i.e 0
    conv.i.v
    push.i.e 0
    conv.i.v
    push.i.e 0
    conv.i.v
    push.i.e 29
    conv.i.v
    push.i.e 2
    conv.i.v
    push.i.e 2024
    conv.i.v
    call.i date_create_datetime, 6
    call.i date_get_day_of_year, 1
    call.i show_debug_message, 1
    popz.v
    exit.i
end
globinit init
code base_create
    push.s "base create"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    exit.i
end
code child_create
    push.s "child create"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    call.i event_inherited, 0
    popz.v
    push.i.e 0
    conv.i.v
    call.i event_user, 1
    popz.v
    push.i.e 5
    conv.i.v
    push.s "hp"
    conv.s.v
    push.i 100050
    conv.i.v
    call.i variable_instance_set, 3
    popz.v
    push.s "hp"
    conv.s.v
    push.i 100050
    conv.i.v
    call.i variable_instance_get, 2
    call.i show_debug_message, 1
    popz.v
    push.s "hp"
    conv.s.v
    push.i.e 1
    conv.i.v
    call.i variable_instance_exists, 2
    call.i show_debug_message, 1
    popz.v
    push.s "mana"
    conv.s.v
    push.i.e 1
    conv.i.v
    call.i variable_instance_exists, 2
    call.i show_debug_message, 1
    popz.v
    push.i.e 30
    conv.i.v
    push.i.e 3
    conv.i.v
    call.i alarm_set, 2
    popz.v
    push.i.e 3
    conv.i.v
    call.i alarm_get, 1
    call.i show_debug_message, 1
    popz.v
    push.i.e 0
    conv.i.v
    push.i.e 50
    conv.i.v
    call.i game_set_speed, 2
    popz.v
    push.i.e 1
    conv.i.v
    call.i game_get_speed, 1
    call.i show_debug_message, 1
    popz.v
    exit.i
end
code child_user0
    push.s "user event 0"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    exit.i
end
object obj_base
  event create 0 base_create
end
object obj_child parent=obj_base
  event create 0 child_create
  event other 10 child_user0
end
code room_done
    exit.i
end
room rm_first code=room_done
  instance 10 10 obj_child id=100050
end
)";

// The output is compared as one list, so a missing, extra or reordered line fails. The order is
// part of the check: the init code prints first, then the child's create event, the base event it
// asks for through event_inherited, and user event 0, which is event other 10.
TEST(BuiltinsInScripts, GameCodeSeesTheBuiltIns) {
  int exitCode = -1;
  std::vector<std::string> lines = RunGame(kGame, &exitCode);
  EXPECT_EQ(exitCode, 0);
  // string_pos gives 5 because it counts characters; in bytes the "o" would be sixth. The half 2.5
  // rounds to the even 2, and the median of 1, 2, 3, 4 is the upper middle value 3. 29 February
  // 2024 is day 31 + 29 = 60, and a speed of 50 steps a second reads back as 1000000 / 50 = 20000
  // microseconds a step.
  const std::vector<std::string> expected = {
      "\xC3\xA9ll", "5", "a+b+c", "-3", "2", "3", "string", "3", "99", "60",
      "child create", "base create", "user event 0", "5", "1", "0", "30", "20000"};
  EXPECT_EQ(lines, expected);
}

}  // namespace
