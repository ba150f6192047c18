// Gamepads: the dead-zone and axis-half formulas, the hat angles of plain
// joysticks and the controller layout against Python's math; SDL's virtual
// joysticks drive the slots (buttons, sticks, triggers, hats), plugging and
// unplugging posts the system events and reuses a freed pool record; the
// built-ins keep their defaults outside the table and refuse out-of-range
// settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "builtin_call.h"
#include "data/ds_services.h"
#include "input/gamepad.h"
#include "io/async_requests.h"
#include "io/ds_value_access.h"
#include "platform/pad_devices.h"
#include "python_oracle.h"
#include "run_harness.h"
#include "runner/shell_bridges.h"
#include "script/function_registry.h"

namespace {

using builtincall::Number;

// Codes as game scripts pass them. The mapping test shows what they become per slot kind: 32769 is
// button 12 on a controller slot but button 0 on a plain joystick.
constexpr double kFace1 = 32769, kShoulderLB = 32775, kPadU = 32781, kPadD = 32782, kPadL = 32783,
                 kPadR = 32784, kAxisLH = 32785, kAxisLV = 32786;

// RecordEvent is a free function that cannot reach the fixture, so the list is a function static.
// It outlives each test, which is why SetUp empties it.
std::vector<std::pair<std::string, int32_t>>& Events() {
  static std::vector<std::pair<std::string, int32_t>> events;
  return events;
}
void RecordEvent(const char* type, int32_t slot) { Events().push_back({type, slot}); }

// Python prints nine significant digits, enough to restore a float exactly, so the tests can
// compare with EXPECT_EQ and need no tolerance.
float ParseFloat(const std::string& text) { return std::strtof(text.c_str(), nullptr); }

class GamepadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int32_t id = -1;
    // The lookup of one built-in tells whether the group is already registered; without it every
    // test in the process would register the functions again.
    if (!Function_Find("gamepad_is_connected", &id)) Gamepad_RegisterFunctions();
    Events().clear();
    Gamepad_SetEventPoster(RecordEvent);
    // With the first argument false there are 12 slots: 0 to 3 for controllers, 4 to 11 for plain
    // joysticks. The settings test passes true and gets only the first four.
    Gamepad_Init(false, false);
  }
  void TearDown() override {
    Gamepad_Shutdown();
    // Puts the runner's own poster back in place of RecordEvent, so later tests in the process do
    // not write to this file's list.
    Runner_InstallGamepadEvents();
  }
  // Starts the device layer; false (the test skips) without SDL.
  static bool Devices() { return Gamepad_StartDevices(); }
  static void Poll() { Gamepad_Poll(); }
};

