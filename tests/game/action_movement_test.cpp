// The movement, alarm and timeline actions on the calling instance: a table
// of cases, each run on a fresh instance, against a Python model of the arrow
// grid (positions read row by row from the bottom left) and of the relative
// flag (offsets for positions; added speeds, forces and alarms).
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "action_call.h"
#include "collision_world.h"
#include "game_builtin_call.h"
#include "core/random.h"
#include "game/action_builtins.h"
#include "game/event.h"
#include "game/instance.h"
#include "python_oracle.h"
#include "script/builtin_table.h"

namespace {

// Each input line holds the action, the relative flag, eight numbers of starting state and then
// the arguments, split at blanks, so an argument must not contain one. Each output line holds ten
// numbers and an error flag. The y axis points down, hence the minus before the sine. Position 4,
// the centre, is absent from GRID because it is handled before the lookup. Example: a relative
// move to position 8 with speed 2, starting from (3, -4), has speed 5 + 2 = 7 at 45 degrees, so
// about (4.95, -4.95).
const char kModel[] = R"(
import math, sys
GRID = {0: 225, 1: 270, 2: 315, 3: 180, 5: 0, 6: 135, 7: 90, 8: 45}
def hv(speed, d):
    a = math.radians(d)
    return math.cos(a) * speed, -math.sin(a) * speed
def from_hv(h, v):
    if h == 0:
        d = 270.0 if v > 0 else 90.0 if v < 0 else 0.0
    else:
        a = math.degrees(math.atan2(v, h))
        d = 360.0 - a if a > 0 else -a
    return math.hypot(h, v), math.fmod(d, 360.0)
for line in sys.stdin:
    f = line.split()
    action, rel = f[0], f[1] == '1'
    x, y, h, v, grav, gdir, fric, alarm = map(float, f[2:10])
    a = f[10:]
    speed, d = from_hv(h, v)
    err = 0
    if action == 'action_move':
        text, s = a[0].strip('"'), float(a[1])
        if len(text) != 9:
            err = 1
        elif '1' in text:
            s = s + speed if rel else s
            pos = text.index('1')
            if pos == 4:
                speed, d = 0.0, 0.0
            else:
                speed, d = s, GRID[pos]
            h, v = hv(speed, d)
    elif action == 'action_set_motion':
        dd, s = float(a[0]), float(a[1])
        if rel:
            dh, dv = hv(s, dd)
            h, v = h + dh, v + dv
            speed, d = from_hv(h, v)
        else:
            speed, d = s, math.fmod(dd % 360.0, 360.0)
            h, v = hv(speed, d)
    elif action == 'action_set_hspeed':
        h = float(a[0]) + (h if rel else 0.0)
        speed, d = from_hv(h, v)
    elif action == 'action_set_vspeed':
        v = float(a[0]) + (v if rel else 0.0)
        speed, d = from_hv(h, v)
    elif action == 'action_reverse_xdir':
        h = -h
        speed, d = from_hv(h, v)
    elif action == 'action_reverse_ydir':
        v = -v
        speed, d = from_hv(h, v)
    elif action == 'action_set_gravity':
        gdir = float(a[0]) + (gdir if rel else 0.0)
        grav = float(a[1]) + (grav if rel else 0.0)
    elif action == 'action_set_friction':
        fric = float(a[0]) + (fric if rel else 0.0)
    elif action == 'action_move_to':
        x = float(a[0]) + (x if rel else 0.0)
        y = float(a[1]) + (y if rel else 0.0)
    elif action == 'action_set_alarm':
        steps = int(a[0])
        if int(a[1]) == 0:
            alarm = steps + alarm if rel and alarm >= 0 else steps
    print(' '.join('%.6f' % t for t in (x, y, h, v, speed, d, grav, gdir, fric, alarm)), err)
)";

// The fields up to alarm are the instance's state before the action. Speed and direction are left
// out because both the test and the model derive them from hspeed and vspeed.
struct Case {
  const char* action;
  bool relative;
  float x, y, hspeed, vspeed, gravity, gravityDirection, friction;
  // Alarm 0, where -1 means it is off.
  int32_t alarm;
  std::vector<std::string> args;  // numbers, or texts in double quotes
};

