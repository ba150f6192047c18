// Game code of a newer package changes a room definition and makes a camera
// through the built-ins, goes to that room, and prints what the running room
// and its view's camera read back: the definition's changes are there, the
// stored instance it added was made, and the view has a copy of the camera
// the definition was given.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "headless_process.h"
#include "package_code_text.h"

namespace {

namespace fs = std::filesystem;
using pkgcode::Call;
using pkgcode::CallAndDrop;
using pkgcode::Code;
using pkgcode::Print;
using pkgcode::PrintCall;

// Room 0 holds obj_a, whose create event changes room 1's definition (size,
// caption, a stored obj_b, a camera with a moved view for view 0, the view
// port), prints what it made and reads back, and goes to room 1. There the
// stored obj_b prints the running room and its view's camera.
const std::string kGame =
    R"(
format 15
general
  version 2 0 0 0
  rooms 0 1
end
builtins auto
global cam
global seen
builtin room_width
builtin room_caption
)" + Code("a_create",
          PrintCall("room_exists", {"1"}) + PrintCall("room_get_name", {"1"}) + PrintCall("room_exists", {"2"}) +
              CallAndDrop("room_set_width", {"1", "1234"}) + CallAndDrop("room_set_caption", {"1", "\"Second\""}) +
              CallAndDrop("room_set_view_enabled", {"1", "1"}) +
              CallAndDrop("room_set_viewport", {"1", "0", "1", "0", "0", "300", "200"}) +
              PrintCall("room_instance_add", {"1", "40", "50", "1"}) +
              Call("camera_create_view", {"10", "20", "300", "200"}) + "    pop.v.v global.cam\n" +
              Print("global.cam") + PrintCall("camera_get_view_width", {"global.cam"}) +
              CallAndDrop("camera_set_view_pos", {"global.cam", "5", "6"}) +
              PrintCall("camera_get_view_x", {"global.cam"}) +
              CallAndDrop("room_set_camera", {"1", "0", "global.cam"}) +
              PrintCall("room_get_camera", {"1", "0"}) + PrintCall("camera_get_view_x", {"99"}) +
              CallAndDrop("room_goto", {"1"})) +
    Code("b_create", Print("\"in room 1\"") + Print("self.x") + Print("self.y") + Print("self.room_width") +
                         Print("self.room_caption") + PrintCall("view_get_visible", {"0"}) +
                         PrintCall("view_get_wport", {"0"}) + Call("view_get_camera", {"0"}) +
                         "    pop.v.v global.seen\n" + Print("global.seen") + PrintCall("camera_get_view_x", {"global.seen"}) +
                         PrintCall("camera_get_view_width", {"global.seen"}) + CallAndDrop("game_end")) +
    R"(
object obj_a
  event create 0 a_create
end
object obj_b
  event create 0 b_create
end
room rm_first
  instance 32 64 obj_a
end
room rm_second
end
)";

class RoomCameraBuiltinsRunTest : public headless::HeadlessProcessTest {};

TEST_F(RoomCameraBuiltinsRunTest, ARoomChangedByCodeStartsAsChangedWithACopyOfItsCamera) {
  const headless::RunResult r = RunPackage(BuildPackage(kGame), true);
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  const std::vector<std::string> lines = headless::Lines(r.output);
  const std::vector<std::string> expected = {
      "1", "rm_second", "0",  // room 1 exists, room 2 does not
      "100002",               // the stored instance's id: after obj_a's
      "camera", "300", "5",   // the camera, its width, its moved view
      "camera", "-1",         // room_get_camera: that camera; a camera that does not exist
      "in room 1", "40", "50", "1234", "Second", "1", "300",
      "copy", "5", "300",     // the view's camera: a copy of the one the definition was given
  };
  // The game's lines start with the first room's answers.
  const auto start = std::find(lines.begin(), lines.end(), "rm_second");
  ASSERT_NE(start, lines.end()) << r.output;
  ASSERT_GE(lines.end() - start + 1, (long)expected.size()) << r.output;
  std::vector<std::string> got(start - 1, start - 1 + (long)expected.size());
  // The ids are whatever the camera table handed out: the definition holds
  // the camera made, the running room a new one.
  EXPECT_EQ(got[4], got[7]) << r.output;
  EXPECT_NE(got[16], got[4]) << r.output;
  got[4] = got[7] = "camera";
  got[16] = "copy";
  EXPECT_EQ(got, expected) << r.output;
}

}  // namespace
