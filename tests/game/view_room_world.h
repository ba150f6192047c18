// The started game of a newer package that the saved-game tests share: the
// default camera, obj_a, and the room rm_view with its views on, one visible
// 320 x 240 view (which has a camera of its own) and an obj_a at (32, 0).
#pragma once
#include "step_world.h"

namespace steptest {

class ViewRoomWorld : public StepWorld {
 protected:
  void SetUp() override {
    StepWorld::SetUp();
    settings_.PackageV2();
    Room_ResetState();  // the default camera of a newer package
    Object("obj_a", {});
    tools::RoomDef room;
    room.name = "rm_view";
    room.flags = 1;
    tools::RoomViewDef view;
    view.visible = true;
    view.view_w = 320;
    view.view_h = 240;
    room.views = {view};
    tools::RoomInstanceDef instance;
    instance.object = "obj_a";
    instance.x = 32;
    room.instances = {instance};
    builder.add_room(room);
    builder.general().room_order = {0};
    Load();
    Start();
  }
};

}  // namespace steptest
