// Collision tests of one instance against a point, a rectangle, an ellipse, a
// segment or another instance: the exact box comparisons first, then, when
// asked and when the masks are precise, the per-pixel tests of the sprites.
#include <cmath>

#include "core/crt_compat.h"
#include "resources/sprite.h"
#include "resources/sprite_table.h"
#include "game/instance.h"
#include "game/object.h"
#include "game/skeleton_instances.h"
#include "resources/skeleton_sprite.h"
#include "script/profiler.h"

namespace {

// Indices into the four-int boxes. R and B name the last column and row covered, so the tests add
// 1 to reach the far edge: L 10 and R 19 span from 10 up to, but not including, 20.
enum { L = 0, T = 1, R = 2, B = 3 };

// Rounds to nearest under the current rounding mode; in the default mode halves go to the even
// neighbour, so 2.5 gives 2 and 3.5 gives 4.
int32_t RoundToInt(double v) { return Crt_DoubleToInt32(std::nearbyint(v)); }

// The collision sprite when it exists and has a frame.
CSprite* UsableSprite(const CInstance* instance) {
  CSprite* sprite = Sprite_Get(instance->CollisionSprite());
  return sprite != nullptr && sprite->frameCount > 0 ? sprite : nullptr;
}

// Not wrapped to the sprite's frame count here, so the number passed on can lie outside it.
int32_t Frame(const CInstance* instance) { return Crt_DoubleToInt32(instance->i_imageindex); }

// The box misses the range [minx, maxx] x [miny, maxy].
bool BoxMisses(const int32_t* box, double minx, double miny, double maxx, double maxy) {
  // The edges are not symmetric. With L 10 and R 19, a range that starts at 20 misses, while one
  // that ends at exactly 10 still touches.
  return box[R] + 1 <= minx || box[L] > maxx || box[B] + 1 <= miny || box[T] > maxy;
}

// The instance's placement as the mask tests take it: position rounded.
struct Placement {
  int32_t frame, x, y;
  float xscale, yscale, angle;
  explicit Placement(const CInstance* i)
      : frame(Frame(i)), x(RoundToInt(i->i_x)), y(RoundToInt(i->i_y)), xscale(i->i_imagescalex),
        yscale(i->i_imagescaley), angle(i->i_imageangle) {}
};

// The skeleton state of an instance whose collision sprite is the skeleton
// sprite it shows; its bounding polygons are its shape.
CSkeletonInstance* SkeletonShape(CInstance* instance) {
  CSprite* sprite = Sprite_Get(instance->CollisionSprite());
  if (sprite == nullptr || sprite->type != SpriteType_Skeleton || !sprite->skeleton) return nullptr;
  CSkeletonInstance* state = Instance_GetSkeleton(instance);
  // The state must show the same skeleton as the collision sprite. With a different mask this
  // gives null, and the callers fall through to the sprite tests.
  return state != nullptr && state->HasSkeleton() && state->sprite == sprite->skeleton.get() ? state : nullptr;
}

CSkeletonInstance::Placement SkeletonAt(const CInstance* i) {
  // The position stays fractional here, unlike the rounded one in Placement.
  return {Frame(i), (float)i->i_x, (float)i->i_y, i->i_imagescalex, i->i_imagescaley, i->i_imageangle};
}

}  // namespace

bool CInstance::CollisionPoint(float px, float py, bool precise) {
  const int32_t* box = Box();
  if (px >= box[R] + 1 || box[L] > px || py >= box[B] + 1 || box[T] > py || i_marked) return false;
  // Asked before UsableSprite, so a skeleton shape can be hit without its sprite's frame count
  // being looked at.
  if (CSkeletonInstance* shape = SkeletonShape(this)) return !precise || shape->CollidePoint(SkeletonAt(this), px, py);
  CSprite* sprite = UsableSprite(this);
  if (sprite == nullptr) return false;
  // The sprite's own flag decides here; the rectangle, ellipse and line tests read the instance's
  // i_precise.
  if (!precise || !sprite->precise) return true;
  const Placement at(this);
  return sprite->CollisionPoint(at.frame, at.x, at.y, at.xscale, at.yscale, at.angle, RoundToInt(px), RoundToInt(py));
}

