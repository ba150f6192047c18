/*
 * Moves or turns one instance by trying candidate places with collision queries and writing the
 * outcome through the instance's own setters. The contact, outside and bounce moves share one test
 * that picks the free or the empty query, and one conversion from an angle to a step. Random
 * placement and the two wraps work from the size of the current room and do nothing without one.
 * The box distance changes nothing and just compares two boxes.
 */
#include "game/instance_moves.h"

#include <cmath>

#include "core/crt_compat.h"
#include "core/random.h"
#include "resources/sprite.h"
#include "resources/sprite_table.h"
#include "game/collision_queries.h"
#include "game/instance.h"
#include "world/room_services.h"

namespace {

// Degrees to radians with the single-precision value of pi.
constexpr double kRadPerDegree = (double)3.1415927f / 180.0;

constexpr float kFarAway = 1000000.0f;

// Default number of steps of the contact and outside moves.
constexpr int32_t kDefaultSteps = 1000;

// In the default rounding mode ties go to the even number, so 2.5 gives 2 and 3.5 gives 4.
int32_t RoundToInt(double v) { return Crt_DoubleToInt32(std::nearbyint(v)); }

bool PlacePasses(CInstance* instance, float x, float y, bool againstAll) {
  return againstAll ? Query_PlaceEmpty(instance, x, y) : Query_PlaceFree(instance, x, y);
}

// A mask alone is enough, since an instance without a sprite can still have a box through its
// mask.
bool HasShape(const CInstance* instance) {
  return Sprite_Get(instance->i_spriteindex) != nullptr || Sprite_Get(instance->i_maskindex) != nullptr;
}

// One pixel along a direction: (cos d, -sin d).
struct UnitStep {
  float dx, dy;
  // The sine is negated because y grows downwards in a room: direction 90 gives a step of about
  // (0, -1), which is up.
  explicit UnitStep(float direction) {
    const double a = direction * kRadPerDegree;
    dx = (float)std::cos(a);
    dy = (float)-std::sin(a);
  }
};

// A positive distance that rounds to 0, such as 0.4, gives no steps at all; 0 itself and negative
// values give the default.
int32_t StepCount(float maxdist) { return maxdist <= 0.0f ? kDefaultSteps : RoundToInt(maxdist); }

// A whole number from [lo, hi): lo plus a draw modulo the width of the range
// (the lower bound for an empty range), snapped down to the grid.
int32_t RandomCoordinate(int32_t lo, int32_t hi, int32_t snap) {
  // The width and the sum are computed unsigned, so extreme bounds wrap round instead of
  // overflowing a signed integer.
  int32_t v = (int32_t)((uint32_t)lo + Random_Int((int32_t)((uint32_t)hi - (uint32_t)lo)));
  // The floor sends negative values down as well: -5 on a grid of 16 gives -16, where an integer
  // division would give 0.
  if (snap > 0) v = snap * (int32_t)std::floor((double)v / snap);
  return v;
}

}  // namespace

void Move_Random(CInstance* instance, int32_t hsnap, int32_t vsnap, int32_t tries) {
  const CRoom* room = g_CurrentRoom;
  if (room == nullptr) return;
  int32_t xlo = 0, xhi = room->width, ylo = 0, yhi = room->height;
  if (HasShape(instance)) {
    const int32_t* box = instance->Box();
    const double x = instance->i_x, y = instance->i_y;
    // The bounds keep the box inside, not the origin. With x = 100, a box from 84 to 116 and a
    // room 640 wide, x is drawn from 16 up to 624, the places where the box touches the left and
    // the right border.
    xlo = RoundToInt(x - box[0]);
    xhi = RoundToInt(room->width + x - box[2]);
    ylo = RoundToInt(y - box[1]);
    yhi = RoundToInt(room->height + y - box[3]);
  }
  for (int32_t t = 0; t < tries; ++t) {
    // Each try makes two draws, x before y; swapping them would change the places that a given
    // random sequence leads to.
    const int32_t x = RandomCoordinate(xlo, xhi, hsnap);
    const int32_t y = RandomCoordinate(ylo, yhi, vsnap);
    if (Query_PlaceFree(instance, (float)x, (float)y)) {
      instance->SetPosition((float)x, (float)y);
      return;
    }
  }
}

