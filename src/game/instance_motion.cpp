// Instance state that hangs together: the bounding box, speed and direction,
// friction and gravity, alarms, depth and paths.
#include <cmath>

#include "core/crt_compat.h"
#include "resources/sprite.h"
#include "resources/sprite_table.h"
#include "game/collision_index.h"
#include "game/instance.h"
#include "game/skeleton_instances.h"
#include "resources/skeleton_sprite.h"
#include "game/instance_lists.h"
#include "game/object.h"
#include "game/object.h"
#include "world/paths.h"
#include "world/room_services.h"
#include "script/profiler.h"

namespace {

// Degrees to radians with the single-precision value of pi.
constexpr double kRadPerDegree = (double)3.1415927f / 180.0;

// Rounds to the nearest integer, halves to even.
double RoundEven(double v) { return std::nearbyint(v); }

// A value within 0.0001 of its nearest integer becomes that integer.
float Snap(double v) {
  // Trigonometry leaves tiny remainders that would otherwise pass for motion: at speed 5 and
  // direction 90 the cosine term is about -2e-7 and becomes 0, and 4.99995 becomes 5.
  double r = RoundEven(v);
  return (float)(std::fabs(v - r) < 0.0001 ? r : v);
}

}  // namespace

// ---- bounding box ----

void CInstance::Compute_BoundingBox(bool updateIndex) {
  // Picks one of three sources for the box: the posed skeleton, a single point, or the sprite's
  // box scaled and turned about its origin. Right and bottom are inclusive. The old box is saved
  // first because the collision index is handed it after i_bbox has been overwritten.
  ProfileSection section(kSection_Compute_BoundingBox);
  int32_t oldBox[4] = {i_bbox[0], i_bbox[1], i_bbox[2], i_bbox[3]};
  const CSprite* sprite = Sprite_Get(CollisionSprite());
  CSkeletonInstance* skeleton = sprite != nullptr && sprite->type == SpriteType_Skeleton ? Instance_GetSkeleton(this) : nullptr;
  int32_t skeletonBox[4];
  // The skeleton state must belong to the current sprite's skeleton. If it does not, or if it
  // yields no box, a skeleton sprite falls through to the point box below.
  if (skeleton != nullptr && skeleton->sprite == sprite->skeleton.get() &&
      skeleton->GetBoundingBox(skeletonBox, Crt_DoubleToInt32(i_imageindex), (float)i_x, (float)i_y, i_imagescalex,
                               i_imagescaley, i_imageangle)) {
    // A skeleton's box is its bounding polygons' after posing.
    std::copy(skeletonBox, skeletonBox + 4, i_bbox);
    i_precise = 1;
  } else if (sprite == nullptr || sprite->type == SpriteType_Skeleton) {
    i_bbox[0] = i_bbox[2] = Crt_DoubleToInt32(i_x);
    i_bbox[1] = i_bbox[3] = Crt_DoubleToInt32(i_y);
    i_precise = 0;
  } else {
    // With the collision tree on and its box option off, edges are converted unrounded; otherwise
    // they are first rounded with halves to even, so 10.5 gives 10 and 11.5 gives 12.
    const bool truncate = g_UseCollisionTree && !g_OptCollisionTreeBoxes;
    auto convert = [truncate](double v) { return Crt_DoubleToInt32(truncate ? v : RoundEven(v)); };
    const double x = i_x, y = i_y, xs = i_imagescalex, ys = i_imagescaley;
    const double L = sprite->bbox[0], T = sprite->bbox[1], R = sprite->bbox[2], B = sprite->bbox[3];
    const double ox = sprite->xOrigin, oy = sprite->yOrigin;
    int32_t left, top, right, bottom;
    if (i_imageangle == 0.0f) {
      left = convert((L - ox) * xs + x);
      // Built from the converted left edge, so the width does not vary with the fraction of x.
      // With L 0, R 31, origin 16 and x 100, scale 1 gives 84 and 116; scale -1 gives 116 and 84,
      // which the swap puts in order. Both end as 84 to 115 once the exclusive edge is reduced by
      // 1.
      right = convert((R - L + 1.0) * xs + left);
      if (left > right) std::swap(left, right);
      top = convert((T - oy) * ys + y);
      bottom = convert((B - T + 1.0) * ys + top);
      if (top > bottom) std::swap(top, bottom);
      right -= 1;
      bottom -= 1;
    } else {
      const double a = (double)i_imageangle * kRadPerDegree;
      const double c = std::cos(a), s = std::sin(a);
      // A corner turns to (c*x + s*y, c*y - s*x), y pointing down. The two terms vary
      // independently, so the extremes of each can be added without visiting four corners. Example
      // with rounding: an unscaled 32 by 16 box with its origin at the top left, at (100, 100) and
      // angle 90, spans 100 to 115 across and 68 to 99 down.
      const double x0 = (std::fmin(L, R) - ox) * xs, x1 = (std::fmax(L, R) - ox + 1.0) * xs;
      const double y0 = (std::fmin(T, B) - oy) * ys, y1 = (std::fmax(T, B) - oy + 1.0) * ys;
      left = convert(x + std::fmin(c * x0, c * x1) + std::fmin(s * y0, s * y1));
      right = convert(x + std::fmax(c * x0, c * x1) + std::fmax(s * y0, s * y1)) - 1;
      top = convert(y + std::fmin(c * y0, c * y1) - std::fmax(s * x0, s * x1));
      bottom = convert(y + std::fmax(c * y0, c * y1) - std::fmin(s * x0, s * x1)) - 1;
    }
    i_bbox[0] = left;
    i_bbox[1] = top;
    i_bbox[2] = right;
    i_bbox[3] = bottom;
    i_precise = sprite->precise;
  }
  // Cleared before the index is told, so a Box() call made from there would read the finished box
  // instead of computing it again.
  bboxDirty = 0;
  if (updateIndex) Collision_UpdateInstance(this, oldBox);
}