TEST_F(GamepadTest, AxisValuesAndAxisHalvesFollowTheDeadZoneFormula) {
  // The pairs are axis value and dead zone. 0.6 with 0.2 gives (0.6 - 0.2) / 0.8 = 0.5. A value
  // equal to its dead zone (0.3, 0.3) gives 0, and 0.75 with a dead zone of 1 gives 0 because the
  // comparison with the value comes first.
  const std::vector<std::pair<float, float>> cases = {
      {0.1f, 0.2f}, {0.6f, 0.2f}, {-1.0f, 0.2f}, {-0.35f, 0.3f}, {0.3f, 0.3f}, {0.75f, 1.0f},
      {-0.75f, 1.0f}, {0.5f, 0.0f}, {-0.05f, 0.1f}, {0.999f, 0.9f}, {-0.2f, 0.0f}, {0.2f, 0.6f}};
  std::string input;
  // Six decimals are enough for these values: Python rounds the text back to the same float that
  // the pad receives.
  for (auto [v, dz] : cases) input += std::to_string(v) + " " + std::to_string(dz) + "\n";
  // The formula in double precision stored as a float; the positive and
  // negative halves of the axis read as buttons.
  const std::string program = R"(
import sys, struct
def f32(x): return struct.unpack('<f', struct.pack('<f', x))[0]
for line in open(sys.argv[1]):
    v, dz = (f32(float(t)) for t in line.split())
    if dz > 0:
        if dz > abs(v): r = 0.0
        elif dz >= 1: r = 1.0 if v >= 0 else -1.0
        else: r = (1.0 if v >= 0 else -1.0) * (abs(v) - dz) / (1.0 - dz)
    else: r = v
    pos = v if v > dz else 0.0
    neg = abs(v) if v < -dz else 0.0
    print('%.9g %.9g %.9g %.9g' % (f32(r), -f32(r), f32(pos), f32(neg)))
)";
  const std::vector<std::string> expected = oracle::RunPython(program, input);
  ASSERT_EQ(expected.size(), cases.size());
  CGamepad pad(16, 4);
  pad.SetConnected(true);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(expected[i]);
    const float buttons[16] = {};
    const float axes[4] = {cases[i].first, 0, 0, 0};
    pad.Update(buttons, axes);
    // The dead zone changes after the update, so the expected values come out only if the readers
    // apply it to the stored raw axis when asked.
    pad.deadZone = cases[i].second;
    std::vector<std::string> want;
    // Splits the line at its spaces into four numbers. The last one has no space after it, so end
    // becomes the line's size and start then passes it, which ends the loop.
    for (size_t start = 0, end; start < expected[i].size(); start = end + 1) {
      end = expected[i].find(' ', start);
      if (end == std::string::npos) end = expected[i].size();
      want.push_back(expected[i].substr(start, end - start));
    }
    EXPECT_EQ(pad.AxisValue(0), ParseFloat(want[0]));
    // For a value inside the dead zone Python prints -0 here; that still compares equal to 0.
    EXPECT_EQ(pad.AxisValue(0 | GAMEPAD_INVERT_AXIS), ParseFloat(want[1]));
    // The halves compare the raw value with the dead zone but do not rescale it: 0.6 with 0.2
    // reads 0.6 as a button, while the axis reads 0.5.
    EXPECT_EQ(pad.ButtonValue(0 | GAMEPAD_AXIS_AS_BUTTON), ParseFloat(want[2]));
    EXPECT_EQ(pad.ButtonValue(0 | GAMEPAD_AXIS_AS_BUTTON | GAMEPAD_NEGATIVE_HALF), ParseFloat(want[3]));
  }
  // Beyond the counts, and negative indexes, read 0.
  EXPECT_EQ(pad.AxisValue(4), 0.0f);
  EXPECT_EQ(pad.AxisValue(-1), 0.0f);
  EXPECT_EQ(pad.ButtonValue(4 | GAMEPAD_AXIS_AS_BUTTON), 0.0f);
  EXPECT_FALSE(pad.ButtonDown(16));
  EXPECT_FALSE(pad.ButtonDown(-3));
}

TEST_F(GamepadTest, TheControllerLayoutMatchesTheButtonWordAndTheStickDirections) {
  uint8_t raw[PAD_BUTTON_COUNT] = {};
  raw[PAD_BUTTON_A] = raw[PAD_BUTTON_DPAD_LEFT] = raw[PAD_BUTTON_BACK] = raw[PAD_BUTTON_RIGHT_SHOULDER] = 1;
  // These values sit at the edges of the division by 128: 127 still gives 0, 16383 gives 127/256,
  // 16384 gives exactly 0.5 and 32767 gives 255/256, so a full pull stays just below 1.
  const std::vector<int16_t> triggers = {0, 127, 16383, 16384, 32767};
  for (int16_t t : triggers) {
    SCOPED_TRACE(t);
    const int16_t axes[PAD_AXIS_COUNT] = {-32768, -32768, 32767, 32767, t, 0};
    float buttons[16], values[4];
    Gamepad_ControllerValues(raw, axes, buttons, values);
    // Bits 2 (left), 5 (back), 9 (right shoulder) and 12 (A) are set.
    for (int i = 0; i < 16; ++i) {
      // Entries 10 and 11 hold the analogue triggers instead of 0 or 1 and are checked after the
      // loop.
      if (i == 10 || i == 11) continue;
      EXPECT_EQ(buttons[i], (i == 2 || i == 5 || i == 9 || i == 12) ? 1.0f : 0.0f) << i;
    }
    EXPECT_EQ(buttons[10], (float)(t / 128) / 256.0f);  // the 8-bit trigger over 256
    EXPECT_EQ(buttons[11], 0.0f);
    // Left fully up reads +32767/32768 (y grows upwards); right fully down -32767/32768.
    EXPECT_EQ(values[0], -1.0f);
    // Flipping -32768 would give 32768, which does not fit in 16 bits, so full up is expected as
    // 32767.
    EXPECT_EQ(values[1], 32767.0f / 32768.0f);
    EXPECT_EQ(values[2], 32767.0f / 32768.0f);
    EXPECT_EQ(values[3], -32767.0f / 32768.0f);
  }
}