void Move_Snap(CInstance* instance, float hsnap, float vsnap) {
  float x = instance->i_x, y = instance->i_y;
  // The nearest grid point may lie on either side: on a grid of 32, 45 goes to 32 and 50 goes to
  // 64.
  if (hsnap > 0.0f) x = (float)(std::nearbyint((double)x / hsnap) * hsnap);
  if (vsnap > 0.0f) y = (float)(std::nearbyint((double)y / vsnap) * vsnap);
  instance->SetPosition(x, y);
}

void Move_TowardsPoint(CInstance* instance, float x, float y, float speed) {
  // The offset to the point is first set as the speed components, which fixes the direction, and
  // SetSpeed then fixes the length. It has to come last: an offset of (30, 40) would otherwise
  // leave a speed of 50.
  instance->SetHSpeed(x - instance->i_x);
  instance->SetVSpeed(y - instance->i_y);
  instance->SetSpeed(speed);
}

void Move_Contact(CInstance* instance, float direction, float maxdist, bool againstAll) {
  const UnitStep step(direction);
  const int32_t steps = StepCount(maxdist);
  if (!PlacePasses(instance, instance->i_x, instance->i_y, againstAll)) return;
  for (int32_t i = 1; i <= steps; ++i) {
    // The next place is tested before it is taken, so the instance ends on the last place that
    // passed.
    const float x = instance->i_x + step.dx, y = instance->i_y + step.dy;
    if (!PlacePasses(instance, x, y, againstAll)) return;
    instance->SetPosition(x, y);
  }
}

bool Move_Outside(CInstance* instance, float direction, float maxdist, bool againstAll) {
  const UnitStep step(direction);
  const int32_t steps = StepCount(maxdist);
  bool passes = PlacePasses(instance, instance->i_x, instance->i_y, againstAll);
  // A place that passes at once means no move and a true result. When the steps run out, the
  // instance stays where the last step put it and the result is false.
  for (int32_t moves = 0; !passes && moves < steps; ++moves) {
    instance->SetPosition(instance->i_x + step.dx, instance->i_y + step.dy);
    passes = PlacePasses(instance, instance->i_x, instance->i_y, againstAll);
  }
  return passes;
}

void Move_Bounce(CInstance* instance, bool advanced, bool againstAll) {
  bool collided = false;
  if (!PlacePasses(instance, instance->i_x, instance->i_y, againstAll)) {
    // An instance that already overlaps something is first put back to its previous place, so that
    // the probes below start from there.
    instance->SetPosition(instance->i_xprevious, instance->i_yprevious);
    collided = true;
  }
  const float x0 = instance->i_x, y0 = instance->i_y;
  if (!advanced) {
    const float hs = instance->i_hspeed, vs = instance->i_vspeed;
    // Tests each axis alone and then both together. A blocked axis has its speed reversed; when
    // just the diagonal is blocked, as at a corner, both are. The speeds were read beforehand
    // because the setters change them.
    const bool h = PlacePasses(instance, x0 + hs, y0, againstAll);
    const bool v = PlacePasses(instance, x0, y0 + vs, againstAll);
    const bool d = PlacePasses(instance, x0 + hs, y0 + vs, againstAll);
    if (!h) {
      instance->SetHSpeed(-hs);
      if (!v) instance->SetVSpeed(-vs);
    } else if (!v) {
      instance->SetVSpeed(-vs);
    } else if (!d) {
      instance->SetHSpeed(-hs);
      instance->SetVSpeed(-vs);
    }
    return;
  }
  // The direction is rounded to a multiple of 10, so 47 gives a base of 50.
  const int32_t base = 10 * RoundToInt(instance->i_direction / 10.0);
  const float speed = instance->i_speed;
  // Probes at distance speed, turning away from base in steps of 10 degrees
  // until a place passes; the last angle probed.
  auto probe = [&](int32_t turn, bool* found) {
    int32_t angle = base;
    *found = false;
    // 35 turns of 10 degrees reach 350 degrees from base, so the circle is covered without probing
    // base itself.
    for (int32_t k = 0; k < 35 && !*found; ++k) {
      angle += turn;
      const UnitStep unit((float)angle);
      if (PlacePasses(instance, x0 + unit.dx * speed, y0 + unit.dy * speed, againstAll)) {
        *found = true;
      } else {
        // Shared by both probes: one blocked place on either side is enough to make the instance
        // turn.
        collided = true;
      }
    }
    return angle;
  };
  bool foundLow = false, foundHigh = false;
  const int32_t a1 = probe(-10, &foundLow);
  const int32_t a2 = probe(10, &foundHigh);
  // Nothing was in the way: the first place on each side passed and the instance was not put back.
  if (foundHigh && !collided) return;
  // The two angles bound the blocked sector, and the direction is mirrored about its middle. With
  // base 50 and a wall on the right that blocks the angles between -90 and 90, a1 is -90 and a2 is
  // 90, which gives 130.
  instance->SetDirection((float)(a1 + a2 + 180 - base));
}