bool CInstance::CollisionRectangle(float x1, float y1, float x2, float y2, bool precise) {
  const int32_t* box = Box();
  // The corners may come in any order; everything below relies on min and max being sorted.
  const double minx = std::fmin(x1, x2), maxx = std::fmax(x1, x2);
  const double miny = std::fmin(y1, y2), maxy = std::fmax(y1, y2);
  if (BoxMisses(box, minx, miny, maxx, maxy) || i_marked) return false;
  // The box overlap is the whole answer here, even for an instance without a usable sprite; only
  // the precise path needs one.
  if (!precise || !i_precise) return true;
  if (CSkeletonInstance* shape = SkeletonShape(this))
    return shape->CollideRectangle(SkeletonAt(this), (float)minx, (float)miny, (float)maxx, (float)maxy);
  CSprite* sprite = UsableSprite(this);
  if (sprite == nullptr) return false;
  const int32_t rect[4] = {RoundToInt(minx), RoundToInt(miny), RoundToInt(maxx), RoundToInt(maxy)};
  const Placement at(this);
  return sprite->CollisionRectangle(at.frame, box, at.x, at.y, at.xscale, at.yscale, at.angle, rect);
}

// Scales the offset from the centre by the radii and compares with the unit circle. For box 0, 0,
// 10, 6 the centre is (5, 3) and the radii are 5 and 3: (9, 3) gives 0.64 and is inside, (9, 5)
// gives about 1.08 and is outside. A zero radius divides to infinity or NaN, which yields false.
bool Collision_PointInEllipse(const int32_t box[4], int32_t px, int32_t py) {
  const int32_t cx = (box[L] + box[R]) / 2, rx = (box[R] - box[L]) / 2;
  const int32_t cy = (box[T] + box[B]) / 2, ry = (box[B] - box[T]) / 2;
  const double dx = ((double)px - cx) / rx, dy = ((double)py - cy) / ry;
  return dx * dx + dy * dy <= 1.0;
}

bool CInstance::CollisionEllipse(float x1, float y1, float x2, float y2, bool precise) {
  const int32_t* box = Box();
  const double minx = std::fmin(x1, x2), maxx = std::fmax(x1, x2);
  const double miny = std::fmin(y1, y2), maxy = std::fmax(y1, y2);
  if (BoxMisses(box, minx, miny, maxx, maxy) || i_marked) return false;
  // Corners that round to the same column or row leave no ellipse to test, as with 9.8 and 10.2,
  // so the shape is tested as a rectangle.
  if (RoundToInt(x1) == RoundToInt(x2) || RoundToInt(y1) == RoundToInt(y2))
    return CollisionRectangle(x1, y1, x2, y2, precise);
  const int32_t e[4] = {RoundToInt(minx), RoundToInt(miny), RoundToInt(maxx), RoundToInt(maxy)};
  const double cx = ((double)x1 + x2) / 2, cy = ((double)y1 + y2) / 2;
  // The bounding ranges are known to overlap. If the centre also lies within the box's columns or
  // rows, one axis of the ellipse crosses the box. Otherwise the box lies diagonally from the
  // centre and its nearest point is a corner, so testing the corners settles it.
  const bool overlapByBox = (cx >= box[L] && cx <= box[R]) || (cy >= box[T] && cy <= box[B]);
  if (!overlapByBox && !Collision_PointInEllipse(e, box[L], box[T]) && !Collision_PointInEllipse(e, box[L], box[B]) &&
      !Collision_PointInEllipse(e, box[R], box[T]) && !Collision_PointInEllipse(e, box[R], box[B]))
    return false;
  if (!precise || !i_precise) return true;
  if (CSkeletonInstance* shape = SkeletonShape(this))
    return shape->CollideEllipse(SkeletonAt(this), (float)e[L], (float)e[T], (float)e[R], (float)e[B]);
  CSprite* sprite = UsableSprite(this);
  if (sprite == nullptr) return false;
  const Placement at(this);
  return sprite->CollisionEllipse(at.frame, box, at.x, at.y, at.xscale, at.yscale, at.angle, e);
}

