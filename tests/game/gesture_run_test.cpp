// One run per gesture kind: touch-screen finger events pushed into the
// window-event pump reach the input state, and the game steps of a newer
// package deliver the gesture events to the instance under the gesture and
// to the instances with the global events, with their data in `event_data`.
// The gesture clock is injected (20 ms a step) and the DPI is 100, so 0.1
// inch is 10 pixels; fingers are placed on a 320 x 240 touch area at
// fractions that are exact in single precision.
#include <gtest/gtest.h>

#include <cstdio>

#include "data/ds_map.h"
#include "data/ds_services.h"
#include "game/gesture_pass.h"
#include "input/input_state.h"
#include "input/touch_gestures.h"
#include "input/window_messages.h"
#include "platform/event_pump.h"
#include "runner/game_step.h"
#include "step_world.h"

namespace {

int64_t s_Clock = 0;
int64_t Clock() { return s_Clock; }

// The number under a key of the event's map; -999 when there is none.
double MapNumber(int32_t map, const char* key) {
  CDS_Map* m = DsMap_Get(map);
  if (m == nullptr) return -999;
  RValue k{};
  RValue_SetString(&k, key);
  const DsMapEntry* entry = m->Find(&k);
  RValue_Release(&k);
  return entry != nullptr ? entry->value.val : -999;
}

// t_gesture(name, key): records "name id value-of-key" from event_data.
void T_Gesture(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
  result = RValue_MakeReal(0);
  const char* name = RValue_GetStringPointer(&args[0]);
  const char* key = RValue_GetStringPointer(&args[1]);
  char line[160];
  std::snprintf(line, sizeof line, "%s %d %g", name ? name : "?", self != nullptr ? self->i_id : -1,
                MapNumber(g_EventDataMap, key ? key : ""));
  steptest::Lines().push_back(line);
}

const BuiltinDef kGestureTestBuiltins[] = {{"t_gesture", T_Gesture, 2, 2}};

std::string Record(const std::string& name, const std::string& key) {
  return "push.s \"" + key + "\"\nconv.s.v\npush.s \"" + name + "\"\nconv.s.v\ncall.i t_gesture, 2\npopz.v\n";
}

constexpr uint32_t kGesture = 13;
constexpr int kArea = 320, kAreaHeight = 240;

class GestureRunTest : public steptest::StepWorld {
 protected:
  void SetUp() override {
    StepWorld::SetUp();
    harness::RegisterFunctions(kGestureTestBuiltins);
    settings_.PackageV2().FreshInputState().FreshGestures(100.0, 100.0, Clock);
    s_Clock = 1000000;
    EventPump_Init(true);
    EventPump_SetTouchArea(kArea, kAreaHeight);
    // The pad: a 100 x 100 box at (10, 0); what happens on it is recorded
    // with the key of the data each event is about.
    steptest::SetBoxSprite(0, 100);
    Object("obj_pad", {{kGesture, GESTURE_TAP, Record("tap", "rawposX")},
                       {kGesture, GESTURE_DOUBLE_TAP, Record("double_tap", "rawposX")},
                       {kGesture, GESTURE_DRAG_START, Record("drag_start", "rawposX")},
                       {kGesture, GESTURE_DRAGGING, Record("dragging", "rawdiffX")},
                       {kGesture, GESTURE_DRAG_END, Record("drag_end", "isflick")},
                       {kGesture, GESTURE_FLICK, Record("flick", "rawposX")},
                       {kGesture, GESTURE_PINCH_START, Record("pinch_start", "rawmidpointX")},
                       {kGesture, GESTURE_PINCH_IN, Record("pinch_in", "touch2")},
                       {kGesture, GESTURE_PINCH_OUT, Record("pinch_out", "touch2")},
                       {kGesture, GESTURE_PINCH_END, Record("pinch_end", "relativescale")},
                       {kGesture, GESTURE_ROTATE_START, Record("rotate_start", "rawpivotX")},
                       {kGesture, GESTURE_ROTATING, Record("rotating", "touch2")},
                       {kGesture, GESTURE_ROTATE_END, Record("rotate_end", "touch1")}},
           false, 0);
    // Away from the pad: only the global events reach it.
    Object("obj_watch", {{kGesture, GESTURE_GLOBAL_OFFSET + GESTURE_TAP, Record("global_tap", "rawposY")},
                         {kGesture, GESTURE_GLOBAL_OFFSET + GESTURE_FLICK, Record("global_flick", "touch")},
                         {kGesture, GESTURE_GLOBAL_OFFSET + GESTURE_PINCH_END, Record("global_pinch_end", "touch1")},
                         {kGesture, GESTURE_GLOBAL_OFFSET + GESTURE_ROTATE_END, Record("global_rotate_end",
                                                                                          "touch2")}});
    Room("rm_pad", {"obj_pad", "obj_watch"});
    builder.general().room_order = {0};
    Load();
    Start();
    pad_ = watch_ = -1;
    for (int32_t id = 0; id < 200000 && (pad_ < 0 || watch_ < 0); ++id) {
      CInstance* inst = Instance_GetById(id);
      if (inst == nullptr) continue;
      (inst->i_x < 15 ? pad_ : watch_) = id;
    }
    ASSERT_GE(pad_, 0);
    ASSERT_GE(watch_, 0);
  }
  void TearDown() override {
    EventPump_SetTouchArea(0, 0);
    EventPump_Shutdown();
    StepWorld::TearDown();
  }

