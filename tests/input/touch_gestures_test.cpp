// The touch tracks and the six gesture recognisers, driven by synthesized
// pointer tracks and an injected clock at 100 DPI (0.1 inch = 10 pixels):
// each threshold just below and just above its limit. Expected angles and
// scales come from a Python model of the geometry (atan2 of the finger pair,
// ratios of hypotenuses), not from the runtime.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "input/input_state.h"
#include "input/touch_gestures.h"
#include "interaction_state.h"
#include "run_settings_builder.h"

namespace {

struct Logged {
  int64_t time;
  GestureEvent event;
};

std::vector<Logged> s_Log;
int64_t s_Now = 0;

void Capture() {
  for (const GestureEvent& e : g_GestureState.events) s_Log.push_back({s_Now, e});
}

double Key(const GestureEvent& e, const char* name) {
  for (const GestureEventKey& k : e.keys)
    if (std::strcmp(k.name, name) == 0) return k.value;
  ADD_FAILURE() << "no key " << name;
  return -12345.0;
}

class GestureRecognisers : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.FreshInputState();
    settings_.FreshGestures(100.0, 100.0);
    s_Log.clear();
  }

  // Pointer `device` held (or not) at a window position, as the step sees it.
  void Pointer(int32_t device, bool held, int32_t x, int32_t y) { pointers_.Pointer(device, held, x, y); }
  static void StepAt(int64_t now) {
    s_Now = now;
    Gesture_Step(now, Capture);
  }
  // The logged events of the given numbers, in order.
  static std::vector<Logged> Of(std::initializer_list<int32_t> types) {
    std::vector<Logged> out;
    for (const Logged& l : s_Log)
      for (int32_t t : types)
        if (l.event.type == t) out.push_back(l);
    return out;
  }

  harness::RunSettings settings_;
  harness::InteractionState pointers_;
};

TEST_F(GestureRecognisers, TheRingKeepsTheNewest64SamplesAndTheStartApart) {
  // One pixel to the right every 10 ms: 65 samples.
  for (int32_t i = 0; i < 65; ++i) {
    Pointer(0, true, 10 + i, 20);
    StepAt(i * 10000);
  }
  ASSERT_EQ(g_GestureState.tracks.size(), 1u);
  const TouchTrack& track = *g_GestureState.tracks[0];
  EXPECT_EQ(track.start.x, 10);
  EXPECT_EQ(track.start.time, 0);
  const TouchSample* s = track.Newest();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->x, 74);
  EXPECT_FLOAT_EQ(s->inchX, 0.74f);
  // 0.01 inch in 0.01 s.
  EXPECT_NEAR(s->speedX, 1.0f, 1e-4);
  EXPECT_FLOAT_EQ(s->speedY, 0.0f);
  int32_t held = 1;
  const TouchSample* oldest = s;
  while (const TouchSample* before = track.Previous(oldest)) {
    oldest = before;
    ++held;
  }
  EXPECT_EQ(held, 64);
  EXPECT_EQ(oldest->x, 11);  // the first sample went, the second is the oldest
}

TEST_F(GestureRecognisers, ATapComesWhenTheDoubleTapTimeHasPassedSinceTheRelease) {
  struct Case {
    int64_t afterRelease;
    bool tap;
  };
  for (const Case c : {Case{160000, false}, Case{160001, true}}) {
    SCOPED_TRACE(c.afterRelease);
    SetUp();
    Pointer(0, true, 50, 60);
    StepAt(0);
    Pointer(0, false, 50, 60);
    StepAt(10000);
    StepAt(10000 + c.afterRelease);
    const auto taps = Of({GESTURE_TAP});
    ASSERT_EQ(taps.size(), c.tap ? 1u : 0u);
    if (c.tap) {
      EXPECT_EQ(Key(taps[0].event, "rawposX"), 50);
      EXPECT_EQ(Key(taps[0].event, "rawposY"), 60);
      EXPECT_EQ(Key(taps[0].event, "touch"), 0);
      // A tap has not moved: its differences are 0.
      EXPECT_EQ(Key(taps[0].event, "rawdiffX"), 0);
      EXPECT_EQ(Key(taps[0].event, "diffY"), 0);
      EXPECT_EQ(taps[0].event.keys.size(), 14u);
    }
    EXPECT_TRUE(Of({GESTURE_DOUBLE_TAP, GESTURE_DRAG_START}).empty());
  }
}

