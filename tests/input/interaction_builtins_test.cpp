// The keyboard, mouse and gesture-setting rows of the interaction family:
// the key checks' "no key" and "any key" codes, the key map's range, clearing
// every button, the double-click setting whose argument a call may leave
// out, the rows that do nothing, and the gesture settings in their units.
#include <gtest/gtest.h>

#include "builtin_call.h"
#include "input/input_state.h"
#include "input/keyboard_mouse_builtins.h"
#include "input/touch_gestures.h"
#include "interaction_state.h"
#include "run_settings_builder.h"

namespace {

using builtincall::Call;
using builtincall::Number;

// The tests call the built-ins by name through Call and Number, while key and button messages
// drive the input state beneath them. A message shows in the checks only after the next IO_Update,
// so a step stands between sending one and expecting its effect. Each test starts from fresh input
// and gesture state with double-click off, so no test relies on what another left behind.
class InteractionBuiltins : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.FreshInputState().FreshGestures(96.0, 96.0);
    state_.MouseDoubleClick(false);
    int32_t id = -1;
    // One name stands for its whole group: finding it means an earlier test in this process has
    // already registered the group.
    if (!Function_Find("device_mouse_dbclick_enable", &id)) Input_RegisterKeyboardMouseFunctions();
    if (!Function_Find("gpio_set", &id)) Input_RegisterInertFunctions();
    if (!Function_Find("gesture_drag_time", &id)) Gesture_RegisterFunctions();
    IO_Init();
    IO_Update();
  }
  void TearDown() override { IO_End(); }
  harness::RunSettings settings_;
  harness::InteractionState state_;
};

TEST_F(InteractionBuiltins, KeyChecksAnswerNoKeyAnyKeyAndOutOfRangeCodes) {
  struct Case {
    double key;
    double idle, held;  // with no key held, with A held
  };
  for (const Case c : {Case{0, 1, 0}, Case{1, 0, 1}, Case{65, 0, 1}, Case{66, 0, 0}, Case{256, 0, 0}}) {
    SCOPED_TRACE(c.key);
    // The previous case leaves A held, so it is released and stepped to reach the idle state
    // first.
    IO_KeyUpMessage(65);
    IO_Update();
    EXPECT_EQ(Number("keyboard_check", {c.key}), c.idle);
    IO_KeyDownMessage(65, false);
    IO_Update();
    EXPECT_EQ(Number("keyboard_check", {c.key}), c.held);
    // Pressed in this step only.
    EXPECT_EQ(Number("keyboard_check_pressed", {c.key}), c.held);
    // A is still held but sent no new message, so its press is gone: code 1 falls back to 0, and
    // code 0 answers 1 again.
    IO_Update();
    EXPECT_EQ(Number("keyboard_check_pressed", {c.key}), c.idle);
  }
}

TEST_F(InteractionBuiltins, TheKeyMapLeavesKeysAbove255Alone) {
  EXPECT_EQ(Number("keyboard_get_map", {300.0}), 300);
  Call("keyboard_set_map", {300.0, 65.0});
  EXPECT_EQ(Number("keyboard_get_map", {300.0}), 300);
  // A key in range does take a mapping, which shows that 300 stayed as it was because of its
  // range.
  Call("keyboard_set_map", {66.0, 65.0});
  EXPECT_EQ(Number("keyboard_get_map", {66.0}), 65);
  Call("keyboard_unset_map");
  EXPECT_EQ(Number("keyboard_get_map", {66.0}), 66);
}

TEST_F(InteractionBuiltins, MouseClearOfMinusOneClearsEveryButton) {
  for (int32_t b = 1; b <= 3; ++b) IO_MouseDownMessage(b, 5, 5);
  IO_Update();
  EXPECT_EQ(Number("mouse_check_button", {-1.0}), 1);
  Call("mouse_clear", {-1.0});
  // No step runs after the clear, so it must act on the current frame at once.
  for (double b : {1.0, 2.0, 3.0}) EXPECT_EQ(Number("mouse_check_button", {b}), 0) << b;
}