const std::vector<Case> kCases = {
    // Each grid position alone, absolute and relative to a moving instance.
    {"action_move", false, 10, 20, 0, 0, 0, 270, 0, -1, {"\"100000000\"", "3"}},
    {"action_move", false, 10, 20, 0, 0, 0, 270, 0, -1, {"\"010000000\"", "3"}},
    {"action_move", false, 10, 20, 0, 0, 0, 270, 0, -1, {"\"001000000\"", "3"}},
    {"action_move", false, 10, 20, 0, 0, 0, 270, 0, -1, {"\"000100000\"", "3"}},
    {"action_move", false, 10, 20, 2, 0, 0, 270, 0, -1, {"\"000010000\"", "3"}},
    {"action_move", false, 10, 20, 0, 0, 0, 270, 0, -1, {"\"000001000\"", "3"}},
    {"action_move", false, 10, 20, 0, 0, 0, 270, 0, -1, {"\"000000100\"", "3"}},
    {"action_move", false, 10, 20, 0, 0, 0, 270, 0, -1, {"\"000000010\"", "3"}},
    {"action_move", false, 10, 20, 0, 0, 0, 270, 0, -1, {"\"000000001\"", "2.5"}},
    {"action_move", true, 10, 20, 3, -4, 0, 270, 0, -1, {"\"000000001\"", "2"}},
    {"action_move", true, 10, 20, 1, 0, 0, 270, 0, -1, {"\"010000000\"", "-0.5"}},
    // The centre stops even when relative: the speed is applied, then zeroed.
    {"action_move", true, 10, 20, 3, 4, 0, 270, 0, -1, {"\"000010000\"", "4"}},
    // No arrow chosen: nothing; a text of 8 or 10 characters: an error.
    {"action_move", false, 10, 20, 3, 4, 0, 270, 0, -1, {"\"000000000\"", "4"}},
    {"action_move", false, 10, 20, 3, 4, 0, 270, 0, -1, {"\"00001000\"", "4"}},
    {"action_move", false, 10, 20, 3, 4, 0, 270, 0, -1, {"\"0000100000\"", "4"}},
    {"action_set_motion", false, 0, 0, 1, 1, 0, 270, 0, -1, {"30", "4"}},
    {"action_set_motion", true, 0, 0, 1, 1, 0, 270, 0, -1, {"30", "4"}},
    {"action_set_motion", true, 0, 0, 2, 0, 0, 270, 0, -1, {"180", "1"}},
    {"action_set_motion", false, 0, 0, 0, 0, 0, 270, 0, -1, {"-90", "5"}},
    {"action_set_hspeed", false, 0, 0, 1, 2, 0, 270, 0, -1, {"-3"}},
    {"action_set_hspeed", true, 0, 0, 1, 2, 0, 270, 0, -1, {"-3"}},
    {"action_set_vspeed", true, 0, 0, 1, 2, 0, 270, 0, -1, {"0.5"}},
    {"action_reverse_xdir", false, 0, 0, 1, 2, 0, 270, 0, -1, {}},
    {"action_reverse_ydir", false, 0, 0, 1, 2, 0, 270, 0, -1, {}},
    {"action_set_gravity", false, 0, 0, 0, 0, 0.5, 270, 0, -1, {"90", "0.25"}},
    {"action_set_gravity", true, 0, 0, 0, 0, 0.5, 270, 0, -1, {"90", "0.25"}},
    {"action_set_friction", true, 0, 0, 0, 0, 0, 270, 0.1f, -1, {"0.15"}},
    {"action_set_friction", false, 0, 0, 0, 0, 0, 270, 0.1f, -1, {"0.15"}},
    {"action_move_to", false, 40, 50, 0, 0, 0, 270, 0, -1, {"7", "-3"}},
    {"action_move_to", true, 40, 50, 0, 0, 0, 270, 0, -1, {"7", "-3"}},
    // A relative alarm adds to a running alarm; one that is off is set.
    {"action_set_alarm", true, 0, 0, 0, 0, 0, 270, 0, -1, {"30", "0"}},
    {"action_set_alarm", true, 0, 0, 0, 0, 0, 270, 0, 12, {"30", "0"}},
    {"action_set_alarm", false, 0, 0, 0, 0, 0, 270, 0, 12, {"30", "0"}},
};