const int32_t* CInstance::Box() {
  // The box is computed lazily: setters only mark it dirty, so several changes between two reads
  // cost one computation. Reading i_bbox directly can give a stale box.
  if (bboxDirty) Compute_BoundingBox(true);
  return i_bbox;
}

// ---- position and image ----

void Instance_BoxChanged(CInstance* instance) {
  instance->bboxDirty = 1;
  Collision_InstanceChanged(instance);
}

void CInstance::MoveTo(float x, float y) {
  i_x = x;
  i_y = y;
  Instance_BoxChanged(this);
}

namespace {
// Stores a float field that the box depends on when it changes.
void SetBoxField(CInstance* instance, float* field, float value) {
  // An unchanged value leaves the box and the collision index alone.
  if (*field == value) return;
  *field = value;
  instance->bboxDirty = 1;
  Collision_InstanceChanged(instance);
}
}  // namespace

void CInstance::SetImageXScale(float value) { SetBoxField(this, &i_imagescalex, value); }
void CInstance::SetImageYScale(float value) { SetBoxField(this, &i_imagescaley, value); }
void CInstance::SetImageAngle(float value) { SetBoxField(this, &i_imageangle, value); }

void CInstance::SetMaskIndex(int32_t mask) {
  if (mask == i_maskindex) return;
  i_maskindex = mask;
  bboxDirty = 1;
  Collision_InstanceChanged(this);
}

int32_t CInstance::GetImageNumber() const {
  // Skeleton sprites report the frames of the animation on their main track.
  // (Every step asks, for every instance: the sprite is looked up once.)
  const CSprite* sprite = Sprite_Get(i_spriteindex);
  if (sprite == nullptr) return 0;
  if (sprite->type == SpriteType_Skeleton) {
    CSkeletonInstance* state = Instance_GetSkeleton(const_cast<CInstance*>(this));
    // Without a skeleton state the sprite's own frame count is used.
    if (state != nullptr) return state->GetFrameCount(0);
  }
  return sprite->frameCount;
}

// ---- motion ----

void CInstance::ComputeHVFromSpeed() {
  // Direction 0 points right and 90 up; y grows downwards, hence the minus on the sine. Speed 5 at
  // direction 90 gives hspeed 0 and vspeed -5.
  const double a = (double)i_direction * kRadPerDegree;
  i_hspeed = Snap(std::cos(a) * i_speed);
  i_vspeed = Snap(-std::sin(a) * i_speed);
  bboxDirty = 1;
  Collision_InstanceChanged(this);
}