TEST_F(GamepadTest, CodesMapPerSlotKindAndRawIndexesPassUnchanged) {
  // Each code is mapped for slot 0 (controller) and slot 4 (plain). A plain joystick has no pad
  // buttons, so the directions become halves of the hat's axes: 0x1021 is the positive half of
  // axis 0x21 (33), which is up, and 0x3021 its negative half, which is down. Axis 32 does the
  // same for right and left.
  struct Case { int32_t code; int32_t controller; int32_t plain; bool axis; };
  const Case cases[] = {
      {32769, 12, 0, false}, {32772, 15, 3, false}, {32773, 8, 4, false}, {32776, 11, 7, false},
      {32777, 5, 8, false}, {32778, 4, 9, false}, {32781, 0, 0x1021, false}, {32782, 1, 0x3021, false},
      {32783, 2, 0x3020, false}, {32784, 3, 0x1020, false}, {32799, 0, 0, false}, {20, 20, 20, false},
      {32785, 0, 0, true}, {32786, 0x8001, 1, true}, {32787, 2, 2, true}, {32788, 0x8003, 5, true},
      {32800, 0, 0, true}, {7, 7, 7, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ((c.axis ? Gamepad_MapAxis : Gamepad_MapButton)(0, c.code), c.controller);
    EXPECT_EQ((c.axis ? Gamepad_MapAxis : Gamepad_MapButton)(4, c.code), c.plain);
  }
}

TEST_F(GamepadTest, AVirtualControllerDrivesSlotZeroThroughTheBuiltins) {
  if (!Devices()) GTEST_SKIP() << "SDL's controller layer is not available";
  const int32_t id = PadDevices_AttachVirtual(true, PAD_AXIS_COUNT, PAD_BUTTON_COUNT, 0, "test pad");
  ASSERT_GE(id, 0);
  Poll();
  EXPECT_EQ(Number("gamepad_is_connected", {0.0}), 1);
  EXPECT_EQ(Number("gamepad_button_count", {0.0}), 16);
  EXPECT_EQ(Number("gamepad_axis_count", {0.0}), 4);
  EXPECT_EQ(Number("gamepad_get_device_count", {}), 12);
  RValue description = builtincall::Call("gamepad_get_description", {0.0});
  EXPECT_STREQ(description.str ? description.str->text : "", "test pad");
  RValue_Free(&description);
  // Comparing the whole list also proves that the poll posted one event and no more.
  EXPECT_EQ(Events(), (std::vector<std::pair<std::string, int32_t>>{{"gamepad discovered", 0}}));

  // A pressed between two polls, held, then let go.
  PadDevices_SetVirtualButton(id, PAD_BUTTON_A, true);
  PadDevices_SetVirtualAxis(id, PAD_AXIS_LEFT_Y, -32768);  // fully up
  PadDevices_SetVirtualAxis(id, PAD_AXIS_TRIGGER_LEFT, 32767);
  Poll();
  EXPECT_EQ(Number("gamepad_button_check", {0.0, kFace1}), 1);
  EXPECT_EQ(Number("gamepad_button_check_pressed", {0.0, kFace1}), 1);
  EXPECT_EQ(Number("gamepad_button_check_released", {0.0, kFace1}), 0);
  // The layout stores up as a positive value, but the script reads it as negative: on a controller
  // slot this code maps to 0x8001, not to plain axis 1.
  EXPECT_EQ(Number("gamepad_axis_value", {0.0, kAxisLV}), -32767.0 / 32768.0);
  EXPECT_EQ(Number("gamepad_button_value", {0.0, kShoulderLB}), 255.0 / 256.0);
  EXPECT_EQ(Number("gamepad_button_check", {0.0, 20.0}), 0);  // raw index beyond 16 buttons
  // Nothing changed since the last poll, so the button is still down but its pressed state must be
  // gone.
  Poll();
  EXPECT_EQ(Number("gamepad_button_check", {0.0, kFace1}), 1);
  EXPECT_EQ(Number("gamepad_button_check_pressed", {0.0, kFace1}), 0);
  PadDevices_SetVirtualButton(id, PAD_BUTTON_A, false);
  Poll();
  EXPECT_EQ(Number("gamepad_button_check", {0.0, kFace1}), 0);
  EXPECT_EQ(Number("gamepad_button_check_released", {0.0, kFace1}), 1);

  // Unplugged: lost, cleared and empty.
  ASSERT_TRUE(PadDevices_DetachVirtual(id));
  Poll();
  EXPECT_EQ(Number("gamepad_is_connected", {0.0}), 0);
  EXPECT_EQ(Number("gamepad_axis_value", {0.0, kAxisLV}), 0);
  EXPECT_EQ(Number("gamepad_button_count", {0.0}), 0);
  EXPECT_EQ(Events().back(), (std::pair<std::string, int32_t>{"gamepad lost", 0}));
}

TEST_F(GamepadTest, HatsOfAPlainJoystickBecomeAxisPairsAndPadDirections) {
  if (!Devices()) GTEST_SKIP() << "SDL's controller layer is not available";
  const int32_t id = PadDevices_AttachVirtual(false, 2, 4, 1, "plain stick");
  ASSERT_GE(id, 0);
  Poll();
  ASSERT_EQ(Number("gamepad_is_connected", {4.0}), 1);
  struct Case { uint8_t bits; const char* name; bool up, down, left, right; };
  // The rows run clockwise from up in steps of 45 degrees, in the same order as the angles in the
  // Python program, because both are read with one index; the centred hat comes last.
  const Case cases[] = {
      {PAD_HAT_UP, "n", true, false, false, false},
      {PAD_HAT_UP | PAD_HAT_RIGHT, "ne", true, false, false, true},
      {PAD_HAT_RIGHT, "e", false, false, false, true},
      {PAD_HAT_DOWN | PAD_HAT_RIGHT, "se", false, true, false, true},
      {PAD_HAT_DOWN, "s", false, true, false, false},
      {PAD_HAT_DOWN | PAD_HAT_LEFT, "sw", false, true, true, false},
      {PAD_HAT_LEFT, "w", false, false, true, false},
      {PAD_HAT_UP | PAD_HAT_LEFT, "nw", true, false, true, false},
      {0, "centred", false, false, false, false},
  };
  // Angles in hundredths of a degree clockwise from up; the constant is the
  // single-precision 3.141592.
  const std::string program = R"(
import math, struct
def f32(x): return struct.unpack('<f', struct.pack('<f', x))[0]
k = f32(3.141592)
for a in [0, 4500, 9000, 13500, 18000, 22500, 27000, 31500]:
    print('%.9g %.9g' % (f32(math.sin(a * k / 18000)), f32(math.cos(a * k / 18000))))
print('0 0')
)";
  const std::vector<std::string> expected = oracle::RunPython(program, "");
  ASSERT_EQ(expected.size(), 9u);
  for (size_t i = 0; i < 9; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(PadDevices_SetVirtualHat(id, 0, c.bits));
    Poll();
    const size_t space = expected[i].find(' ');
    // Raw axes 32 and 33 are the hat's horizontal and vertical parts, the sine and the cosine of
    // its angle.
    EXPECT_EQ((float)Number("gamepad_axis_value", {4.0, 32.0}), ParseFloat(expected[i].substr(0, space)));
    EXPECT_EQ((float)Number("gamepad_axis_value", {4.0, 33.0}), ParseFloat(expected[i].substr(space + 1)));
    EXPECT_EQ(Number("gamepad_button_check", {4.0, kPadU}), c.up);
    EXPECT_EQ(Number("gamepad_button_check", {4.0, kPadD}), c.down);
    EXPECT_EQ(Number("gamepad_button_check", {4.0, kPadL}), c.left);
    // With the hat straight down the sine of the shortened pi is a tiny positive number, not 0,
    // and right must still read as not pressed.
    EXPECT_EQ(Number("gamepad_button_check", {4.0, kPadR}), c.right);
  }
  // The stick: full left reads -1, a push inside the dead zone reads 0 on
  // both halves.
  PadDevices_SetVirtualAxis(id, 0, -32768);
  Poll();
  EXPECT_EQ(Number("gamepad_axis_value", {4.0, kAxisLH}), -1.0);
  Number("gamepad_set_axis_deadzone", {4.0, 0.25});
  // -3277 / 32768 is about -0.1, inside the dead zone of 0.25.
  PadDevices_SetVirtualAxis(id, 0, -3277);
  Poll();
  EXPECT_EQ(Number("gamepad_axis_value", {4.0, kAxisLH}), 0.0);
  // 0x1000 and 0x3000 name the positive and negative halves of axis 0 directly, without going
  // through a code.
  EXPECT_EQ(Number("gamepad_button_value", {4.0, (double)(0x1000)}), 0.0);
  EXPECT_EQ(Number("gamepad_button_value", {4.0, (double)(0x3000)}), 0.0);
  PadDevices_DetachVirtual(id);
}