  // Finger events as the system would queue them: phase 0 down, 1 moved,
  // 2 up, at window pixels.
  static void Finger(int64_t id, int32_t phase, int32_t x, int32_t y) {
    ASSERT_TRUE(EventPump_PushFinger(id, phase, (float)x / kArea, (float)y / kAreaHeight));
  }
  // The pump takes the queued events, then one game step 20 ms after the
  // last.
  static void Step(int count = 1) {
    for (int i = 0; i < count; ++i) {
      EventPump_Pump();
      s_Clock += 20000;
      Run_GameStep();
    }
  }
  std::string Line(const char* name, int32_t id, double value) {
    char line[160];
    std::snprintf(line, sizeof line, "%s %d %g", name, id, value);
    return line;
  }

  int32_t pad_ = -1, watch_ = -1;
};

TEST_F(GestureRunTest, ATapOnThePad) {
  if (!EventPump_PushFinger(7, 1, 0, 0)) GTEST_SKIP() << "no SDL event queue";
  Step();
  Finger(7, 0, 50, 45);
  Step();
  Finger(7, 2, 50, 45);
  Step();
  EXPECT_TRUE(TakeLines().empty());
  // The tap waits out the double-tap time (160 ms) after the release.
  Step(9);
  EXPECT_EQ(TakeLines(), (std::vector<std::string>{Line("tap", pad_, 50), Line("global_tap", watch_, 45)}));
  EXPECT_EQ(g_EventDataMap, -1);
}

TEST_F(GestureRunTest, OlderPackagesHaveNoGestureEvents) {
  if (!EventPump_PushFinger(7, 1, 0, 0)) GTEST_SKIP() << "no SDL event queue";
  settings_.PackageV2(false);
  Step();
  Finger(7, 0, 50, 45);
  Step();
  Finger(7, 1, 90, 45);
  Step();
  Finger(7, 2, 90, 45);
  Step(12);
  EXPECT_TRUE(TakeLines().empty());
  EXPECT_TRUE(g_GestureState.tracks.empty());
  EXPECT_EQ(g_EventDataMap, -1);
  // The finger still moved the mouse.
  EXPECT_EQ(IO_DeviceMouseRawX(0), 90);
}

TEST_F(GestureRunTest, ADoubleTapOnThePad) {
  if (!EventPump_PushFinger(7, 1, 0, 0)) GTEST_SKIP() << "no SDL event queue";
  Step();
  Finger(3, 0, 50, 45);
  Step();
  Finger(3, 2, 50, 45);
  Step();
  Finger(4, 0, 55, 45);
  Step();
  Finger(4, 2, 55, 45);
  Step(12);
  EXPECT_EQ(TakeLines(), (std::vector<std::string>{Line("double_tap", pad_, 55)}));
}

TEST_F(GestureRunTest, ADragThatLeavesThePadStillReachesIt) {
  if (!EventPump_PushFinger(7, 1, 0, 0)) GTEST_SKIP() << "no SDL event queue";
  Step();
  Finger(1, 0, 50, 45);
  Step();
  Finger(1, 1, 80, 45);
  Step();
  Finger(1, 1, 200, 45);  // off the pad
  Step();
  Step();                 // still: no dragging event
  Finger(1, 1, 205, 45);  // 5 px in 20 ms: 2.5 inches a second
  Step();
  Step(2);                // still for 40 ms before the release: no flick
  Finger(1, 2, 205, 45);
  Step(12);
  EXPECT_EQ(TakeLines(), (std::vector<std::string>{Line("drag_start", pad_, 50), Line("dragging", pad_, 120),
                                                   Line("dragging", pad_, 5), Line("drag_end", pad_, 0)}));
}

TEST_F(GestureRunTest, AFastReleaseIsAFlick) {
  if (!EventPump_PushFinger(7, 1, 0, 0)) GTEST_SKIP() << "no SDL event queue";
  Step();
  Finger(2, 0, 20, 45);
  Step();
  Finger(2, 1, 40, 45);
  Step();
  Finger(2, 1, 60, 45);  // 20 px in 20 ms: 10 inches a second
  Step();
  Finger(2, 2, 60, 45);
  Step(12);
  EXPECT_EQ(TakeLines(),
            (std::vector<std::string>{Line("drag_start", pad_, 20), Line("dragging", pad_, 20),
                                      Line("drag_end", pad_, 1), Line("flick", pad_, 60),
                                      Line("global_flick", watch_, 0)}));
}

TEST_F(GestureRunTest, TwoFingersPinchOnThePad) {
  if (!EventPump_PushFinger(7, 1, 0, 0)) GTEST_SKIP() << "no SDL event queue";
  Step();
  Finger(10, 0, 20, 45);
  Finger(11, 0, 100, 45);
  Step();
  Finger(11, 1, 80, 45);  // 0.2 inch straight towards the first finger
  Step();
  Step();                 // the pinch starts with the fingers 60 px apart
  Finger(11, 1, 50, 45);
  Step();
  Finger(11, 1, 70, 45);
  Step();
  Finger(11, 2, 70, 45);
  Step();
  Finger(10, 2, 20, 45);
  Step(12);
  std::vector<std::string> pinch;
  for (const std::string& line : TakeLines())
    if (line.rfind("pinch", 0) == 0 || line.rfind("global_pinch", 0) == 0) pinch.push_back(line);
  EXPECT_EQ(pinch, (std::vector<std::string>{Line("pinch_start", pad_, 50), Line("pinch_in", pad_, 1),
                                             Line("pinch_out", pad_, 1), Line("pinch_end", pad_, 1),
                                             Line("global_pinch_end", watch_, 0)}));
}

TEST_F(GestureRunTest, TwoFingersRotateOnThePad) {
  if (!EventPump_PushFinger(7, 1, 0, 0)) GTEST_SKIP() << "no SDL event queue";
  Step();
  Finger(20, 0, 20, 45);
  Finger(21, 0, 100, 45);
  Step(9);                 // held still past the rotate time
  Finger(21, 1, 100, 60);  // 10.6 degrees about the first finger
  Step();
  Step();                  // the rotation starts
  Finger(21, 1, 95, 75);
  Step();
  Finger(21, 2, 95, 75);
  Step(12);
  std::vector<std::string> rotate;
  for (const std::string& line : TakeLines())
    if (line.find("rotat") != std::string::npos) rotate.push_back(line);
  EXPECT_EQ(rotate, (std::vector<std::string>{Line("rotate_start", pad_, 60), Line("rotating", pad_, 1),
                                              Line("rotate_end", pad_, 0), Line("global_rotate_end", watch_, 1)}));
}

}  // namespace