TEST_F(GestureRecognisers, ASecondPressNearAndSoonEnoughIsADoubleTap) {
  struct Case {
    int32_t offset;       // pixels from the first press
    int64_t secondPress;  // after the first release
    bool doubleTap;
  };
  for (const Case c : {Case{9, 40000, true}, Case{11, 40000, false}, Case{0, 160000, true}, Case{0, 160001, false}}) {
    SCOPED_TRACE(testing::Message() << c.offset << " px, " << c.secondPress << " us");
    SetUp();
    Pointer(0, true, 50, 60);
    StepAt(0);
    Pointer(0, false, 50, 60);
    StepAt(10000);
    const int64_t press = 10000 + c.secondPress;
    Pointer(0, true, 50 + c.offset, 60);
    StepAt(press);
    Pointer(0, false, 50 + c.offset, 60);
    StepAt(press + 10000);
    StepAt(press + 400000);
    const auto doubles = Of({GESTURE_DOUBLE_TAP});
    const auto taps = Of({GESTURE_TAP});
    if (c.doubleTap) {
      ASSERT_EQ(doubles.size(), 1u);
      EXPECT_EQ(doubles[0].time, press + 10000);  // at the second release
      EXPECT_EQ(Key(doubles[0].event, "rawposX"), 50 + c.offset);
      EXPECT_TRUE(taps.empty());
    } else {
      EXPECT_TRUE(doubles.empty());
      // The first press is a tap when the second comes; the second is a tap
      // of its own after its wait.
      ASSERT_EQ(taps.size(), 2u);
      EXPECT_EQ(taps[0].time, press);
      EXPECT_EQ(taps[1].time, press + 400000);
    }
  }
}

TEST_F(GestureRecognisers, HoldingPastTheDragTimeOrMovingPastTheDragDistanceStartsADrag) {
  struct Case {
    int64_t at;
    int32_t moved;
    bool drag;
  };
  for (const Case c : {Case{160000, 0, false}, Case{160001, 0, true}, Case{10000, 9, false}, Case{10000, 11, true}}) {
    SCOPED_TRACE(testing::Message() << c.at << " us, " << c.moved << " px");
    SetUp();
    Pointer(0, true, 50, 60);
    StepAt(0);
    Pointer(0, true, 50 + c.moved, 60);
    StepAt(c.at);
    const auto starts = Of({GESTURE_DRAG_START});
    ASSERT_EQ(starts.size(), c.drag ? 1u : 0u);
    if (c.drag) {
      // The drag starts where the press was.
      EXPECT_EQ(Key(starts[0].event, "rawposX"), 50);
      EXPECT_EQ(Key(starts[0].event, "rawdiffX"), 0);
    }
    EXPECT_TRUE(Of({GESTURE_DRAGGING, GESTURE_TAP}).empty());
  }
}

TEST_F(GestureRecognisers, ADoubleTapHeldTooLongIsATapAndADrag) {
  Pointer(0, true, 50, 60);
  StepAt(0);
  Pointer(0, false, 50, 60);
  StepAt(10000);
  Pointer(0, true, 52, 60);
  StepAt(50000);  // the double tap starts here
  StepAt(50000 + 160001);
  const auto events = Of({GESTURE_TAP, GESTURE_DRAG_START, GESTURE_DOUBLE_TAP});
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event.type, GESTURE_TAP);
  EXPECT_EQ(events[1].event.type, GESTURE_DRAG_START);
  EXPECT_EQ(Key(events[1].event, "rawposX"), 52);
}

TEST_F(GestureRecognisers, DraggingReportsEachMoveAndTheDragEndsWithTheRelease) {
  Pointer(0, true, 50, 60);
  StepAt(0);
  Pointer(0, true, 80, 60);
  StepAt(10000);  // drag start
  StepAt(20000);  // no move: no dragging event
  Pointer(0, true, 82, 65);
  StepAt(30000);
  Pointer(0, false, 82, 65);
  StepAt(40000);
  EXPECT_EQ(Of({GESTURE_DRAG_START}).size(), 1u);
  const auto dragging = Of({GESTURE_DRAGGING});
  ASSERT_EQ(dragging.size(), 1u);
  EXPECT_EQ(dragging[0].time, 30000);
  EXPECT_EQ(Key(dragging[0].event, "rawposX"), 82);
  EXPECT_EQ(Key(dragging[0].event, "rawdiffX"), 2);
  EXPECT_EQ(Key(dragging[0].event, "rawdiffY"), 5);
  const auto ends = Of({GESTURE_DRAG_END});
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].time, 40000);
  EXPECT_EQ(Key(ends[0].event, "rawposY"), 65);
  // The last move, 5.39 px in 10 ms, is 5.39 inches a second.
  EXPECT_EQ(Key(ends[0].event, "isflick"), 1);
  // A gesture's events all carry its id; the drag is the press's second
  // gesture.
  EXPECT_EQ(Key(ends[0].event, "gesture"), Key(dragging[0].event, "gesture"));
  EXPECT_TRUE(g_GestureState.active.empty());
}

