// Instance state: bounding boxes in both rounding modes and at an angle,
// speed and direction with their snapping, friction and gravity, alarms,
// paths with their four end actions, and the rounding rules of the built-in
// variable setters against Python's round() and numpy's float32.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "object_world.h"
#include "python_oracle.h"
#include "sprite_fixture.h"
#include "game/event_passes.h"
#include "game/builtin_var_rules.h"
#include "runner/options_chunk.h"
#include "world/paths.h"

namespace {

// The fixture gives each test object 0 with no parent, so a test can call Create(0) at once.
// Sprites, paths and settings outlive a single instance, so TearDown resets them before the base
// class takes the world down. That is why tests can rely on index 0 for both their sprite and
// their path.
class InstanceStateTest : public objtest::World {
 protected:
  void SetUp() override {
    World::SetUp();
    AddObject(0, -1, "obj");
  }
  void TearDown() override {
    Sprite_Reset();
    Path_FreeAll();
    settings_.CollisionTreeBoxes(false);
    World::TearDown();
  }
  // Path 0: the open straight line between two points at normal speed.
  static void MakeLine(float x1, float y1, float x2, float y2) {
    // Path_Add hands out the index, and the tests pass 0 to StartPath. This holds while each test
    // makes a single path and TearDown frees it.
    CPath* path = Path_Get(Path_Add());
    // An open path ends at its second point, so its length is just the distance between the two,
    // which the position arithmetic in the tests relies on.
    path->SetClosed(false);
    path->AddPoint(x1, y1, 100);
    path->AddPoint(x2, y2, 100);
  }
  static testsprite::Shape Shape(int32_t w, int32_t h, int32_t ox = 0, int32_t oy = 0) {
    testsprite::Shape s;
    s.frames = 1;
    s.width = w;
    s.height = h;
    s.originX = ox;
    s.originY = oy;
    s.left = 0;
    s.top = 0;
    // The edges are inclusive pixel indices, so a 16 wide sprite runs from 0 to 15.
    s.right = w - 1;
    s.bottom = h - 1;
    return s;
  }
  CInstance* WithSprite(const testsprite::Shape& shape, float x, float y) {
    testsprite::Make(0, shape);
    CInstance* i = Create(0);
    i->SetSpriteIndex(0);
    i->SetPosition(x, y);
    return i;
  }
};

// One row gives a placed sprite and the box expected for it. The edges are inclusive, and the text
// names the row when a check fails.
struct BoxCase {
  const char* what;
  float x, y;
  int32_t w, h, ox, oy;
  float xscale, yscale, angle;
  bool truncate;
  int32_t left, top, right, bottom;
};

TEST_F(InstanceStateTest, BoundingBoxes) {
  // The far edge is rounded first and only then loses one pixel. At x 10.5 and width 16 it is
  // 26.5, which rounds to the even 26 and gives 25; rounding 25.5 directly would give 26. In tree
  // mode 11.5 + 16 = 27.5 truncates to 27 and gives 26. With scale -1 the edges 50 and 34 are put
  // in order first, giving 34 to 49. At angle 90 the 32 pixel width points up the screen, so y
  // runs from -32 to -1.
  const BoxCase cases[] = {
      {"halves round to even", 10.5f, 20.5f, 16, 16, 0, 0, 1, 1, 0, false, 10, 20, 25, 35},
      {"halves truncate in tree mode", 11.5f, 20.5f, 16, 16, 0, 0, 1, 1, 0, true, 11, 20, 26, 35},
      {"odd halves round up", 11.5f, 21.5f, 16, 16, 0, 0, 1, 1, 0, false, 12, 22, 27, 37},
      {"origin shifts the box", 100, 50, 32, 16, 16, 8, 1, 1, 0, false, 84, 42, 115, 57},
      {"scale 2", 0, 0, 16, 16, 0, 0, 2, 2, 0, false, 0, 0, 31, 31},
      {"scale -1 swaps before the last pixel goes", 50, 50, 16, 16, 0, 0, -1, 1, 0, false, 34, 50, 49, 65},
      {"angle 90", 0, 0, 32, 16, 0, 0, 1, 1, 90, false, 0, -32, 15, -1},
  };
  for (const BoxCase& c : cases) {
    // The mode is set before the box is first asked for, because Box() keeps its result until
    // something marks it dirty again.
    settings_.CollisionTree(c.truncate);
    CInstance* i = WithSprite(Shape(c.w, c.h, c.ox, c.oy), c.x, c.y);
    i->SetImageXScale(c.xscale);
    i->SetImageYScale(c.yscale);
    i->SetImageAngle(c.angle);
    const int32_t* b = i->Box();
    EXPECT_EQ(b[0], c.left) << c.what;
    EXPECT_EQ(b[1], c.top) << c.what;
    EXPECT_EQ(b[2], c.right) << c.what;
    EXPECT_EQ(b[3], c.bottom) << c.what;
    EXPECT_FALSE(i->bboxDirty);
  }
  // Leaves tree mode off whatever the last row of the table asked for.
  settings_.CollisionTree(false);
}

TEST_F(InstanceStateTest, BoxWithoutSpriteIsThePositionTruncated) {
  CInstance* i = Create(0);
  i->SetPosition(-3.7f, 8.9f);
  const int32_t* b = i->Box();
  // Truncation goes toward zero: -3.7 gives -3, where floor or rounding would give -4. Left equals
  // right and top equals bottom, so the box is a single point.
  EXPECT_EQ(b[0], -3);
  EXPECT_EQ(b[2], -3);
  EXPECT_EQ(b[1], 8);
  EXPECT_EQ(b[3], 8);
  EXPECT_EQ(i->i_precise, 0);
}

TEST_F(InstanceStateTest, SpeedAndDirectionFollowEachOther) {
  CInstance* i = Create(0);
  i->SetHSpeed(3);
  EXPECT_FLOAT_EQ(i->i_speed, 3);
  EXPECT_FLOAT_EQ(i->i_direction, 0);
  i->SetVSpeed(-4);
  // Speed and direction are derived from both components: 3 and -4 give 5. Negative vspeed points
  // up the screen, so the angle is positive, about 53.13 degrees.
  EXPECT_FLOAT_EQ(i->i_speed, 5);
  EXPECT_NEAR(i->i_direction, 53.13, 0.01);

  // Directions are stored in the range from 0 up to but not including 360: 450 loses one turn, -90
  // gains one, and 360 itself becomes 0.
  struct { float in, stored; } directions[] = {{450, 90}, {-90, 270}, {720, 0}, {360, 0}, {359.5f, 359.5f}};
  for (auto d : directions) {
    i->SetDirection(d.in);
    EXPECT_FLOAT_EQ(i->i_direction, d.stored) << d.in;
  }
  // An infinite direction ends (the reduction loops would not).
  i->SetDirection(INFINITY);
  EXPECT_TRUE(std::isnan(i->i_direction));
  // Direction 90 at speed 5: hspeed snaps to exactly 0.
  i->SetDirection(90);
  // The cosine of 90 degrees is not exactly 0 in floating point, so without the snap a tiny hspeed
  // would remain. The speed of 5 has survived all the direction changes above, the infinite one
  // included.
  EXPECT_EQ(i->i_hspeed, 0.0f);
  EXPECT_FLOAT_EQ(i->i_vspeed, -5);
  // The same speed again recomputes nothing.
  i->i_hspeed = 123;
  // The planted 123 would be overwritten if the components were derived again from speed and
  // direction.
  i->SetSpeed(5);
  EXPECT_EQ(i->i_hspeed, 123);
}

TEST_F(InstanceStateTest, FrictionAndGravity) {
  CInstance* i = Create(0);
  i->SetSpeed(0.3f);
  i->i_friction = 0.5f;
  // Friction larger than the speed stops the instance: 0.3 - 0.5 ends at 0, not at -0.2, which
  // would send it backwards.
  i->ApplyFrictionAndGravity();
  EXPECT_EQ(i->i_speed, 0.0f);
  EXPECT_EQ(i->i_hspeed, 0.0f);

  i->SetSpeed(2);
  i->ApplyFrictionAndGravity();
  EXPECT_FLOAT_EQ(i->i_speed, 1.5f);

  CInstance* falling = Create(0);
  falling->i_gravity = 1;
  falling->i_gravitydir = 270;
  falling->ApplyFrictionAndGravity();
  // Each call adds 1 along direction 270, which is down the screen and so positive vspeed. Two
  // calls give 2, and the direction is kept in step with the new components.
  falling->ApplyFrictionAndGravity();
  EXPECT_FLOAT_EQ(falling->i_vspeed, 2);
  EXPECT_FLOAT_EQ(falling->i_direction, 270);
}

TEST_F(InstanceStateTest, AlarmsOutsideTheTwelve) {
  CInstance* i = Create(0);
  i->SetAlarm(11, 7);
  // Valid indices are 0 to 11. The two writes outside them must leave alarm 11 at 7, and reading
  // such an index gives -1, the same value an unset alarm has.
  i->SetAlarm(12, 9);
  i->SetAlarm(-1, 9);
  EXPECT_EQ(i->GetAlarm(11), 7);
  EXPECT_EQ(i->GetAlarm(12), -1);
  EXPECT_EQ(i->GetAlarm(-1), -1);
}

TEST_F(InstanceStateTest, PathEndActions) {
  MakeLine(0, 0, 100, 0);
  // On a path of length 100 a speed of 3 moves the position by 0.03. From 0.99 that reaches 1.02,
  // which becomes 1 when stopping and 0.02 when wrapping. At speed 6 it reaches 1.05, which
  // reverses to 0.95. Going backwards, 0.01 - 0.03 = -0.02 wraps to 0.98.
  struct Case {
    int32_t endAction;
    float speed, start;
    float position, pathSpeed;
    int32_t pathIndex;
    bool ended;
  } cases[] = {
      {0, 3, 0.99f, 1.0f, 3, -1, true},        // stop at the end
      {1, 3, 0.99f, 0.02f, 3, 0, true},        // restart
      {2, 3, 0.99f, 0.02f, 3, 0, true},        // continue from the end
      {3, 6, 0.99f, 0.95f, -6, 0, true},       // reverse
      {0, 3, 0.50f, 0.53f, 3, 0, false},       // inside the path
      {1, -3, 0.01f, 0.98f, -3, 0, true},      // restart backwards
  };
  for (const Case& c : cases) {
    CInstance* i = Create(0);
    i->StartPath(0, c.speed, 1, 0, false, c.endAction);
    ASSERT_EQ(i->i_pathindex, 0);
    // Set after StartPath, which chooses a starting position of its own.
    i->i_pathposition = c.start;
    bool ended = i->AdvancePath();
    EXPECT_EQ(ended, c.ended) << c.endAction;
    EXPECT_NEAR(i->i_pathposition, c.position, 1e-5) << c.endAction;
    EXPECT_FLOAT_EQ(i->i_pathspeed, c.pathSpeed) << c.endAction;
    EXPECT_EQ(i->i_pathindex, c.pathIndex) << c.endAction;
    // Path movement leaves the ordinary speed at 0; otherwise the motion pass would move the
    // instance a second time.
    EXPECT_EQ(i->i_speed, 0.0f);
    if (c.endAction == 2) {
      EXPECT_FLOAT_EQ(i->i_pathxstart, 100);  // the path moved on by its length
      EXPECT_NEAR(i->i_x, 102, 1e-3);
    }
  }
}

TEST_F(InstanceStateTest, StartPathPlacesOrKeepsTheInstance) {
  MakeLine(10, 20, 110, 20);
  CInstance* absolute = Create(0);
  absolute->StartPath(0, 2, 1, 0, false, 0);
  EXPECT_FLOAT_EQ(absolute->i_x, 10);
  EXPECT_FLOAT_EQ(absolute->i_y, 20);
  CInstance* backwards = Create(0);
  // A negative speed starts from the far end of the path, at position 1.
  backwards->StartPath(0, -2, 1, 0, false, 0);
  EXPECT_FLOAT_EQ(backwards->i_x, 110);
  EXPECT_FLOAT_EQ(backwards->i_pathposition, 1);
  CInstance* relative = Create(0);
  relative->SetPosition(5, 5);
  relative->StartPath(0, 2, 1, 0, true, 0);
  EXPECT_FLOAT_EQ(relative->i_x, 5);
  // A speed of 2 on a length of 100 advances the position by 0.02, or 2 pixels, so 5 becomes 7.
  // The absolute form would have given 12.
  relative->AdvancePath();
  EXPECT_FLOAT_EQ(relative->i_x, 7);  // moved along the path from where it stood
  EXPECT_FLOAT_EQ(relative->i_direction, 0);
  CInstance* missing = Create(0);
  // Neither a path index that does not exist nor a negative scale starts a path; the index stays
  // -1.
  missing->StartPath(7, 2, 1, 0, false, 0);
  EXPECT_EQ(missing->i_pathindex, -1);
  CInstance* negativeScale = Create(0);
  negativeScale->StartPath(0, 2, -1, 0, false, 0);
  EXPECT_EQ(negativeScale->i_pathindex, -1);
}

// The motion pass: friction and gravity, the path step with its end event,
// then the move by the speeds.
TEST_F(InstanceStateTest, MotionPassRaisesTheEndOfPathEvent) {
  // The path is 10 long, so speed 6 covers 0.6 of it per pass. The first pass stops at x 6, and
  // the second would reach 1.2 and is held at the end, x 10.
  MakeLine(0, 0, 10, 0);
  AddEvent(0, EV_OTHER, 8, 77);
  CInstance* walker = Create(0);
  walker->StartPath(0, 6, 1, 0, false, 0);
  CInstance* mover = Create(0);
  mover->SetHSpeed(2);
  mover->i_gravity = 1;
  mover->i_gravitydir = 270;
  HandleInstanceMovement(true);
  EXPECT_FLOAT_EQ(walker->i_x, 6);
  EXPECT_TRUE(ran.empty());
  HandleInstanceMovement(true);
  EXPECT_FLOAT_EQ(walker->i_x, 10);
  EXPECT_EQ(walker->i_pathindex, -1);
  // Both instances have object 0 and so share the event, yet it ran once: the mover follows no
  // path and raises nothing.
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_EQ(ran[0].code, 77);
  EXPECT_FLOAT_EQ(mover->i_x, 4);
  EXPECT_FLOAT_EQ(mover->i_y, 3);  // vspeed 1, then 2
}

// The rounding rules against Python: round() for integer fields, round of
// the float32 narrowing for the instance's integer fields and flags.
TEST_F(InstanceStateTest, RoundingRulesMatchPython) {
  // The halves separate rounding to even from rounding away from zero: 0.5 gives 0 and 2.5 gives
  // 2. The large values separate the two rules: 16777217 does not fit a float32 and narrows to
  // 16777216, while 16777219 becomes 16777220.
  const double values[] = {0.5, 1.5, 2.5, -0.5, -1.5, 10.5, 11.5, 0.49999999, 0.51, -2.5, 16777217.0,
                           16777219.0, 123456789.5, 2.4999999999, -0.0001, 1e9 + 0.5, 33554435.0};
  std::ostringstream in;
  // Seventeen significant digits are enough for Python to read back the identical double.
  in.precision(17);
  for (double v : values) in << v << "\n";
  // The two flags differ for negative values: -1.5 rounds to -2, which is not above 0.5 but is not
  // zero either, so they print 0 and 1.
  const char program[] = R"(
import sys, numpy
for line in sys.stdin:
    v = float(line)
    r = round(v)
    n = round(float(numpy.float32(v)))
    print(r, n, 1 if r > 0.5 else 0, 1 if n != 0 else 0)
)";
  const std::vector<std::string> lines = oracle::RunPython(program, in.str());
  ASSERT_EQ(lines.size(), std::size(values));
  for (size_t k = 0; k < lines.size(); ++k) {
    const double v = values[k];
    std::ostringstream got;
    // The results are compared as text, so the order and the single spaces must match the Python
    // print call.
    got << BuiltinVar_Round(v) << " " << BuiltinVar_NarrowRound(v) << " " << BuiltinVar_FlagRounded(v) << " "
        << BuiltinVar_FlagNonZero(v);
    EXPECT_EQ(got.str(), lines[k]) << "value " << v;
  }
}

}  // namespace