bool CInstance::CollisionLine(float x1f, float y1f, float x2f, float y2f, bool precise) {
  const int32_t* box = Box();
  double x1 = x1f, y1 = y1f, x2 = x2f, y2 = y2f;
  if (BoxMisses(box, std::fmin(x1, x2), std::fmin(y1, y2), std::fmax(x1, x2), std::fmax(y1, y2)) || i_marked)
    return false;
  // Ordered left to right, so that the first end is clipped against the left edge and the second
  // against the right.
  if (x1 > x2) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  // Clip to the box's columns [left, right + 1].
  if (box[L] > x1) {
    // Moves the start along the line to column L. With L 10, the segment (0, 0) to (20, 10) now
    // starts at (10, 5). A vertical segment cannot get here and divide by zero: the box test has
    // already rejected it.
    y1 = (box[L] - x1) * (y2 - y1) / (x2 - x1) + y1;
    x1 = box[L];
  }
  if (box[R] + 1 < x2) {
    // Uses the start as already clipped, which leaves the slope unchanged. Continuing the example
    // with R 14, the end becomes (15, 7.5).
    y2 = (box[R] + 1 - x2) * (y2 - y1) / (x2 - x1) + y2;
    x2 = box[R] + 1;
  }
  // Catches slanted segments whose bounding range overlaps the box while the line itself passes
  // above or below it.
  if ((box[T] > y1 && box[T] > y2) || (y1 >= box[B] + 1 && y2 >= box[B] + 1)) return false;
  if (!precise || !i_precise) return true;
  // The skeleton gets the segment as the caller gave it; the sprite test below gets the clipped
  // and rounded ends.
  if (CSkeletonInstance* shape = SkeletonShape(this))
    return shape->CollideLine(SkeletonAt(this), (float)x1f, (float)y1f, (float)x2f, (float)y2f);
  CSprite* sprite = UsableSprite(this);
  if (sprite == nullptr) return false;
  const Placement at(this);
  return sprite->CollisionLine(at.frame, box, at.x, at.y, at.xscale, at.yscale, at.angle, RoundToInt(x1),
                               RoundToInt(y1), RoundToInt(x2), RoundToInt(y2));
}

bool Collision_Instance(CInstance* a, CInstance* b, bool precise) {
  ProfileSection section(kSection_Collision_Instance);
  if (a == b || a->i_marked || b->i_marked) return false;
  const int32_t* bb = b->Box();
  const int32_t* ab = a->Box();
  // Adjacent boxes do not collide: if a ends at column 19 and b starts at 20, then 20 < 20 fails.
  if (!(bb[L] < ab[R] + 1 && ab[L] < bb[R] + 1 && bb[T] < ab[B] + 1 && ab[T] < bb[B] + 1)) return false;
  CSprite* sa = UsableSprite(a);
  CSprite* sb = UsableSprite(b);
  if (sa == nullptr || sb == nullptr) return false;
  // One precise sprite of the two is enough to require the detailed test.
  if (!precise || (!sa->precise && !sb->precise)) return true;
  // Skeletons collide by their bounding polygons: with each other, or with
  // the other's sprite frame.
  CSkeletonInstance* ka = SkeletonShape(a);
  CSkeletonInstance* kb = SkeletonShape(b);
  if (ka != nullptr && kb != nullptr) return ka->CollideSkeleton(SkeletonAt(a), *kb, SkeletonAt(b));
  if (ka != nullptr || kb != nullptr) {
    // Exactly one of the two is a skeleton here. The roles are sorted out so that the argument
    // order of a and b does not matter.
    CSkeletonInstance* shape = ka != nullptr ? ka : kb;
    CInstance* skel = ka != nullptr ? a : b;
    CInstance* plain = ka != nullptr ? b : a;
    CSprite* sprite = ka != nullptr ? sb : sa;
    return shape->CollideSprite(SkeletonAt(skel), sprite, plain->Box(), Frame(plain), (float)plain->i_x,
                                (float)plain->i_y, plain->i_imagescalex, plain->i_imagescaley, plain->i_imageangle);
  }
  // With the collision tree in use the position is converted without first rounding to nearest;
  // otherwise it is rounded as in Placement.
  auto position = [](float v) { return g_UseCollisionTree ? Crt_DoubleToInt32(v) : RoundToInt(v); };
  return PreciseCollision(sa, Frame(a), ab, position(a->i_x), position(a->i_y), a->i_imagescalex, a->i_imagescaley,
                          a->i_imageangle, sb, Frame(b), bb, position(b->i_x), position(b->i_y), b->i_imagescalex,
                          b->i_imagescaley, b->i_imageangle);
}