class ActionMovementTest : public objtest::CollisionWorld {
 protected:
  void SetUp() override {
    CollisionWorld::SetUp();
    int32_t id;
    // Registers the actions only when no earlier test in this process has done so.
    if (!Function_Find("action_move", &id)) Action_RegisterFunctions();
    AddObject(0);
    room.width = 640;
    room.height = 480;
  }
  // The relative flag has no default here, so each call states which of the two behaviours it
  // tests.
  RValue Run(const char* name, CInstance* self, const std::vector<std::string>& args, bool relative) {
    return actiontest::Run(name, self, args, relative);
  }
};

// The distance between two angles the short way round, in degrees. For 359.9 and 0.1 the plain
// difference is 359.8, and the result is 360 - 359.8 = 0.2. Without this, a rounding error just
// below a full turn would count as a large one.
double AngleGap(double a, double b) {
  const double d = std::fmod(std::fabs(a - b), 360.0);
  return std::min(d, 360.0 - d);
}

TEST_F(ActionMovementTest, TheTableOfCasesFollowsTheModel) {
  // All cases go to the model in one input, one line each, so Python starts once and answer k
  // belongs to case k.
  std::string input;
  for (const Case& c : kCases) {
    std::ostringstream line;
    // The order of the fields must match the slices the model takes: f[0], f[1], f[2:10] and the
    // rest as arguments.
    line << c.action << ' ' << (c.relative ? 1 : 0) << ' ' << c.x << ' ' << c.y << ' ' << c.hspeed << ' '
         << c.vspeed << ' ' << c.gravity << ' ' << c.gravityDirection << ' ' << c.friction << ' ' << c.alarm;
    for (const std::string& a : c.args) line << ' ' << a;
    input += line.str() + "\n";
  }
  const std::vector<std::string> expected = oracle::RunPython(kModel, input);
  // A model that stopped early would give fewer lines. The test ends here rather than reading past
  // them.
  ASSERT_EQ(expected.size(), kCases.size());
  for (size_t k = 0; k < kCases.size(); ++k) {
    const Case& c = kCases[k];
    SCOPED_TRACE(std::string(c.action) + " case " + std::to_string(k));
    CInstance* self = Create(0);
    self->SetPosition(c.x, c.y);
    self->i_hspeed = c.hspeed;
    self->i_vspeed = c.vspeed;
    // Brings speed and direction into line with the components just written. A relative
    // action_move adds to the current speed, so a stale one would give a wrong sum.
    self->ComputeSpeedFromHV();
    self->i_gravity = c.gravity;
    self->i_gravitydir = c.gravityDirection;
    self->i_friction = c.friction;
    self->SetAlarm(0, c.alarm);
    // Clears reports from the case before, so that the error check below sees only this action's.
    ResetErrors();
    Run(c.action, self, c.args, c.relative);
    std::istringstream want(expected[k]);
    double x, y, h, v, speed, direction, gravity, gravityDirection, friction, alarm;
    int error;
    // The values are read in the order in which the model prints them, with the error flag last.
    want >> x >> y >> h >> v >> speed >> direction >> gravity >> gravityDirection >> friction >> alarm >> error;
    EXPECT_NEAR(self->i_x, x, 1e-3);
    EXPECT_NEAR(self->i_y, y, 1e-3);
    EXPECT_NEAR(self->i_hspeed, h, 1e-3);
    EXPECT_NEAR(self->i_vspeed, v, 1e-3);
    EXPECT_NEAR(self->i_speed, speed, 1e-3);
    // When the model gives 0 for both speed and direction, the instance is at rest and its
    // direction is not compared. In the other cases it is, through AngleGap, since 0 and 360 are
    // the same direction.
    if (speed > 1e-6 || direction > 1e-6) {
      EXPECT_LT(AngleGap(self->i_direction, direction), 1e-3);
    }
    EXPECT_NEAR(self->i_gravity, gravity, 1e-4);
    EXPECT_NEAR(self->i_gravitydir, gravityDirection, 1e-4);
    EXPECT_NEAR(self->i_friction, friction, 1e-4);
    EXPECT_EQ(self->GetAlarm(0), (int32_t)alarm);
    // Compares two truths, so it fails both when a report is lacking and when one appears that the
    // model does not expect. Only the grid texts of 8 and 10 characters expect it.
    EXPECT_EQ(ErrorLast().find("Wrong argument to action_move().") != std::string::npos, error == 1) << ErrorLast();
    // Empties the room, so the next case does not share it with this one's instance, which must
    // not be used after this.
    room.Clear();
  }
}