TEST_F(GestureRecognisers, AFlickNeedsTheLastMoveAboveTheFlickSpeed) {
  struct Case {
    int64_t lastStep;  // the release comes this long after a 2 px move
    bool flick;
  };
  for (const Case c : {Case{9999, true}, Case{10001, false}}) {
    SCOPED_TRACE(c.lastStep);
    SetUp();
    Pointer(0, true, 50, 60);
    StepAt(0);
    Pointer(0, true, 80, 60);
    StepAt(10000);
    Pointer(0, true, 82, 60);
    StepAt(20000);
    Pointer(0, false, 82, 60);
    StepAt(20000 + c.lastStep);
    const auto ends = Of({GESTURE_DRAG_END});
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(Key(ends[0].event, "isflick"), c.flick ? 1 : 0);
    EXPECT_EQ(ends[0].event.keys.size(), 15u);
    const auto flicks = Of({GESTURE_FLICK});
    ASSERT_EQ(flicks.size(), c.flick ? 1u : 0u);
    if (c.flick) {
      EXPECT_EQ(flicks[0].time, ends[0].time);
    }
  }
}

TEST_F(GestureRecognisers, APinchStartsWhenAFingerMovesFarEnoughTowardsTheOther) {
  struct Case {
    int32_t dx, dy;  // the second finger's move
    bool pinch;
  };
  // (-20, 16) is 43.7 degrees off the line from the moved finger to the
  // other, (-20, 17) 45.8: the limit is 45. 9 px is below the pinch
  // distance, 11 above.
  for (const Case c : {Case{-20, 16, true}, Case{-20, 17, false}, Case{-9, 0, false}, Case{-11, 0, true},
                       Case{11, 0, true}, Case{0, 30, false}}) {
    SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
    SetUp();
    Pointer(0, true, 100, 100);
    Pointer(1, true, 300, 100);
    StepAt(0);
    Pointer(1, true, 300 + c.dx, 100 + c.dy);
    StepAt(10000);
    StepAt(20000);
    const auto starts = Of({GESTURE_PINCH_START});
    ASSERT_EQ(starts.size(), c.pinch ? 1u : 0u);
    if (!c.pinch) continue;
    const GestureEvent& e = starts[0].event;
    EXPECT_EQ(starts[0].time, 20000);
    EXPECT_EQ(e.keys.size(), 23u);
    EXPECT_EQ(Key(e, "touch1"), 0);
    EXPECT_EQ(Key(e, "touch2"), 1);
    EXPECT_EQ(Key(e, "rawposX2"), 300 + c.dx);
    EXPECT_FLOAT_EQ((float)Key(e, "rawmidpointX"), (100.0f + 300 + c.dx) / 2.0f);
    EXPECT_EQ(Key(e, "relativescale"), 1);
    EXPECT_EQ(Key(e, "absolutescale"), 1);
  }
}

