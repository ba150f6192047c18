/*
 * Moves an instance toward a goal by straight or obstacle-avoiding steps, builds whole paths by
 * repeating those steps, and forbids the grid cells an instance covers. The path builders move the
 * real instance step by step, collect its positions in a PlannedWay, write them to the path once
 * and then put the instance back. Collision tests for the steps go through Motion_IsFree. The
 * avoiding steps share one set of settings, s_Potential, so a change through
 * Motion_PotentialSettings applies to every instance.
 */
#include "game/motion_planning.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "game/collision_queries.h"
#include "game/instance.h"
#include "world/mp_grid.h"
#include "world/paths.h"

namespace {

constexpr double kPi = 3.1415927;
constexpr int32_t kAllInstances = -3;

struct PotentialSettings {
  double maxRotation = 30.0;
  double rotationStep = 10.0;
  double lookAhead = 3.0;
  bool onTheSpot = true;
};
PotentialSettings s_Potential;

// The instance's place and direction, put back after a path was planned on
// trial.
struct SavedPlace {
  float x, y, direction;
  explicit SavedPlace(const CInstance* instance)
      : x(instance->i_x), y(instance->i_y), direction(instance->i_direction) {}
  void Restore(CInstance* instance) const {
    instance->SetPosition(x, y);
    instance->SetDirection(direction);
  }
};

// The points of a planned path with its running length: the path is written
// once, when planning ends.
struct PlannedWay {
  std::vector<PathControlPoint> points;
  double length = 0.0;
  void Add(float x, float y) {
    if (!points.empty()) length += std::hypot((double)x - points.back().x, (double)y - points.back().y);
    points.push_back({x, y, 100.0f});
  }
};

void MoveToward(CInstance* instance, float tx, float ty) {
  // The direction is taken before the move: afterwards both points would be the same and the
  // result would be 0.
  instance->SetDirection((float)Motion_PointDirection(instance->i_x, instance->i_y, tx, ty));
  instance->SetPosition(tx, ty);
}

bool TryDirection(CInstance* instance, double direction, float speed, int32_t object, bool checkAll) {
  if (Motion_AngleDifference(direction, instance->i_direction) > s_Potential.maxRotation) return false;
  const double r = direction * 3.1415927410125732 / 180.0;
  const double ahead = speed * s_Potential.lookAhead;
  const double x = instance->i_x, y = instance->i_y;
  // Two places must be free: the look-ahead point and the landing point. With speed 4 and
  // look-ahead 3 these lie 12 and 4 units away; the space between them is not tested. The sine is
  // subtracted because y grows downward. The instance changes only when both tests pass, so a
  // refused direction leaves it as it was.
  if (!Motion_IsFree(instance, (float)(x + std::cos(r) * ahead), (float)(y - std::sin(r) * ahead), object, checkAll))
    return false;
  const float sx = (float)(x + std::cos(r) * speed), sy = (float)(y - std::sin(r) * speed);
  if (!Motion_IsFree(instance, sx, sy, object, checkAll)) return false;
  instance->SetDirection((float)direction);
  instance->SetPosition(sx, sy);
  return true;
}

}  // namespace

bool Motion_IsFree(CInstance* instance, float x, float y, int32_t object, bool checkAll) {
  if (object == kAllInstances) return checkAll ? Query_PlaceEmpty(instance, x, y) : Query_PlaceFree(instance, x, y);
  return !Query_PlaceMeeting(instance, object, x, y);
}

double Motion_PointDirection(double x1, double y1, double x2, double y2) {
  const double dx = x2 - x1, dy = y2 - y1;
  if (dx == 0.0) return dy > 0.0 ? 270.0 : dy < 0.0 ? 90.0 : 0.0;
  const double c = std::atan2(dy, dx) * 180.0 / kPi;
  // atan2 works with y growing downward, so the sign is turned: from (0, 0) to (1, 1) it gives 45,
  // and the result is 315, down and to the right.
  return c <= 0.0 ? -c : 360.0 - c;
}

double Motion_AngleDifference(double a, double b) {
  auto wrap = [](double v) {
    while (v < 0.0) v += 360.0;
    while (v >= 360.0) v -= 360.0;
    return v;
  };
  const double c = std::fabs(wrap(b) - wrap(a));
  // Going the short way round: 350 and 10 differ by 340 after wrapping, which becomes 20.
  return c > 180.0 ? 360.0 - c : c;
}

bool Motion_LinearStep(CInstance* instance, float x, float y, float speed, int32_t object, bool checkAll) {
  if (instance->i_x == x && instance->i_y == y) return true;
  const double dx = (double)x - instance->i_x, dy = (double)y - instance->i_y;
  const double d = std::sqrt(dx * dx + dy * dy);
  float tx = x, ty = y;
  const bool reached = speed >= d;
  if (!reached) {
    // The early return for equal positions keeps d from being zero here. From (0, 0) to (30, 40)
    // with speed 10, d is 50 and the step ends at (6, 8).
    tx = (float)(instance->i_x + dx * speed / d);
    ty = (float)(instance->i_y + dy * speed / d);
  }
  if (Motion_IsFree(instance, tx, ty, object, checkAll)) MoveToward(instance, tx, ty);
  return reached;
}

