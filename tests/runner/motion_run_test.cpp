// A whole headless run of a package whose events and creation codes call the
// motion and query built-ins: nearest, furthest, counting, a rectangle
// query, a region taken out of play, distances and heading for a point.
#include "headless_process.h"

namespace {

using headless::Lines;
using headless::RunResult;

class MotionRunTest : public headless::HeadlessProcessTest {};

// Walls (object 0) at (100, 100) and (300, 300); a ball (object 1) at
// (10, 10) whose creation code asks about the walls and heads right; the
// room's creation code runs the queries and deactivates a region.
const char kGame[] = R"(
format 15
general
  name "MotionRun"
  rooms 0
end
builtins auto
code print_place
    push.i.e 0
    conv.i.v
    push.v self.y
    push.v self.x
    call.i place_meeting, 3
    call.i show_debug_message, 1
    popz.v
    exit.i
end
code ball_code
    push.i.e 0
    conv.i.v
    call.i distance_to_object, 1
    call.i show_debug_message, 1
    popz.v
    push.i.e 5
    conv.i.v
    push.i.e 10
    conv.i.v
    push.i.e 100
    conv.i.v
    call.i move_towards_point, 3
    popz.v
    push.v self.hspeed
    call.i show_debug_message, 1
    popz.v
    exit.i
end
code room_code
    push.i.e 0
    conv.i.v
    push.i.e 0
    conv.i.v
    push.i.e 0
    conv.i.v
    call.i instance_nearest, 3
    call.i show_debug_message, 1
    popz.v
    push.i.e 0
    conv.i.v
    push.i.e 0
    conv.i.v
    push.i.e 0
    conv.i.v
    call.i instance_furthest, 3
    call.i show_debug_message, 1
    popz.v
    push.i.e 0
    conv.i.v
    push.i.e 0
    conv.i.v
    push.i.e 0
    conv.i.v
    push.i.e 350
    conv.i.v
    push.i.e 350
    conv.i.v
    push.i.e 250
    conv.i.v
    push.i.e 250
    conv.i.v
    call.i collision_rectangle, 7
    call.i show_debug_message, 1
    popz.v
    push.i.e 0
    conv.i.v
    push.i.e 1
    conv.i.v
    push.i.e 150
    conv.i.v
    push.i.e 150
    conv.i.v
    push.i.e 0
    conv.i.v
    push.i.e 0
    conv.i.v
    call.i instance_deactivate_region, 6
    popz.v
    push.i.e 0
    conv.i.v
    call.i instance_number, 1
    call.i show_debug_message, 1
    popz.v
    push.i.e 0
    conv.i.v
    push.i.e 0
    conv.i.v
    push.i.e 0
    conv.i.v
    call.i instance_nearest, 3
    call.i show_debug_message, 1
    popz.v
    exit.i
end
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
  const RunResult r = Run("-game '" + BuildPackage(kGame).string() + "'");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // Each wall's create event: no sprites, so no place meets anything; the
  // ball: gaps of 90 and 90 to the first wall's box, then speed 5 to the
  // right; the room: nearest and furthest wall, the wall in the rectangle,
  // and after the region 0..150 went out of play one wall, the far one.
  const std::vector<std::string> expected = {"0", "0", "127.28", "5", "100011", "100012", "100012", "1", "100012"};
  EXPECT_EQ(Lines(r.output), expected) << r.output;
}

}  // namespace