TEST_F(GestureRecognisers, APinchReportsItsScalesAndEndsWithAFinger) {
  Pointer(0, true, 100, 100);
  Pointer(1, true, 300, 100);
  StepAt(0);
  Pointer(1, true, 280, 100);
  StepAt(10000);
  StepAt(20000);  // pinch start: the distance is measured here
  StepAt(30000);  // no move: no event
  Pointer(1, true, 320, 100);
  StepAt(40000);
  Pointer(1, true, 250, 100);
  StepAt(50000);
  Pointer(1, false, 250, 100);
  StepAt(60000);
  const auto pinch = Of({GESTURE_PINCH_START, GESTURE_PINCH_IN, GESTURE_PINCH_OUT, GESTURE_PINCH_END});
  ASSERT_EQ(pinch.size(), 4u);
  EXPECT_EQ(pinch[1].event.type, GESTURE_PINCH_OUT);
  EXPECT_NEAR(Key(pinch[1].event, "relativescale"), 1.2222222222222223, 1e-5);
  EXPECT_NEAR(Key(pinch[1].event, "absolutescale"), 1.2222222222222223, 1e-5);
  EXPECT_EQ(pinch[2].event.type, GESTURE_PINCH_IN);
  EXPECT_NEAR(Key(pinch[2].event, "relativescale"), 0.6818181818181818, 1e-5);
  EXPECT_NEAR(Key(pinch[2].event, "absolutescale"), 0.8333333333333333, 1e-5);
  // The midpoint keys keep the start's midpoint.
  EXPECT_EQ(Key(pinch[2].event, "rawmidpointX"), 190);
  EXPECT_EQ(pinch[3].event.type, GESTURE_PINCH_END);
  EXPECT_EQ(pinch[3].time, 60000);
  EXPECT_EQ(Key(pinch[3].event, "relativescale"), 1);
}

TEST_F(GestureRecognisers, ARotateStartsPastTheRotateAngleWithinTheRotateTime) {
  struct Case {
    int32_t y;  // the second finger's end: 4.88 or 5.11 degrees turned
    bool rotate;
  };
  for (const Case c : {Case{85, false}, Case{89, true}}) {
    SCOPED_TRACE(c.y);
    SetUp();
    Pointer(0, true, 100, 100);
    Pointer(1, true, 1100, 100);
    for (int64_t t = 0; t <= 140000; t += 20000) StepAt(t);
    Pointer(1, true, 1096, 100 + c.y);
    StepAt(160000);
    StepAt(180000);
    const auto starts = Of({GESTURE_ROTATE_START});
    ASSERT_EQ(starts.size(), c.rotate ? 1u : 0u);
    EXPECT_TRUE(Of({GESTURE_PINCH_START}).empty());
    if (!c.rotate) continue;
    EXPECT_EQ(starts[0].time, 180000);
    EXPECT_EQ(Key(starts[0].event, "relativeangle"), 0);
    EXPECT_EQ(Key(starts[0].event, "rawpivotX"), 598);
    Pointer(1, true, 1080, 300);
    StepAt(200000);
    Pointer(1, false, 1080, 300);
    StepAt(220000);
    const auto rotating = Of({GESTURE_ROTATING});
    ASSERT_EQ(rotating.size(), 1u);
    EXPECT_NEAR(Key(rotating[0].event, "relativeangle"), -6.42837893310444, 1e-3);
    EXPECT_NEAR(Key(rotating[0].event, "absoluteangle"), -6.42837893310444, 1e-3);
    const auto ends = Of({GESTURE_ROTATE_END});
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_NEAR(Key(ends[0].event, "absoluteangle"), -6.42837893310444, 1e-3);
  }
}

TEST_F(GestureRecognisers, ARotationAcrossTheZeroAngleIsASmallStep) {
  // The second finger below the first, turning from left of straight down
  // (354.3 degrees) past it: 359.7 degrees, then 0.29.
  Pointer(0, true, 100, 100);
  Pointer(1, true, 0, 1100);
  for (int64_t t = 0; t <= 140000; t += 20000) StepAt(t);
  Pointer(1, true, 95, 1100);
  StepAt(160000);
  StepAt(180000);
  ASSERT_EQ(Of({GESTURE_ROTATE_START}).size(), 1u);
  Pointer(1, true, 105, 1100);
  StepAt(200000);
  const auto rotating = Of({GESTURE_ROTATING});
  ASSERT_EQ(rotating.size(), 1u);
  EXPECT_NEAR(Key(rotating[0].event, "relativeangle"), 0.5729530205541096, 1e-3);
}

TEST_F(GestureRecognisers, TheClockAndDpiCanBeInjected) {
  settings_.FreshGestures(0.0, 0.0, [] { return (int64_t)123456789; });
  EXPECT_EQ(Gesture_Now(), 123456789);
  // Without a readable screen the DPI is 96.
  EXPECT_GT(Gesture_DpiX(), 0.0);
  settings_.FreshGestures(200.0, 50.0);
  EXPECT_EQ(Gesture_DpiX(), 200.0);
  EXPECT_EQ(Gesture_DpiY(), 50.0);
}

}  // namespace
