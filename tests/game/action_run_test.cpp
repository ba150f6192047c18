// A whole headless run of a package whose object events hold drag-and-drop
// action lists (written by pkgtool): score, lives and health with their
// events, questions steering actions and blocks (with not and else), the
// relative flag, the arrow grid, a script run with five arguments, an alarm,
// the high-score table written at shutdown (read back with Python's struct)
// and the end of the game. Scripts print what the actions did.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "headless_process.h"
#include "package_code_text.h"
#include "python_oracle.h"

namespace {

using headless::Lines;
using headless::RunResult;
using pkgcode::Code;
using pkgcode::Print;
namespace fs = std::filesystem;

std::string PrintArg(int i) { return "    push.v self.argument" + std::to_string(i) + "\n" + pkgcode::PrintTop(); }

const std::string kGame = R"(
format 15
general
  name "ActionRun"
  rooms 0
end
builtins auto
builtin score
builtin lives
builtin health
code code_scr_args args=5
)" + PrintArg(0) + PrintArg(1) + PrintArg(2) + PrintArg(3) + PrintArg(4) +
                          "    exit.i\nend\n"
                          "code code_scr_state args=5\n" +
                          Print("self.score") + Print("self.lives") + Print("self.health") + Print("self.speed") +
                          Print("self.direction") + "    exit.i\nend\n"
                          "code code_scr_file args=5\n"
                          "    push.v self.argument1\n    push.v self.argument0\n    call.i highscore_add, 2\n"
                          "    popz.v\n    exit.i\nend\n" +
                          Code("on_no_lives", Print("\"no more lives\"")) +
                          Code("on_no_health", Print("\"no more health\"")) + R"(
script scr_args code_scr_args
script scr_state code_scr_state
script scr_file code_scr_file
object obj_player
  actions create 0
    action_set_score 100
    action_set_score 20 relative
    action_if_score 100 2
    begin
      action_set_life 3
      action_set_life -3 relative
      action_set_life -1
    end
    action_if_score 500 2 not
      action_set_health 50
    else
      action_set_health 1
    action_if_life 0 2
      action_set_health 77
    else
      action_set_health -60 relative
    action_move "000000010" 4
    action_set_hspeed 3 relative
    action_execute_script 0 1 2.5 "three#four" self.x 5
    action_if_variable self.x 10 2
      action_execute_script 0 "x above 10" 0 0 0 0
    else
      action_execute_script 0 "x not above 10" 0 0 0 0
    action_set_alarm 2 0
    action_if_dice 1
      exit
    action_set_score 0
  end
  actions alarm 0
    action_execute_script 1 0 0 0 0 0
    action_execute_script 2 "Ann" self.score 0 0 0
    action_end_game
  end
  event other 6 on_no_lives
  event other 9 on_no_health
end
room rm_first speed=60
  instance 10 20 obj_player
end
)";

// The high-score file's ten places as "name|score", read with struct.
const char kReadTable[] = R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
assert data[:4] == b'HISC', data[:4]
assert struct.unpack_from('<I', data, 4)[0] == len(data)
at = 8
for place in range(10):
    n, = struct.unpack_from('<I', data, at)
    name = data[at + 4:at + 4 + n].decode('utf-8')
    pad = data[at + 4 + n:at + 4 + ((n + 3) & ~3)]
    assert pad == b'\xf0' * len(pad), pad
    at += 4 + ((n + 3) & ~3)
    score, = struct.unpack_from('<i', data, at)
    at += 4
    print('%s|%d' % (name, score))
assert at == len(data)
)";

class ActionRunTest : public headless::HeadlessProcessTest {};

TEST_F(ActionRunTest, ActionListsRunAndTheHighScoreTableReachesItsFile) {
  const RunResult r = RunPackage(BuildPackage(kGame));
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  const std::vector<std::string> expected = {
      "no more lives",   // 3 then 0: the event once; -1 from 0 raises nothing
      "no more health",  // 50, then -60 relative
      "1", "2.50", "three#four", "10", "5",  // the script's five arguments as given
      "x not above 10", "0", "0", "0", "0",
      // The alarm two steps later: score 120 (the exit skipped the reset),
      // lives -1, health -10, speed 5 heading 53.13 (up 4, right 3).
      "120", "-1", "-10", "5", "53.13",
  };
  EXPECT_EQ(Lines(r.output), expected) << r.output << r.stderrText;
  fs::path file;
  for (const auto& entry : fs::recursive_directory_iterator(root_ / "data"))
    if (entry.path().filename() == "hiscore.dat") file = entry.path();
  ASSERT_FALSE(file.empty()) << "no hiscore.dat was written";
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> want(10, "<nobody>|0");
  want[0] = "Ann|120";
  EXPECT_EQ(oracle::RunPython(kReadTable, bytes), want);
}

}  // namespace