// The double-click row reads its argument only when the call gives one.
TEST_F(InteractionBuiltins, TheDoubleClickSettingIsKeptAndACallWithoutItChangesNothing) {
  Call("device_mouse_dbclick_enable", {1.0});
  EXPECT_TRUE(g_MouseDoubleClickEnabled);
  // The setting is on at this point, so a missing argument treated as 0 would show by turning it
  // off.
  Call("device_mouse_dbclick_enable");
  EXPECT_TRUE(g_MouseDoubleClickEnabled);
  Call("device_mouse_dbclick_enable", {0.0});
  EXPECT_FALSE(g_MouseDoubleClickEnabled);
}

TEST_F(InteractionBuiltins, TheInertRowsLeaveTheResultAsPassedIn) {
  for (const char* name : {"gpio_get", "gpio_clear", "browser_input_capture"}) {
    RValue result = Call(name, {7.0});
    EXPECT_EQ(result.Kind(), KIND_NUMBER) << name;
    EXPECT_EQ(result.val, 0.0) << name;
  }
}

TEST_F(InteractionBuiltins, GestureSettingsTakeSecondsInchesAndDegrees) {
  struct Case {
    const char* set;
    const char* get;
    double value, read;
  };
  // Times are kept in whole microseconds (truncated), the others as floats.
  const Case cases[] = {
      {"gesture_drag_time", "gesture_get_drag_time", 0.3, 0.3},
      {"gesture_double_tap_time", "gesture_get_double_tap_time", 0.0000019, 0.000001},
      {"gesture_rotate_time", "gesture_get_rotate_time", 2.5, 2.5},
      {"gesture_drag_distance", "gesture_get_drag_distance", 0.25, 0.25},
      {"gesture_flick_speed", "gesture_get_flick_speed", 0.1, (double)0.1f},
      {"gesture_double_tap_distance", "gesture_get_double_tap_distance", 3.0, 3.0},
      {"gesture_pinch_distance", "gesture_get_pinch_distance", 0.5, 0.5},
      {"gesture_pinch_angle_towards", "gesture_get_pinch_angle_towards", 30.0, 30.0},
      {"gesture_pinch_angle_away", "gesture_get_pinch_angle_away", 60.0, 60.0},
      {"gesture_rotate_angle", "gesture_get_rotate_angle", -7.0, -7.0},
  };
  // The double-tap time of 0.0000019 s is 1.9 microseconds, kept as 1 and read back as 0.000001.
  // 0.1 has no exact float, so it reads back as 0.1f widened to double, while 0.25 and 0.5 return
  // unchanged.
  for (const Case& c : cases) {
    Call(c.set, {c.value});
    EXPECT_EQ(Number(c.get, {}), c.read) << c.set;
  }
  // The stored field pins the unit, 0.3 s being 300000 microseconds; a setter and getter sharing a
  // wrong scale would still agree with each other.
  EXPECT_EQ(g_GestureState.settings.dragTime, 300000);
}

// The defaults.
TEST_F(InteractionBuiltins, GestureSettingsStartAtTheirDefaults) {
  // The preceding test changes these settings, so the defaults hold here only because SetUp resets
  // the gestures.
  EXPECT_EQ(Number("gesture_get_drag_time", {}), 0.16);
  EXPECT_EQ(Number("gesture_get_double_tap_time", {}), 0.16);
  EXPECT_EQ(Number("gesture_get_rotate_time", {}), 0.16);
  EXPECT_EQ(Number("gesture_get_drag_distance", {}), (double)0.1f);
  EXPECT_EQ(Number("gesture_get_flick_speed", {}), 2.0);
  EXPECT_EQ(Number("gesture_get_pinch_angle_towards", {}), 45.0);
  EXPECT_EQ(Number("gesture_get_rotate_angle", {}), 5.0);
}

}  // namespace