void CInstance::ComputeSpeedFromHV() {
  double direction;
  // Vertical motion gets exactly 90 or 270 without going through atan2, and standing still gives
  // direction 0.
  if (i_hspeed == 0.0f) {
    direction = i_vspeed > 0.0f ? 270.0 : i_vspeed < 0.0f ? 90.0 : 0.0;
  } else {
    double a = std::atan2((double)i_vspeed, (double)i_hspeed) * 180.0 / (double)3.1415927f;
    direction = a > 0.0 ? 360.0 - a : -a;
  }
  // Snapping can lift 359.99995 to 360, which fmod brings back to 0.
  i_direction = (float)std::fmod((double)Snap(direction), 360.0);
  // The root is never negative, so a negative speed turns positive here, with the direction
  // pointing along the actual motion.
  i_speed = Snap(std::sqrt((double)i_hspeed * i_hspeed + (double)i_vspeed * i_vspeed));
  bboxDirty = 1;
  Collision_InstanceChanged(this);
}

void CInstance::SetDirection(float degrees) {
  double d = degrees;
  if (std::isfinite(d)) {
    while (d < 0.0) d += 360.0;
    while (d > 360.0) d -= 360.0;
  }
  // The loop above lets exactly 360 through; fmod makes it 0. An argument of -90 has become 270 by
  // now.
  i_direction = (float)std::fmod(d, 360.0);
  ComputeHVFromSpeed();
}

void CInstance::SetSpeed(float value) {
  if (value == i_speed) return;
  i_speed = value;
  ComputeHVFromSpeed();
}

void CInstance::SetHSpeed(float value) {
  // Clearing both components this way resets the direction to 0, whereas SetSpeed(0) keeps it.
  if (value == i_hspeed) return;
  i_hspeed = value;
  ComputeSpeedFromHV();
}

void CInstance::SetVSpeed(float value) {
  if (value == i_vspeed) return;
  i_vspeed = value;
  ComputeSpeedFromHV();
}

void CInstance::AddMotion(float direction, float speed) {
  const double a = (double)direction * kRadPerDegree;
  // Adds a vector to the current motion: hspeed 3 plus a push of 4 towards 90 gives (3, -4), hence
  // speed 5 and a direction of about 53.13.
  i_hspeed = (float)(i_hspeed + std::cos(a) * speed);
  i_vspeed = (float)(i_vspeed - std::sin(a) * speed);
  ComputeSpeedFromHV();
}

void CInstance::ApplyForces() {
  if (i_friction != 0.0f) {
    const float s = i_speed;
    const float n = s > 0.0f ? s - i_friction : s + i_friction;
    // Friction that would carry the speed past zero stops it instead: 0.3 with friction 0.5 would
    // give -0.2 and becomes 0. The direction is kept, since only the components are recomputed.
    if ((s > 0.0f && n < 0.0f) || (s < 0.0f && n > 0.0f)) {
      i_speed = 0.0f;
      ComputeHVFromSpeed();
    } else if (s != 0.0f && n != s) {
      i_speed = n;
      ComputeHVFromSpeed();
    }
  }
  // Gravity comes after friction, so this step's pull is not reduced by it.
  if (i_gravity != 0.0f) AddMotion(i_gravitydir, i_gravity);
}

// ---- depth ----

void CInstance::SetDepth(float value) {
  if (value == i_depth) return;
  i_depth = value;
  // The room's list keeps its old order until DepthChange_Apply takes the queue.
  DepthChange_Add(this);
}

// ---- alarms ----

int32_t CInstance::GetAlarm(int32_t index) const { return index >= 0 && index < 12 ? i_timer[index] : -1; }

void CInstance::SetAlarm(int32_t index, int32_t value) {
  if (index >= 0 && index < 12) i_timer[index] = value;
}

// ---- paths ----

namespace {
float Clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }
}  // namespace

void CInstance::SetPathPosition(float value) { i_pathposition = Clamp01(value); }
void CInstance::SetPathPositionPrevious(float value) { i_pathpositionprevious = Clamp01(value); }

void CInstance::StartPath(int32_t path, float speed, float scale, float orientation, bool relative,
                          int32_t endAction) {
  i_pathindex = path;
  if (path < 0) return;
  const CPath* record = Path_Get(path);
  // FollowPath divides by the length, so a path without a positive length is refused here.
  if (record == nullptr || !(record->GetLength() > 0.0f)) {
    i_pathindex = -1;
    return;
  }
  i_pathspeed = speed;
  // A negative speed runs the path backwards, starting from its end.
  i_pathposition = i_pathpositionprevious = speed >= 0.0f ? 0.0f : 1.0f;
  i_pathscale = scale;
  if (scale < 0.0f) {
    i_pathindex = -1;
    return;
  }
  i_pathorientation = orientation;
  i_pathend = endAction;
  if (relative) {
    i_pathxstart = i_x;
    i_pathystart = i_y;
  } else {
    const PathControlPoint at = record->GetPosition(speed >= 0.0f ? 0.0 : 1.0);
    // The start fields hold where position 0 lies, even for a backward run that begins at position
    // 1, because FollowPath adds offsets measured from position 0.
    const PathControlPoint origin = record->GetPosition(0.0);
    SetPosition(at.x, at.y);
    i_pathxstart = origin.x;
    i_pathystart = origin.y;
  }
}

