// The legacy joystick events: a virtual joystick pushed left and down with
// buttons 1 and 3 raises exactly the events 16, 19, 21 and 23 of the first
// joystick; centred and released it raises none; a game without joystick
// events never starts the device layer; the joystick_ built-ins read the same
// positions with the legacy scaling.
#include <string>
#include <vector>

#include "builtin_call.h"
#include "game/input_passes.h"
#include "input/gamepad.h"
#include "input/input_state.h"
#include "input/joystick_builtins.h"
#include "platform/pad_devices.h"
#include "script/function_registry.h"
#include "step_world.h"

namespace {

using steptest::Lines;

// Event type under which StartRoomWith declares every joystick number; the joystick numbers are
// its subevents.
constexpr uint32_t kMouse = 6;

// Event code that passes its own number, as a string, to t_rec, so Lines() shows which events ran
// and in what order. The closing popz.v drops the call's result.
std::string Record(int32_t number) {
  return "push.s \"" + std::to_string(number) + "\"\nconv.s.v\ncall.i t_rec, 1\npopz.v\n";
}

class LegacyJoystickTest : public steptest::StepWorld {
 protected:
  void SetUp() override {
    StepWorld::SetUp();
    // Without this, a poll decision made for one test's game could carry over into the next, whose
    // events differ.
    Joystick_ForgetPollDecision();
    Gamepad_Init(false, false);
  }
  // Undoes SetUp in reverse, so devices started by one test don't make Gamepad_Supported() true in
  // another.
  void TearDown() override {
    Gamepad_Shutdown();
    StepWorld::TearDown();
  }
  void StartRoomWith(const std::vector<int32_t>& numbers) {
    std::vector<Ev> events;
    for (int32_t n : numbers) events.push_back({kMouse, n, Record(n)});
    // With no numbers given, the object still gets one event, but none of type kMouse.
    if (events.empty()) events.push_back({0, 0, Record(0)});
    Object("obj_stick", events);
    tools::RoomDef room;
    room.name = "rm";
    room.speed = 30;
    tools::RoomInstanceDef inst;
    inst.object = "obj_stick";
    room.instances.push_back(inst);
    builder.add_room(room);
    builder.general().room_order = {0};
    Load();
    Start();
    // Drops whatever starting the room recorded, so tests compare only the lines of their own
    // steps.
    Lines().clear();
    int32_t found = -1;
    // The function registry can outlive a test, so the built-ins are registered only when the
    // lookup fails.
    if (!Function_Find("joystick_exists", &found)) Joystick_RegisterFunctions();
  }
};

TEST_F(LegacyJoystickTest, DirectionsAndButtonsRaiseTheFirstJoysticksEvents) {
  std::vector<int32_t> all;
  // Handlers exist for far more numbers than should fire, so a wrongly raised event would show up
  // in Lines().
  for (int32_t n = 16; n <= 19; ++n) all.push_back(n);
  for (int32_t n = 21; n <= 28; ++n) all.push_back(n);
  for (int32_t n = 31; n <= 34; ++n) all.push_back(n);
  StartRoomWith(all);
  if (!Gamepad_StartDevices()) GTEST_SKIP() << "SDL's joystick layer is not available";
  const int32_t id = PadDevices_AttachVirtual(false, 2, 8, 1, "legacy");
  ASSERT_GE(id, 0);
  PadDevices_SetVirtualAxis(id, 0, -32768);  // left
  PadDevices_SetVirtualAxis(id, 1, 32767);   // down
  // Device buttons count from 0, events and built-ins from 1: index 0 is button 1 (event 21),
  // index 2 is button 3 (event 23).
  PadDevices_SetVirtualButton(id, 0, true);
  PadDevices_SetVirtualButton(id, 2, true);
  Gamepad_Poll();
  Run_GameStep();
  EXPECT_EQ(Lines(), (std::vector<std::string>{"16", "19", "21", "23"}));
  // The built-ins see the same device.
  EXPECT_EQ(builtincall::Number("joystick_exists", {1.0}), 1);
  EXPECT_EQ(builtincall::Number("joystick_exists", {2.0}), 0);
  EXPECT_EQ(builtincall::Number("joystick_xpos", {1.0}), -1.0);
  // The expected values fit (raw + 32768) / 32767 - 1: raw -32768 gives -1, while 32767 lands
  // slightly above 1.
  EXPECT_EQ(builtincall::Number("joystick_ypos", {1.0}), 65535.0 / 32767.0 - 1.0);
  EXPECT_EQ(builtincall::Number("joystick_direction", {1.0}), 97);  // down-left: keypad 1
  EXPECT_EQ(builtincall::Number("joystick_check_button", {1.0, 3.0}), 1);
  EXPECT_EQ(builtincall::Number("joystick_check_button", {1.0, 2.0}), 0);
  EXPECT_EQ(builtincall::Number("joystick_check_button", {1.0, 0.0}), 0);
  EXPECT_EQ(builtincall::Number("joystick_check_button", {1.0, 33.0}), 0);
  EXPECT_EQ(builtincall::Number("joystick_pov", {1.0}), -1);  // centred
  EXPECT_EQ(builtincall::Number("joystick_buttons", {1.0}), 8);
  EXPECT_EQ(builtincall::Number("joystick_axes", {1.0}), 2);
  EXPECT_EQ(builtincall::Number("joystick_has_pov", {1.0}), 1);
  PadDevices_SetVirtualHat(id, 0, PAD_HAT_RIGHT);

  // Centred and released: nothing.
  PadDevices_SetVirtualAxis(id, 0, -1);
  // Raw -1, not 0, is the exact centre: 32767 / 32767 - 1 = 0.
  PadDevices_SetVirtualAxis(id, 1, -1);
  PadDevices_SetVirtualButton(id, 0, false);
  PadDevices_SetVirtualButton(id, 2, false);
  Gamepad_Poll();
  Lines().clear();
  Run_GameStep();
  // The hat is still held right here, so it raises none of the declared events either.
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(builtincall::Number("joystick_direction", {1.0}), 101);
  EXPECT_EQ(builtincall::Number("joystick_xpos", {1.0}), 0.0);
  EXPECT_EQ(builtincall::Number("joystick_pov", {1.0}), 90);
  PadDevices_DetachVirtual(id);
}

// Nothing here calls Gamepad_StartDevices, so only the steps themselves could have started the
// device layer.
TEST_F(LegacyJoystickTest, AGameWithoutJoystickEventsNeverReadsThem) {
  StartRoomWith({});
  Run_GameStep();
  Run_GameStep();
  EXPECT_FALSE(Gamepad_Supported());
}

}  // namespace