TEST_F(ActionMovementTest, AGridOfSeveralArrowsOnlyEverTakesOneOfThem) {
  // Bottom-left, top-right and the centre: 225 or 45 at speed 2, or a stop.
  CInstance* self = Create(0);
  std::set<int> seen;
  // The fixed seed makes the 200 choices the same on each run, so the test cannot fail by chance
  // now and then.
  Random_SetSeed(12345);
  for (int i = 0; i < 200; ++i) {
    // Each round starts from rest; otherwise a call that did nothing would leave the motion of the
    // round before and pass for a choice.
    self->i_hspeed = self->i_vspeed = 0.0f;
    self->ComputeSpeedFromHV();
    Run("action_move", self, {"\"100010001\"", "2"}, false);
    // Rounds to the nearest degree, because a float just below 225 would become 224 if it were cut
    // off.
    const int direction = (int)std::lround(self->i_direction);
    if (self->i_speed == 0.0f) {
      EXPECT_EQ(direction, 0);
      // A stop is recorded as -1, which no direction can be, so it stays apart from a move at 0
      // degrees.
      seen.insert(-1);
    } else {
      EXPECT_FLOAT_EQ(self->i_speed, 2.0f);
      EXPECT_TRUE(direction == 225 || direction == 45) << direction;
      seen.insert(direction);
    }
  }
  // All three outcomes have to occur, so an action that took the first arrow each time would fail
  // here.
  EXPECT_EQ(seen, (std::set<int>{-1, 45, 225}));
}

TEST_F(ActionMovementTest, TimelineActionsSetTheFieldsAndTheRelativeOnesAdd) {
  CInstance* self = Create(0);
  Run("action_timeline_set", self, {"3", "5", "1", "0"}, false);
  EXPECT_EQ(self->i_timelineindex, 3);
  EXPECT_FLOAT_EQ(self->i_timelineposition, 5.0f);
  EXPECT_EQ(self->i_timelinerunning, 0);  // a third argument of 1 does not start it
  EXPECT_EQ(self->i_timelineloop, 0);
  // With 0 as the third argument the timeline does run, and the fourth switches looping on. The
  // position goes back to 0, from which the two relative steps below count 2.5 and then 5.
  Run("action_timeline_set", self, {"4", "0", "0", "1"}, false);
  EXPECT_EQ(self->i_timelinerunning, 1);
  EXPECT_EQ(self->i_timelineloop, 1);
  Run("action_set_timeline_position", self, {"2.5"}, true);
  EXPECT_FLOAT_EQ(self->i_timelineposition, 2.5f);
  Run("action_set_timeline_position", self, {"2.5"}, true);
  EXPECT_FLOAT_EQ(self->i_timelineposition, 5.0f);
  Run("action_set_timeline_speed", self, {"0.5"}, true);
  // The speed of a new instance is 1, so adding 0.5 gives 1.5.
  EXPECT_FLOAT_EQ(self->i_timelinespeed, 1.5f);
  Run("action_timeline_pause", self, {}, false);
  EXPECT_EQ(self->i_timelinerunning, 0);
  Run("action_timeline_start", self, {}, false);
  EXPECT_EQ(self->i_timelinerunning, 1);
  Run("action_timeline_stop", self, {}, false);
  EXPECT_EQ(self->i_timelinerunning, 0);
  // Stopping also rewinds, from the 5 reached above to 0.
  EXPECT_FLOAT_EQ(self->i_timelineposition, 0.0f);
}