bool CInstance::FollowPath() {
  const CPath* path = Path_Get(i_pathindex);
  if (path == nullptr) return false;
  const double length = path->GetLength();
  if (!(length > 0.0)) return false;
  const double r = (double)i_pathorientation * kRadPerDegree;
  const double c = std::cos(r), s = std::sin(r);
  const PathControlPoint here = path->GetPosition(i_pathposition);
  // Position is a fraction of the path's length, and the point's speed is a percentage. Speed 4 at
  // point speed 100, scale 1 and length 200 advances 0.02; scale 2 halves that to 0.01, as the
  // path is twice as large.
  float position = (float)(i_pathposition + i_pathspeed * ((double)here.speed / ((double)i_pathscale * 100.0)) / length);
  bool ended = false;
  if (position >= 1.0f || position <= 0.0f) {
    // An instance resting on an end with path speed 0 is not reported as having ended.
    ended = i_pathspeed != 0.0f;
    switch (i_pathend) {
      case 0:  // stop
        if (i_pathspeed < 0.0f) {
          position = 0.0f;
          i_pathindex = -1;
        } else if (i_pathspeed > 0.0f) {
          position = 1.0f;
          i_pathindex = -1;
        }
        break;
      case 1:  // restart
        // Wrapping keeps the overshoot: 1.02 becomes 0.02 and -0.02 becomes 0.98.
        position = position < 0.0f ? position + 1.0f : position - 1.0f;
        break;
      case 2: {  // continue from the end
        const PathControlPoint first = path->GetPosition(0.0), last = path->GetPosition(1.0);
        const double dx = (double)last.x - first.x, dy = (double)last.y - first.y;
        // The vector from first to last point, turned and scaled like the path, moves the start so
        // that the next lap begins where this one finished. A path running 100 to the right at
        // orientation 90 and scale 1 shifts the start up by 100.
        const double mx = (c * dx + s * dy) * i_pathscale, my = (c * dy - s * dx) * i_pathscale;
        if (position < 0.0f) {
          i_pathxstart = (float)(i_pathxstart - mx);
          i_pathystart = (float)(i_pathystart - my);
          position += 1.0f;
        } else {
          i_pathxstart = (float)(i_pathxstart + mx);
          i_pathystart = (float)(i_pathystart + my);
          position -= 1.0f;
        }
        break;
      }
      case 3:  // reverse
        if (position < 0.0f) {
          position = -position;
          i_pathspeed = std::fabs(i_pathspeed);
        } else {
          // The overshoot is reflected, 1.03 becoming 0.97, and the speed's sign is set rather
          // than flipped.
          position = 2.0f - position;
          i_pathspeed = -std::fabs(i_pathspeed);
        }
        break;
      default:
        position = 1.0f;
        i_pathindex = -1;
        break;
    }
  }
  i_pathposition = position;
  // The local path pointer is still used after i_pathindex became -1, so the final step places the
  // instance too.
  const PathControlPoint at = path->GetPosition(position), origin = path->GetPosition(0.0);
  const double dx = (double)at.x - origin.x, dy = (double)at.y - origin.y;
  const float tx = (float)((c * dx + s * dy) * i_pathscale + i_pathxstart);
  const float ty = (float)((c * dy - s * dx) * i_pathscale + i_pathystart);
  // Direction follows the motion just made; the speeds end at 0.
  if (tx - i_x != i_hspeed) {
    // These differences need the old i_x and i_y, so the position is stored last.
    i_hspeed = tx - i_x;
    ComputeSpeedFromHV();
  }
  if (ty - i_y != i_vspeed) {
    i_vspeed = ty - i_y;
    ComputeSpeedFromHV();
  }
  if (i_speed != 0.0f) {
    // Zeroing the speed clears both components but keeps the direction just derived from the
    // displacement.
    i_speed = 0.0f;
    ComputeHVFromSpeed();
  }
  if (tx != i_x || ty != i_y) {
    i_x = tx;
    i_y = ty;
    bboxDirty = 1;
    Collision_InstanceChanged(this);
  }
  return ended;
}
