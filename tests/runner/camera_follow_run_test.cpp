// A package of the newer format run step by step: a view's camera follows a
// moving instance (borders, speed limit, the room's edge), and each step
// prints where the instance is and what the camera shows once applied.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <cmath>

#include "step_world.h"
#include "world/camera.h"

namespace {

using Lines = std::vector<std::string>;

// t_advance(dx): moves self dx pixels right.
void T_Advance(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  result = RValue_MakeReal(0);
  if (self != nullptr && argc > 0) self->i_x += (float)RValue_ToReal(&args[0]);
}
const BuiltinDef kFollowBuiltins[] = {{"t_advance", T_Advance, 1, 1}};

class CameraFollowRunTest : public steptest::StepWorld {
 protected:
  void SetUp() override {
    StepWorld::SetUp();
    harness::RegisterFunctions(kFollowBuiltins);
  }

  // A room 1000 x 300 with views on and one view of 200 x 150 at the top
  // left that follows obj_runner (borders 50, at most 30 pixels a step
  // across, unlimited down); the runner starts at (20, 100) and moves right
  // 40 pixels a step.
  void Build() {
    settings_.PackageV2();
    // Its step event moves it.
    Object("obj_runner", {{3, 0, "push.i.e 40\nconv.i.v\ncall.i t_advance, 1\npopz.v\n"}});
    tools::RoomDef room;
    room.name = "rm_run";
    room.width = 1000;
    room.height = 300;
    room.flags = 1;  // views enabled
    tools::RoomViewDef view;
    view.visible = true;
    view.view_w = 200;
    view.view_h = 150;
    view.hborder = view.vborder = 50;
    view.hspeed = 30;
    view.vspeed = -1;
    view.follow = "obj_runner";
    room.views = {view};
    tools::RoomInstanceDef runner;
    runner.object = "obj_runner";
    runner.x = 20;
    runner.y = 100;
    room.instances = {runner};
    builder.add_room(room);
    builder.general().room_order = {0};
    Load();
    Start();
  }

  // What a step shows: the runner's place, then the view area of the view's
  // camera once applied.
  std::string Seen() {
    CInstance* runner = g_CurrentRoom->activeInstances.head;
    CCamera* camera = g_CameraManager.GetCamera(g_CurrentRoom->views[0].cameraId);
    if (runner == nullptr || camera == nullptr) return "nothing";
    camera->Apply();
    char line[128];
    const ProjectionView& pv = g_ProjectionView;
    std::snprintf(line, sizeof line, "runner %g,%g sees %ld,%ld %ldx%ld", runner->i_x, runner->i_y, std::lround(pv.x),
                  std::lround(pv.y), std::lround(pv.width), std::lround(pv.height));
    return line;
  }
};

TEST_F(CameraFollowRunTest, TheViewCameraFollowsTheRunnerAtItsSpeedUpToTheRoomEdge) {
  Build();
  // The run room's view has a camera of its own, copied from the definition's.
  EXPECT_NE(g_CurrentRoom->views[0].cameraId, Room_Get(0)->views[0].cameraId);
  Lines seen;
  for (int step = 0; step < 30; ++step) {
    Run_GameStep();
    if (step < 8 || step >= 26) seen.push_back(Seen());
  }
  // The runner passes the right border at x 180; then the view moves 30 a
  // step (the runner gains 10 a step on it) until it stops at the room's
  // edge, 1000 - 200.
  EXPECT_EQ(seen, (Lines{
                      "runner 60,100 sees 0,0 200x150",
                      "runner 100,100 sees 0,0 200x150",
                      "runner 140,100 sees 0,0 200x150",
                      "runner 180,100 sees 30,0 200x150",
                      "runner 220,100 sees 60,0 200x150",
                      "runner 260,100 sees 90,0 200x150",
                      "runner 300,100 sees 120,0 200x150",
                      "runner 340,100 sees 150,0 200x150",
                      "runner 1100,100 sees 720,0 200x150",
                      "runner 1140,100 sees 750,0 200x150",
                      "runner 1180,100 sees 780,0 200x150",
                      "runner 1220,100 sees 800,0 200x150",
                  }));
}

TEST_F(CameraFollowRunTest, ARunnerThatIsGoneLeavesTheCameraWhereItWas) {
  Build();
  for (int step = 0; step < 6; ++step) Run_GameStep();
  EXPECT_EQ(Seen(), "runner 260,100 sees 90,0 200x150");
  Room_MarkForRemoval(g_CurrentRoom->activeInstances.head);
  Run_GameStep();
  CCamera* camera = g_CameraManager.GetCamera(g_CurrentRoom->views[0].cameraId);
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->viewX, 90.0f);
  EXPECT_EQ(Seen(), "nothing");
}

}  // namespace