bool Motion_LinearPath(CInstance* instance, CPath* path, float x, float y, float stepSize, int32_t object,
                       bool checkAll) {
  // Written as a negated comparison so that a NaN step size is refused as well as zero and
  // negative ones.
  if (path == nullptr || !(stepSize > 0.0f)) return false;
  const SavedPlace saved(instance);
  PlannedWay way;
  bool reached = false;
  for (;;) {
    const float px = instance->i_x, py = instance->i_y;
    way.Add(px, py);
    if (Motion_LinearStep(instance, x, y, stepSize, object, checkAll)) {
      way.Add(x, y);
      reached = true;
      break;
    }
    // A blocked step leaves the instance in place, and each later step would do the same, so
    // planning ends with the points gathered so far.
    if (instance->i_x == px && instance->i_y == py) break;
  }
  path->SetPoints(std::move(way.points), CPath::kStraight, false);
  saved.Restore(instance);
  return reached;
}

void Motion_PotentialSettings(float maxRotation, float rotationStep, float lookAhead, bool onTheSpot) {
  s_Potential.maxRotation = std::max(1.0f, maxRotation);
  s_Potential.rotationStep = std::max(1.0f, rotationStep);
  s_Potential.lookAhead = std::max(1.0f, lookAhead);
  s_Potential.onTheSpot = onTheSpot;
}

bool Motion_PotentialStep(CInstance* instance, float x, float y, float speed, int32_t object, bool checkAll) {
  if (instance->i_x == x && instance->i_y == y) return true;
  const double dx = (double)x - instance->i_x, dy = (double)y - instance->i_y;
  if (speed >= std::sqrt(dx * dx + dy * dy)) {
    if (Motion_IsFree(instance, x, y, object, checkAll)) MoveToward(instance, x, y);
    return true;
  }
  const double goal = Motion_PointDirection(instance->i_x, instance->i_y, x, y);
  // Tries directions ever further from the goal, on both sides in turn: with a goal of 90 and a
  // step of 10 the order is 90, 80, 100, 70, 110 and so on. TryDirection drops those too far from
  // the current direction, so a sharp turn takes several steps.
  for (double m = 0.0; m < 180.0; m += s_Potential.rotationStep) {
    if (TryDirection(instance, goal - m, speed, object, checkAll)) return false;
    if (TryDirection(instance, goal + m, speed, object, checkAll)) return false;
  }
  if (s_Potential.onTheSpot) instance->SetDirection((float)(instance->i_direction + s_Potential.maxRotation));
  return false;
}

bool Motion_PotentialPath(CInstance* instance, CPath* path, float x, float y, float stepSize, float factor,
                          int32_t object, bool checkAll) {
  if (path == nullptr || factor < 1.0f || !(stepSize > 0.0f)) return false;
  const SavedPlace saved(instance);
  PlannedWay way;
  way.Add(instance->i_x, instance->i_y);
  // Measured before the first trial step, since the instance itself moves during planning.
  const double limit = std::hypot((double)x - instance->i_x, (double)y - instance->i_y) * factor;
  bool reached = false;
  int32_t unchanged = 0;
  for (;;) {
    const double before = way.length;
    if (Motion_PotentialStep(instance, x, y, stepSize, object, checkAll)) {
      way.Add(x, y);
      reached = true;
      break;
    }
    way.Add(instance->i_x, instance->i_y);
    // Turning on the spot adds a point but no length. Such steps are allowed for a while because a
    // later direction may be free; any real movement starts the count again.
    unchanged = way.length == before ? unchanged + 1 : 0;
    if (way.length > limit || unchanged > 100) break;
  }
  path->SetPoints(std::move(way.points), CPath::kStraight, false);
  saved.Restore(instance);
  return reached;
}

void MPGrid_AddInstances(int32_t id, CInstance* instance, bool precise) {
  CGrid* grid = MPGrid_Get(id);
  if (grid == nullptr || instance == nullptr) return;
  const int32_t* box = instance->Box();
  int32_t range[4];
  if (!grid->CellRange(box[0], box[1], box[2], box[3], range)) return;
  for (int32_t h = range[0]; h <= range[2]; ++h) {
    for (int32_t v = range[1]; v <= range[3]; ++v) {
      int32_t& cell = grid->Cell(h, v);
      if (!precise) {
        cell = MP_CELL_FORBIDDEN;
        continue;
      }
      // An already forbidden cell needs no collision test.
      if (cell == MP_CELL_FORBIDDEN) continue;
      const float x1 = (float)(grid->left + h * grid->cellWidth), y1 = (float)(grid->top + v * grid->cellHeight);
      // The rectangle ends one unit before the next cell: with left 0 and width 32, cell 1 covers
      // 32 to 63.
      const float x2 = (float)(grid->left + (h + 1) * grid->cellWidth - 1);
      const float y2 = (float)(grid->top + (v + 1) * grid->cellHeight - 1);
      if (instance->CollisionRectangle(x1, y1, x2, y2, true)) cell = MP_CELL_FORBIDDEN;
    }
  }
}