TEST_F(GamepadTest, UnpluggingFreesThePoolRecordThatTheNextJoystickTakes) {
  if (!Devices()) GTEST_SKIP() << "SDL's controller layer is not available";
  const int32_t first = PadDevices_AttachVirtual(false, 2, 2, 0, "first");
  const int32_t second = PadDevices_AttachVirtual(false, 2, 2, 0, "second");
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  Poll();
  // Plain joysticks fill the slots from 4 upwards, even though all four controller slots are
  // empty.
  EXPECT_EQ(Events(), (std::vector<std::pair<std::string, int32_t>>{{"gamepad discovered", 4},
                                                                    {"gamepad discovered", 5}}));
  Events().clear();
  PadDevices_DetachVirtual(first);
  Poll();
  RValue description = builtincall::Call("gamepad_get_description", {4.0});
  EXPECT_STREQ(description.str ? description.str->text : "", "");
  RValue_Free(&description);
  const int32_t third = PadDevices_AttachVirtual(false, 2, 2, 0, "third");
  Poll();
  // The third joystick takes the freed slot 4 instead of the next unused one, and the second keeps
  // slot 5 with no event of its own.
  EXPECT_EQ(Events(), (std::vector<std::pair<std::string, int32_t>>{{"gamepad lost", 4},
                                                                    {"gamepad discovered", 4}}));
  description = builtincall::Call("gamepad_get_description", {4.0});
  EXPECT_STREQ(description.str ? description.str->text : "", "third");
  RValue_Free(&description);
  // A restart posts every connected slot again.
  Events().clear();
  Gamepad_PostConnected();
  EXPECT_EQ(Events(), (std::vector<std::pair<std::string, int32_t>>{{"gamepad discovered", 4},
                                                                    {"gamepad discovered", 5}}));
  PadDevices_DetachVirtual(second);
  PadDevices_DetachVirtual(third);
}

