// A whole room with physics, run headless: a box of a physics-enabled object
// falls onto a static floor, its collision event reaches the game code, and
// it comes to rest on the floor. The physics library is loaded by a run that
// makes a world, and only by such a run.
#include <cmath>

#include "headless_process.h"

namespace {

using headless::Lines;
using headless::RunResult;

class PhysicsRoomRunTest : public headless::HeadlessProcessTest {};

const char kPhysicsGame[] = R"(
format 15
general
  rooms 0
end
builtin y
builtin phy_collision_points
builtin phy_sleeping
code ball_create
    push.i.e 0
    conv.i.v
    pop.v.v self.steps
    push.i.e 0
    conv.i.v
    pop.v.v self.hit
    exit.i
end
code ball_step
    push.v self.steps
    push.i.e 1
    conv.i.v
    add.v.v
    pop.v.v self.steps
    push.v self.steps
    push.i.e 90
    conv.i.v
    set.v.v lt
    bt more
    push.s "y "
    conv.s.v
    push.v self.y
    call.i round, 1
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
    push.s "sleeping "
    conv.s.v
    push.v self.phy_sleeping
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
more:
    exit.i
end
code ball_hit
    push.v self.hit
    push.i.e 0
    conv.i.v
    set.v.v ne
    bt done
    push.i.e 1
    conv.i.v
    pop.v.v self.hit
    push.s "hit "
    conv.s.v
    push.v self.steps
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
    push.s "points "
    conv.s.v
    push.v self.phy_collision_points
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
done:
    exit.i
end
sprite spr_box width=16 height=16 origin_x=8 origin_y=8
  frames -
end
object obj_floor sprite=0
  physics density=0 restitution=0 shape=1
  point -160 -8
  point 160 -8
  point 160 8
  point -160 8
end
object obj_ball sprite=0
  event create 0 ball_create
  event step 0 ball_step
  event collision obj_floor ball_hit
  physics density=1 restitution=0 shape=1 linear_damping=0 angular_damping=0
  point -8 -8
  point 8 -8
  point 8 8
  point -8 8
end
room rm_physics speed=30
  physics 0 10 0.1
  instance 160 200 obj_floor
  instance 160 100 obj_ball
end
)";

// The step at which a body falling from rest first covers d metres at 30
// steps a second under g = 10: the first n with g·h²·n(n+1)/2 ≥ d.
int FirstStepCovering(double d) {
  const double h = 1.0 / 30.0;
  int n = 0;
  while (10.0 * h * h * n * (n + 1) / 2.0 < d) ++n;
  return n;
}

TEST_F(PhysicsRoomRunTest, ABoxFallsHitsTheFloorAndRests) {
  const RunResult r = RunPackage(BuildPackage(kPhysicsGame));
  ASSERT_EQ(r.exitCode, 0) << r.debugOutput << r.output;
  const std::vector<std::string> lines = Lines(r.output);
  ASSERT_EQ(lines.size(), 4u) << r.output << r.debugOutput;
  // The gap is 84 pixels, 8.4 metres; contact begins within the library's
  // skin of touching.
  ASSERT_EQ(lines[0].rfind("hit ", 0), 0u) << lines[0];
  const int hit = std::stoi(lines[0].substr(4));
  EXPECT_GE(hit, FirstStepCovering(8.4 - 0.1)) << lines[0];
  EXPECT_LE(hit, FirstStepCovering(8.4) + 1) << lines[0];
  // A box flat on the floor touches at two points.
  EXPECT_EQ(lines[1], "points 2");
  // At rest on the floor's top (192): its centre 8 pixels above.
  ASSERT_EQ(lines[2].rfind("y ", 0), 0u) << lines[2];
  EXPECT_NEAR(std::stod(lines[2].substr(2)), 184.0, 1.0);
  // Still for longer than the library's half second: asleep.
  EXPECT_EQ(lines[3], "sleeping 1");
}

// A game that makes no physics world.
const char kPlainGame[] = R"(
format 15
general
  rooms 0
end
code say
    push.s "plain"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
    exit.i
end
room rm_plain code=say
end
)";

// The dynamic loader's record of every file the run loaded (LD_DEBUG=files),
// before main and after.
std::string LoadedFiles(const headless::fs::path& folder) {
  std::string all;
  for (const auto& entry : headless::fs::directory_iterator(folder))
    if (entry.path().filename().string().rfind("loader.", 0) == 0) all += headless::ReadFile(entry.path());
  return all;
}

TEST_F(PhysicsRoomRunTest, OnlyARunThatMakesAWorldLoadsThePhysicsLibrary) {
  const std::string prefix =
      std::string(kRunPrefix) + " env LD_DEBUG=files LD_DEBUG_OUTPUT='" + (root_ / "plain" / "loader").string() + "'";
  headless::fs::create_directories(root_ / "plain");
  const RunResult plain = RunPackage(BuildPackage(kPlainGame, "plain.win"), false, prefix);
  ASSERT_EQ(plain.exitCode, 0) << plain.stderrText;
  EXPECT_EQ(plain.output, "plain\n");
  const std::string plainFiles = LoadedFiles(root_ / "plain");
  // The record is there (every run loads the C library), without Box2D.
  EXPECT_NE(plainFiles.find("libc.so.6"), std::string::npos) << plainFiles;
  EXPECT_EQ(plainFiles.find("libbox2d"), std::string::npos) << plainFiles;

  headless::fs::create_directories(root_ / "world");
  const std::string worldPrefix =
      std::string(kRunPrefix) + " env LD_DEBUG=files LD_DEBUG_OUTPUT='" + (root_ / "world" / "loader").string() + "'";
  const RunResult world = RunPackage(BuildPackage(kPhysicsGame, "world.win"), false, worldPrefix);
  ASSERT_EQ(world.exitCode, 0) << world.stderrText;
  EXPECT_EQ(Lines(world.output).size(), 4u) << world.output;
  const std::string worldFiles = LoadedFiles(root_ / "world");
  EXPECT_NE(worldFiles.find("libbox2d.so.2"), std::string::npos) << worldFiles;
}

}  // namespace
