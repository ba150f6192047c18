// Whole headless runs of packages that carry paths: pkgtool writes the PATH
// chunk, the runner reads it, an instance follows a path through the motion
// pass step by step until its end-of-path event, and game code reaches the
// paths and a motion-planning grid through the built-ins.
#include <string>

#include "headless_process.h"

namespace {

// A closed square of side 40 from (100, 100), followed at 10 pixels a step
// (1/16 of its length), and a smooth open path of three points. The
// walker prints its place each step, "end" at the end of the path, and ends
// the game after 18 steps.
const char kFollowSource[] = R"(
format 15
general
  rooms 0
end
builtins auto
path pth_square closed=1
  point 100 100
  point 140 100 100
  point 140 140
  point 100 140
end
path pth_curve kind=smooth closed=0 precision=3
  point 0 0
  point 60 0 50
  point 60 60
end
code walker_create
    push.i.e 0
    conv.i.v
    pop.v.v self.steps
    push.i.e 1
    conv.i.v
    call.i path_get_name, 1
    call.i show_debug_message, 1
    popz.v
    push.i.e 1
    conv.i.v
    call.i path_get_number, 1
    call.i show_debug_message, 1
    popz.v
    push.i.e 1
    conv.i.v
    push.i.e 0
    conv.i.v
    push.i.e 10
    conv.i.v
    push.i.e 0
    conv.i.v
    call.i path_start, 4
    popz.v
    exit.i
end
code walker_step
    push.v self.x
    call.i show_debug_message, 1
    popz.v
    push.v self.y
    call.i show_debug_message, 1
    popz.v
    push.v self.steps
    push.i.e 1
    conv.i.v
    add.v.v
    pop.v.v self.steps
    push.v self.steps
    push.i.e 18
    conv.i.v
    set.v.v lt
    bt more
    call.i game_end, 0
    popz.v
more:
    exit.i
end
code walker_end
    push.s "end"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    push.v self.path_index
    call.i show_debug_message, 1
    popz.v
    exit.i
end
object obj_walker
  event create 0 walker_create
  event step 0 walker_step
  event other 8 walker_end
end
room rm_first speed=60
  instance 0 0 obj_walker
end
)";

// What the game printed from the first line that is `first` on: the lines
// that are numbers or one of the words it prints, among the start-up chatter
// and the error reports.
std::vector<std::string> LinesFrom(const std::string& output, const std::string& first) {
  std::vector<std::string> printed;
  for (const std::string& line : headless::Lines(output)) {
    const bool number = !line.empty() && line.find_first_not_of("-0123456789") == std::string::npos;
    if (!printed.empty() || line == first) {
      if (number || line == "pth_curve" || line == "end") printed.push_back(line);
    }
  }
  return printed;
}

class PathRunTest : public headless::HeadlessProcessTest {};

TEST_F(PathRunTest, AnInstanceFollowsAPackagePathToItsEnd) {
  const headless::RunResult r = RunPackage(BuildPackage(kFollowSource), true);
  ASSERT_EQ(r.exitCode, 0) << r.stderrText << r.output;
  std::vector<std::string> expected = {"pth_curve", "3"};
  // After n steps the walker is 10n along the square's edges: right, down,
  // left, up.
  for (int n = 0; n <= 16; ++n) {
    const int d = 10 * n;
    const int x = d <= 40 ? 100 + d : d <= 80 ? 140 : d <= 120 ? 140 - (d - 80) : 100;
    const int y = d <= 40 ? 100 : d <= 80 ? 100 + (d - 40) : d <= 120 ? 140 : 140 - (d - 120);
    expected.push_back(std::to_string(x));
    expected.push_back(std::to_string(y));
    // The 16th advance reaches the end during the motion pass of that step.
    if (n == 15) {
      expected.push_back("end");
      expected.push_back("-1");
    }
  }
  std::vector<std::string> printed = LinesFrom(r.output + r.debugOutput, "pth_curve");
  if (printed.size() > expected.size()) printed.resize(expected.size());
  EXPECT_EQ(printed, expected) << r.output;
}

// A grid path written into a package path by game code, then its points
// printed: a wall between start and goal with a gap at its bottom.
const char kGridSource[] = R"(
format 15
general
  rooms 0
end
path pth_way closed=0
end
code planner_create
    push.i.e 8
    conv.i.v
    push.i.e 8
    conv.i.v
    push.i.e 4
    conv.i.v
    push.i.e 5
    conv.i.v
    push.i.e 0
    conv.i.v
    push.i.e 0
    conv.i.v
    call.i mp_grid_create, 6
    pop.v.v self.grid
    push.i.e 23
    conv.i.v
    push.i.e 11
    conv.i.v
    push.i.e 0
    conv.i.v
    push.i.e 8
    conv.i.v
    push.v self.grid
    call.i mp_grid_add_rectangle, 5
    popz.v
    push.i.e 0
    conv.i.v
    push.i.e 4
    conv.i.v
    push.i.e 36
    conv.i.v
    push.i.e 4
    conv.i.v
    push.i.e 4
    conv.i.v
    push.i.e 0
    conv.i.v
    push.v self.grid
    call.i mp_grid_path, 7
    call.i show_debug_message, 1
    popz.v
    push.i.e 0
    conv.i.v
    call.i path_get_number, 1
    call.i show_debug_message, 1
    popz.v
    push.i.e 9
    conv.i.v
    push.i.e 9
    conv.i.v
    push.i.e 4
    conv.i.v
    push.i.e 0
    conv.i.v
    push.i.e 0
    conv.i.v
    push.i.e 0
    conv.i.v
    call.i mp_grid_create, 6
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
    exit.i
end
object obj_planner
  event create 0 planner_create
end
room rm_first speed=60
  instance 0 0 obj_planner
end
)";

TEST_F(PathRunTest, GameCodePlansAWayOnAGridIntoAPackagePath) {
  const headless::RunResult r = RunPackage(BuildPackage(kGridSource), true);
  ASSERT_EQ(r.exitCode, 0) << r.stderrText << r.output;
  // Column 1 is forbidden in rows 0 to 2; the way from cell (0, 0) to (4, 0)
  // goes down to row 3, across and back up: ten steps, so the start point,
  // the centres of the nine cells between and the goal point.
  const std::vector<std::string> printed = LinesFrom(r.output + r.debugOutput, "1");
  ASSERT_GE(printed.size(), 3u) << r.output;
  EXPECT_EQ(printed[1], "11");
  // The second grid has its sizes refused, with the reason.
  EXPECT_EQ(printed[2], "-1");
  EXPECT_NE((r.output + r.stderrText + r.debugOutput).find("mp_grid_create: the cell counts and cell sizes must be at least 1"),
            std::string::npos);
}

}  // namespace