TEST_F(GamepadTest, SettingsOutsideTheirRangeAreRefusedAndUnknownSlotsAnswerZero) {
  harness::ErrorCapture capture;
  Number("gamepad_set_button_threshold", {1.0, 0.25});
  EXPECT_EQ(harness::TakeLastError(), "");
  Number("gamepad_set_button_threshold", {1.0, 1.5});
  EXPECT_NE(harness::TakeLastError().find("Button threshold is outside the accepted range"), std::string::npos);
  Number("gamepad_set_axis_deadzone", {1.0, -0.1});
  EXPECT_NE(harness::TakeLastError().find("Axis dead zone is outside the accepted range"), std::string::npos);
  // The refused 1.5 leaves the earlier 0.25 in place.
  EXPECT_EQ((float)Number("gamepad_get_button_threshold", {1.0}), 0.25f);
  EXPECT_EQ(Number("gamepad_get_axis_deadzone", {1.0}), 0.0);
  // 12 is the first slot past the table.
  for (double slot : {-1.0, 12.0, 99.0}) {
    EXPECT_EQ(Number("gamepad_is_connected", {slot}), 0);
    EXPECT_EQ(Number("gamepad_get_button_threshold", {slot}), 0);
    EXPECT_EQ(Number("gamepad_axis_value", {slot, kAxisLH}), 0);
  }
  // Without plain joysticks there are only the four controller slots.
  Gamepad_Init(true, false);
  EXPECT_EQ(Number("gamepad_get_device_count", {}), 4);
  EXPECT_EQ(Number("gamepad_is_connected", {4.0}), 0);
}

// The runner's poster queues system event 75 with the type and the slot.
TEST_F(GamepadTest, TheRunnersPosterQueuesASystemEventMap) {
  // Empties the queue first, so that the request at its head later is the one this test causes.
  AsyncRequests_ResetRunState();
  Runner_InstallGamepadEvents();
  CGamepad* pad = Gamepad_Slot(6);
  ASSERT_NE(pad, nullptr);
  // No device is involved: the change to connected is itself what posts the event.
  pad->SetConnected(true);
  ASSERT_NE(g_AsyncRequests, nullptr);
  const AsyncEventData* data = (const AsyncEventData*)g_AsyncRequests->userData;
  EXPECT_EQ(data->number, 75);
  CDS_Map* map = DsMap_Get(data->map);
  ASSERT_NE(map, nullptr);
  RValue key = RValue_MakeUndefined();
  RValue_InitString(&key, "event_type");
  DsMapEntry* type = map->Find(&key);
  // The key owns its string, so it is released before the next name is put in it. The entries
  // found belong to the map and stay readable until the reset at the end.
  RValue_Release(&key);
  RValue_InitString(&key, "pad_index");
  DsMapEntry* index = map->Find(&key);
  RValue_Release(&key);
  ASSERT_TRUE(type && index);
  EXPECT_STREQ(type->value.str->text, "gamepad discovered");
  EXPECT_EQ(index->value.val, 6);
  AsyncRequests_ResetRunState();
}

}  // namespace
