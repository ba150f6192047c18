// A whole headless run whose collision events come from the sprites' masks:
// a dot inside a ring's hole overlaps the ring's box but none of its pixels
// and raises no event; a dot on a ring's edge does. Also the same game with
// the masks left out, where boxes decide.
#include "headless_process.h"
#include "package_code_text.h"

namespace {

using headless::Lines;
using headless::RunResult;
using pkgcode::CallAndDrop;
using pkgcode::Code;
using pkgcode::Print;

class SpriteCollisionRunTest : public headless::HeadlessProcessTest {};

// An 8 x 8 ring two pixels thick, and a 2 x 2 dot.
std::string Game(bool masks) {
  const std::string ring = masks ? R"(
  mask
    ########
    ########
    ##....##
    ##....##
    ##....##
    ##....##
    ########
    ########
  end
)"
                                 : "";
  const std::string dot = masks ? "  mask\n    ##\n    ##\n  end\n" : "";
  return R"(
format 15
general
  name "SpriteCollisionRun"
  rooms 0
end
builtins auto
texture page0 raw width=2 height=1
  pixels FF0000FF 00FF00FF
end
tpage spr_ring_0 page=page0 x=0 y=0 width=1 height=1 bounding_width=8 bounding_height=8
tpage spr_dot_0 page=page0 x=1 y=0 width=1 height=1 bounding_width=2 bounding_height=2
sprite spr_ring width=8 height=8 precise=1
  frames spr_ring_0
)" + ring + R"(end
sprite spr_dot width=2 height=2 precise=1
  frames spr_dot_0
)" + dot + R"(end
)" + Code("dot_hits", Print("self.id")) + Code("stop", CallAndDrop("game_end")) + R"(
object obj_ring sprite=0
end
object obj_dot sprite=1
  event collision obj_ring dot_hits
end
object obj_stop
  event step 2 stop
end
room rm_first
  instance 20 20 obj_ring id=100001
  instance 23 23 obj_dot id=100002
  instance 59 19 obj_ring id=100003
  instance 60 20 obj_dot id=100004
  instance 0 0 obj_stop id=100005
end
)";
}

TEST_F(SpriteCollisionRunTest, CollisionEventsComeFromTheMasks) {
  const RunResult r = RunPackage(BuildPackage(Game(true)));
  EXPECT_EQ(r.exitCode, 0) << r.output << r.stderrText;
  EXPECT_EQ(Lines(r.output), std::vector<std::string>{"100004"}) << r.output;
}

// Without masks a precise sprite is solid over its frame: both dots hit.
TEST_F(SpriteCollisionRunTest, WithoutMasksTheFramesCollide) {
  const RunResult r = RunPackage(BuildPackage(Game(false)));
  EXPECT_EQ(r.exitCode, 0) << r.output << r.stderrText;
  EXPECT_EQ(Lines(r.output), (std::vector<std::string>{"100002", "100004"})) << r.output;
}

}  // namespace
