// A whole headless run of a package whose events and creation codes call the
// motion and query built-ins: nearest, furthest, counting, a rectangle
// query, a region taken out of play, distances and heading for a point.
#include "headless_process.h"
#include "package_code_text.h"

namespace {

using headless::Lines;
using headless::RunResult;
using pkgcode::CallAndDrop;
using pkgcode::Code;
using pkgcode::Print;
using pkgcode::PrintCall;

class MotionRunTest : public headless::HeadlessProcessTest {};

// Walls (object 0) at (100, 100) and (300, 300); a ball (object 1) at
// (10, 10) whose creation code asks about the walls and heads right; the
// room's creation code runs the queries and deactivates a region.
const std::string kGame =
    R"(
format 15
general
  name "MotionRun"
  rooms 0
end
builtins auto
)" + Code("print_place", PrintCall("place_meeting", {"self.x", "self.y", "0"})) +
    Code("ball_code", PrintCall("distance_to_object", {"0"}) +
                          CallAndDrop("move_towards_point", {"100", "10", "5"}) + Print("self.hspeed")) +
    Code("room_code", PrintCall("instance_nearest", {"0", "0", "0"}) + PrintCall("instance_furthest", {"0", "0", "0"}) +
                          PrintCall("collision_rectangle", {"250", "250", "350", "350", "0", "0", "0"}) +
                          CallAndDrop("instance_deactivate_region", {"0", "0", "150", "150", "1", "0"}) +
                          PrintCall("instance_number", {"0"}) + PrintCall("instance_nearest", {"0", "0", "0"})) +
    R"(
object obj_wall solid=1
  event create 0 print_place
end
object obj_ball
end
room rm_first code=room_code
  instance 100 100 obj_wall id=100011
  instance 300 300 obj_wall id=100012
  instance 10 10 obj_ball id=100013 code=ball_code
end
)";

TEST_F(MotionRunTest, EventsAndCreationCodesQueryAndMoveInstances) {
  const RunResult r = RunPackage(BuildPackage(kGame));
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // Each wall's create event: no sprites, so no place meets anything; the
  // ball: gaps of 90 and 90 to the first wall's box, then speed 5 to the
  // right; the room: nearest and furthest wall, the wall in the rectangle,
  // and after the region 0..150 went out of play one wall, the far one.
  const std::vector<std::string> expected = {"0", "0", "127.28", "5", "100011", "100012", "100012", "1", "100012"};
  EXPECT_EQ(Lines(r.output), expected) << r.output;
}

}  // namespace