void Move_Wrap(CInstance* instance, bool horizontal, bool vertical, float margin) {
  const CRoom* room = g_CurrentRoom;
  if (room == nullptr) return;
  const float m = margin;
  if (horizontal) {
    const float w = (float)room->width;
    // The shift is the room plus both margins: in a room 640 wide with margin 16, x = -20 becomes
    // 652. That is still within 656, so the next test does not send it back.
    if (instance->i_x < -m) instance->SetPosition(instance->i_x + w + 2 * m, instance->i_y);
    if (instance->i_x > w + m) instance->SetPosition(instance->i_x - w - 2 * m, instance->i_y);
  }
  if (vertical) {
    const float h = (float)room->height;
    if (instance->i_y < -m) instance->SetPosition(instance->i_x, instance->i_y + h + 2 * m);
    if (instance->i_y > h + m) instance->SetPosition(instance->i_x, instance->i_y - h - 2 * m);
  }
}

void Move_WrapBySprite(CInstance* instance, bool horizontal, bool vertical) {
  const CRoom* room = g_CurrentRoom;
  if (room == nullptr) return;
  const CSprite* sprite = Sprite_Get(instance->i_spriteindex);
  const float sw = sprite != nullptr ? sprite->width * instance->i_imagescalex : 0.0f;
  const float sh = sprite != nullptr ? sprite->height * instance->i_imagescaley : 0.0f;
  const float w = (float)room->width, h = (float)room->height;
  if (horizontal) {
    // The sign of the speed keeps the two tests apart. With a sprite 32 wide and a room of 640, x
    // = -1 becomes 671, which the next test would move back if it ignored the direction. An
    // instance at rest on an axis is not wrapped on it.
    if (instance->i_hspeed < 0.0f && instance->i_x < 0.0f) instance->SetPosition(w + instance->i_x + sw, instance->i_y);
    if (instance->i_hspeed > 0.0f && instance->i_x >= w) instance->SetPosition(instance->i_x - w - sw, instance->i_y);
  }
  if (vertical) {
    if (instance->i_vspeed < 0.0f && instance->i_y < 0.0f) instance->SetPosition(instance->i_x, h + instance->i_y + sh);
    if (instance->i_vspeed > 0.0f && instance->i_y >= h) instance->SetPosition(instance->i_x, instance->i_y - h - sh);
  }
}

float Move_BoxDistance(CInstance* candidate, CInstance* instance) {
  if (candidate == nullptr || candidate == instance || candidate->i_marked || candidate->i_deactivated)
    return kFarAway;
  const int32_t* a = candidate->Box();
  const int32_t* b = instance->Box();
  // The gap on one axis, 0 where the ranges overlap. It may be negative, which the squares below
  // remove: gaps of -3 and 4 give a distance of 5.
  auto gap = [](int32_t aLow, int32_t aHigh, int32_t bLow, int32_t bHigh) -> double {
    if (aHigh < bLow) return (double)aHigh - bLow;
    if (bHigh < aLow) return (double)aLow - bHigh;
    return 0.0;
  };
  const double gx = gap(a[0], a[2], b[0], b[2]);
  const double gy = gap(a[1], a[3], b[1], b[3]);
  return (float)std::sqrt(gx * gx + gy * gy);
}