TEST_F(ActionMovementTest, SpriteActionsKeepTheFrameForANegativeSubimageAndMirrorThroughTheScales) {
  gamecall::BoxSprite(0, 8, 8);
  gamecall::BoxSprite(1, 4, 4);
  CInstance* self = At(0, 0, 0, 0);
  // Gives the frame a known value, so that the subimage of -1 below can be seen to leave it alone.
  self->i_imageindex = 0.0f;
  Run("action_sprite_set", self, {"1", "-1", "0.5"}, false);
  EXPECT_EQ(self->i_spriteindex, 1);
  EXPECT_FLOAT_EQ(self->i_imageindex, 0.0f);
  EXPECT_FLOAT_EQ(self->i_imagespeed, 0.5f);
  // The last argument, 3, mirrors both ways, which shows as a minus sign on each scale while their
  // sizes stay 2 and 3.
  Run("action_sprite_transform", self, {"2", "3", "45", "3"}, false);
  EXPECT_FLOAT_EQ(self->i_imagescalex, -2.0f);
  EXPECT_FLOAT_EQ(self->i_imagescaley, -3.0f);
  EXPECT_FLOAT_EQ(self->i_imageangle, 45.0f);
  Run("action_sprite_colour", self, {"255", "0.25"}, false);
  EXPECT_EQ(self->i_imageblend, 255u);
  EXPECT_FLOAT_EQ(self->i_imagealpha, 0.25f);
  // The one scale given replaces both, and the mirroring goes with it: -2 and -3 both become 2.
  Run("action_set_sprite", self, {"0", "2"}, false);
  EXPECT_EQ(self->i_spriteindex, 0);
  EXPECT_FLOAT_EQ(self->i_imagescalex, 2.0f);
  EXPECT_FLOAT_EQ(self->i_imagescaley, 2.0f);
}

TEST_F(ActionMovementTest, CreatingWithMotionMovesTheInstanceBeforeItsCreateEventAndRandomSkipsMissingObjects) {
  AddObject(1);
  AddObject(2);
  AddEvent(1, EV_CREATE, 0, 7);
  // The starting values of -1 cannot come from the action, so the checks also fail if the create
  // event does not run.
  float seenSpeed = -1.0f, seenDirection = -1.0f;
  actions[7] = [&](CInstance* created, CInstance*) {
    seenSpeed = created->i_speed;
    seenDirection = created->i_direction;
  };
  CInstance* self = Create(0);
  self->SetPosition(100, 100);
  // The relative flag turns 5 and -5 into offsets from the caller at (100, 100), which puts the
  // new instance at (105, 95). Speed 3 and direction 90 are taken as they are.
  Run("action_create_object_motion", self, {"1", "5", "-5", "3", "90"}, true);
  EXPECT_FLOAT_EQ(seenSpeed, 3.0f);
  EXPECT_FLOAT_EQ(seenDirection, 90.0f);
  ASSERT_EQ(room.activeInstances.count, 2);
  CInstance* made = nullptr;
  // The action's result is not used, so the new instance is found by walking the room's list for
  // object 1. The count of 2 above, caller included, means there is just one to find.
  for (CInstance* i = room.activeInstances.head; i != nullptr; i = i->roomListNext)
    if (i->object->index == 1) made = i;
  ASSERT_NE(made, nullptr);
  EXPECT_FLOAT_EQ(made->i_x, 105.0f);
  EXPECT_FLOAT_EQ(made->i_y, 95.0f);
  EXPECT_EQ(made->createDone, 1);
  // Four missing objects: nothing, and no report.
  ResetErrors();
  // The first four arguments are the objects to choose from and the last two the position. A
  // choice of -1 is passed over just like an object number that does not exist.
  Run("action_create_object_random", self, {"50", "51", "-1", "52", "0", "0"}, false);
  EXPECT_EQ(room.activeInstances.count, 2);
  EXPECT_EQ(ErrorLast(), "") << "nothing is reported";
  // One that exists among missing ones is always the one made.
  for (int i = 0; i < 5; ++i) Run("action_create_object_random", self, {"50", "2", "51", "52", "0", "0"}, false);
  // Five calls must leave five instances of object 2. Had a missing object been drawn even once,
  // the count would be lower.
  int32_t twos = 0;
  for (CInstance* i = room.activeInstances.head; i != nullptr; i = i->roomListNext) twos += i->object->index == 2;
  EXPECT_EQ(twos, 5);
  // Unlike the random form, the plain action names one object, and a missing one is reported.
  Run("action_create_object", self, {"77", "0", "0"}, false);
  EXPECT_NE(ErrorLast().find("Creating instance for non-existing object: 77"), std::string::npos) << ErrorLast();
}

}  // namespace
